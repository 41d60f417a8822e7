// Conversions from and to in-process byte streams ("stream:N.ext"), and
// from the sound capture ("wavcap").
#include "EngineTestSupport.h"

#include "MemoryByteStream.h"
#include "TestSupport.h"
#include "wavcap.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(EngineByteStreamTest, ConvertsFromOneByteStreamIntoAnother) {
  const QString dir = TestDir("engine-byte-stream");
  const QString clip = dir + "/in.mp4";
  ASSERT_TRUE(MakeClip(clip, {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=2", "-f", "lavfi",
                              "-i", "sine=sample_rate=44100:duration=2", "-c:v", "libx264", "-preset",
                              "ultrafast", "-c:a", "aac", "-shortest"}));
  // The clip's bytes are copied into memory, so the run reads them from the stream and not from
  // the file on disk.
  auto input = std::make_shared<TMemoryByteStream>(ReadFileBytes(clip));
  auto output = std::make_shared<TMemoryByteStream>();
  // Registering ties each number to a stream, so the name "stream:1234.mp4" leads the run to input
  // and "stream:1235.mkv" to output.
  ByteStreams().Register(1234, input);
  ByteStreams().Register(1235, output);
  TEngineMessages messages;
  // mkv goes back to fill in its sizes and cues: the seeks reach the stream.
  const TRunResult run = Convert({"stream:1234.mp4"}, {"stream:1235.mkv"}, [](TAVConvertOptions &o) {
    o.GetVideoOptions()->SetEncoderVideoCodecName("mpeg4");
    o.GetAudioOptions()->SetEncoderAudioCodecName("aac");
  });
  // Unregistering first drops the registry's references, so the counts of 1 below show that the
  // run itself kept no reference to either stream.
  ByteStreams().Unregister(1234);
  ByteStreams().Unregister(1235);
  EXPECT_TRUE(run.Completed);
  EXPECT_EQ(run.ErrorText, QString());
  EXPECT_EQ(input.use_count(), 1);
  EXPECT_EQ(output.use_count(), 1);

  // The written bytes are put into a file because Probe and ProbeStreams take a path.
  const QString written = dir + "/out.mkv";
  QFile file(written);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(output->Data);
  file.close();
  EXPECT_EQ(Probe(written).value("format").toObject().value("format_name").toString(), "matroska,webm");
  const QJsonArray streams = ProbeStreams(written, true);
  const QJsonArray video = StreamsOfType(streams, "video");
  ASSERT_EQ(video.size(), 1);
  EXPECT_EQ(video[0].toObject().value("codec_name").toString(), "mpeg4");
  // 25 frames a second for 2 seconds makes 50 pictures, so none was lost or repeated.
  EXPECT_EQ(video[0].toObject().value("nb_read_frames").toString().toInt(), 50);
  ASSERT_EQ(StreamsOfType(streams, "audio").size(), 1);
  EXPECT_NEAR(FormatDuration(written), 2.0, 0.1);
}

// One stream is registered under two numbers, so the refusal has to come from comparing the
// streams and not the numbers.
TEST(EngineByteStreamTest, TheInputIsNoOutputUnderAnyNumber) {
  const QString clip = TestDir("engine-byte-stream-same") + "/in.mkv";
  ASSERT_TRUE(
      MakeClip(clip, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mpeg4"}));
  auto stream = std::make_shared<TMemoryByteStream>(ReadFileBytes(clip));
  ByteStreams().Register(21, stream);
  ByteStreams().Register(22, stream);
  const TRunResult run = Convert({"stream:21.mkv"}, {"stream:22.mkv"});
  ByteStreams().Unregister(21);
  ByteStreams().Unregister(22);
  EXPECT_EQ(run.ErrorText, "Output file is the input file: stream:22.mkv");
  EXPECT_EQ(stream->Data, ReadFileBytes(clip)); // untouched
}

TEST(EngineByteStreamTest, AnUnknownStreamNumberEndsTheRunWithItsReason) {
  // Like any input that does not open: the run ends before its packet loop
  // and keeps the reason for its owner.
  const TRunResult run = Convert({"stream:987654.mkv"}, {TestDir("engine-byte-stream-unknown") + "/out.mkv"});
  // The reason names both the input as given and the number that was not found.
  EXPECT_EQ(run.ErrorText, "stream:987654.mkv: no byte stream is registered under number 987654");
}

// Sound capture ("wavcap") from a sound server of the test's own: PulseAudio
// with a null sink, whose monitor is the default source.
namespace {

// Runs a pulseaudio child in a folder of the test's own; Start has to succeed before Address leads
// anywhere, and the destructor ends the child it started.
class TSoundServer {
public:
  // Starts the server; empty when it runs and accepts clients, else why not.
  QString Start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty())
      return QStringLiteral("pulseaudio is not installed (Debian package pulseaudio)");
    // The socket lives in the test folder, so the server neither meets nor disturbs one the user
    // may run.
    FDir = TestDir(QStringLiteral("sound-server"));
    FSocket = FDir + QStringLiteral("/native");
    QFile script(FDir + QStringLiteral("/server.pa"));
    if (!script.open(QIODevice::WriteOnly))
      return QStringLiteral("cannot write the server's script");
    // Anonymous authentication lets a client connect with no cookie from the private HOME.
    script.write(
        "load-module module-native-protocol-unix auth-anonymous=1 socket=" + QFile::encodeName(FSocket) +
        "\nload-module module-null-sink sink_name=velarix_null\n"
        "set-default-source velarix_null.monitor\n");
    script.close();
    const QByteArray path = QFile::encodeName(program);
    const QByteArray config = QFile::encodeName(script.fileName());
    const QByteArray log = QFile::encodeName(FDir + QStringLiteral("/server.log"));
    // Everything the child needs is made before the fork: between fork and
    // exec it may only make async-signal-safe calls.
    const QByteArrayList args{"pulseaudio",
                              "-n",
                              "-F",
                              config,
                              "--daemonize=no",
                              "--exit-idle-time=-1",
                              "--disallow-exit",
                              "--use-pid-file=no",
                              "--log-target=stderr"};
    // Both variables point to the test folder, and their old entries are left out of the copied
    // environment so that each appears once.
    QByteArrayList environment{"XDG_RUNTIME_DIR=" + QFile::encodeName(FDir),
                               "HOME=" + QFile::encodeName(FDir)};
    for (char **entry = environ; *entry; ++entry)
      if (!QByteArray(*entry).startsWith("XDG_RUNTIME_DIR=") && !QByteArray(*entry).startsWith("HOME="))
        environment << QByteArray(*entry);
    // argv and envp point into args and environment, which stay alive until execve has copied
    // them.
    std::vector<char *> argv, envp;
    for (const QByteArray &arg : args)
      argv.push_back(const_cast<char *>(arg.constData()));
    argv.push_back(nullptr);
    for (const QByteArray &entry : environment)
      envp.push_back(const_cast<char *>(entry.constData()));
    envp.push_back(nullptr);
    // With O_CLOEXEC the log's own descriptor closes at exec; only its copies on stdout and stderr
    // reach pulseaudio.
    const int out = open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FPid = fork();
    if (FPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM); // goes with the test, even when that one crashes
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      execve(path.constData(), argv.data(), envp.data());
      // Reached only when execve fails; the child's end is then seen by the waitpid below, which
      // reports the log.
      _exit(127);
    }
    close(out);
    if (FPid < 0)
      return QStringLiteral("cannot start pulseaudio");
    for (int i = 0; i < 200; ++i) { // up to 20 s on a busy machine
      if (Accepts())
        return QString();
      // WNOHANG only checks without waiting; a child that has ended is reaped here, and FPid goes
      // to -1 so the destructor neither kills nor waits for it.
      if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
        FPid = -1;
        return QStringLiteral("pulseaudio ended at once: ") +
               QString::fromLocal8Bit(ReadFileBytes(QString::fromLocal8Bit(log)));
      }
      usleep(100000);
    }
    return QStringLiteral("pulseaudio did not open its socket");
  }

  // The form "unix:<path>" is what PULSE_SERVER takes in the capture test.
  QByteArray Address() const { return "unix:" + QFile::encodeName(FSocket); }

  ~TSoundServer() {
    // -1 means the server never started or has already been reaped, so there is nothing to end.
    if (FPid <= 0)
      return;
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }

private:
  // A successful connect shows the server is listening; the socket is closed again at once,
  // whatever the outcome.
  bool Accepts() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(FSocket);
    // address{} zeroes sun_path and at most its size minus one bytes are copied, so the path
    // always ends in a zero byte; a longer path is cut off.
    std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
  }

  QString FDir, FSocket;
  pid_t FPid = -1;
};

// Sets an environment variable for the life of the object.
class TEnvironmentVariable {
public:
  // The name is kept as a pointer, not copied, so it must outlive the object; the string literals
  // used here do.
  TEnvironmentVariable(const char *name, const QByteArray &value)
      : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
    qputenv(name, value);
  }
  ~TEnvironmentVariable() {
    // Restores the old value, or unsets the variable if it was not set before, so later tests see
    // the environment as it was.
    if (FHad)
      qputenv(FName, FOld);
    else
      qunsetenv(FName);
  }

private:
  const char *FName;
  bool FHad;
  QByteArray FOld;
};

void CaptureOptions(TAVConvertOptions &o) {
  o.SetInputFormat(QStringLiteral("wavcap"));
  o.SetRecordingTime(2000000);
}

} // namespace

TEST(EngineWaveCaptureTest, TwoSecondsFromTheSoundServerMakeAWav) {
  TSoundServer server;
  const QString unavailable = server.Start();
  if (!unavailable.isEmpty())
    GTEST_SKIP() << "no sound server for the test: " << unavailable.toStdString();
  // The variable stays set for the rest of the test, so the capture in Convert reaches this server
  // and no other.
  const TEnvironmentVariable address("PULSE_SERVER", server.Address());
  TEngineMessages messages;
  const QString out = TestDir("engine-wavcap") + "/capture.wav";
  // The input path means nothing to the capture.
  const TRunResult run = Convert({QStringLiteral("default")}, {out}, CaptureOptions);
  EXPECT_TRUE(run.Completed);
  ASSERT_EQ(run.ErrorText, QString());
  const QJsonArray streams = ProbeStreams(out);
  ASSERT_EQ(streams.size(), 1);
  const QJsonObject audio = streams[0].toObject();
  // The capture is expected to give 16-bit little-endian PCM at 44100 Hz in one channel.
  EXPECT_EQ(audio.value("codec_name").toString(), "pcm_s16le");
  EXPECT_EQ(audio.value("sample_rate").toString(), "44100");
  EXPECT_EQ(audio.value("channels").toInt(), 1);
  EXPECT_NEAR(FormatDuration(out), 2.0, 0.1);
}

TEST(EngineWaveCaptureTest, AMissingDeviceEndsTheRunWithTheReason) {
  // No sound server at that address, and an ALSA without devices.
  const QString dir = TestDir("engine-wavcap-missing");
  // An empty ALSA configuration defines no devices, so after the missing sound server the capture
  // has nothing left to fall back on.
  QFile empty(dir + "/alsa.conf");
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  const TEnvironmentVariable address("PULSE_SERVER", "unix:" + QFile::encodeName(dir) + "/no-server");
  const TEnvironmentVariable alsa("ALSA_CONFIG_PATH", QFile::encodeName(empty.fileName()));
  QStringList log;
  // The lock keeps log consistent if the callback is called from another thread.
  std::mutex lock;
  const TRunResult run = Convert({QStringLiteral("default")}, {dir + "/out.wav"}, CaptureOptions, {},
                                 [&](TAVConverter *, int level, const QString &text) {
                                   std::lock_guard guard(lock);
                                   // Lower levels are the more severe ones, so only errors and
                                   // worse are kept.
                                   if (level <= AV_LOG_ERROR)
                                     log << text;
                                 });
  // The text holds the numeric AVERROR(EIO) code, followed by its wording.
  EXPECT_EQ(run.ErrorText, QStringLiteral("Could not open file:%1! (Input/output error)").arg(AVERROR(EIO)));
  const QStringList capture = log.filter(QStringLiteral("wave capture error:"));
  // A single error line has to carry the reasons of both backends, checked below.
  ASSERT_EQ(capture.size(), 1) << log.join('\n').toStdString();
  EXPECT_TRUE(capture[0].contains("sound server: ")) << capture[0].toStdString();
  EXPECT_TRUE(capture[0].contains("ALSA: ")) << capture[0].toStdString();
  // A capture that never opened leaves no output file behind.
  EXPECT_FALSE(QFile::exists(dir + "/out.wav"));
}

TEST(EngineWaveCaptureTest, ANonPositiveRateOrChannelCountIsRefused) {
  // OpenWaveCapture is called directly, so the libraries are loaded by hand first.
  LoadAVLibraries();
  for (const auto &[rate, channels] : {std::pair{0, 1}, std::pair{44100, 0}, std::pair{-8000, 2}}) {
    AVFormatContext *context = nullptr;
    // Each pair has a zero or negative value: -1 is expected, with the context left null.
    EXPECT_EQ(OpenWaveCapture(&context, rate, channels), -1) << rate << " " << channels;
    EXPECT_EQ(context, nullptr);
  }
}

TEST(EngineSynthTest, AnEmptyScriptFailsTheFilters) {
  const QString dir = TestDir("engine-synth-empty");
  const QString input = dir + "/in.mkv";
  ASSERT_TRUE(
      MakeClip(input, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mpeg4"}));
  // A bare name and a name with an empty argument both give the filter no script.
  for (const QString &filters : {QStringLiteral("synth"), QStringLiteral("synth=")}) {
    TEngineMessages messages;
    const TRunResult run = Convert({input}, {dir + "/out.mkv"}, [&](TAVConvertOptions &o) {
      o.GetFilterOptions()->SetVideoFilters(filters);
    });
    EXPECT_EQ(run.ErrorText, "Error opening filters!") << filters.toStdString();
    // Exactly one error is logged for each case, and it names the filter in quotes.
    ASSERT_EQ(messages.Errors().size(), 1);
    EXPECT_TRUE(messages.Errors()[0].contains("'synth'")) << messages.Errors()[0].toStdString();
  }
}
