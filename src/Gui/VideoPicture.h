// The newest picture a video widget shows, handed over from the renderer's
// streaming thread to the UI thread.
//
// The streaming thread copies each picture into a back buffer that only it
// touches, then swaps it with the front buffer under a short lock; the UI
// thread reads the front buffer under the same lock. No colour conversion
// happens here: the planes are kept as the source made them.
#pragma once

#include "VideoRenderer.h"

#include <QRect>
#include <QSize>

#include <cstdint>
#include <mutex>
#include <vector>

struct TVideoPicture {
  enum class TFormat { None, Yv12, Bgra };
  TFormat Format = TFormat::None;
  int Width = 0;
  int Height = 0;
  // Bytes per row of the first plane (Y or BGRA); YV12 chroma rows have half.
  int Stride = 0;
  // BGRA rows stored from the bottom row up.
  bool BottomUp = false;
  // Y, V, U one after the other (YV12) or the BGRA rows.
  std::vector<std::uint8_t> Data;
  // Grows by one with every stored picture; 0 for none.
  quint64 Serial = 0;

  bool Empty() const { return Format == TFormat::None; }
  QSize Size() const { return QSize(Width, Height); }
  // YV12 planes by their YUV role: 0 Y, 1 U, 2 V.
  const std::uint8_t *Plane(int index) const;
  int PlaneStride(int index) const { return index == 0 ? Stride : Stride / 2; }
  // YV12 rows: the picture's; its chroma covers an odd last row too.
  int PlaneHeight(int index) const { return index == 0 ? Height : (Height + 1) / 2; }
};

class TVideoPictureStore {
public:
  // Keeps a renderer's frame (any thread): takes the buffer of the frame's
  // sample where it has one, copies the picture otherwise. Frames of another
  // format than YV12 or RGB32, with rows longer than their stride, or with
  // fewer bytes than their size needs, are ignored.
  // True when a picture was stored.
  bool Store(const TVideoFrame &frame);
  // Forgets the picture (the widget turns black).
  void Clear();
  // Runs f(const TVideoPicture &) on the newest picture under the lock.
  template <typename F> void Read(F &&f) const {
    std::lock_guard lock(FLock);
    f(FFront);
  }
  bool HasPicture() const;
  QSize PictureSize() const;

private:
  std::mutex FWriteLock; // one writer at a time owns FBack
  mutable std::mutex FLock;
  TVideoPicture FFront, FBack;
  quint64 FSerial = 0; // under FWriteLock
};

// The largest rectangle of the picture's shape centred in the area (black
// bars fill the rest); empty for an empty picture.
QRect FitPicture(const QSize &picture, const QRect &area);
