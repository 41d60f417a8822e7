// The "synth" stage against a stand-in AviSynth library (FakeAviSynth.cpp),
// and without one.
#include "AVPtr.h"
#include "FilterChain.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

constexpr int W = 66, H = 50; // odd chroma rows and a pitch wider than the row

// Points the loader at a library (or at nothing) for the life of the object.
class TSynthLibrary {
public:
  explicit TSynthLibrary(const QByteArray &path) {
    qputenv(AVSynthLibraryVariable, path);
    FreeAVLibraries();
    LoadAVLibraries();
  }
  ~TSynthLibrary() {
    qunsetenv(AVSynthLibraryVariable);
    FreeAVLibraries();
    LoadAVLibraries();
  }
  template <typename T> T Function(const char *name) const {
    return reinterpret_cast<T>(dlsym(AVSynthLibrary(), name));
  }
};

TPictureParams Yuv() {
  TPictureParams p;
  p.Width = W;
  p.Height = H;
  p.Format = AV_PIX_FMT_YUV420P;
  p.SampleAspectRatio = {1, 1};
  return p;
}

// Sample (x, y) of plane p: a pattern that differs per plane.
int Sample(int p, int x, int y) {
  return (x * 3 + y * 5 + p * 40) % 256;
}

TFramePtr Picture() {
  TFramePtr frame = MakeFrame();
  frame->width = W;
  frame->height = H;
  frame->format = AV_PIX_FMT_YUV420P;
  EXPECT_EQ(AV.av_frame_get_buffer(frame.get(), 0), 0);
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (W + 1) / 2 : W, h = p ? (H + 1) / 2 : H;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(Sample(p, x, y));
  }
  return frame;
}

std::string ConfigureFailure(const QString &filters) {
  TFilterChain chain;
  try {
    chain.Configure(Yuv(), filters, 0, 0, AV_PIX_FMT_YUV420P);
  } catch (const EAVError &e) {
    return e.Message().toStdString();
  }
  return "(configured)";
}

} // namespace

TEST(SynthStageTest, ScriptRunsOnEveryPictureWithCommasForBars) {
  const TSynthLibrary library(FAKE_AVISYNTH_LIBRARY);
  ASSERT_NE(AVSynthLibrary(), nullptr) << AVSynthLibraryError().toStdString();
  const auto lastScript = library.Function<const char *(*)()>("fake_avs_last_script");
  const auto lastVersion = library.Function<int (*)()>("fake_avs_last_version");
  const auto liveObjects = library.Function<int (*)()>("fake_avs_live_objects");
  {
    TFilterChain chain;
    // The chain text escapes the script as any value: '|' is how it holds a comma.
    chain.Configure(Yuv(), QStringLiteral("synth=Invert()|Blur(1|2)"), 0, 0, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(lastVersion(), 2);
    for (int n = 0; n < 3; ++n) {
      chain.PushFrame(Picture().get());
      TFramePtr out = MakeFrame();
      ASSERT_EQ(chain.PullFrame(out.get()), 0);
      EXPECT_STREQ(lastScript(), "Invert(),Blur(1,2)");
      ASSERT_EQ(out->width, W);
      ASSERT_EQ(out->height, H);
      int wrong = 0;
      for (int p = 0; p < 3; ++p) {
        const int w = p ? (W + 1) / 2 : W, h = p ? (H + 1) / 2 : H;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            wrong += out->data[p][y * out->linesize[p] + x] != 255 - Sample(p, x, y);
      }
      EXPECT_EQ(wrong, 0) << "picture " << n;
    }
  }
  // Clips, frames and the script environment all went back to the library.
  EXPECT_EQ(liveObjects(), 0);
}

TEST(SynthStageTest, AFailingScriptFailsTheChainWithItsMessage) {
  const TSynthLibrary library(FAKE_AVISYNTH_LIBRARY);
  TFilterChain chain;
  chain.Configure(Yuv(), QStringLiteral("synth=Fail()"), 0, 0, AV_PIX_FMT_YUV420P);
  try {
    chain.PushFrame(Picture().get());
    ADD_FAILURE() << "the script's error passed";
  } catch (const EAVError &e) {
    EXPECT_EQ(e.Message(), "Filter 'synth': Script error: Fail() does not exist");
  }
}

TEST(SynthStageTest, WithoutTheLibraryOrAScriptTheChainIsRefused) {
  {
    const TSynthLibrary library(TestDir(QStringLiteral("no-avisynth")).toUtf8() + "/libavisynth.so");
    EXPECT_EQ(AVSynthLibrary(), nullptr);
    const std::string message = ConfigureFailure(QStringLiteral("synth=Invert()"));
    EXPECT_NE(message.find("Filter 'synth': the AviSynth library (libavisynth.so) is not available"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("no-avisynth/libavisynth.so"), std::string::npos) << message;
  }
  {
    // A library that is not AviSynth's: this test program's own FFmpeg.
    const TSynthLibrary library(AVLibraryFileNames().front().toUtf8());
    EXPECT_EQ(AVSynthLibrary(), nullptr);
    EXPECT_NE(ConfigureFailure(QStringLiteral("synth=Invert()")).find("has no avs_"), std::string::npos);
  }
  const TSynthLibrary library(FAKE_AVISYNTH_LIBRARY);
  for (const QString &chain :
       {QStringLiteral("synth"), QStringLiteral("synth="), QStringLiteral("hflip,synth")})
    EXPECT_EQ(ConfigureFailure(chain), "Filter 'synth': the script is missing") << chain.toStdString();
}
