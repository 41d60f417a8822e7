// The two ways a TVideoWidget draws its picture; used by VideoWidget.cpp only.
#pragma once

#include "VideoWidget.h"

#include "AVPtr.h"

#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

// OpenGL: the planes become textures as they are (one upload per new
// picture) and a fragment shader turns YUV into RGB.
class TGLVideoView : public QOpenGLWidget, protected QOpenGLFunctions {
  Q_OBJECT
public:
  explicit TGLVideoView(TVideoWidget *owner);
  ~TGLVideoView() override;

protected:
  void initializeGL() override;
  void paintGL() override;

private:
  void Upload(const TVideoPicture &picture);
  void UploadPlane(int texture, int width, int height, unsigned format, const std::uint8_t *data);
  void ReleaseGL();

  TVideoWidget *FOwner;
  QOpenGLShaderProgram FYuvProgram, FRgbProgram;
  unsigned FTextures[3] = {0, 0, 0};
  QSize FTextureSizes[3];
  unsigned FTextureFormats[3] = {0, 0, 0};
  bool FReady = false;
  quint64 FUploaded = 0; // serial of the picture in the textures
  TVideoPicture::TFormat FUploadedFormat = TVideoPicture::TFormat::None;
  QSize FUploadedSize;
  int FUploadedStride = 0;
  bool FUploadedBottomUp = false;
};

// Software: swscale converts and scales the picture to the size it takes on
// screen, once per new picture or size; the renderer's thread does that for
// each new picture (TVideoScaler), this view only after a change of size.
class TRasterVideoView : public QWidget {
  Q_OBJECT
public:
  explicit TRasterVideoView(TVideoWidget *owner);
  // A new picture is in the store: repaints the rectangle the last one took
  // (the bars around it stay as they are), or the whole view when that is
  // not known.
  void PictureChanged();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  // Draws the image at `target` (device pixels) and fills the rest of the
  // region being painted black.
  void DrawPicture(QPainter &painter, const QRegion &region, const QImage &image, const QRect &target);

  TVideoWidget *FOwner;
  QRect FDrawn; // where the last picture went, in the view's own coordinates
  TPictureScaler FScaler;
  QImage FImage;
  quint64 FConverted = 0; // serial of the picture in FImage
};
