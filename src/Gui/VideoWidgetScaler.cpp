#include "VideoWidgetScaler.h"

#include "avlib.h"

#include <cmath>
#include <utility>

bool ScaleVideoPicture(TSwsPtr &scaler, const TVideoPicture &picture, const QSize &target, QImage &image) {
  if (!AVLibrariesLoaded()) {
    try {
      LoadAVLibraries();
    } catch (const std::exception &) {
      return false;
    }
  }
  const bool yuv = picture.Format == TVideoPicture::TFormat::Yv12;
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
  // Fast bilinear: a third of the time of the full bilinear filter, and no
  // less smooth than the graphics card's bilinear sampling on the other path.
  scaler.reset(AV.sws_getCachedContext(
      scaler.release(), picture.Width, picture.Height, yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA,
      target.width(), target.height(), AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler)
    return false;
  if (image.size() != target)
    image = QImage(target, QImage::Format_RGB32);
  std::uint8_t *destination[4] = {image.bits(), nullptr, nullptr, nullptr};
  const int destinationStrides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  AV.sws_scale(scaler.get(), planes, strides, 0, picture.Height, destination, destinationStrides);
  return true;
}

QSize DisplayPictureSize(const QSize &picture, double pixelAspect) {
  if (pixelAspect == 1.0)
    return picture;
  return QSize(std::max(1, static_cast<int>(std::lround(picture.width() * pixelAspect))), picture.height());
}

void TVideoScaler::SetArea(const QRect &area, double pixelAspect) {
  std::lock_guard lock(FLock);
  FArea = area;
  FPixelAspect = pixelAspect;
}

void TVideoScaler::Scale(const TVideoPicture &picture) {
  if (picture.Empty())
    return;
  std::lock_guard scaling(FScaleLock);
  QRect area;
  double aspect;
  {
    std::lock_guard lock(FLock);
    area = FArea;
    aspect = FPixelAspect;
  }
  const QRect target = FitPicture(DisplayPictureSize(picture.Size(), aspect), area);
  if (target.isEmpty() || !ScaleVideoPicture(FScaler, picture, target.size(), FBack))
    return;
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
