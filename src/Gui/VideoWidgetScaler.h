// Software drawing's conversion of a video picture to BGRA at the size it
// takes on screen.
//
// The renderer's streaming thread converts each new picture right after it
// is stored (TVideoScaler::Scale), so the UI thread only puts the finished
// image on the screen; it converts by itself only when the widget's size or
// the pixel shape changed since (a resize while paused). The image is made in
// a back buffer under the scaling lock and swapped in under a short lock.
#pragma once

#include "VideoPicture.h"

#include "AVPtr.h"

#include <QImage>

#include <mutex>
#include <vector>

// Converts and scales pictures into RGB32 images of the size they are shown
// at, keeping its swscale contexts from one picture to the next.
class TPictureScaler {
public:
  // `picture` into `image` (`target` pixels). False when swscale refuses.
  bool Scale(const TVideoPicture &picture, const QSize &target, QImage &image);

private:
  // A YUV picture that changes size is scaled within YUV 4:2:0 first and
  // then converted at the size shown: both run swscale's vector code, where
  // one pass that scales and converts runs its generic output (a quarter to
  // a third less time from 1080p to 1280x720 or 456x256). The converter's
  // fast path needs an even number of rows: an odd last row is converted on
  // its own.
  bool ScaleThenConvert(const TVideoPicture &picture, const QSize &target, QImage &image);

  TSwsPtr FDirect;                   // one pass: RGB pictures, and YUV at its own size
  TSwsPtr FScale, FConvert;          // YUV scaled, then converted (its even rows)
  TSwsPtr FLastRow;                  // an odd last row
  std::vector<std::uint8_t> FScaled; // the scaled YUV planes
};

class TVideoScaler {
public:
  // UI thread: the area pictures are fitted into (device pixels), the
  // width against height of a picture pixel, and the screen's device pixel
  // ratio, which the images carry. A change of area or shape drops the
  // image made for the old one.
  void SetArea(const QRect &area, double pixelAspect, qreal devicePixelRatio = 1.0);
  // Any thread: converts the picture for the area (nothing before an area is
  // set). A picture of a format it does not know is left out.
  void Scale(const TVideoPicture &picture);
  void Clear();
  // Runs f(const QImage &image, const QRect &target, quint64 serial) under
  // the lock when the newest image was made for `area` and the pixel shape
  // set last; false when there is none.
  template <typename F> bool Read(const QRect &area, F &&f) const {
    std::lock_guard lock(FLock);
    if (FFront.isNull() || area != FArea || FFrontArea != FArea || FFrontAspect != FPixelAspect)
      return false;
    f(FFront, FFrontTarget, FFrontSerial);
    return true;
  }

private:
  std::mutex FScaleLock; // one conversion at a time: FScaler, FBack
  TPictureScaler FScaler;
  QImage FBack;
  mutable std::mutex FLock; // FFront and the area
  QImage FFront;
  QRect FFrontTarget, FFrontArea;
  double FFrontAspect = 1.0;
  quint64 FFrontSerial = 0;
  QRect FArea;
  double FPixelAspect = 1.0;
  qreal FDevicePixelRatio = 1.0;
};

// The size a picture of `picture` pixels is shown at before fitting: widened
// by the pixel shape.
QSize DisplayPictureSize(const QSize &picture, double pixelAspect);
