#include "VideoPicture.h"

#include <QRect>

#include <cstring>

const std::uint8_t *TVideoPicture::Plane(int index) const {
  // The planes lie as the renderer's YV12 buffer has them: rows rounded up to even.
  const int rows = RoundUpToEven(Height);
  const std::size_t luma = static_cast<std::size_t>(Stride) * rows;
  const std::size_t chroma = static_cast<std::size_t>(Stride / 2) * (rows / 2);
  switch (index) {
  case 0:
    return Data.data();
  case 1:
    return Data.data() + luma + chroma; // U follows V in YV12
  default:
    return Data.data() + luma;
  }
}

bool TVideoPictureStore::Store(const TVideoFrame &frame) {
  TVideoPicture::TFormat format;
  std::size_t size;
  int rowBytes; // of the picture's first plane, at most the stride
  if (frame.SubType == MEDIASUBTYPE_YV12) {
    format = TVideoPicture::TFormat::Yv12;
    rowBytes = frame.Width;
    const int rows = RoundUpToEven(frame.Height);
    size = static_cast<std::size_t>(frame.Stride) * rows +
           2 * static_cast<std::size_t>(frame.Stride / 2) * (rows / 2);
  } else if (frame.SubType == MEDIASUBTYPE_RGB32) {
    format = TVideoPicture::TFormat::Bgra;
    rowBytes = frame.Width * 4;
    size = static_cast<std::size_t>(frame.Stride) * frame.Height;
  } else {
    return false;
  }
  if (!frame.Data || frame.Width <= 0 || frame.Height <= 0 || frame.Stride < rowBytes ||
      static_cast<std::size_t>(frame.Length) < size)
    return false;

  std::lock_guard writeLock(FWriteLock);
  FBack.Format = format;
  FBack.Width = frame.Width;
  FBack.Height = frame.Height;
  FBack.Stride = frame.Stride;
  FBack.BottomUp = frame.BottomUp;
  // A sample's whole buffer is taken in exchange for the one this store
  // shows no more (after the first pictures, buffers of the same size go
  // round): one copy of every picture fewer.
  bool taken = false;
  if (frame.Sample && frame.Sample->GetPointer() == frame.Data) {
    FBack.Data.resize(static_cast<std::size_t>(frame.Sample->GetSize()));
    taken = frame.Sample->ExchangeBuffer(FBack.Data);
  }
  if (!taken) {
    FBack.Data.resize(size);
    std::memcpy(FBack.Data.data(), frame.Data, size);
  }
  FBack.Serial = ++FSerial;
  std::lock_guard lock(FLock);
  std::swap(FFront, FBack);
  return true;
}

void TVideoPictureStore::Clear() {
  std::lock_guard writeLock(FWriteLock);
  std::lock_guard lock(FLock);
  FFront = TVideoPicture();
}

bool TVideoPictureStore::HasPicture() const {
  std::lock_guard lock(FLock);
  return !FFront.Empty();
}

QSize TVideoPictureStore::PictureSize() const {
  std::lock_guard lock(FLock);
  return FFront.Size();
}

QRect FitPicture(const QSize &picture, const QRect &area) {
  if (picture.isEmpty() || area.isEmpty())
    return QRect();
  const QSize fitted = picture.scaled(area.size(), Qt::KeepAspectRatio);
  return QRect(area.x() + (area.width() - fitted.width()) / 2,
               area.y() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height());
}
