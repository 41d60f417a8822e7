// The push source on real files: stream selection, decoding through a graph
// into collectors, looping, seeking and the settings it refuses.
#include "MemoryByteStream.h"
#include "PreviewTestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The fixture's picture n through the gray-to-video range conversion.
double ExpectedLuma(double n) {
  return 16 + (16 + 4 * n) * 219.0 / 255.0;
}

std::shared_ptr<TFFPushSource> Loaded(const QString &file,
                                      const std::function<void(TFFPushSource &)> &setup = {}) {
  auto source = std::make_shared<TFFPushSource>();
  if (setup)
    setup(*source);
  const HRESULT hr = source->Load(&file, nullptr);
  EXPECT_EQ(hr, S_OK) << file.toStdString();
  return source;
}

// Runs the graph until every connected collector saw the end of its stream.
void PlayToEnd(TCollectGraph &g) {
  ASSERT_EQ(g.Graph.Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return g.VideoEnded() && g.AudioEnded(); }));
}

} // namespace

TEST(PushSource, DecodesVideoAndAudioThroughTheGraph) {
  TCollectGraph g(Loaded(AvClip()));
  ASSERT_TRUE(g.Video && g.Audio);
  EXPECT_EQ(g.Source->GetVideoWidth(), 64);
  EXPECT_EQ(g.Source->GetVideoHeight(), 48);
  PlayToEnd(g);
  const auto video = g.Video->Samples();
  ASSERT_EQ(video.size(), 50u); // every picture, the decoder's last ones included
  for (std::size_t i = 0; i < video.size(); ++i) {
    EXPECT_EQ(video[i].Start, static_cast<TReferenceTime>(i) * 40 * Ms) << i;
    EXPECT_NEAR(video[i].MeanLuma, ExpectedLuma(static_cast<double>(i)), 2) << i;
  }
  EXPECT_TRUE(video[0].Discontinuity);
  EXPECT_FALSE(video[1].Discontinuity);
  // Audio: back to back, 2 s of 16-bit stereo at 44.1 kHz in all.
  const auto audio = g.Audio->Samples();
  long long bytes = 0;
  for (std::size_t i = 0; i < audio.size(); ++i) {
    bytes += audio[i].Length;
    if (i > 0) {
      EXPECT_NEAR(static_cast<double>(audio[i].Start), static_cast<double>(audio[i - 1].Stop), 2.0 * Ms) << i;
    }
  }
  EXPECT_EQ(audio.front().Start, 0);
  EXPECT_NEAR(static_cast<double>(bytes), 2 * 44100 * 4, 4096);
  const TMediaType format = g.Audio->Format();
  const TWaveFormatEx *wave = format.WaveFormat();
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->Channels, 2);
  EXPECT_EQ(wave->SamplesPerSec, 44100u);
  EXPECT_EQ(wave->BitsPerSample, 16);
}

TEST(PushSource, SoundReadAheadLeavesThePicturesCompressedUntilWanted) {
  // The pictures are not taken while all of the sound is: the source reads
  // the whole file for it, but decodes no more pictures than its look-ahead.
  TCollectGraph g(Loaded(AvClip()));
  ASSERT_TRUE(g.Video && g.Audio);
  g.Video->Hold(true);
  ASSERT_EQ(g.Graph.Run(), S_OK);
  const auto soundBytes = [&] {
    long long bytes = 0;
    for (const TReceived &r : g.Audio->Samples())
      bytes += r.Length;
    return bytes;
  };
  ASSERT_TRUE(WaitUntil([&] { return soundBytes() >= 2 * 44100 * 4 - 8192; })) << soundBytes();
  EXPECT_LE(g.Source->VideoPin()->QueuedSamples(), 14) << "0.5 s of 40 ms pictures, and the held one";
  g.Video->Hold(false);
  ASSERT_TRUE(WaitUntil([&] { return g.VideoEnded() && g.AudioEnded(); }));
  const auto video = g.Video->Samples();
  ASSERT_EQ(video.size(), 50u);
  for (std::size_t i = 0; i < video.size(); ++i)
    EXPECT_EQ(video[i].Start, static_cast<TReferenceTime>(i) * 40 * Ms) << i;
}

TEST(PushSource, StreamSelection) {
  struct TCase {
    const char *Name;
    QString File;
    bool DisableAudio;
    bool Video, Audio;
  };
  const TCase cases[] = {
      {"audio only", AudioOnlyClip(), false, false, true},
      {"video only", VideoOnlyClip(), false, true, false},
      {"audio disabled", AvClip(), true, true, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto source = Loaded(c.File, [&](TFFPushSource &s) { s.SetDisableAudio(c.DisableAudio); });
    EXPECT_EQ(source->GetHasVideo(), c.Video);
    EXPECT_EQ(source->GetHasAudio(), c.Audio);
    TMediaType mt;
    EXPECT_EQ(source->VideoPin()->GetMediaType(0, &mt), c.Video ? S_OK : VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(source->AudioPin()->GetMediaType(0, &mt), c.Audio ? S_OK : VFW_S_NO_MORE_ITEMS);
    if (!c.Video) {
      EXPECT_EQ(source->GetVideoWidth(), 0);
      source->SetVideoIndex(1); // nothing to switch: ignored, no error
      source->SetSubtitleIndex(1);
      source->SetAudioIndex(1);
    }
    TCollectGraph g(source);
    PlayToEnd(g);
    if (g.Video) {
      EXPECT_EQ(g.Video->Count(), 50u);
    }
    if (g.Audio) {
      EXPECT_GT(g.Audio->Count(), 5u);
    }
  }
  // Neither video nor audio left: refused.
  auto source = std::make_shared<TFFPushSource>();
  source->SetDisableAudio(true);
  const QString audio = AudioOnlyClip();
  EXPECT_EQ(source->Load(&audio, nullptr), E_FAIL);
}

TEST(PushSource, RefusedLoads) {
  TFFPushSource source;
  EXPECT_EQ(source.Load(nullptr, nullptr), E_POINTER);
  const QString missing = ClipPath(QStringLiteral("missing.mkv"));
  EXPECT_EQ(source.Load(&missing, nullptr), E_FAIL);
  // Longer than the 260-character buffer the name is kept in: refused, not cut.
  const QString longName = QStringLiteral("/tmp/") + QString(300, QLatin1Char('a')) + QStringLiteral(".mkv");
  EXPECT_EQ(source.Load(&longName, nullptr), E_INVALIDARG);
  // No local file: refused before anything is opened or read.
  for (const QString &name : {QStringLiteral("pipe:0"), QStringLiteral("tcp://127.0.0.1:9/a.mkv"),
                              QFileInfo(missing).absolutePath()})
    EXPECT_EQ(source.Load(&name, nullptr), E_INVALIDARG) << name.toStdString();
  QString current = QStringLiteral("x");
  TMediaType mt;
  EXPECT_EQ(source.GetCurFile(&current, &mt), S_OK);
  EXPECT_TRUE(current.isEmpty());
  // A seek on a source whose load failed has no decoding thread to wait for.
  TReferenceTime position = 5 * UnitsPerSecond;
  EXPECT_EQ(source.SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  EXPECT_THROW(source.SetLoopCount(0), EAVError);
  try {
    source.SetLoopCount(-1);
  } catch (const EAVError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Loop count must be larger than 0"));
  }
}

TEST(PushSource, PlaysFromAByteStream) {
  auto stream = std::make_shared<TMemoryByteStream>(ReadFileBytes(AvClip()));
  ByteStreams().Register(77, stream);
  {
    TCollectGraph g(Loaded(QStringLiteral("stream:77.mkv")));
    ASSERT_TRUE(g.Video && g.Audio);
    PlayToEnd(g);
    EXPECT_EQ(g.Video->Count(), 50u);
  }
  ByteStreams().Unregister(77);
  EXPECT_EQ(stream.use_count(), 1);
  // Nothing registered under the number: refused like any path that is no file.
  TFFPushSource source;
  const QString unknown = QStringLiteral("stream:77.mkv");
  EXPECT_EQ(source.Load(&unknown, nullptr), E_INVALIDARG);
}

TEST(PushSource, RecordsFileAndType) {
  auto source = Loaded(AvClip());
  QString name;
  TMediaType mt;
  EXPECT_EQ(source->GetCurFile(&name, &mt), S_OK);
  EXPECT_EQ(name, AvClip());
  EXPECT_EQ(mt.MajorType, MEDIATYPE_Stream);
  EXPECT_TRUE(mt.TemporalCompression);
  EXPECT_EQ(mt.SampleSize, 1u);
  TReferenceTime duration = 0, stop = 0, current = -1;
  source->GetDuration(&duration);
  EXPECT_NEAR(static_cast<double>(duration), 2.0 * UnitsPerSecond, 0.1 * UnitsPerSecond);
  EXPECT_EQ(source->GetPositions(nullptr, &stop), S_OK);
  EXPECT_EQ(stop, duration);
  EXPECT_EQ(source->GetPositions(&current, nullptr), S_OK);
  EXPECT_EQ(current, 0);
  std::uint32_t caps = 0;
  source->GetCapabilities(&caps);
  EXPECT_EQ(caps, 0x37u);
  std::uint32_t ask = AM_SEEKING_CanGetCurrentPos;
  EXPECT_EQ(source->CheckCapabilities(&ask), S_FALSE);
  EXPECT_EQ(ask, AM_SEEKING_CanGetCurrentPos);
  EXPECT_EQ(source->GetCurrentPosition(&current), E_NOTIMPL);
  // Only stop positioning: the decoding thread is not disturbed.
  TReferenceTime newStop = UnitsPerSecond;
  EXPECT_EQ(source->SetPositions(nullptr, 0, &newStop, AM_SEEKING_AbsolutePositioning), S_OK);
  EXPECT_EQ(source->StopPosition(), UnitsPerSecond);
  EXPECT_EQ(source->SetPositions(nullptr, 0, &newStop, 0x24), E_INVALIDARG);
}

TEST(PushSource, LoopCountThreePlaysThePassesBackToBack) {
  auto source = Loaded(VideoOnlyClip(), [](TFFPushSource &s) { s.SetLoopCount(3); });
  TReferenceTime duration = 0;
  source->GetDuration(&duration);
  EXPECT_NEAR(static_cast<double>(duration), 6.0 * UnitsPerSecond, 0.1 * UnitsPerSecond);
  TCollectGraph g(source);
  PlayToEnd(g);
  const auto video = g.Video->Samples();
  ASSERT_EQ(video.size(), 150u);
  for (std::size_t i = 1; i < video.size(); ++i)
    EXPECT_GT(video[i].Start, video[i - 1].Start) << i;
  EXPECT_NEAR(static_cast<double>(video[50].Start), 2.0 * UnitsPerSecond, 1 * Ms);
  EXPECT_NEAR(static_cast<double>(video[100].Start), 4.0 * UnitsPerSecond, 1 * Ms);
  EXPECT_NEAR(video[100].MeanLuma, ExpectedLuma(0), 2); // the file from its start again
  EXPECT_FALSE(video[50].Discontinuity);
}

namespace {

// Waits for the first picture of the segment that a seek started (the first
// one marked as a discontinuity after the collector was cleared) and for
// `count` pictures from there on; returns them.
std::vector<TReceived> NewSegmentPictures(TCollectingRenderer &video, std::size_t count) {
  const auto first = [&](const std::vector<TReceived> &samples) {
    return std::find_if(samples.begin(), samples.end(), [](const TReceived &r) { return r.Discontinuity; });
  };
  std::vector<TReceived> segment;
  WaitUntil([&] {
    const std::vector<TReceived> samples = video.Samples();
    segment.assign(first(samples), samples.end());
    return segment.size() >= count;
  });
  return segment;
}

// The first `count` pictures of a segment that starts at `seconds`: the
// consecutive pictures of the file from the one showing that time on, one
// discontinuity, stamped 40 ms apart from the target (a target inside a
// picture gives that picture a start before 0). `luma(n)` is picture n's mean.
void ExpectSegmentAt(const std::vector<TReceived> &segment, double seconds, std::size_t count,
                     const std::function<double(int)> &luma) {
  ASSERT_GE(segment.size(), count);
  const int picture = static_cast<int>(seconds * 25 + 1e-9);
  const double offset = (seconds - picture * 0.04) * UnitsPerSecond;
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(segment[i].Discontinuity, i == 0);
    EXPECT_NEAR(static_cast<double>(segment[i].Start), static_cast<double>(i) * 40 * Ms - offset, 1 * Ms);
    EXPECT_NEAR(segment[i].MeanLuma, luma(picture + static_cast<int>(i)), 1.5);
  }
}

} // namespace

TEST(PushSource, SeekBackAndForthShowsThePictureOfThatTime) {
  TCollectGraph g(Loaded(VideoOnlyClip()));
  ASSERT_EQ(g.Graph.Pause(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return g.Video->Count() > 0; }));
  // Seeks in quick succession, each issued as soon as the previous segment's
  // first picture arrived (while its pin is still busy delivering), with the
  // target both on a picture's start and inside a picture.
  for (const double seconds : {1.2, 0.4, 1.6, 1.62, 0.0, 1.0, 0.5}) {
    SCOPED_TRACE(seconds);
    // The clockless test renderer takes pictures even while paused, so
    // pictures of the old segment keep arriving until the seek lands.
    g.Video->ClearSamples();
    TReferenceTime position = SecondsToUnits(seconds);
    ASSERT_EQ(g.Graph.SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ExpectSegmentAt(NewSegmentPictures(*g.Video, 3), seconds, 3, [](int n) { return ExpectedLuma(n); });
  }
}

TEST(PushSource, SeekIntoALongGroupOfPicturesShowsThePictureOfTheTarget) {
  // 12 s with key frames only at 0 s and 10 s; picture n has the luma of
  // picture n mod 50 of the other clips, so a key frame (n = 0 or 250) and
  // its neighbours cannot pass for the pictures of the targets below.
  const QString picture =
      QStringLiteral("color=c=black:s=64x48:r=25:d=12,format=gray,geq=lum='16+4*mod(N,50)',format=yuv420p");
  struct TCase {
    const char *Name;
    QStringList Encode;
  };
  const TCase cases[] = {
      {"gop250.mkv", {"-c:v", "mpeg4", "-g", "250", "-q:v", "2"}},
      // Reordered pictures (B-frames) and the MP4 sample index.
      {"gop250.mp4",
       {"-c:v", "libx264", "-g", "250", "-keyint_min", "250", "-sc_threshold", "0", "-bf", "2",
        "-x264-params", "b-adapt=0", "-qp", "1"}},
  };
  const auto luma = [](int n) { return ExpectedLuma(n % 50); };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = ClipPath(QString::fromLatin1(c.Name));
    ASSERT_TRUE(MakeClip(file, QStringList{"-f", "lavfi", "-i", picture} + c.Encode));
    TCollectGraph g(Loaded(file));
    ASSERT_EQ(g.Graph.Pause(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return g.Video->Count() > 0; }));
    // Forward with a key frame ahead of the target (the next one at 10 s),
    // forward past the last key frame, inside a picture, and back again.
    for (const double seconds : {5.0, 11.48, 7.01, 2.6}) {
      SCOPED_TRACE(seconds);
      g.Video->ClearSamples();
      TReferenceTime position = SecondsToUnits(seconds);
      ASSERT_EQ(g.Graph.SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
      ExpectSegmentAt(NewSegmentPictures(*g.Video, 3), seconds, 3, luma);
    }
  }
}

TEST(PushSource, BlanksOnlyChainAndLiveFilterChange) {
  auto source = Loaded(VideoOnlyClip(), [](TFFPushSource &s) { s.SetVideoFilters(QStringLiteral("   ")); });
  EXPECT_EQ(source->GetVideoWidth(), 64);
  TCollectGraph g(source);
  ASSERT_EQ(g.Graph.Pause(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return g.Video->Count() > 0; }));
  // A size change reaches the renderer by renegotiation.
  source->SetVideoFilters(QStringLiteral("scale=32:24"));
  EXPECT_EQ(source->GetVideoWidth(), 32);
  const TMediaType format = g.Video->Format();
  ASSERT_TRUE(format.VideoInfo());
  EXPECT_EQ(format.VideoInfo()->Header.Width, 32);
  EXPECT_THROW(source->SetVideoFilters(QStringLiteral("nosuchfilter=1")), EAVError);
}

TEST(PushSource, PictureSizeChangesWhilePicturesFlow) {
  // The renderer takes pictures as fast as they come, so the pin is filling
  // one while the chain is rebuilt and the connection renegotiated.
  auto source = Loaded(VideoOnlyClip(), [](TFFPushSource &s) { s.SetLoopCount(1000); });
  TCollectGraph g(source);
  ASSERT_EQ(g.Graph.Run(), S_OK);
  for (int round = 0; round < 12; ++round) {
    const int width = round % 2 ? 64 : 32, height = round % 2 ? 48 : 24;
    SCOPED_TRACE(width);
    source->SetVideoFilters(QStringLiteral("scale=%1:%2").arg(width).arg(height));
    // Pictures of the new size arrive in full.
    const int size = width * height * 3 / 2;
    g.Video->ClearSamples();
    ASSERT_TRUE(WaitUntil([&] {
      const auto samples = g.Video->Samples();
      return std::count_if(samples.begin(), samples.end(),
                           [&](const TReceived &r) { return r.Length == size; }) >= 3;
    }));
    ASSERT_TRUE(g.Video->Format().VideoInfo());
    EXPECT_EQ(g.Video->Format().VideoInfo()->Header.Width, width);
  }
  g.Graph.Stop();
}

TEST(PushSource, FileWithoutDurationPlaysOnceAndSeeksByPosition) {
  const QString file = ClipPath(QStringLiteral("raw.m4v"));
  ASSERT_TRUE(MakeClip(
      file, {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=2", "-c:v", "mpeg4", "-g", "1", "-f", "m4v"}));
  auto source = Loaded(file, [](TFFPushSource &s) { s.SetLoopCount(3); });
  TReferenceTime duration = 0, stop = 0;
  source->GetDuration(&duration);
  source->GetStopPosition(&stop);
  EXPECT_EQ(duration, MAX_TIME); // unknown, not zero
  EXPECT_EQ(stop, MAX_TIME);
  TCollectGraph g(source);
  PlayToEnd(g);
  // No pass length to loop by: one pass, then the end.
  EXPECT_EQ(g.Video->Count(), 50u);
  g.Graph.Pause();
  g.Video->ClearSamples();
  TReferenceTime position = SecondsToUnits(1);
  ASSERT_EQ(g.Graph.SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  g.Graph.Run();
  ASSERT_TRUE(WaitUntil([&] { return g.VideoEnded(); }));
  EXPECT_GT(g.Video->Count(), 0u);
}
