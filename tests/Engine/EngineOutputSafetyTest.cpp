// What a run may do to files: never write over its input, never reach past
// local files, put a file under its final name only once it is complete, and
// fail a run that converted nothing of a stream.
#include "EngineTestSupport.h"

#include "MemoryByteStream.h"
#include "PartialOutput.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string S(const QString &text) {
  return text.toStdString();
}

QByteArray ReadAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &data) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << S(path);
  file.write(data);
}

// The temporary files of finalPath in its folder.
QStringList TempFilesOf(const QString &finalPath) {
  QStringList found;
  const QDir dir = QFileInfo(finalPath).dir();
  for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
    if (TPartialOutput::IsTempFileOf(name, finalPath))
      found << name;
  return found;
}

// A TCP listener on the loopback that counts the connections it is offered
// and closes each at once.
class TLoopbackListener {
public:
  TLoopbackListener() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(FSocket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(FSocket, 8), 0);
    ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&address), &length);
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] {
      while (!FStop) {
        pollfd waiting{FSocket, POLLIN, 0};
        if (::poll(&waiting, 1, 20) > 0) {
          const int connection = ::accept(FSocket, nullptr, nullptr);
          if (connection >= 0) {
            ++FConnections;
            ::close(connection);
          }
        }
      }
    });
  }
  ~TLoopbackListener() {
    FStop = true;
    FThread.join();
    ::close(FSocket);
  }
  int Port() const { return FPort; }
  int Connections() const { return FConnections; }

private:
  int FSocket = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  std::thread FThread;
};

QString MakeInput(const QString &dir, const QString &name, double seconds) {
  const QString path = dir + QLatin1Char('/') + name;
  const QString duration = QString::number(seconds);
  MakeClip(path, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + duration, "-f", "lavfi",
                  "-i", "sine=duration=" + duration, "-c:v", "mpeg4", "-c:a", "mp2"});
  return path;
}

// Two clips of different picture sizes one after the other: the run fails
// when the size changes, after the first clip's pictures are written.
QString MakeSizeChange(const QString &dir) {
  MakeClip(dir + "/a.ts",
           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "mpeg2video"});
  MakeClip(dir + "/b.ts", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v",
                           "mpeg2video", "-output_ts_offset", "1"});
  const QString joined = dir + "/joined.ts";
  WriteAll(joined, ReadAll(dir + "/a.ts") + ReadAll(dir + "/b.ts"));
  return joined;
}

} // namespace

TEST(EngineOutputSafetyTest, AnOutputThatIsTheInputUnderAnotherNameIsRefused) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-same-file");
  const QString input = MakeInput(dir, "in.mkv", 2);
  ASSERT_TRUE(QFile::link(input, dir + "/sym.mkv"));
  ASSERT_EQ(::link(QFile::encodeName(input).constData(), QFile::encodeName(dir + "/hard.mkv").constData()),
            0);
  ASSERT_TRUE(QDir().mkpath(dir + "/x"));
  const QByteArray before = ReadAll(input);
  for (const QString &output : {dir + "/hard.mkv", dir + "/sym.mkv", dir + "/x/../in.mkv", "file:" + input}) {
    const TRunResult run = Convert({input}, {output});
    EXPECT_EQ(run.ErrorText, "Output file is the input file: " + output);
    EXPECT_TRUE(ReadAll(input) == before) << S(output) << ": the input was written over";
  }
}

TEST(EngineOutputSafetyTest, AddressesAreRefusedWithoutBeingReached) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-addresses");
  const QString input = MakeInput(dir, "in.mkv", 1);
  TLoopbackListener listener;
  const QString address = QStringLiteral("127.0.0.1:%1").arg(listener.Port());
  const struct {
    QString Input;
    QString Output;
    QString Message;
  } cases[] = {
      {"http://" + address + "/in.mkv", dir + "/out.mkv",
       "http://" + address + "/in.mkv is an address of the http protocol, not a local file"},
      {input, "tcp://" + address + "/out.mkv",
       "tcp://" + address + "/out.mkv is an address of the tcp protocol, not a local file"},
      {input, "pipe:1", "pipe:1 is a pipe, not a file"},
  };
  for (const auto &c : cases) {
    const TRunResult run = Convert({c.Input}, {c.Output});
    EXPECT_TRUE(run.ErrorText.startsWith(c.Message)) << S(run.ErrorText);
  }
  EXPECT_EQ(listener.Connections(), 0);
  EXPECT_FALSE(QFileInfo::exists(dir + "/out.mkv"));
}

TEST(EngineOutputSafetyTest, TheFinalNameAppearsOnlyWhenTheFileIsComplete) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-partial");
  const QString input = MakeInput(dir, "in.mkv", 2);
  const QString out = dir + "/out.mkv";
  WriteAll(out, "an older file");
  ASSERT_TRUE(QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  // Left by a killed run (nobody holds it), and one a live run holds.
  const QString stale = dir + "/.out.mkv.velarix-0badf00d.part";
  const QString live = dir + "/.out.mkv.velarix-1badf00d.part";
  WriteAll(stale, "cut short");
  WriteAll(live, "being written");
  const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  QStringList seenDuringRun;
  bool olderFileStood = true;
  int reportsDuringRun = 0;
  const TRunResult run = Convert({input}, {out}, {}, [&](TAVConverter &) {
    // Reports reach this thread after the fact; the last one comes once the
    // file has its final name.
    const QStringList temporary = TempFilesOf(out);
    if (temporary.size() < 2)
      return;
    ++reportsDuringRun;
    olderFileStood &= ReadAll(out) == "an older file";
    seenDuringRun = temporary;
  });
  EXPECT_EQ(run.ErrorText, QString());
  EXPECT_GT(reportsDuringRun, 0);
  EXPECT_TRUE(olderFileStood);
  EXPECT_EQ(seenDuringRun.size(), 2) << S(seenDuringRun.join(' ')); // this run's and the live one
  EXPECT_FALSE(seenDuringRun.contains(QFileInfo(stale).fileName()));
  EXPECT_EQ(TempFilesOf(out), QStringList{QFileInfo(live).fileName()});
  EXPECT_NEAR(FormatDuration(out), 2.0, 0.2);
  EXPECT_EQ(QFile::permissions(out),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser | QFile::WriteUser);
  ::close(held);

  // The longest name a file may have still leaves room for the temporary one.
  const QString longName = dir + "/" + QString(250, QLatin1Char('n')) + ".mkv";
  EXPECT_EQ(Convert({input}, {longName}).ErrorText, QString());
  EXPECT_NEAR(FormatDuration(longName), 2.0, 0.2);

  // A run that fails halfway leaves the final name as it was.
  const QString joined = MakeSizeChange(dir);
  const QByteArray complete = ReadAll(out);
  const TRunResult failed = Convert({joined}, {out});
  EXPECT_TRUE(failed.ErrorText.startsWith("Input Stream #0.0 frame size changed")) << S(failed.ErrorText);
  EXPECT_TRUE(ReadAll(out) == complete);
  // The live file's run has ended (its lock is gone): it went as stale.
  EXPECT_EQ(TempFilesOf(out), QStringList());
}

TEST(EngineOutputSafetyTest, ARunThatConvertsNothingOfAStreamFails) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-nothing");
  ASSERT_TRUE(MakeCutFlac(dir + "/cut.flac"));
  ASSERT_TRUE(MakeSilentAudioTs(dir + "/silent.ts"));
  ASSERT_TRUE(MakeClip(dir + "/video.mp4",
                       {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "mpeg4"}));
  const struct {
    QString Input;
    QString Output;
    QString Message;
  } cases[] = {
      {dir + "/cut.flac", dir + "/cut.mkv",
       "Nothing was written for the audio stream: the input's audio stream #0.0 holds no sound that could be "
       "converted"},
      {dir + "/silent.ts", dir + "/silent.mp3",
       "Nothing was written for the audio stream: the input's audio stream #0.1 holds no sound that could be "
       "converted"},
      {dir + "/video.mp4", dir + "/video.mp3",
       "Output file does not contain any stream: the input has no audio stream for an audio profile"},
  };
  for (const auto &c : cases) {
    const TRunResult run = Convert({c.Input}, {c.Output});
    EXPECT_TRUE(run.Completed) << S(c.Input);
    EXPECT_EQ(run.ErrorText, c.Message) << S(c.Input);
    EXPECT_FALSE(QFileInfo::exists(c.Output)) << S(c.Output);
    EXPECT_EQ(TempFilesOf(c.Output), QStringList()) << S(c.Output);
  }
}

TEST(EngineOutputSafetyTest, PictureSequencesHoldOnlyWholePictures) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-pictures");
  // JPEG pictures of two sizes in a row: pictures pass to the encoder as they
  // are, so the change of size ends the run.
  const QStringList jpeg{"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-f", "mjpeg"};
  ASSERT_TRUE(MakeClip(dir + "/a.mjpeg",
                       QStringList{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1"} + jpeg));
  ASSERT_TRUE(MakeClip(dir + "/b.mjpeg",
                       QStringList{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1"} + jpeg));
  WriteAll(dir + "/joined.mjpeg", ReadAll(dir + "/a.mjpeg") + ReadAll(dir + "/b.mjpeg"));
  // Left by a killed run: the picture being written.
  ASSERT_TRUE(QDir().mkpath(dir + "/ok"));
  WriteAll(dir + "/ok/p7.jpg.tmp", "cut short");
  const TRunResult run = Convert({dir + "/a.mjpeg"}, {dir + "/ok/p.jpg"});
  EXPECT_EQ(run.ErrorText, QString());
  const QStringList written = QDir(dir + "/ok").entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(written.size(), 25) << S(written.join(' '));
  EXPECT_TRUE(written.contains("p1.jpg") && written.contains("p25.jpg")) << S(written.join(' '));

  // A failed run takes the pictures it wrote along, and nothing else.
  ASSERT_TRUE(QDir().mkpath(dir + "/failed"));
  WriteAll(dir + "/failed/other.jpg", "not ours");
  qsizetype mostSeen = 0;
  const TRunResult failed =
      Convert({dir + "/joined.mjpeg"}, {dir + "/failed/p.jpg"}, {}, [&](TAVConverter &) {
        mostSeen = std::max(mostSeen, QDir(dir + "/failed").entryList(QDir::Files).size());
      });
  EXPECT_EQ(failed.ErrorText, "Input Stream #0.0 frame size changed to 320x240, yuvj420p");
  EXPECT_GT(mostSeen, 10);
  EXPECT_EQ(QDir(dir + "/failed").entryList(QDir::Files | QDir::Hidden), QStringList{"other.jpg"});
}

TEST(EngineOutputSafetyTest, AStopBeforeAnythingIsConvertedKeepsTheOlderFile) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-early-stop");
  const QString input = MakeInput(dir, "in.mkv", 2);
  const QString out = dir + "/out.mkv";
  WriteAll(out, "an older file");
  // The first hand-off comes after the header is written and before the
  // first packet is read.
  QStringList log;
  const TRunResult run = Convert(
      {input}, {out}, {}, [](TAVConverter &converter) { converter.Stop(); },
      [&](TAVConverter *, int, const QString &line) { log << line; });
  EXPECT_TRUE(run.Completed);
  EXPECT_EQ(run.ErrorText, QString());
  EXPECT_TRUE(ReadAll(out) == "an older file");
  EXPECT_EQ(TempFilesOf(out), QStringList());
  EXPECT_TRUE(log.contains("Stopped before anything was converted; the output file was not written"))
      << S(log.join('\n'));
}

namespace {

// An output that takes `room` bytes and then answers as a full disk does.
class TFullDiskStream : public TMemoryByteStream {
public:
  explicit TFullDiskStream(int64_t room) : FRoom(room) {}
  int Write(const uint8_t *buffer, int size) override {
    if (Position + size > FRoom)
      return AVERROR(ENOSPC);
    return TMemoryByteStream::Write(buffer, size);
  }

private:
  int64_t FRoom;
};

} // namespace

TEST(EngineOutputSafetyTest, WriteErrorsSayWhatTheSystemSaid) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-full-disk");
  const QString input = MakeInput(dir, "in.mkv", 4);
  // Room for the header but not for the pictures, and room for neither.
  for (const int64_t room : {int64_t(20000), int64_t(0)}) {
    const int64_t number = ByteStreams().Add(std::make_shared<TFullDiskStream>(room));
    const TRunResult run = Convert({input}, {QStringLiteral("stream:%1.avi").arg(number)});
    ByteStreams().Unregister(number);
    EXPECT_TRUE(run.ErrorText.contains("(No space left on device)")) << room << ": " << S(run.ErrorText);
  }
}

TEST(EngineOutputSafetyTest, AnOutputNameTheFolderCannotTakeFailsBeforeConverting) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-output-names");
  const QString input = MakeInput(dir, "in.mkv", 1);
  // Too long for the file system: said before the packet loop (no events).
  const QString tooLong = dir + "/" + QString(300, QLatin1Char('n')) + ".mkv";
  const TRunResult refused = Convert({input}, {tooLong});
  EXPECT_FALSE(refused.Completed);
  EXPECT_TRUE(refused.ErrorText.contains("File name too long")) << S(refused.ErrorText);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"in.mkv"});
  // A folder on the way that does not exist yet is made, as any missing
  // output folder is, so that the name leads where the system says.
  const TRunResult through = Convert({input}, {dir + "/new/../out.mkv"});
  EXPECT_EQ(through.ErrorText, QString());
  EXPECT_NEAR(FormatDuration(dir + "/out.mkv"), 1.0, 0.2);
  EXPECT_EQ(TempFilesOf(dir + "/out.mkv"), QStringList());
}

TEST(EngineOutputSafetyTest, StaleTemporaryFilesGoUnlessARunHoldsThem) {
  const QString dir = TestDir("engine-stale-parts");
  ASSERT_TRUE(QDir().mkpath(dir + "/sub"));
  // Named through a folder part, as a task's target may be.
  const QString target = dir + "/sub/../out.mkv";
  const QString stale = dir + "/.out.mkv.velarix-0badf00d.part";
  const QString live = dir + "/.out.mkv.velarix-1badf00d.part";
  const QString other = dir + "/.other.mkv.velarix-2badf00d.part";
  WriteAll(stale, "cut short");
  WriteAll(live, "being written");
  WriteAll(other, "another output's");
  const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  TPartialOutput::RemoveStale(target);
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_TRUE(QFileInfo::exists(live));
  EXPECT_TRUE(QFileInfo::exists(other));
  ::close(held);
}
