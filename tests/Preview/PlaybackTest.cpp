// Playback through the player component at real time, and the filter chains
// the player runs.
#include "PreviewTestSupport.h"

#include <QFile>
#include <QVariant>
#include <gtest/gtest.h>

#include <cmath>

namespace {

struct TShown {
  TReferenceTime Start, StreamTime;
  bool Poster;
  double MeanLuma;
};

class TLumaSink : public IVideoSink {
public:
  void PresentFrame(const TVideoFrame &frame) override {
    double sum = 0;
    for (int y = 0; y < frame.Height; ++y)
      for (int x = 0; x < frame.Width; ++x)
        sum += frame.Data[y * frame.Stride + x];
    std::lock_guard lock(FLock);
    FShown.push_back({frame.Start, frame.StreamTime, frame.Poster, sum / (frame.Width * frame.Height)});
  }
  std::vector<TShown> Shown() {
    std::lock_guard lock(FLock);
    return FShown;
  }
  void Clear() {
    std::lock_guard lock(FLock);
    FShown.clear();
  }

private:
  std::mutex FLock;
  std::vector<TShown> FShown;
};

class TEventLog : public IGraphEventListener {
public:
  void OnGraphEvent(long code, std::intptr_t, std::intptr_t) override {
    std::lock_guard lock(FLock);
    FCodes.push_back(code);
  }
  bool Has(long code) {
    std::lock_guard lock(FLock);
    return std::find(FCodes.begin(), FCodes.end(), code) != FCodes.end();
  }

private:
  std::mutex FLock;
  std::vector<long> FCodes;
};

double ExpectedLuma(double n) {
  return 16 + (16 + 4 * n) * 219.0 / 255.0;
}

} // namespace

TEST(Playback, PlaysInStepWithTheSoundAndSeeksToThePictureOfThatTime) {
  TFilterGraphOptions options;
  options.ForceNullAudio = true;
  TFilterGraph graph(options);
  TLumaSink sink;
  TEventLog events;
  graph.SetVideoSink(&sink);
  graph.SetEventListener(&events);
  TAVPlayer player;
  player.SetFilterGraph(&graph);
  ASSERT_TRUE(player.OpenFile(AvClip()));
  EXPECT_TRUE(player.GetHasVideo());
  EXPECT_TRUE(player.GetHasAudio());
  EXPECT_EQ(player.GetVideoWidth(), 64);
  graph.SetActive(true);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return events.Has(EC_COMPLETE); }));
  const auto shown = sink.Shown();
  int played = 0;
  for (const TShown &s : shown) {
    if (s.Poster)
      continue;
    ++played;
    // The clock follows the sound device: a picture shown more than 40 ms
    // away from its time would be out of step with what is heard.
    EXPECT_LT(std::llabs(s.StreamTime - s.Start), 40 * Ms) << s.Start;
  }
  EXPECT_GT(played, 40);

  graph.Pause();
  sink.Clear();
  TReferenceTime position = SecondsToUnits(1.2);
  ASSERT_EQ(graph.SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return !sink.Shown().empty(); }));
  EXPECT_NEAR(sink.Shown().front().MeanLuma, ExpectedLuma(30), 2);
  graph.SetActive(false);
  EXPECT_FALSE(player.Source()); // released when the graph let go of it
}

TEST(Playback, PlayerRendersOnlyThePinsWithAStream) {
  struct TCase {
    QString File;
    bool DisableAudio;
    int Renderers;
  } cases[] = {{AudioOnlyClip(), false, 1}, {AvClip(), true, 1}, {AvClip(), false, 2}};
  for (const TCase &c : cases) {
    TFilterGraphOptions options;
    options.ForceNullAudio = true;
    TFilterGraph graph(options);
    TAVPlayer player;
    player.SetFilterGraph(&graph);
    player.SetDisableAudio(c.DisableAudio);
    ASSERT_TRUE(player.OpenFile(c.File));
    graph.SetActive(true);
    EXPECT_EQ(static_cast<int>(graph.Filters().size()), 1 + c.Renderers);
    EXPECT_EQ(player.Source()->GetPin(0)->IsConnected(), player.GetHasVideo());
    EXPECT_EQ(player.Source()->GetPin(1)->IsConnected(), !c.DisableAudio);
    EXPECT_TRUE(player.QueryInterface<IAVConfig>());
    EXPECT_TRUE(player.QueryInterface<IMediaSeeking>());
    // The active graph keeps its picture format.
    EXPECT_THROW(player.SetShowMode(TAVShowMode::smRgb32), EAVError);
    graph.SetActive(false);
  }
}

TEST(Playback, PlayerSettingsAndRefusals) {
  TAVPlayer player;
  EXPECT_EQ(player.GetLoopCount(), 1);
  EXPECT_EQ(player.property("ShowMode").toInt(), 0);
  EXPECT_FALSE(player.OpenFile(ClipPath(QStringLiteral("missing.mkv"))));
  // A chain the filter library refuses while opening: false, source released.
  player.SetVideoFilters(QStringLiteral("nosuchfilter=1"));
  EXPECT_FALSE(player.OpenFile(VideoOnlyClip()));
  EXPECT_FALSE(player.Source());
  player.SetVideoFilters(QStringLiteral("hflip"));
  player.SetLoopCount(0);
  EXPECT_THROW(player.OpenFile(VideoOnlyClip()), EAVError);
  player.SetLoopCount(2);
  ASSERT_TRUE(player.OpenFile(VideoOnlyClip()));
  EXPECT_EQ(player.Source()->LoopCount(), 2);
  // The same text with other spacing or letter case passes nothing on.
  player.SetVideoFilters(QStringLiteral("  HFlip "));
  EXPECT_EQ(player.Source()->GetVideoFilters(), QStringLiteral("hflip"));
  player.SetVideoFilters(QStringLiteral("vflip"));
  EXPECT_EQ(player.Source()->GetVideoFilters(), QStringLiteral("vflip"));
}

TEST(Playback, DetectionChainRunsInThePushSource) {
  const QString sig = ClipPath(QStringLiteral("mark.sig"));
  QFile file(sig);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("FR2SG\r\n8\r\n0.150000005960464\r\n0.5\r\n1234\r\nA\r\n");
  file.close();
  QString escaped = sig;
  escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  const QString chain =
      QStringLiteral("watermark=encode=0#correlation=%1#sig_file=\\'%2\\',drawtext=fontfile=arial.ttf# "
                     "text='# x=10# y=10# fontsize=20#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00")
          .arg(70)
          .arg(escaped);
  auto source = std::make_shared<TFFPushSource>();
  source->SetVideoFilters(chain);
  const QString clip = VideoOnlyClip();
  ASSERT_EQ(source->Load(&clip, nullptr), S_OK);
  int pictures = 0;
  source->SetOnBuffer([&](TFFPushSource *, void *, int w, int h) {
    if (w == 64 && h == 48)
      ++pictures;
  });
  TCollectGraph g(source);
  ASSERT_EQ(g.Graph.Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return g.VideoEnded(); }));
  EXPECT_EQ(g.Video->Count(), 50u);
  EXPECT_EQ(pictures, 50);
  EXPECT_TRUE(source->DecodeError().isEmpty());
}
