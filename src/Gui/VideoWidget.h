// The video widget of the preview and the player: an IVideoSink that shows
// the renderer's pictures, scaled to the widget with their shape kept (black
// bars around).
//
// Pictures stay in the source's format (YV12 or BGRA). With OpenGL they go to
// textures as they are and a shader converts the colours on the graphics
// card. Without a graphics card's OpenGL (the offscreen platform, an X server
// without GLX, or only a software rasterizer such as llvmpipe, which is
// slower at this than swscale) swscale converts and scales them straight to
// the widget's size in one pass. VELARIX_VIDEO_OUTPUT=opengl or software
// overrides the choice.
//
// Lifetime: whoever hands the widget to a graph as its sink must take it away
// (TFilterGraph::SetVideoSink(nullptr)) before the widget is destroyed.
#pragma once

#include "VideoPicture.h"
#include "VideoWidgetScaler.h"

#include <QWidget>

#include <atomic>

class TVideoWidget : public QWidget, public IVideoSink {
  Q_OBJECT
public:
  enum class TOutput { Automatic, OpenGL, Software };

  // Automatic takes OpenGL when PreferOpenGL(), Software otherwise.
  explicit TVideoWidget(QWidget *parent = nullptr, TOutput output = TOutput::Automatic);
  ~TVideoWidget() override;

  // The output in use (OpenGL or Software).
  TOutput Output() const { return FOutput; }

  // IVideoSink: keeps a copy, converts it for software drawing (on the
  // calling thread) and asks the UI thread for a repaint (at most one request
  // waits at any time).
  void PresentFrame(const TVideoFrame &frame) override;

  // Forgets the picture: the widget shows black.
  void Clear();
  // Width against height of a picture pixel (the source's sample aspect
  // ratio): pictures are shown in their display shape. 1 by default.
  void SetPixelAspect(double ratio);
  double PixelAspect() const { return FPixelAspect; }
  // The size a picture is shown at before it is fitted to the widget.
  QSize DisplaySize(const QSize &picture) const;
  bool HasPicture() const { return FStore.HasPicture(); }
  QSize PictureSize() const { return FStore.PictureSize(); }
  const TVideoPictureStore &Store() const { return FStore; }
  // Software drawing's pictures, converted to the screen's size as they come.
  TVideoScaler &Scaler() { return FScaler; }

  QSize sizeHint() const override { return QSize(456, 256); }

  // The display's OpenGL renderer (GL_RENDERER, asked once); empty when no
  // OpenGL context can be made.
  static QString OpenGLRenderer();
  // A context can be made and its renderer is not a software rasterizer.
  // Decided without a context when there is no graphics device; otherwise
  // asked once per display and driver and kept in the user's cache folder.
  static bool PreferOpenGL();

  // Switches to software drawing (the OpenGL view asks for it when its
  // shaders do not build).
  void UseSoftware();

signals:
  // A picture was drawn (serial of TVideoPicture), on the UI thread.
  void PicturePainted(quint64 serial);

private:
  void RepaintNow();

  TVideoPictureStore FStore;
  TVideoScaler FScaler;
  TOutput FOutput = TOutput::Software;
  QWidget *FView = nullptr;
  std::atomic<bool> FRepaintPosted{false};
  double FPixelAspect = 1.0; // UI thread only
};
