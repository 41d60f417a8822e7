// The pins on their own: samples queued by hand, filled into media samples.
#include "PreviewTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace {

// A queued picture made from bytes in the packed layout the pins deliver (Y,
// V, U planes or BGRA rows, rows of the picture's own length). The frame has
// rows padded to 32 bytes, as decoders and filters make them, so a copy that
// ignored the frame's row length would show it.
std::unique_ptr<TFFSample> PackedFrame(int width, int height, double pts, double nextPts,
                                       const std::vector<std::uint8_t> &packed,
                                       TAVShowMode mode = TAVShowMode::smYv12) {
  TFramePtr frame = MakeFrame();
  frame->width = width;
  frame->height = height;
  frame->format = mode == TAVShowMode::smRgb32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
  EXPECT_EQ(AV.av_frame_get_buffer(frame.get(), 32), 0);
  const std::uint8_t *p = packed.data();
  if (mode == TAVShowMode::smRgb32) {
    AV.av_image_copy_plane(frame->data[0], frame->linesize[0], p, width * 4, width * 4, height);
  } else {
    const int cw = width / 2, ch = height / 2;
    AV.av_image_copy_plane(frame->data[0], frame->linesize[0], p, width, width, height);
    AV.av_image_copy_plane(frame->data[2], frame->linesize[2], p + width * height, cw, cw, ch);
    AV.av_image_copy_plane(frame->data[1], frame->linesize[1], p + width * height + cw * ch, cw, cw, ch);
  }
  return std::make_unique<TFFSample>(std::move(frame), pts, nextPts);
}

std::unique_ptr<TFFSample> Frame(int width, int height, double pts, double nextPts, std::uint8_t fill,
                                 TAVShowMode mode = TAVShowMode::smYv12) {
  const int size = mode == TAVShowMode::smRgb32 ? width * height * 4 : width * height * 3 / 2;
  return PackedFrame(width, height, pts, nextPts,
                     std::vector<std::uint8_t>(static_cast<std::size_t>(size), fill), mode);
}

// A subtitle of one w x h rectangle at (x, y) drawn with palette entry 0.
std::unique_ptr<TFFSubtitle> Subtitle(double pts, unsigned startMs, unsigned endMs, int x, int y, int w,
                                      int h, std::uint32_t color) {
  auto sub = std::make_unique<TFFSubtitle>();
  sub->PTS = pts;
  sub->Sub.start_display_time = startMs;
  sub->Sub.end_display_time = endMs;
  sub->Sub.num_rects = 1;
  sub->Sub.rects = static_cast<AVSubtitleRect **>(AV.av_mallocz(sizeof(AVSubtitleRect *)));
  AVSubtitleRect *rect = sub->Sub.rects[0] =
      static_cast<AVSubtitleRect *>(AV.av_mallocz(sizeof(AVSubtitleRect)));
  rect->x = x;
  rect->y = y;
  rect->w = w;
  rect->h = h;
  rect->nb_colors = 1;
  rect->linesize[0] = w;
  rect->data[0] = static_cast<std::uint8_t *>(AV.av_mallocz(static_cast<std::size_t>(w * h)));
  rect->data[1] = static_cast<std::uint8_t *>(AV.av_mallocz(1024));
  reinterpret_cast<std::uint32_t *>(rect->data[1])[0] = color;
  return sub;
}

class PushPins : public ::testing::Test {
protected:
  void SetUp() override { Source = std::make_unique<TFFPushSource>(); }
  void SeekTo(double seconds) {
    TReferenceTime position = SecondsToUnits(seconds);
    ASSERT_EQ(Source->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  }
  std::unique_ptr<TFFPushSource> Source;
};

} // namespace

TEST(CircularBuffer, WritesUpToOneByteLessThanTheFreeSpaceAndWraps) {
  TCircularBuffer ring(16);
  EXPECT_EQ(ring.FreeSpace(true), 16);
  std::vector<std::uint8_t> data(16);
  std::iota(data.begin(), data.end(), 1);
  EXPECT_FALSE(ring.Write(data.data(), 16)); // exactly the free space
  EXPECT_TRUE(ring.Write(data.data(), 15));
  EXPECT_EQ(ring.DataSize(true), 15);
  EXPECT_EQ(ring.FreeSpace(true), 1);
  std::uint8_t out[16] = {};
  EXPECT_FALSE(ring.Read(out, 16));
  EXPECT_TRUE(ring.Read(out, 10));
  EXPECT_EQ(out[9], 10);
  // Across the end of the storage.
  EXPECT_TRUE(ring.Write(data.data(), 10));
  EXPECT_EQ(ring.DataSize(true), 15);
  EXPECT_TRUE(ring.Read(out, 15));
  const std::uint8_t expected[15] = {11, 12, 13, 14, 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(std::memcmp(out, expected, 15), 0);
  EXPECT_EQ(ring.DataSize(true), 0);
}

TEST_F(PushPins, FirstVideoSampleAfterASeekTo20Seconds) {
  SeekTo(20);
  TBCPushPinBitmap *pin = Source->VideoPin();
  const TMediaType mt = MakeVideoType(MEDIASUBTYPE_YV12, 8, 4);
  ASSERT_EQ(pin->SetMediaType(&mt), S_OK);
  pin->AddSample(Frame(8, 4, 20.5, 20.54, 7));
  pin->AddSample(Frame(8, 4, 20.54, 20.58, 8));
  TMediaSample sample(48);
  ASSERT_EQ(pin->FillBuffer(&sample), S_OK);
  TReferenceTime start = 0, stop = 0;
  ASSERT_EQ(sample.GetTime(&start, &stop), S_OK);
  EXPECT_EQ(start, 5000000);
  EXPECT_EQ(stop, static_cast<TReferenceTime>((20.54 - 20.0) * UnitsPerSecond));
  EXPECT_TRUE(sample.IsDiscontinuity());
  EXPECT_TRUE(sample.IsSyncPoint());
  EXPECT_EQ(sample.GetPointer()[0], 7);
  TMediaSample next(48);
  ASSERT_EQ(pin->FillBuffer(&next), S_OK);
  EXPECT_FALSE(next.IsDiscontinuity());
  // Nothing queued: "nothing yet" until the end of the input, then the end.
  TMediaSample empty(48);
  EXPECT_EQ(pin->FillBuffer(&empty), PUSH_NOTHING_YET);
  Source->SetEndOfInput(true);
  EXPECT_EQ(pin->FillBuffer(&empty), S_FALSE);
  EXPECT_EQ(pin->FillBuffer(nullptr), E_POINTER);
}

TEST_F(PushPins, WiderConnectionStrideCopiesRowByRowWithinTheFrame) {
  TBCPushPinBitmap *pin = Source->VideoPin();
  const TMediaType mt = MakeVideoType(MEDIASUBTYPE_YV12, 16, 4); // stride 16 for 8-pixel rows
  ASSERT_EQ(pin->SetMediaType(&mt), S_OK);
  std::vector<std::uint8_t> packed(48);
  std::iota(packed.begin(), packed.end(), 1);
  pin->AddSample(PackedFrame(8, 4, 0, 0.04, packed));
  TMediaSample sample(96);
  std::memset(sample.GetPointer(), 0xEE, 96);
  ASSERT_EQ(pin->FillBuffer(&sample), S_OK);
  const std::uint8_t *p = sample.GetPointer();
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(p[row * 16], row * 8 + 1);
    EXPECT_EQ(p[row * 16 + 7], row * 8 + 8);
    EXPECT_EQ(p[row * 16 + 8], 0xEE); // padding untouched
  }
  // V plane: 2 rows of 4 at stride 8, from the frame's V plane.
  EXPECT_EQ(p[64], 33);
  EXPECT_EQ(p[64 + 8], 37);
  // U plane after it.
  EXPECT_EQ(p[80], 41);
  EXPECT_EQ(p[80 + 8 + 3], 48);
}

TEST_F(PushPins, OnBufferSeesThePictureWithItsSubtitleAndWhatItLeavesIsDelivered) {
  // The renderer's own stride (the picture is copied straight into its
  // buffer) and a wider one (through a picture of the frame's row length).
  for (const int connectionWidth : {8, 16}) {
    SCOPED_TRACE(connectionWidth);
    Source = std::make_unique<TFFPushSource>();
    TBCPushPinBitmap *pin = Source->VideoPin();
    const TMediaType mt = MakeVideoType(MEDIASUBTYPE_YV12, connectionWidth, 4);
    ASSERT_EQ(pin->SetMediaType(&mt), S_OK);
    pin->AddSubtitle(Subtitle(0, 0, 1000, 0, 0, 2, 2, 0xFFEB8080)); // opaque white, as YUVA
    pin->AddSample(Frame(8, 4, 0, 0.04, 16));
    std::vector<std::uint8_t> seen;
    Source->SetOnBuffer([&](TFFPushSource *, void *buf, int w, int h) {
      auto *p = static_cast<std::uint8_t *>(buf);
      seen.assign(p, p + w * h * 3 / 2);
      p[w * h - 1] = 99; // the last luma sample
    });
    TMediaSample sample(connectionWidth * 6);
    ASSERT_EQ(pin->FillBuffer(&sample), S_OK);
    ASSERT_EQ(seen.size(), 48u);
    EXPECT_EQ(seen[0], 235); // the subtitle is drawn before the handler runs
    EXPECT_EQ(seen[9], 235);
    EXPECT_EQ(seen[2], 16);
    EXPECT_EQ(seen[31], 16);
    const std::uint8_t *p = sample.GetPointer();
    EXPECT_EQ(p[0], 235);
    EXPECT_EQ(p[3 * connectionWidth + 7], 99);
  }
}

TEST_F(PushPins, SubtitleDueAndExpiredRules) {
  Source->SetShowMode(TAVShowMode::smRgb32);
  TBCPushPinBitmap *pin = Source->VideoPin();
  const TMediaType mt = MakeVideoType(MEDIASUBTYPE_RGB32, 2, 2);
  ASSERT_EQ(pin->SetMediaType(&mt), S_OK);
  // Shown from 1.0 s to 3.0 s; a second, overlapping one that is never drawn.
  pin->AddSubtitle(Subtitle(0, 1000, 3000, 0, 0, 2, 2, 0xFFFF0000));
  pin->AddSubtitle(Subtitle(0, 1000, 3000, 0, 0, 2, 2, 0xFF0000FF));
  struct TCase {
    double Pts;
    bool Red;
    int Left;
  } cases[] = {{0.5, false, 2}, {2.0, true, 2}, {3.5, false, 0}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Pts);
    pin->AddSample(Frame(2, 2, c.Pts, c.Pts + 0.04, 0, TAVShowMode::smRgb32));
    TMediaSample sample(16);
    ASSERT_EQ(pin->FillBuffer(&sample), S_OK);
    const std::uint8_t *p = sample.GetPointer(); // B, G, R, X
    EXPECT_EQ(p[2], c.Red ? 255 : 0);
    EXPECT_EQ(p[0], 0); // never blue: only the first due subtitle is drawn
    EXPECT_EQ(p[3], 0); // the fourth byte is not touched
    EXPECT_EQ(pin->QueuedSubtitles(), c.Left);
  }
}

TEST(SubtitleDrawing, ClipsToThePictureAndBlendsChromaPerBlock) {
  LoadAVLibraries();
  // A rectangle larger than the picture and partly outside it covers all of it.
  auto big = Subtitle(0, 0, 1000, -3, 5, 10, 10, 0xFF00FF00);
  std::vector<std::uint8_t> rgb(4 * 4 * 4, 0);
  DrawSubtitleRect(TAVShowMode::smRgb32, rgb.data(), 4, 4, 16, *big->Sub.rects[0]);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(rgb[static_cast<std::size_t>(i * 4 + 1)], 255) << i;

  // YV12, a 2x2 opaque rectangle at (1, 1) of a 4x4 picture: it meets four
  // chroma blocks with one covered pixel each.
  const std::uint32_t yuva = PaletteRgbaToYuva(0xFFFFFFFF);
  EXPECT_EQ(yuva, 0xFFEB8080u); // white: Y 235, U 128, V 128
  auto small = Subtitle(0, 0, 1000, 1, 1, 2, 2, 0xFF00FF00 /* as YUVA: Y 0, U 255, V 0 */);
  std::vector<std::uint8_t> pic(24, 100);
  DrawSubtitleRect(TAVShowMode::smYv12, pic.data(), 4, 4, 4, *small->Sub.rects[0]);
  EXPECT_EQ(pic[5], 0);   // covered luma: opaque, takes Y
  EXPECT_EQ(pic[0], 100); // uncovered luma
  const int u = (100 * (255 - 63) + 255 * 63) / 255;
  const int v = (100 * (255 - 63) + 0 * 63) / 255;
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(pic[static_cast<std::size_t>(16 + 4 + c)], u) << c; // U plane after V
    EXPECT_EQ(pic[static_cast<std::size_t>(16 + c)], v) << c;
  }
  // The whole 2x2 block covered: the sums are blended with shift 2.
  auto block = Subtitle(0, 0, 1000, 0, 0, 2, 2, 0xFF00FF00);
  std::vector<std::uint8_t> pic2(24, 100);
  DrawSubtitleRect(TAVShowMode::smYv12, pic2.data(), 4, 4, 4, *block->Sub.rects[0]);
  EXPECT_EQ(pic2[20], ((100 << 2) * (255 - 255) + 4 * 255 * 255) / (255 << 2));
  EXPECT_EQ(pic2[21], 100);
}

TEST_F(PushPins, LookAheadIsBoundedByTimeAndBytes) {
  // 1080p pictures of 40 ms: about 3 MB each.
  TBCPushPin *video = Source->VideoPin();
  EXPECT_TRUE(video->WantsMore(0.5, 16u << 20));
  video->AddSample(Frame(1920, 1080, 0.00, 0.04, 0));
  video->AddSample(Frame(1920, 1080, 0.04, 0.08, 0));
  EXPECT_TRUE(video->WantsMore(0.5, 16u << 20));
  EXPECT_FALSE(video->WantsMore(0.5, 6000000)) << "two pictures fill 6 MB";
  EXPECT_FALSE(video->WantsMore(0.08, 16u << 20)) << "two pictures fill 80 ms";
  for (int i = 2; i < 6; ++i)
    video->AddSample(Frame(1920, 1080, i * 0.04, (i + 1) * 0.04, 0));
  EXPECT_FALSE(video->WantsMore(0.5, 16u << 20)) << "six pictures are more than 18 MB";
  // However large a picture, two may wait.
  video->ClearSamples();
  video->AddSample(Frame(1920, 1080, 0.00, 0.04, 0));
  EXPECT_TRUE(video->WantsMore(0.5, 1024));
  // Sound counts the bytes not yet taken and the time it spans.
  TBCPushPin *audio = Source->AudioPin();
  for (int i = 0; i < 10; ++i) {
    TBufferRefPtr buf(AV.av_buffer_alloc(17640));
    audio->AddSample(std::make_unique<TFFSample>(std::move(buf), 17640, i * 0.1, (i + 1) * 0.1));
  }
  EXPECT_TRUE(audio->WantsMore(1.5, 2u << 20));
  EXPECT_FALSE(audio->WantsMore(1.0, 2u << 20));
  EXPECT_FALSE(audio->WantsMore(1.5, 176400));
}

TEST_F(PushPins, AudioDeliversTheLast5000BytesThenEnds) {
  TBCPushPinWav *pin = Source->AudioPin();
  pin->Channels = 2;
  pin->SampleRate = 44100;
  TBufferRefPtr buf(AV.av_buffer_alloc(5000));
  std::memset(buf->data, 3, 5000);
  pin->AddSample(std::make_unique<TFFSample>(std::move(buf), 5000, 1.0, 1.0 + 5000 / 176400.0));
  Source->SetEndOfInput(true);
  TMediaSample sample(16384);
  EXPECT_EQ(pin->FillBuffer(&sample), S_OK);
  EXPECT_EQ(sample.GetActualDataLength(), 5000);
  TReferenceTime start = 0, stop = 0;
  sample.GetTime(&start, &stop);
  EXPECT_EQ(start, UnitsPerSecond);
  EXPECT_EQ(stop, static_cast<TReferenceTime>((1.0 + 5000 / 176400.0) * UnitsPerSecond));
  TMediaSample after(16384);
  EXPECT_EQ(pin->FillBuffer(&after), S_FALSE);
}
