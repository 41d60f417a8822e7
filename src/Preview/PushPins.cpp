// The push source's output pins and the subtitle drawing.
#include "PushSource.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// Byte size of each audio pin's ring buffer, set when the pin is built.
constexpr int RingCapacity = 16588800;
// Byte size requested for each audio buffer of the connection.
constexpr int AudioBufferSize = 16384;

// Blends newValue over oldValue with opacity a out of 255. newValue may be a sum of 2^s values, so
// oldValue is scaled up by the same 2^s. a = 255 gives newValue / 2^s and a = 0 gives oldValue.
// With a = 128, old 100, new 200 and s = 0, the result is 38300 / 255 = 150.
int AlphaBlend(int a, int oldValue, int newValue, int s) {
  return ((oldValue << s) * (255 - a) + newValue * a) / (255 << s);
}

// Bytes per row of the first plane of a video-info format.
int FormatStride(const TBitmapInfoHeader &header) {
  // RGB rows are padded to a multiple of 4 bytes: 24 bits at width 5 give 15 + 3 = 18, masked down
  // to 16. Any other compression gives 0, which FillBuffer replaces with the picture's own stride.
  if (header.Compression == BI_RGB)
    return ((header.BitCount / 8) * std::abs(header.Width) + 3) & ~3;
  if (header.Compression == FOURCC_YV12)
    return std::abs(header.Width);
  return 0;
}

} // namespace

// RGBA -> YUVA with FFmpeg's CCIR (limited range) integer conversion.
std::uint32_t PaletteRgbaToYuva(std::uint32_t rgba) {
  // Fixed point with 10 fraction bits. Each weight is scaled by 219/255 for luma or 224/255 for
  // chroma, and fix rounds it to the nearest 1/1024; OneHalf rounds the sum.
  constexpr int ScaleBits = 10;
  constexpr int OneHalf = 1 << (ScaleBits - 1);
  auto fix = [](double x) { return static_cast<int>(x * (1 << ScaleBits) + 0.5); };
  const int a = static_cast<int>(rgba >> 24) & 0xFF;
  const int r = static_cast<int>(rgba >> 16) & 0xFF;
  const int g = static_cast<int>(rgba >> 8) & 0xFF;
  const int b = static_cast<int>(rgba) & 0xFF;
  // White (255, 255, 255) gives (263 + 516 + 100) * 255 + 512 + 16384 = 241041, which shifted
  // right by 10 is 235; black gives 16.
  const int y = (fix(0.29900 * 219.0 / 255.0) * r + fix(0.58700 * 219.0 / 255.0) * g +
                 fix(0.11400 * 219.0 / 255.0) * b + (OneHalf + (16 << ScaleBits))) >>
                ScaleBits;
  // The chroma weights of a grey cancel: for white, -152 - 298 + 450 = 0, so U is ((0 + 511) >>
  // 10) + 128 = 128. V works the same way with 450 - 377 - 73 = 0.
  const int u = ((-fix(0.16874 * 224.0 / 255.0) * r - fix(0.33126 * 224.0 / 255.0) * g +
                  fix(0.50000 * 224.0 / 255.0) * b + OneHalf - 1) >>
                 ScaleBits) +
                128;
  const int v = ((fix(0.50000 * 224.0 / 255.0) * r - fix(0.41869 * 224.0 / 255.0) * g -
                  fix(0.08131 * 224.0 / 255.0) * b + OneHalf - 1) >>
                 ScaleBits) +
                128;
  // Alpha stays in the top byte, followed by Y, U and V. This is the layout the YV12 branch of
  // DrawSubtitleRect reads from palette entries.
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(y & 0xFF) << 16) |
         (static_cast<std::uint32_t>(u & 0xFF) << 8) | static_cast<std::uint32_t>(v & 0xFF);
}

void DrawSubtitleRect(TAVShowMode mode, std::uint8_t *picture, int width, int height, int stride,
                      const AVSubtitleRect &rect) {
  // Needs both the index bitmap (data[0]) and its palette (data[1]).
  if (!rect.data[0] || !rect.data[1] || width <= 0 || height <= 0)
    return;
  // The rectangle is shrunk to the picture and then moved inside it rather than cut. With width
  // 720, rect.x 700 and rect.w 100, x becomes 620, so the bitmap is drawn 80 pixels to the left.
  const int w = std::clamp(rect.w, 0, width);
  const int h = std::clamp(rect.h, 0, height);
  const int x = std::clamp(rect.x, 0, width - w);
  const int y = std::clamp(rect.y, 0, height - h);
  const auto *palette = reinterpret_cast<const std::uint32_t *>(rect.data[1]);
  // Bitmap coordinates are offsets from the clamped origin, so the bitmap is read from column 0
  // and row 0 up to w and h.
  auto entry = [&](int px, int py) { // picture coordinates inside the clipped rectangle
    return palette[rect.data[0][(py - y) * rect.linesize[0] + (px - x)]];
  };
  // The picture's bytes are B, G, R, A, so p[2] takes red, p[1] green and p[0] blue. The alpha
  // byte is left as it is, and fully transparent entries are skipped.
  if (mode == TAVShowMode::smRgb32) {
    for (int py = y; py < y + h; ++py)
      for (int px = x; px < x + w; ++px) {
        const std::uint32_t c = entry(px, py);
        const int a = static_cast<int>(c >> 24);
        if (a == 0)
          continue;
        std::uint8_t *p = picture + py * stride + px * 4;
        p[2] = static_cast<std::uint8_t>(AlphaBlend(a, p[2], (c >> 16) & 0xFF, 0));
        p[1] = static_cast<std::uint8_t>(AlphaBlend(a, p[1], (c >> 8) & 0xFF, 0));
        p[0] = static_cast<std::uint8_t>(AlphaBlend(a, p[0], c & 0xFF, 0));
      }
    return;
  }
  // YV12: Y plane, then V and U at half width, half height and half stride.
  for (int py = y; py < y + h; ++py)
    for (int px = x; px < x + w; ++px) {
      // Luma is bits 16 to 23 of the converted entry, blended with the entry's own alpha; alpha 0
      // leaves the pixel unchanged.
      const std::uint32_t c = entry(px, py);
      std::uint8_t *p = picture + py * stride + px;
      *p = static_cast<std::uint8_t>(AlphaBlend(static_cast<int>(c >> 24), *p, (c >> 16) & 0xFF, 0));
    }
  const int cstride = stride / 2;
  // For height 481 the buffer has 482 luma rows. V therefore starts at stride * 482, and U starts
  // 241 chroma rows of half stride after that.
  const int rows = RoundUpToEven(height); // of the buffer: an odd picture's is one more
  std::uint8_t *vPlane = picture + stride * rows;
  std::uint8_t *uPlane = vPlane + cstride * (rows / 2);
  // Each chroma sample covers a 2 x 2 block of luma pixels. A rectangle with y 3 and h 4 spans
  // rows 3 to 6 and touches chroma rows 1 to 3, the first and last of them only half.
  for (int cy = y / 2; cy <= (y + h - 1) / 2 && h > 0; ++cy) {
    // Stops at the end of the chroma plane; the column loop below stops at its last column.
    if (cy >= rows / 2)
      break;
    for (int cx = x / 2; cx <= (x + w - 1) / 2 && w > 0; ++cx) {
      if (cx >= (width + 1) / 2)
        break;
      // Sums alpha, U and V over the pixels of the block that lie inside the rectangle; n counts
      // them.
      int n = 0, alpha = 0, uSum = 0, vSum = 0;
      for (int py = 2 * cy; py < 2 * cy + 2; ++py)
        for (int px = 2 * cx; px < 2 * cx + 2; ++px) {
          if (px < x || px >= x + w || py < y || py >= y + h)
            continue;
          const std::uint32_t c = entry(px, py);
          ++n;
          alpha += static_cast<int>(c >> 24);
          uSum += static_cast<int>((c >> 8) & 0xFF);
          vSum += static_cast<int>(c & 0xFF);
        }
      // A 2 x 2 block cut by an axis-aligned rectangle keeps 1, 2 or 4 pixels, so s makes
      // AlphaBlend divide the chroma sums by n. The alpha sum is divided by 4 in every case: a
      // block with two opaque pixels inside blends with 510 >> 2 = 127.
      const int s = n == 4 ? 2 : n == 2 ? 1 : 0;
      std::uint8_t *u = uPlane + cy * cstride + cx;
      std::uint8_t *v = vPlane + cy * cstride + cx;
      *u = static_cast<std::uint8_t>(AlphaBlend(alpha >> 2, *u, uSum, s));
      *v = static_cast<std::uint8_t>(AlphaBlend(alpha >> 2, *v, vSum, s));
    }
  }
}

// Common pin ------------------------------------------------------------------------

TBCPushPin::TBCPushPin(HRESULT &result, TFFPushSource *filter)
    : TBCSourceStream(QStringLiteral("FFMPEG Push Source Pin"), result, filter, QStringLiteral("Out")),
      FSource(filter) {}

TBCPushPin::~TBCPushPin() {
  ClearSamples();
  ClearSubtitles();
}

// The audio ring holds queued data too and is emptied together with the samples.
void TBCPushPin::ClearSamples() {
  std::lock_guard lock(FPinLock);
  if (FRing)
    FRing->Clear();
  FSamples.clear();
}

void TBCPushPin::ClearSubtitles() {
  std::lock_guard lock(FPinLock);
  FSubtitles.clear();
}

void TBCPushPin::AddSample(std::unique_ptr<TFFSample> sample) {
  std::lock_guard lock(FPinLock);
  FSamples.push_back(std::move(sample));
}

void TBCPushPin::AddSubtitle(std::unique_ptr<TFFSubtitle> subtitle) {
  std::lock_guard lock(FPinLock);
  FSubtitles.push_back(std::move(subtitle));
}

int TBCPushPin::QueuedSamples() {
  std::lock_guard lock(FPinLock);
  return static_cast<int>(FSamples.size());
}

// Fewer than two samples always ask for more. Otherwise the span from the first sample's PTS to
// the last one's NextPTS is checked first, and reaching seconds stops the reading whatever the
// bytes. Short of that, pictures count the sizes of their frame buffers and sound blocks count
// their unread bytes. More is wanted while the total is below bytes.
bool TBCPushPin::WantsMore(double seconds, std::size_t bytes) {
  std::lock_guard lock(FPinLock);
  if (FSamples.size() < 2)
    return true;
  if (FSamples.back()->NextPTS - FSamples.front()->PTS >= seconds)
    return false;
  std::size_t held = 0;
  for (const std::unique_ptr<TFFSample> &sample : FSamples) {
    if (sample->Picture) {
      for (const AVBufferRef *buffer : sample->Picture->buf)
        held += buffer ? buffer->size : 0;
    } else {
      held += static_cast<std::size_t>(std::max(0, sample->Size - sample->CurrentPos));
    }
  }
  return held < bytes;
}

int TBCPushPin::QueuedSubtitles() {
  std::lock_guard lock(FPinLock);
  return static_cast<int>(FSubtitles.size());
}

// Clearing the announced flag makes the next sample take the source's current start through
// SegmentStartLocked, not the last announced one.
void TBCPushPin::SetFirstSample(bool value) {
  std::lock_guard lock(FPinLock);
  FFirstSample = value;
  FSegmentAnnounced = false;
}

HRESULT TBCPushPin::OnThreadStartPlay() {
  // The segment's times are the ones announced downstream: a later change of
  // the source's start belongs to the next segment, which a restart of this
  // thread announces.
  const TReferenceTime start = FSource->StartPosition(), stop = FSource->StopPosition();
  {
    // Both flags are set under the pin lock, the lock under which FillBuffer reads them with the
    // segment's first sample.
    std::lock_guard lock(FPinLock);
    FFirstSample = true;
    FSegmentAnnounced = true;
    FAnnouncedStart = start;
  }
  return DeliverNewSegment(start, stop, 1.0);
}

// Called with FPinLock held, from the fill methods.
TReferenceTime TBCPushPin::SegmentStartLocked() {
  // Without an announced segment (a pin filled by hand) the source's start is
  // the only start there is.
  return FSegmentAnnounced ? FAnnouncedStart : FSource->StartPosition();
}

HRESULT TBCPushPin::ChangeMediaType(const TMediaType &mt) {
  // Queued samples were made for the old type, so they are dropped first.
  ClearSamples();
  TBCBaseInputPin *input = ConnectedInput();
  if (!input)
    return VFW_E_NOT_CONNECTED;
  HRESULT hr = E_FAIL;
  // The downstream pin may refuse for a while. It gets up to 10 attempts 100 ms apart, about one
  // second, before the failure is returned.
  for (int attempt = 0; attempt < 10; ++attempt) {
    hr = input->ReceiveConnection(this, mt);
    if (SUCCEEDED(hr))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (FAILED(hr))
    return hr;
  SetMediaType(&mt);
  std::shared_ptr<TMemAllocator> allocator = Allocator();
  if (!allocator)
    return S_OK;
  // The allocator is decommitted so that DecideBufferSize can set new sizes. The input pin is told
  // of the allocator only when those sizes were accepted.
  const bool committed = allocator->IsCommitted();
  allocator->Decommit();
  TAllocatorProperties props;
  allocator->GetProperties(props);
  hr = DecideBufferSize(allocator.get(), &props);
  if (SUCCEEDED(hr))
    input->NotifyAllocator(allocator, false);
  // A stopped graph commits when it starts; committing now would keep the
  // buffers of a graph that is not running.
  if (committed)
    allocator->Commit();
  return hr;
}

// Video pin -------------------------------------------------------------------------

TBCPushPinBitmap::TBCPushPinBitmap(HRESULT &result, TFFPushSource *filter) : TBCPushPin(result, filter) {}

// Offers one type only, at position 0, and only once the source knows a picture size.
HRESULT TBCPushPinBitmap::GetMediaType(int position, TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  if (position < 0)
    return E_INVALIDARG;
  const int width = FSource->GetVideoWidth(), height = FSource->GetVideoHeight();
  if (!FSource->GetHasVideo() || position > 0 || width <= 0 || height <= 0)
    return VFW_S_NO_MORE_ITEMS;
  // RGB rows come top-down from the decoder: a negative height says so.
  if (FSource->ShowMode() == TAVShowMode::smRgb32) {
    *mt = MakeVideoType(MEDIASUBTYPE_RGB32, width, -height);
    // For RGB32 the source and target rectangles cover the whole picture.
    TVideoInfoHeader *info = mt->VideoInfo();
    info->Source = info->Target = {0, 0, width, height};
  } else {
    *mt = MakeVideoType(MEDIASUBTYPE_YV12, width, height);
  }
  return S_OK;
}

// Accepts only the subtype of the current show mode. The width may exceed the picture's, since
// wider rows are allowed, but the height must match. For YV12 that is the rounded height: 1080
// stays 1080, and 481 must be 482.
HRESULT TBCPushPinBitmap::CheckMediaType(const TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  const TMediaGuid wanted =
      FSource->ShowMode() == TAVShowMode::smRgb32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_YV12;
  if (mt->MajorType != MEDIATYPE_Video || !mt->FixedSizeSamples || mt->SubType == GUID_NULL ||
      mt->SubType != wanted)
    return E_INVALIDARG;
  const TVideoInfoHeader *info = mt->VideoInfo();
  if (!info)
    return E_INVALIDARG;
  // A YV12 buffer has even sizes, an odd picture's one row more.
  const int height = FSource->GetVideoHeight();
  if (std::abs(info->Header.Width) < FSource->GetVideoWidth() ||
      std::abs(info->Header.Height) != (wanted == MEDIASUBTYPE_YV12 ? RoundUpToEven(height) : height))
    return E_INVALIDARG;
  return S_OK;
}

HRESULT TBCPushPinBitmap::SetMediaType(const TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  if (!mt->VideoInfo())
    return E_UNEXPECTED;
  TMediaType type = *mt;
  TVideoInfoHeader *info = type.VideoInfo();
  // An empty target rectangle is filled with the whole picture before the base class stores the
  // type.
  if (info->Target.IsEmpty())
    info->Target = {0, 0, info->Header.Width, std::abs(info->Header.Height)};
  const HRESULT hr = TBCSourceStream::SetMediaType(&type);
  {
    std::lock_guard lock(FPinLock);
    // The destination stride is taken from the header even when the base class refused the type.
    FDestStride = FormatStride(info->Header);
  }
  if (FAILED(hr))
    return hr;
  // The bit depth is checked after the type is stored: RGB32 needs 32 bits per pixel and YV12
  // needs 12.
  const int bits = FSource->ShowMode() == TAVShowMode::smRgb32 ? 32 : 12;
  if (info->Header.BitCount != bits)
    return E_INVALIDARG;
  return hr;
}

// Asks for one buffer the size of a whole picture from the stored header. An allocator that grants
// less makes this fail.
HRESULT TBCPushPinBitmap::DecideBufferSize(TMemAllocator *allocator, TAllocatorProperties *request) {
  if (!allocator || !request)
    return E_POINTER;
  const TVideoInfoHeader *info = FMt.VideoInfo();
  if (!info)
    return E_UNEXPECTED;
  TAllocatorProperties wanted = *request;
  wanted.Buffers = 1;
  wanted.BufferSize = static_cast<int>(GetBitmapSize(info->Header));
  TAllocatorProperties actual;
  const HRESULT hr = allocator->SetProperties(wanted, actual);
  if (FAILED(hr))
    return hr;
  return actual.BufferSize < wanted.BufferSize ? E_FAIL : S_OK;
}

// Called with FPinLock held. Subtitles are queued in time order: those that ended before pts are
// dropped, and the first remaining one is drawn only if it has begun, after which the loop stops.
// Display times are milliseconds after the subtitle's PTS in seconds, so PTS 10 with 500 and 3000
// is shown from 10.5 to 13.0.
void TBCPushPinBitmap::DrawDueSubtitles(std::uint8_t *picture, int width, int height, int stride,
                                        double pts) {
  for (auto it = FSubtitles.begin(); it != FSubtitles.end();) {
    TFFSubtitle &sub = **it;
    const double begin = sub.PTS + sub.Sub.start_display_time / 1000.0;
    const double end = sub.PTS + sub.Sub.end_display_time / 1000.0;
    if (end < pts) {
      it = FSubtitles.erase(it);
      continue;
    }
    if (begin <= pts)
      for (unsigned i = 0; i < sub.Sub.num_rects; ++i)
        DrawSubtitleRect(FSource->ShowMode(), picture, width, height, stride, *sub.Sub.rects[i]);
    break;
  }
}

namespace {

// Copies rows of bytes between planes of different strides; never writes past
// limit.
void CopyRows(const std::uint8_t *src, int srcStride, std::uint8_t *out, int outStride, int rows, int bytes,
              const std::uint8_t *limit) {
  for (int r = 0; r < rows; ++r) {
    std::uint8_t *row = out + static_cast<std::ptrdiff_t>(r) * outStride;
    // A row that would end past limit is skipped, and so are all the rows after it.
    if (row + bytes > limit)
      break;
    std::memcpy(row, src + static_cast<std::ptrdiff_t>(r) * srcStride, static_cast<std::size_t>(bytes));
  }
}

// An odd picture's luma plane has a spare column and row: the edge repeated,
// so that a renderer filtering across the edge sees no stray values.
void PadLumaToEven(std::uint8_t *plane, int stride, int width, int height) {
  // The buffer needs a column and a row beyond the picture; the rounded stride and rows of
  // FillBuffer provide them.
  if (width & 1)
    for (int y = 0; y < height; ++y)
      plane[static_cast<std::ptrdiff_t>(y) * stride + width] =
          plane[static_cast<std::ptrdiff_t>(y) * stride + width - 1];
  if (height & 1)
    std::memcpy(plane + static_cast<std::ptrdiff_t>(height) * stride,
                plane + static_cast<std::ptrdiff_t>(height - 1) * stride, static_cast<std::size_t>(stride));
}

} // namespace

HRESULT TBCPushPinBitmap::FillBuffer(TMediaSample *sample) {
  if (!sample)
    return E_POINTER;
  // The seek lock is taken before the pin lock, in the same order as in the audio pin's fill.
  std::lock_guard seek(FSource->SeekLock());
  std::lock_guard lock(FPinLock);
  // A sample that carries a new type, meaning the renderer changed its buffer, sets the stride for
  // this fill and later ones.
  if (const TMediaType *changed = sample->GetMediaType())
    if (const TVideoInfoHeader *info = changed->VideoInfo())
      FDestStride = FormatStride(info->Header);
  // PUSH_NOTHING_YET lets the stream ask again later. S_FALSE is returned only once the source
  // reports the end of input.
  if (FSamples.empty())
    return FSource->EndOfInput() ? S_FALSE : PUSH_NOTHING_YET;
  std::unique_ptr<TFFSample> frame = std::move(FSamples.front());
  FSamples.pop_front();
  const AVFrame *pic = frame->Picture.get();
  const bool rgb = FSource->ShowMode() == TAVShowMode::smRgb32;
  const int width = pic->width, height = pic->height;
  // A picture made for the other format (the show mode changed under a
  // loaded source) has other planes: dropped rather than misread.
  if (pic->format != (rgb ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P) || width <= 0 || height <= 0)
    return PUSH_NOTHING_YET;
  // The picture as the subtitles and OnBuffer see it: rows of the frame's own
  // length, YV12 planes (Y, V, U) or BGRA one after the other. YV12 planes
  // have even sizes: an odd picture's last chroma column and row cover one
  // pixel, and its buffer is rounded up (the picture is not).
  const int stride = rgb ? width * 4 : RoundUpToEven(width);
  // YV12 at 641 x 481 uses stride 642, 482 rows and chroma planes of 321 x 241.
  const int rows = rgb ? height : RoundUpToEven(height);
  const int chromaWidth = stride / 2, chromaHeight = rows / 2;
  // 1920 x 1080 YV12 needs 1920 * 1080 + 2 * 960 * 540 = 3110400 bytes; 641 x 481 needs 642 * 482
  // + 2 * 321 * 241 = 464166.
  const int pictureSize = rgb ? stride * height : stride * rows + 2 * chromaWidth * chromaHeight;

  std::uint8_t *dst = sample->GetPointer();
  const int dstSize = sample->GetSize();
  const TVideoInfoHeader *info = FMt.VideoInfo();
  const int imageSize = info ? static_cast<int>(GetBitmapSize(info->Header)) : dstSize;
  // Without a stride from the header (FDestStride 0), the destination is taken to use the
  // picture's own stride.
  const int dstStride = FDestStride > 0 ? FDestStride : stride;
  const int dstRows = info ? std::abs(info->Header.Height) : height;
  // Usually the renderer's buffer has exactly that layout and the frame is
  // copied once, straight into it; otherwise through a picture of our own.
  const bool direct = dstStride == stride && dstRows == rows && dstSize >= pictureSize;
  if (!direct)
    FScratch.resize(static_cast<std::size_t>(pictureSize));
  // FScratch is kept between fills, so a resize allocates only for a picture larger than any
  // before.
  std::uint8_t *picture = direct ? dst : FScratch.data();
  if (rgb) {
    // RGB rows are copied whole, width * 4 bytes each.
    AV.av_image_copy_plane(picture, stride, pic->data[0], pic->linesize[0], stride, height);
  } else {
    // YV12 orders its planes Y, V, U, so FFmpeg's data[2] (V) is copied before data[1] (U).
    std::uint8_t *v = picture + stride * rows;
    std::uint8_t *u = v + chromaWidth * chromaHeight;
    // Only width bytes of luma come from the frame; PadLumaToEven fills the spare column and row
    // of an odd picture.
    AV.av_image_copy_plane(picture, stride, pic->data[0], pic->linesize[0], width, height);
    PadLumaToEven(picture, stride, width, height);
    AV.av_image_copy_plane(v, chromaWidth, pic->data[2], pic->linesize[2], chromaWidth, chromaHeight);
    AV.av_image_copy_plane(u, chromaWidth, pic->data[1], pic->linesize[1], chromaWidth, chromaHeight);
  }
  // The score in the frame's metadata is handed to the source with each picture shown, or NaN when
  // the frame carries none.
  const AVDictionaryEntry *score = AV.av_dict_get(pic->metadata, WatermarkCorrelationMetadataKey, nullptr, 0);
  FSource->SetShownCorrelation(score ? QByteArray(score->value).toDouble()
                                     : std::numeric_limits<double>::quiet_NaN());
  frame->Picture.reset(); // back to the chain's pool before the handler runs

  // Subtitles and OnBuffer work on the picture in the layout above. In the direct case they write
  // straight into the renderer's buffer.
  DrawDueSubtitles(picture, width, height, stride, frame->PTS);
  if (FSource->OnBuffer())
    FSource->OnBuffer()(FSource, picture, width, height);

  int length;
  if (direct) {
    // In the direct case the buffer already holds the picture.
    length = std::min(imageSize, pictureSize);
  } else {
    const std::uint8_t *limit = dst + dstSize;
    // Rows and row bytes are the smaller of the two layouts. A YV12 destination's chroma planes
    // start after its dstRows luma rows, at half its stride.
    const int copied = std::min(rows, dstRows);
    const int rowBytes = std::min(stride, dstStride);
    CopyRows(picture, stride, dst, dstStride, copied, rowBytes, limit);
    if (rgb) {
      length = std::min(dstSize, dstStride * dstRows);
    } else {
      const std::uint8_t *srcV = picture + stride * rows;
      const std::uint8_t *srcU = srcV + chromaWidth * chromaHeight;
      std::uint8_t *dstV = dst + static_cast<std::ptrdiff_t>(dstStride) * dstRows;
      std::uint8_t *dstU = dstV + static_cast<std::ptrdiff_t>(dstStride / 2) * (dstRows / 2);
      CopyRows(srcV, chromaWidth, dstV, dstStride / 2, copied / 2, rowBytes / 2, limit);
      CopyRows(srcU, chromaWidth, dstU, dstStride / 2, copied / 2, rowBytes / 2, limit);
      length = std::min(dstSize, dstStride * dstRows + 2 * (dstStride / 2) * (dstRows / 2));
    }
  }
  // The reported length is at least the header's image size and never more than the buffer.
  sample->SetActualDataLength(std::min(std::max(length, imageSize), dstSize));

  // The segment start is taken once, at the segment's first sample, and later samples are timed
  // against it.
  if (FFirstSample)
    FSegmentStart = UnitsToSeconds(SegmentStartLocked());
  // Times are relative to the segment: PTS 12.5 s in a segment that began at 10 s starts at 2.5 s,
  // in reference units.
  TReferenceTime start = static_cast<TReferenceTime>((frame->PTS - FSegmentStart) * UnitsPerSecond);
  TReferenceTime stop = static_cast<TReferenceTime>((frame->NextPTS - FSegmentStart) * UnitsPerSecond);
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(true);
  // The first sample of a segment is marked as a discontinuity.
  if (FFirstSample) {
    sample->SetDiscontinuity(true);
    FFirstSample = false;
  }
  return S_OK;
}

// Audio pin -------------------------------------------------------------------------

TBCPushPinWav::TBCPushPinWav(HRESULT &result, TFFPushSource *filter) : TBCPushPin(result, filter) {
  // Each audio pin has its own ring. The video pin's constructor makes none, and ClearSamples
  // checks for that.
  FRing = std::make_unique<TCircularBuffer>(RingCapacity);
}

HRESULT TBCPushPinWav::GetMediaType(TMediaType *mt) {
  if (!mt)
    return E_FAIL;
  // No type is offered until the stream's channel count and sample rate are known.
  if (!FSource->GetHasAudio() || Channels <= 0 || SampleRate <= 0)
    return VFW_S_NO_MORE_ITEMS;
  *mt = MakePcmType(Channels, SampleRate, BitsPerSample);
  return S_OK;
}

HRESULT TBCPushPinWav::DecideBufferSize(TMemAllocator *allocator, TAllocatorProperties *request) {
  if (!allocator || !request)
    return E_POINTER;
  TAllocatorProperties wanted = *request;
  wanted.BufferSize = AudioBufferSize;
  const long long perSecond = static_cast<long long>(Channels) * SampleRate * BitsPerSample;
  // Asks for about half a second of buffers. 2 channels at 48000 Hz and 16 bits give 1536000 bits
  // per second, which is 11 buffers of 131072 bits, halved to 5; never fewer than 1.
  wanted.Buffers = std::max(1, static_cast<int>(perSecond / (AudioBufferSize * 8)) / 2);
  TAllocatorProperties actual;
  const HRESULT hr = allocator->SetProperties(wanted, actual);
  if (FAILED(hr))
    return hr;
  return actual.BufferSize < AudioBufferSize ? E_FAIL : S_OK;
}

HRESULT TBCPushPinWav::FillBuffer(TMediaSample *sample) {
  if (!sample)
    return E_POINTER;
  std::lock_guard seek(FSource->SeekLock());
  std::lock_guard lock(FPinLock);
  if (FSamples.empty() && FRing->DataSize(true) == 0)
    return FSource->EndOfInput() ? S_FALSE : PUSH_NOTHING_YET;
  // Each fill aims for a full buffer of the sample's size.
  int n = sample->GetSize();
  std::uint8_t *dst = sample->GetPointer();
  bool tookBlock = false;
  // Whole decoded blocks are moved into the ring, each from its CurrentPos on, until the ring
  // holds n bytes. Running out of blocks sets n to 0.
  while (!FRing->Read(dst, n)) {
    if (FSamples.empty()) {
      n = 0;
      break;
    }
    std::unique_ptr<TFFSample> block = std::move(FSamples.front());
    FSamples.pop_front();
    // Bytes still in the ring came before this block. At 48000 Hz stereo with 2 bytes per sample,
    // 19200 bytes are 0.1 s, so a block at 5.0 s anchors the fill at 4.9 s.
    if (!tookBlock) {
      // The timeline follows the decoded blocks: the first block taken by a
      // fill anchors it.
      FBlockStart = block->PTS - static_cast<double>(FRing->DataSize(true)) /
                                     (static_cast<double>(SampleRate) * Channels * 2);
      tookBlock = true;
    }
    FRing->Write(block->Data->data + block->CurrentPos, block->Size - block->CurrentPos);
  }
  // Too few bytes for a full buffer and no more blocks: whatever the ring holds goes out as a
  // short last buffer.
  if (n == 0) {
    n = FRing->DataSize(true);
    FRing->Read(dst, n);
  }
  if (FSource->OnAudioBuffer())
    FSource->OnAudioBuffer()(FSource, dst, n);
  if (FFirstSample) {
    // The media time restarts at the segment start and then runs on by each buffer's duration.
    FMediaTime = SegmentStartLocked();
    FSegmentStart = UnitsToSeconds(FMediaTime);
  }
  TReferenceTime start = static_cast<TReferenceTime>((FBlockStart - FSegmentStart) * UnitsPerSecond);
  // Duration comes from the bytes: 16384 bytes at 48000 Hz stereo 16-bit are 16384 / 192000 =
  // 0.085 s.
  FBlockEnd = FBlockStart + static_cast<double>(n) / (static_cast<double>(SampleRate) * Channels * 2);
  TReferenceTime stop = static_cast<TReferenceTime>((FBlockEnd - FSegmentStart) * UnitsPerSecond);
  sample->SetActualDataLength(n);
  // The next fill continues from this point unless it takes a new block, which anchors the
  // timeline again.
  FBlockStart = FBlockEnd;
  sample->SetTime(&start, &stop);
  TReferenceTime mediaStop = FMediaTime + (stop - start);
  sample->SetMediaTime(&FMediaTime, &mediaStop);
  FMediaTime = mediaStop;
  sample->SetSyncPoint(true);
  // As on the video pin, the segment's first buffer is marked as a discontinuity.
  if (FFirstSample) {
    sample->SetDiscontinuity(true);
    FFirstSample = false;
  }
  return S_OK;
}
