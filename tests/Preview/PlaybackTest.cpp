// Playback through the player component at real time, and the filter chains
// the player runs.
#include "PreviewTestSupport.h"

#include "AVConverter.h"
#include "CFilters.h"
#include "CGenSig.h"
#include "WatermarkFilters.h"

#include <QFile>
#include <QVariant>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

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
  TReferenceTime previous = -1;
  TReferenceTime latest = 0;
  for (const TShown &s : shown) {
    if (s.Poster)
      continue;
    ++played;
    // The renderer waits for the clock that the sound device drives: no
    // picture before its time, and in the order of their times. How late a
    // picture comes depends on how busy the machine is, so it is not judged.
    EXPECT_GE(s.StreamTime, s.Start - 1 * Ms) << s.Start;
    EXPECT_GT(s.Start, previous);
    previous = s.Start;
    latest = std::max(latest, s.StreamTime - s.Start);
  }
  EXPECT_GT(played, 40);
  // Reported, not judged: on a quiet machine every picture is on the sound
  // clock within a few milliseconds.
  RecordProperty("LatestPictureMs", static_cast<int>(latest / Ms));
  std::printf("latest picture %.1f ms after its time on the sound clock\n", latest / double(Ms));

  graph.Pause();
  sink.Clear();
  TReferenceTime position = SecondsToUnits(1.2);
  ASSERT_EQ(graph.SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return !sink.Shown().empty(); }));
  EXPECT_NEAR(sink.Shown().front().MeanLuma, ExpectedLuma(30), 2);
  graph.SetActive(false);
  EXPECT_FALSE(player.Source()); // released when the graph let go of it
}

namespace {

// The planes of the first picture a renderer shows.
class TPlaneSink : public IVideoSink {
public:
  void PresentFrame(const TVideoFrame &frame) override {
    std::lock_guard lock(FLock);
    if (FSeen)
      return;
    FSeen = true;
    Width = frame.Width;
    Height = frame.Height;
    // Y, then V and U: planes of even sizes at half the stride.
    const int rows = RoundUpToEven(frame.Height);
    const std::uint8_t *v = frame.Data + frame.Stride * rows;
    const std::uint8_t *u = v + (frame.Stride / 2) * (rows / 2);
    for (int y = 0; y < frame.Height; ++y)
      for (int x = 0; x < frame.Width; ++x)
        Luma.Add(frame.Data[y * frame.Stride + x]);
    for (int y = 0; y < (frame.Height + 1) / 2; ++y)
      for (int x = 0; x < (frame.Width + 1) / 2; ++x) {
        V.Add(v[y * (frame.Stride / 2) + x]);
        U.Add(u[y * (frame.Stride / 2) + x]);
      }
  }
  bool Seen() {
    std::lock_guard lock(FLock);
    return FSeen;
  }
  struct TRange {
    int Low = 255, High = 0;
    void Add(int value) {
      Low = std::min(Low, value);
      High = std::max(High, value);
    }
  } Luma, U, V;
  int Width = 0, Height = 0;

private:
  std::mutex FLock;
  bool FSeen = false;
};

} // namespace

// Pictures of odd width or height are shown whole: the buffer is rounded up,
// the picture keeps its size, and every chroma sample is the picture's.
TEST(Playback, PicturesOfOddSizesAreShownWhole) {
  for (const char *size : {"65x48", "64x49", "65x49"}) {
    SCOPED_TRACE(size);
    const QStringList parts = QString::fromLatin1(size).split(QLatin1Char('x'));
    const int width = parts[0].toInt(), height = parts[1].toInt();
    // Exact planes, losslessly coded: red, Y 81, U 90, V 240 (the lavfi
    // sources round odd sizes or blur the last chroma sample).
    const int chroma = ((width + 1) / 2) * ((height + 1) / 2);
    const QByteArray picture =
        QByteArray(width * height, char(81)) + QByteArray(chroma, char(90)) + QByteArray(chroma, char(240));
    const QString raw = ClipPath(QStringLiteral("odd-%1.yuv").arg(QLatin1String(size)));
    {
      QFile file(raw);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(picture.repeated(10));
    }
    const QString clip = ClipPath(QStringLiteral("odd-%1.mkv").arg(QLatin1String(size)));
    ASSERT_TRUE(MakeClip(clip, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", QLatin1String(size), "-r", "25",
                                "-i", raw, "-c:v", "ffv1"}));
    TFilterGraphOptions options;
    options.ForceNullAudio = true;
    TFilterGraph graph(options);
    TPlaneSink sink;
    graph.SetVideoSink(&sink);
    TAVPlayer player;
    player.SetFilterGraph(&graph);
    ASSERT_TRUE(player.OpenFile(clip));
    ASSERT_NO_THROW(graph.SetActive(true));
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return sink.Seen(); }));
    graph.SetActive(false);
    EXPECT_EQ(sink.Width, width);
    EXPECT_EQ(sink.Height, height);
    EXPECT_EQ(sink.Luma.Low, 81);
    EXPECT_EQ(sink.Luma.High, 81);
    EXPECT_EQ(sink.U.Low, 90);
    EXPECT_EQ(sink.U.High, 90);
    EXPECT_EQ(sink.V.Low, 240);
    EXPECT_EQ(sink.V.High, 240);
  }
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

TEST(Playback, DetectionChainDrawsTheSignatureOfAWatermarkedFile) {
  // A signature embedded by the converter into a lossless copy of a clip with
  // no yellow in it (a gray moving pattern with grain, where the mark hides),
  // then both clips played through the push source with the player's
  // detection chain at the default threshold.
  const QString sig = ClipPath(QStringLiteral("mark.sig"));
  ASSERT_TRUE(GenerateSigFile(QStringLiteral("Velarix"), sig, 0.15f, 0.5f));
  const QString plain = ClipPath(QStringLiteral("detect-plain.mkv"));
  ASSERT_TRUE(MakeClip(plain, {"-f", "lavfi", "-i",
                               "testsrc2=s=320x240:r=25:d=2,noise=alls=20:allf=t,hue=s=0", "-c:v", "ffv1"}));
  const QString marked = ClipPath(QStringLiteral("detect-marked.mkv"));
  TVideoWatermarkFilter mark;
  mark.SetSigFile(sig);
  {
    TAVConverter converter;
    converter.SetInputFiles({plain});
    converter.SetOutputFiles({marked});
    TAVConvertOptions &o = *converter.GetConvertOptions();
    o.GetVideoOptions()->SetEncoderVideoCodecName(QStringLiteral("ffv1"));
    o.GetAudioOptions()->SetAudioDisable(true);
    o.GetFilterOptions()->SetVideoFilters(mark.GetFilterText());
    ASSERT_TRUE(converter.Start());
    converter.WaitFor();
    ASSERT_TRUE(converter.GetErrorText().isEmpty()) << converter.GetErrorText().toStdString();
  }
  QString probe;
  ASSERT_EQ(RunProgram(QStringLiteral("ffprobe"),
                       {"-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
                        "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", marked},
                       &probe),
            0);
  EXPECT_EQ(probe.trimmed(), QStringLiteral("ffv1,320,240,50"));

  const QString chain = BuildWatermarkFilters(sig, true, 70);
  struct TCase {
    QString File;
    bool Marked;
  };
  for (const TCase &c : {TCase{plain, false}, TCase{marked, true}}) {
    SCOPED_TRACE(c.Marked ? "marked" : "plain");
    auto source = std::make_shared<TFFPushSource>();
    source->SetShowMode(TAVShowMode::smRgb32);
    source->SetVideoFilters(chain);
    std::vector<int> yellow; // per picture: yellow pixels where the text goes
    source->SetOnBuffer([&](TFFPushSource *, void *buf, int w, int h) {
      const auto *p = static_cast<const std::uint8_t *>(buf);
      int count = 0;
      for (int y = 5; y < std::min(h, 45); ++y)
        for (int x = 5; x < std::min(w, 160); ++x) {
          const std::uint8_t *px = p + (y * w + x) * 4; // B, G, R, A
          if (px[2] > 200 && px[1] > 200 && px[0] < 80)
            ++count;
        }
      yellow.push_back(count);
    });
    ASSERT_EQ(source->Load(&c.File, nullptr), S_OK);
    TCollectGraph g(source);
    ASSERT_EQ(g.Graph.Run(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return g.VideoEnded(); }));
    g.Graph.Stop();
    EXPECT_TRUE(source->DecodeError().isEmpty()) << source->DecodeError().toStdString();
    ASSERT_EQ(yellow.size(), 50u);
    if (c.Marked) {
      // The detector weighs a window of recent pictures: while it fills, the
      // text may come and go; in the second second it is on every picture.
      EXPECT_TRUE(std::all_of(yellow.begin() + 25, yellow.end(), [](int n) { return n > 20; }));
    } else {
      EXPECT_TRUE(std::all_of(yellow.begin(), yellow.end(), [](int n) { return n == 0; }));
    }
  }
}
