#include "VideoWidgetScaler.h"

#include "avlib.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

// swscale's vector converter from YUV 4:2:0 to BGRA (at the same size) does
// blocks of 16 pixels: where the width is not a whole number of them it
// writes past a row's end (past the image on the last row) or leaves the
// right-most pixels unconverted, depending on the room the stride leaves.
// Rows padded to 16 pixels give it room.
// The image is made afresh when it is shared, as writing would detach it
// into a copy with unpadded rows.
void PrepareImage(QImage &image, const QSize &size) {
  const qsizetype stride = static_cast<qsizetype>((size.width() + 15) & ~15) * 4;
  if (image.size() == size && image.bytesPerLine() == stride && image.isDetached())
    return;
  auto *data = static_cast<uchar *>(std::malloc(static_cast<std::size_t>(stride) * size.height()));
  if (!data)
    throw std::bad_alloc();
  image = QImage(data, size.width(), size.height(), stride, QImage::Format_RGB32, std::free, data);
}

// The context from `context`'s last use when it fits, a new one otherwise
// (fast bilinear: a third of the time of the full bilinear filter, and no
// less smooth than the graphics card's bilinear sampling on the other path).
bool Prepare(TSwsPtr &context, int width, int height, AVPixelFormat format, int toWidth, int toHeight,
             AVPixelFormat toFormat) {
  context.reset(AV.sws_getCachedContext(context.release(), width, height, format, toWidth, toHeight, toFormat,
                                        SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
  return context != nullptr;
}

} // namespace

bool TPictureScaler::Scale(const TVideoPicture &picture, const QSize &target, QImage &image) {
  if (!AVLibrariesLoaded()) {
    try {
      LoadAVLibraries();
    } catch (const std::exception &) {
      return false;
    }
  }
  if (target.isEmpty())
    return false;
  PrepareImage(image, target);
  const bool yuv = picture.Format == TVideoPicture::TFormat::Yv12;
  if (yuv && target != picture.Size() && target.width() >= 2 && target.height() >= 2)
    return ScaleThenConvert(picture, target, image);
  const std::uint8_t *planes[4] = {nullptr, nullptr, nullptr, nullptr};
  int strides[4] = {0, 0, 0, 0};
  if (yuv) {
    for (int i = 0; i < 3; ++i) {
      planes[i] = picture.Plane(i);
      strides[i] = picture.PlaneStride(i);
    }
  } else if (picture.BottomUp) {
    planes[0] = picture.Data.data() + static_cast<std::size_t>(picture.Height - 1) * picture.Stride;
    strides[0] = -picture.Stride;
  } else {
    planes[0] = picture.Data.data();
    strides[0] = picture.Stride;
  }
  if (!Prepare(FDirect, picture.Width, picture.Height, yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA,
               target.width(), target.height(), AV_PIX_FMT_BGRA))
    return false;
  std::uint8_t *destination[4] = {image.bits(), nullptr, nullptr, nullptr};
  const int destinationStrides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  AV.sws_scale(FDirect.get(), planes, strides, 0, picture.Height, destination, destinationStrides);
  return true;
}

bool TPictureScaler::ScaleThenConvert(const TVideoPicture &picture, const QSize &target, QImage &image) {
  const int width = target.width(), height = target.height();
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  // Rows rounded up to 64 bytes, as swscale's vector code likes them.
  const int lumaStride = (width + 63) & ~63, chromaStride = (chromaWidth + 63) & ~63;
  const std::size_t lumaSize = static_cast<std::size_t>(lumaStride) * height,
                    chromaSize = static_cast<std::size_t>(chromaStride) * chromaHeight;
  FScaled.resize(lumaSize + 2 * chromaSize);
  std::uint8_t *scaled[4] = {FScaled.data(), FScaled.data() + lumaSize,
                             FScaled.data() + lumaSize + chromaSize, nullptr};
  const int scaledStrides[4] = {lumaStride, chromaStride, chromaStride, 0};

  const int even = height & ~1;
  if (!Prepare(FScale, picture.Width, picture.Height, AV_PIX_FMT_YUV420P, width, height,
               AV_PIX_FMT_YUV420P) ||
      !Prepare(FConvert, width, even, AV_PIX_FMT_YUV420P, width, even, AV_PIX_FMT_BGRA) ||
      (even != height && !Prepare(FLastRow, width, 1, AV_PIX_FMT_YUV420P, width, 1, AV_PIX_FMT_BGRA)))
    return false;
  const std::uint8_t *planes[4] = {picture.Plane(0), picture.Plane(1), picture.Plane(2), nullptr};
  const int strides[4] = {picture.PlaneStride(0), picture.PlaneStride(1), picture.PlaneStride(2), 0};
  AV.sws_scale(FScale.get(), planes, strides, 0, picture.Height, scaled, scaledStrides);

  const std::uint8_t *const converted[4] = {scaled[0], scaled[1], scaled[2], nullptr};
  std::uint8_t *destination[4] = {image.bits(), nullptr, nullptr, nullptr};
  const int destinationStrides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  AV.sws_scale(FConvert.get(), converted, scaledStrides, 0, even, destination, destinationStrides);
  if (even != height) {
    const std::uint8_t *const last[4] = {scaled[0] + static_cast<std::size_t>(even) * lumaStride,
                                         scaled[1] + static_cast<std::size_t>(even / 2) * chromaStride,
                                         scaled[2] + static_cast<std::size_t>(even / 2) * chromaStride,
                                         nullptr};
    std::uint8_t *row[4] = {image.scanLine(even), nullptr, nullptr, nullptr};
    AV.sws_scale(FLastRow.get(), last, scaledStrides, 0, 1, row, destinationStrides);
  }
  return true;
}

QSize DisplayPictureSize(const QSize &picture, double pixelAspect) {
  if (pixelAspect == 1.0)
    return picture;
  return QSize(std::max(1, static_cast<int>(std::lround(picture.width() * pixelAspect))), picture.height());
}

void TVideoScaler::SetArea(const QRect &area, double pixelAspect, qreal devicePixelRatio) {
  std::lock_guard lock(FLock);
  FArea = area;
  FPixelAspect = pixelAspect;
  FDevicePixelRatio = devicePixelRatio;
}

void TVideoScaler::Scale(const TVideoPicture &picture) {
  if (picture.Empty())
    return;
  std::lock_guard scaling(FScaleLock);
  QRect area;
  double aspect;
  qreal ratio;
  {
    std::lock_guard lock(FLock);
    area = FArea;
    aspect = FPixelAspect;
    ratio = FDevicePixelRatio;
  }
  const QRect target = FitPicture(DisplayPictureSize(picture.Size(), aspect), area);
  if (target.isEmpty() || !FScaler.Scale(picture, target.size(), FBack))
    return;
  // Set while the image is not shared: on a shared one it copies the pixels.
  FBack.setDevicePixelRatio(ratio);
  std::lock_guard lock(FLock);
  std::swap(FFront, FBack);
  FFrontTarget = target;
  FFrontArea = area;
  FFrontAspect = aspect;
  FFrontSerial = picture.Serial;
}

void TVideoScaler::Clear() {
  std::lock_guard lock(FLock);
  FFront = QImage();
  FFrontArea = QRect();
}
