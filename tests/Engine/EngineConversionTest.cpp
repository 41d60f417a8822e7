// Whole conversions through TAVConverter, checked with ffprobe.
#include "EngineTestSupport.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Small fixtures made once for the whole suite.
class EngineConversionTest : public ::testing::Test {
protected:
  static QString Dir;
  static QString AV;       // 4 s, 160x120 at 25 fps H.264 + 44.1 kHz stereo AAC, mp4
  static QString WithSubs; // 2 s, video + audio + text subtitles, mkv

  static void SetUpTestSuite() {
    Dir = TestDir("engine-fixtures");
    AV = Dir + "/av.mp4";
    MakeClip(AV, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=44100:duration=4", "-ac", "2", "-c:v", "libx264", "-preset",
                  "ultrafast", "-g", "25", "-c:a", "aac", "-b:a", "96k", "-shortest"});
    const QString srt = Dir + "/subs.srt";
    QFile file(srt);
    if (file.open(QIODevice::WriteOnly))
      file.write("1\n00:00:00,500 --> 00:00:01,500\nHello\n\n");
    file.close();
    WithSubs = Dir + "/subs.mkv";
    MakeClip(WithSubs, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                        "sine=sample_rate=44100:duration=2", "-i", srt, "-map", "0", "-map", "1", "-map", "2",
                        "-c:v", "mpeg4", "-c:a", "aac", "-c:s", "subrip"});
  }

  QString Out(const QString &name) { return TestDir(QString::fromLatin1(
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name())) +
                                              "/" + name; }
  TEngineMessages Messages;
};

QString EngineConversionTest::Dir;
QString EngineConversionTest::AV;
QString EngineConversionTest::WithSubs;

int IntOf(const QJsonValue &value) {
  return value.isString() ? value.toString().toInt() : value.toInt();
}

} // namespace

TEST_F(EngineConversionTest, AudioAndVideoThroughTheFilterChain) {
  const QString out = Out("out.mp4");
  const TRunResult run = Convert({AV}, {out}, [](TAVConvertOptions &o) {
    o.GetFilterOptions()->SetVideoFilters("hflip");
  });
  EXPECT_TRUE(run.Completed);
  EXPECT_EQ(run.ErrorText, QString());
  EXPECT_EQ(Messages.Errors(), QStringList());
  const QJsonArray streams = ProbeStreams(out, true);
  const QJsonArray video = StreamsOfType(streams, "video");
  const QJsonArray audio = StreamsOfType(streams, "audio");
  ASSERT_EQ(video.size(), 1);
  ASSERT_EQ(audio.size(), 1);
  EXPECT_EQ(video[0].toObject().value("codec_name").toString(), "h264");
  EXPECT_EQ(IntOf(video[0].toObject().value("width")), 160);
  EXPECT_EQ(IntOf(video[0].toObject().value("height")), 120);
  EXPECT_EQ(IntOf(video[0].toObject().value("nb_read_frames")), 100);
  EXPECT_EQ(audio[0].toObject().value("codec_name").toString(), "aac");
  EXPECT_EQ(IntOf(audio[0].toObject().value("sample_rate")), 44100);
  EXPECT_NEAR(FormatDuration(out), 4.0, 0.15);
  EXPECT_GT(run.Progresses, 10);
}

TEST_F(EngineConversionTest, Mp3OutputGetsOneAudioStreamOnly) {
  const QString out = Out("out.mp3");
  const TRunResult run = Convert({AV}, {out});
  EXPECT_EQ(run.ErrorText, QString());
  const QJsonArray streams = ProbeStreams(out);
  ASSERT_EQ(streams.size(), 1);
  EXPECT_EQ(streams[0].toObject().value("codec_name").toString(), "mp3");
}
