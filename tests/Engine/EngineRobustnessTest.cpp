// Bad inputs end a run with a message (or silently before the packet loop),
// never with a crash; a stopped run still leaves a complete file.
#include "EngineTestSupport.h"

#include "MemoryByteStream.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>

namespace {

// Returns an empty array when the file cannot be opened, so a clip that failed to be made shows up
// later as an empty input rather than as a failure here.
QByteArray ReadAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a void function; a failed open ends only this helper, and gtest still marks
// the test as failed. WriteOnly truncates, so rewriting a path replaces its old contents.
void WriteAll(const QString &path, const QByteArray &data) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

} // namespace

// Five inputs cover the ways a file can be unusable: absent, empty, random bytes, cut before its
// header, and cut after it.
TEST(EngineRobustnessTest, BadInputsEndTheRunWithTheirMessage) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-bad-input");
  const QString good = dir + "/good.mp4";
  ASSERT_TRUE(
      MakeClip(good, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                      "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}));
  const QString fast = dir + "/fast.mp4";
  ASSERT_TRUE(MakeClip(fast, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-c:v",
                              "libx264", "-preset", "ultrafast", "-movflags", "+faststart"}));
  WriteAll(dir + "/empty.mp4", {});
  // The fixed seed gives the same 64 KiB of noise on every run, so the expected message stays
  // stable.
  std::mt19937 random(7);
  QByteArray noise(64 * 1024, Qt::Uninitialized);
  for (char &c : noise)
    c = static_cast<char>(random());
  WriteAll(dir + "/noise.mp4", noise);
  const QByteArray whole = ReadAll(good);
  // Without +faststart the header is written after the media data, so the first half holds no
  // header and opening fails. With it the header comes first, so cutfast.mp4 opens and only its
  // data ends early.
  WriteAll(dir + "/cut.mp4", whole.left(whole.size() / 2)); // header at the end: lost
  const QByteArray wholeFast = ReadAll(fast);
  WriteAll(dir + "/cutfast.mp4", wholeFast.left(wholeFast.size() / 2)); // data cut short

  // An empty ErrorStart selects the branch that expects a clean, completed run.
  struct TCase {
    QString Input;
    QString ErrorStart; // empty: the run completes
    QString Reason;     // the library's words at the end
  };
  const TCase cases[] = {
      {dir + "/missing.mp4", "Could not open file:", "! (No such file or directory)"},
      {dir + "/empty.mp4", "Could not open file:", "! (Invalid data found when processing input)"},
      {dir + "/noise.mp4", "Could not open file:", "! (Invalid data found when processing input)"},
      {dir + "/cut.mp4", "Could not open file:", "! (Invalid data found when processing input)"},
      {dir + "/cutfast.mp4", "", ""},
  };
  // Every case writes the same out.mkv, and each run replaces the previous one.
  for (const TCase &c : cases) {
    const TRunResult run = Convert({c.Input}, {dir + "/out.mkv"});
    if (c.ErrorStart.isEmpty()) {
      EXPECT_EQ(run.ErrorText, QString()) << c.Input.toStdString();
      EXPECT_TRUE(run.Completed);
    } else {
      // The message is checked only at both ends: the engine's prefix, then the library's reason
      // in brackets.
      EXPECT_TRUE(run.ErrorText.startsWith(c.ErrorStart) && run.ErrorText.endsWith(c.Reason))
          << c.Input.toStdString() << ": " << run.ErrorText.toStdString();
      // A run that never reached its packet loop raises no event.
      EXPECT_FALSE(run.Completed);
    }
  }
  // None of the open failures reaches the message collector, unlike the failures later in the run
  // that the other tests expect as exactly one error.
  EXPECT_EQ(messages.Errors(), QStringList());
}

// A picture size change in mid-stream stops conversion, yet the run still reports completion with
// the change as its error text.
TEST(EngineRobustnessTest, PictureSizeChangeEndsTheRun) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-size-change");
  ASSERT_TRUE(MakeClip(
      dir + "/a.ts", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "mpeg2video"}));
  ASSERT_TRUE(MakeClip(dir + "/b.ts", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v",
                                       "mpeg2video", "-output_ts_offset", "1"}));
  const QString joined = dir + "/joined.ts";
  // Transport streams can be joined by appending their bytes. The second clip is offset by 1 s so
  // its timestamps follow the first.
  WriteAll(joined, ReadAll(dir + "/a.ts") + ReadAll(dir + "/b.ts"));
  const TRunResult run = Convert({joined}, {dir + "/out.mp4"});
  EXPECT_TRUE(run.Completed);
  // ErrorText carries only the summary; the recorded error message adds a colon and further detail
  // after it.
  EXPECT_EQ(run.ErrorText, "Input Stream #0.0 frame size changed to 320x240, yuv420p");
  ASSERT_EQ(messages.Errors().size(), 1);
  EXPECT_TRUE(messages.Errors()[0].startsWith("Input Stream #0.0 frame size changed to 320x240, yuv420p:"));
}

TEST(EngineRobustnessTest, StopLeavesACompleteShorterFile) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-stop");
  const QString input = dir + "/in.mp4";
  ASSERT_TRUE(
      MakeClip(input, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=8", "-f", "lavfi", "-i",
                       "sine=duration=8", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}));
  const QString out = dir + "/out.mp4";
  // Progress keeps firing after Stop, and the flag makes sure Stop is called only once.
  bool stopped = false;
  // Because a progress hook is given, Convert sets the progress interval to zero, so the check
  // runs as often as the engine reports progress.
  const TRunResult run = Convert({input}, {out}, {}, [&](TAVConverter &converter) {
    if (converter.GetConvertedDuration() >= 2.0 && !stopped) {
      stopped = true;
      converter.Stop();
    }
  });
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(run.Completed);
  EXPECT_EQ(run.ErrorText, QString());
  QString err;
  // -count_frames makes ffprobe decode every frame. An empty stderr means it read to the end, so
  // the stopped file was closed properly.
  EXPECT_EQ(RunProgram("ffprobe", {"-v", "error", "-count_frames", "-show_streams", out}, nullptr, &err), 0);
  EXPECT_EQ(err, QString()); // read to the end without complaint
  const double duration = FormatDuration(out);
  // The stop is asked for at 2 s of converted time. Work already in flight may add some length,
  // but the result must stay well short of the 8 s input.
  EXPECT_GT(duration, 1.5);
  EXPECT_LT(duration, 6.0);
}

TEST(EngineRobustnessTest, AChainThatDoesNotBuildEndsTheRun) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-bad-chain");
  const QString input = dir + "/in.mkv";
  ASSERT_TRUE(
      MakeClip(input, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mpeg4"}));
  // An unknown filter name makes building the filter chain fail.
  const TRunResult run = Convert({input}, {dir + "/out.mkv"}, [](TAVConvertOptions &o) {
    o.GetFilterOptions()->SetVideoFilters("nosuchfilter=1");
  });
  // Unlike the open failures, this failure still ends with the complete event.
  EXPECT_TRUE(run.Completed);
  EXPECT_EQ(run.ErrorText, "Error opening filters!");
  ASSERT_EQ(messages.Errors().size(), 1);
  // The box carries the chain's own words about the filter at fault.
  EXPECT_TRUE(messages.Errors()[0].startsWith("Error opening filters!:"));
  EXPECT_TRUE(messages.Errors()[0].contains("nosuchfilter")) << messages.Errors()[0].toStdString();
}

TEST(EngineRobustnessTest, ATimestampGapIsADiscontinuityNotHoursOfRepeats) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-gap");
  // Pictures and sound jump two minutes ahead after the first second.
  const QString gap = dir + "/gap.mkv";
  ASSERT_TRUE(
      MakeClip(gap, {"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=2", "-f", "lavfi", "-i", "sine=d=2",
                     "-vf", "setpts='PTS+gte(T,1)*120/TB'", "-af", "asetpts='PTS+gte(T,1)*120/TB'",
                     "-fps_mode", "passthrough", "-c:v", "mpeg4", "-c:a", "mp2"}));
  // The lock guards the list in case the log callback is called from more than one thread.
  QStringList log;
  std::mutex logLock;
  const TRunResult run =
      Convert({gap}, {dir + "/out.mkv"}, {}, {}, [&](TAVConverter *, int, const QString &line) {
        std::lock_guard lock(logLock);
        log << line;
      });
  EXPECT_EQ(run.ErrorText, QString());
  // Had the 120 s jump been filled with repeated pictures, the output would last about two
  // minutes.
  EXPECT_LT(FormatDuration(dir + "/out.mkv"), 3.0);
  // At least two such lines are expected, since both the picture and the sound stream jump.
  EXPECT_GE(log.filter("taken as a discontinuity, not filled").size(), 2) << log.join('\n').toStdString();
}

namespace {

// Stops the run it is given once `after` bytes are written: a stop that
// comes while one packet's pictures are being written.
class TStopWhileWriting : public TMemoryByteStream {
public:
  // FAfter is a byte position in the written output; Stop is triggered by the first write that
  // starts past it.
  explicit TStopWhileWriting(int64_t after) : FAfter(after) {}
  int Write(const uint8_t *buffer, int size) override {
    // The exchange to null makes only the first write past the threshold call Stop. Writes made
    // before a converter is stored trigger nothing.
    if (Position > FAfter)
      if (TAVConverter *converter = Converter.exchange(nullptr))
        converter->Stop();
    return TMemoryByteStream::Write(buffer, size);
  }
  // The progress callback in the test stores the converter here.
  std::atomic<TAVConverter *> Converter{nullptr};

private:
  int64_t FAfter;
};

} // namespace

TEST(EngineRobustnessTest, AStopWhileAGapIsFilledEndsTheFilling) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-gap-stop");
  // A gap short enough to be filled: 40 s of the last picture, 1000 repeats.
  const QString gap = dir + "/gap.mkv";
  ASSERT_TRUE(MakeClip(gap, {"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=2", "-vf",
                             "setpts='PTS+gte(T,1)*40/TB'", "-fps_mode", "passthrough", "-c:v", "mpeg4"}));
  // One raw yuv420p picture at 64x48 is 64*48*1.5 = 4608 bytes.
  constexpr int pictureBytes = 64 * 48 * 3 / 2;
  // 40 * 4608 = 184320 bytes: the 25 pictures of the first second plus 15 repeated ones.
  auto stream = std::make_shared<TStopWhileWriting>(40 * pictureBytes); // 15 repeats in
  // The returned number names the stream in the "stream:N.avi" output, so the engine writes into
  // memory instead of a file.
  const int64_t number = ByteStreams().Add(stream);
  const TRunResult run = Convert(
      {gap}, {QStringLiteral("stream:%1.avi").arg(number)},
      [](TAVConvertOptions &o) { o.GetVideoOptions()->SetEncoderVideoCodecName("rawvideo"); },
      [&](TAVConverter &converter) {
        TAVConverter *none = nullptr;
        // The converter is stored only while the slot is empty.
        stream->Converter.compare_exchange_strong(none, &converter);
      });
  ByteStreams().Unregister(number);
  EXPECT_TRUE(run.Completed);
  EXPECT_EQ(run.ErrorText, QString());
  const QString out = dir + "/out.avi";
  // The bytes are copied to a file so that ffprobe can read them.
  WriteAll(out, stream->Data);
  const QJsonArray streams = ProbeStreams(out, true);
  ASSERT_EQ(streams.size(), 1);
  const int frames = streams[0].toObject().value("nb_read_frames").toString().toInt();
  // More than 25 frames shows the stop arrived during the filling; fewer than 200 shows the
  // filling then ended.
  EXPECT_GT(frames, 25);
  EXPECT_LT(frames, 200); // not the 1000 repeats of the whole gap
}
