// Ordinary files from cameras and the web through the profiles' settings:
// the sound stays in step with the pictures whatever its codec, pictures keep
// their shape and come out in a form devices decode, and containers with
// fixed needs (DV, PSP) get what they need or a clear refusal.
#include "EngineTestSupport.h"

#include "TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::string S(const QString &text) {
  return text.toStdString();
}

} // namespace

TEST(EngineOrdinaryFilesTest, SoundStaysInStepWithThePicturesForEveryCodec) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-av-sync");
  const struct {
    QString Codec;
    QString Container;
  } sources[] = {{"flac", "mkv"},      {"aac", "mkv"},     {"libmp3lame", "mkv"}, {"ac3", "mkv"},
                 {"pcm_s16le", "mkv"}, {"libopus", "mkv"}, {"aac", "mp4"}};
  for (const auto &source : sources) {
    const QString input = dir + "/" + source.Codec + "." + source.Container;
    ASSERT_TRUE(MakeClip(input, FlashAndBeep(48000) + QStringList{"-c:a", source.Codec})) << S(input);
    SCOPED_TRACE(S(input));
    ExpectConvertedInStep(input, dir + "/out.mkv");
  }
}

TEST(EngineOrdinaryFilesTest, DvTakesSoundOfAnyRateAndCodec) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-dv-sound");
  const struct {
    QString Codec;
    QString Container;
    int Rate;
  } sources[] = {{"libmp3lame", "avi", 44100}, {"libmp3lame", "mkv", 44100}, {"mp2", "avi", 44100},
                 {"ac3", "mkv", 44100},        {"flac", "mkv", 48000},       {"libvorbis", "mkv", 44100}};
  for (const auto &source : sources) {
    const QString input = dir + "/" + source.Codec + "." + source.Container;
    ASSERT_TRUE(MakeClip(input, FlashAndBeep(source.Rate) + QStringList{"-c:a", source.Codec})) << S(input);
    for (const int pixelFormat : {0, 4}) { // DV's 4:2:0 and DV50's 4:2:2 (PAL)
      const QString output = dir + "/out.dv";
      const TRunResult run = Convert({input}, {output}, [&](TAVConvertOptions &o) {
        // What the DV and DV50 profiles ask for.
        o.SetOutputFormat("dv");
        o.GetVideoOptions()->SetFrameWidth(720);
        o.GetVideoOptions()->SetFrameHeight(576);
        o.GetVideoOptions()->SetFramePixelFormat(pixelFormat);
        o.GetVideoOptions()->GetFrameRate()->SetNum(25);
        o.GetVideoOptions()->GetFrameRate()->SetDen(1);
        o.GetVideoOptions()->SetFrameRateSet(true);
        o.GetAudioOptions()->SetAudioSampleRate(48000);
        o.GetAudioOptions()->SetAudioChannels(2);
      });
      EXPECT_EQ(run.ErrorText, QString()) << S(input) << " " << pixelFormat;
      // DV50 frames hold two pairs of channels; ffprobe shows each.
      const QJsonArray audio = StreamsOfType(ProbeStreams(output), "audio");
      ASSERT_GE(audio.size(), 1) << S(input);
      for (const QJsonValue &stream : audio)
        EXPECT_EQ(stream.toObject().value("sample_rate").toString(), "48000") << S(input);
      EXPECT_NEAR(FormatDuration(output), 3.0, 0.1) << S(input);
    }
  }
}

TEST(EngineOrdinaryFilesTest, PicturesKeepTheirShapeAndADecodableForm) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-picture-form");
  // 4:4:4 and no word on the pixels' shape.
  const QString input = dir + "/in.mkv";
  ASSERT_TRUE(MakeClip(input, {"-f", "lavfi", "-i", "testsrc=s=1280x720:r=25:d=1", "-vf", "setsar=0", "-c:v",
                               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"}));
  const QJsonObject source = ProbeStreams(input)[0].toObject();
  ASSERT_EQ(source.value("pix_fmt").toString(), "yuv444p");
  ASSERT_EQ(source.value("sample_aspect_ratio").toString("0:1"), "0:1");
  const struct {
    int PixelFormat; // what the task asks for; -1 nothing
    QString Expected;
  } cases[] = {{-1, "yuv420p"}, {5 /* yuv444p */, "yuv444p"}};
  for (const auto &c : cases) {
    const QString output = dir + "/out.mp4";
    const TRunResult run = Convert({input}, {output}, [&](TAVConvertOptions &o) {
      // A device profile: H.264 at 480x320.
      o.GetVideoOptions()->SetEncoderVideoCodecName("libx264");
      o.GetVideoOptions()->SetFrameWidth(480);
      o.GetVideoOptions()->SetFrameHeight(320);
      o.GetVideoOptions()->SetFramePixelFormat(c.PixelFormat);
      o.SetCodecOptions({"preset=ultrafast"});
    });
    ASSERT_EQ(run.ErrorText, QString());
    const QJsonObject video = ProbeStreams(output)[0].toObject();
    EXPECT_EQ(video.value("pix_fmt").toString(), c.Expected);
    // Shown 16:9, as the source was, in 480x320 pictures.
    EXPECT_EQ(video.value("display_aspect_ratio").toString(), "16:9");
  }
}

TEST(EngineOrdinaryFilesTest, PspWithoutSoundIsRefusedBeforeConverting) {
  TEngineMessages messages;
  const QString dir = TestDir("engine-psp");
  const QString input = dir + "/silent.mkv";
  ASSERT_TRUE(MakeClip(input, {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=1", "-c:v", "mpeg4"}));
  const TRunResult run = Convert({input}, {dir + "/out.mp4"}, [](TAVConvertOptions &o) {
    o.SetOutputFormat("psp");
    o.GetVideoOptions()->SetEncoderVideoCodecName("libx264");
    o.GetAudioOptions()->SetEncoderAudioCodecName("aac");
  });
  EXPECT_FALSE(run.Completed); // nothing was converted
  EXPECT_EQ(run.ErrorText,
            "This profile writes PSP files, which need one video and one audio stream; the input "
            "has no audio stream");
  EXPECT_FALSE(QFileInfo::exists(dir + "/out.mp4"));
}
