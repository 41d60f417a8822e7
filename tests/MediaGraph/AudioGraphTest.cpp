#include "GraphTestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr TReferenceTime ClockStart = 7 * 10000000;

class AudioGraphTest : public ::testing::Test {
protected:
  void SetUp() override {
    TFilterGraphOptions options;
    options.ForceNullAudio = true; // never touch real audio
    options.TimeSource = &Time;
    Graph = std::make_unique<TFilterGraph>(options);
    Graph->SetEventListener(&Listener);
    Graph->SetVideoSink(&Sink);
    Source = std::make_shared<TTestAudioSource>();
    ASSERT_EQ(S_OK, Graph->AddFilter(Source, QStringLiteral("Audio Source")));
  }

  TAudioRenderer *Renderer() const {
    for (const auto &filter : Graph->Filters())
      if (auto *audio = dynamic_cast<TAudioRenderer *>(filter.get()))
        return audio;
    return nullptr;
  }

  // Pauses until the renderer holds `buffers` source buffers, then runs.
  void PrerollAndRun(int buffers) {
    ASSERT_EQ(S_OK, Graph->Pause());
    ASSERT_TRUE(WaitUntil([&] { return Renderer()->RenderedCount() >= buffers; }));
    ASSERT_EQ(S_OK, Graph->Run());
  }

  TManualTimeSource Time{ClockStart};
  TRecordingListener Listener;
  TRecordingSink Sink;
  std::shared_ptr<TTestAudioSource> Source;
  std::unique_ptr<TFilterGraph> Graph;
};

// 48 kHz stereo 16-bit = 192000 bytes a second; the duration of n buffers.
constexpr TReferenceTime Buffers(int n) {
  return n * 16384LL * 10000000 / 192000;
}

// Without sound hardware the renderer still plays at the sample rate, and
// while it runs the graph's clock is its position: when the sound runs dry,
// the clock waits with it.
TEST_F(AudioGraphTest, NullRendererPlaysAtTheSampleRateAndDrivesTheClock) {
  Source->Pin()->SetGate(3); // 3 x 16384 bytes = 256 ms, then nothing for a while
  ASSERT_EQ(S_OK, Graph->Render(Source->Pin()));
  ASSERT_NE(nullptr, Renderer());
  EXPECT_TRUE(Renderer()->UsesNullDevice());
  PrerollAndRun(3);

  EXPECT_EQ(0, Renderer()->AudioPosition());
  Time.Advance(100 * Ms);
  EXPECT_EQ(100 * Ms, Renderer()->AudioPosition());
  EXPECT_EQ(ClockStart + 100 * Ms, Graph->Clock().GetTime());

  Time.Advance(300 * Ms); // 400 ms passed, 256 ms of sound existed
  EXPECT_EQ(Buffers(3), Renderer()->AudioPosition());
  EXPECT_EQ(ClockStart + Buffers(3), Graph->Clock().GetTime());
  EXPECT_EQ(Buffers(3), Graph->StreamTime());

  // The rest arrives; the clock goes on from where it stood.
  Source->Pin()->SetGate(1 << 30);
  ASSERT_TRUE(WaitUntil([&] { return Renderer()->RenderedCount() == Source->Pin()->Total; }));
  Time.Advance(100 * Ms);
  EXPECT_EQ(Buffers(3) + 100 * Ms, Renderer()->AudioPosition());
  EXPECT_EQ(ClockStart + Buffers(3) + 100 * Ms, Graph->Clock().GetTime());

  // Played to the end: complete, and the clock is the time source's again.
  Time.Advance(1000 * Ms);
  ASSERT_TRUE(Listener.WaitFor(EC_COMPLETE));
  EXPECT_EQ(Buffers(Source->Pin()->Total), Renderer()->AudioPosition());
  const TReferenceTime before = Graph->Clock().GetTime();
  Time.Advance(50 * Ms);
  EXPECT_EQ(before + 50 * Ms, Graph->Clock().GetTime());
}

// The end is reported once, after the last renderer finished: here the sound
// outlasts the pictures.
TEST_F(AudioGraphTest, CompletionWaitsForEveryRenderer) {
  auto video = std::make_shared<TTestSource>();
  ASSERT_EQ(S_OK, Graph->AddFilter(video, QStringLiteral("Video Source")));
  ASSERT_EQ(S_OK, Graph->Render(video->Pin()));
  ASSERT_EQ(S_OK, Graph->Render(Source->Pin()));
  PrerollAndRun(2);
  const TReferenceTime total = Buffers(Source->Pin()->Total); // ~683 ms; pictures end at 200 ms
  ASSERT_TRUE(WaitUntil([&] {
    if (Listener.CountOf(EC_COMPLETE) > 0)
      return true;
    if (Renderer()->AudioPosition() < total)
      Time.Advance(10 * Ms);
    return false;
  }));
  EXPECT_EQ(total, Renderer()->AudioPosition()) << "completion came before the sound ended";
  EXPECT_EQ(5u, Sink.Count());
  EXPECT_EQ(1, Listener.CountOf(EC_COMPLETE));
}

// The graph's volume is linear 0..10000 and reaches the renderer as a gain of
// volume / 10000, also when set before the renderer exists.
TEST_F(AudioGraphTest, VolumeMapsLinearlyToTheRenderer) {
  Graph->SetVolume(5000);
  ASSERT_EQ(S_OK, Graph->Render(Source->Pin()));
  EXPECT_DOUBLE_EQ(0.5, Renderer()->Volume());
  const struct {
    int Set, Stored;
    double Gain;
  } cases[] = {{0, 0, 0.0}, {2500, 2500, 0.25}, {10000, 10000, 1.0}, {-40, 0, 0.0}, {20000, 10000, 1.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Set);
    Graph->SetVolume(c.Set);
    EXPECT_EQ(c.Stored, Graph->Volume());
    EXPECT_DOUBLE_EQ(c.Gain, Renderer()->Volume());
  }
}

} // namespace
