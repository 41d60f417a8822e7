// Inputs whose timing is not what their headers say: a variable picture rate
// and audio that drifts against its timestamps.
#include "EngineTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>

// Pictures at 25 fps with a one-second hole: the container's average (50
// frames in 3 s) is not the rate the stream runs at, and the run says so.
TEST(EngineTimingTest, AFrameRateThatDiffersFromTheContainersIsLogged) {
  const QString dir = TestDir("engine-vfr");
  const QString input = dir + "/vfr.mp4";
  ASSERT_TRUE(
      MakeClip(input, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-vf",
                       "setpts=N/25/TB+gte(N\\,25)/TB", "-fps_mode", "passthrough", "-c:v", "mpeg4"}));
  std::mutex lock;
  QStringList warnings;
  TRecordingMessages messages;
  const TRunResult run =
      Convert({input}, {dir + "/out.mkv"}, {}, {}, [&](TAVConverter *, int level, const QString &text) {
        std::lock_guard guard(lock);
        if (level == 16)
          warnings << text;
      });
  EXPECT_EQ(run.ErrorText, QString());
  std::lock_guard guard(lock);
  EXPECT_TRUE(warnings.contains(
      "Seems stream 0 codec frame rate differs from container frame rate: 16.67 (50/3) -> 25.00 (25/1)"))
      << warnings.join('\n').toStdString();
}

// 4 s of samples whose timestamps run 5 % slow, so they span 4.2 s. Past the
// drift threshold (0.1 s) the path pads with silence, so the output never lags
// the timestamps by more than that; below it, method 2 only nudges the
// resampler, by at most 2 samples per block, which barely moves the length.
TEST(EngineTimingTest, AudioThatDriftsFromItsTimestampsStaysWithinTheThreshold) {
  const QString dir = TestDir("engine-drift");
  const QString input = dir + "/drift.mkv";
  ASSERT_TRUE(MakeClip(input, {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=4", "-af",
                               "asetpts=N/SR/TB*1.05", "-c:a", "pcm_s16le"}));
  const int blocks = ProbePackets(input, "a:0").size();
  ASSERT_GT(blocks, 100);
  std::map<int, int64_t> samples;
  for (int method : {1, 2}) {
    const QString out = dir + QStringLiteral("/sync%1.wav").arg(method);
    const TRunResult run = Convert({input}, {out}, [&](TAVConvertOptions &o) {
      o.GetAudioOptions()->SetAudioSyncMethod(method);
      o.GetAudioOptions()->SetAudioSampleRate(48000); // through the resampler either way
    });
    EXPECT_EQ(run.ErrorText, QString()) << "method " << method;
    const QJsonArray audio = StreamsOfType(ProbeStreams(out), "audio");
    ASSERT_EQ(audio.size(), 1);
    samples[method] = audio[0].toObject().value("duration_ts").toVariant().toLongLong();
    const double seconds = samples[method] / 48000.0;
    EXPECT_GE(seconds, 4.2 - 0.1 - 0.03) << "method " << method;
    EXPECT_LE(seconds, 4.2 + 0.03) << "method " << method;
  }
  EXPECT_LE(std::llabs(samples[2] - samples[1]), 2LL * blocks);
}

// Sound that starts before the end of what was already sent: a damaged file
// that repeats a packet's time (as damaged MPEG files do), and a clock that runs
// slow (3 s of samples stamped over 2.7 s). The overlap is dropped, so the
// written sound never has two packets at one time or one going back, and it
// keeps to the input's timestamps rather than drifting off the pictures.
TEST(EngineTimingTest, SoundThatOverlapsWhatWasSentIsCutNotMovedBack) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-overlap");
  const struct {
    QString Name;
    QStringList Sound;
  } sources[] = {
      {"repeats", {"-c:a", "mp2", "-bsf:a", "setts=ts='if(eq(mod(N,8),5),PREV_OUTPTS,PTS)'"}},
      {"slow", {"-af", "asetpts=N/SR/TB*0.9", "-c:a", "mp2"}},
  };
  for (const auto &source : sources) {
    const std::string name = source.Name.toStdString();
    const QString input = dir + "/" + source.Name + ".mkv";
    ASSERT_TRUE(MakeClip(input, FlashAndBeep(48000) + source.Sound)) << name;
    SCOPED_TRACE(name);
    const QString output = dir + "/out.mkv";
    ExpectConvertedInStep(input, output);
    if (HasFatalFailure())
      return;

    const QJsonArray packets = ProbePackets(output, "a:0");
    ASSERT_GT(packets.size(), 50) << name;
    // Each packet starts after the one before and not before its end (to
    // the container's millisecond).
    QString overlap;
    for (qsizetype i = 1; i < packets.size() && overlap.isEmpty(); ++i) {
      const QJsonObject packet = packets[i].toObject();
      const QJsonObject before = packets[i - 1].toObject();
      const double dts = packet.value("dts_time").toString().toDouble();
      const double previous = before.value("dts_time").toString().toDouble();
      const double end = previous + before.value("duration_time").toString().toDouble();
      if (dts <= previous || dts < end - 0.0015)
        overlap = QStringLiteral("packet %1 at %2 s, the one before at %3 s to %4 s")
                      .arg(i)
                      .arg(dts)
                      .arg(previous)
                      .arg(end);
    }
    EXPECT_EQ(overlap, QString()) << name;
    QString err;
    EXPECT_EQ(RunProgram("ffmpeg", {"-v", "error", "-i", output, "-f", "null", "-"}, nullptr, &err), 0);
    EXPECT_EQ(err, QString()) << name;
  }
}
