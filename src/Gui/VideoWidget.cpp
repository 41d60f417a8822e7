/*
 * Shows video pictures from a shared store in one of two child views, chosen once when the widget
 * is built: an OpenGL view that uploads the planes as textures and converts colour in a shader, or
 * a raster view that draws images swscale has already scaled. PresentFrame runs on the producer's
 * thread: it stores the frame, scales it for software drawing and posts at most one queued
 * repaint, which RepaintNow carries out on the UI thread. Both views read the store, fit the
 * picture into their area in device pixels and emit PicturePainted with the serial they drew. When
 * the GL shaders do not build, the OpenGL view asks its owner to switch to software.
 */
#include "VideoWidget.h"

#include "VideoViews.h"

#include "avlib.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPaintEvent>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QVBoxLayout>
#include <QtMath>

#include <cmath>

namespace {

// Draws a quad over the whole viewport; paintGL passes the corners in clip space and chooses the
// texture coordinates for padding and row order.
const char *const VertexShader = R"(
attribute highp vec2 position;
attribute highp vec2 texCoord;
varying highp vec2 vTexCoord;
void main() {
  gl_Position = vec4(position, 0.0, 1.0);
  vTexCoord = texCoord;
}
)";

// Limited-range BT.601, as FFmpeg's own drawing filters assume for the
// pictures they draw on.
const char *const YuvShader = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying highp vec2 vTexCoord;
uniform sampler2D planeY;
uniform sampler2D planeU;
uniform sampler2D planeV;
const mat3 yuvToRgb = mat3(1.164383, 1.164383, 1.164383,
                           0.0, -0.391762, 2.017232,
                           1.596027, -0.812968, 0.0);
void main() {
  vec3 yuv = vec3(texture2D(planeY, vTexCoord).r - 0.062745,
                  texture2D(planeU, vTexCoord).r - 0.501961,
                  texture2D(planeV, vTexCoord).r - 0.501961);
  gl_FragColor = vec4(clamp(yuvToRgb * yuv, 0.0, 1.0), 1.0);
}
)";

// BGRA bytes uploaded as RGBA come out with red and blue swapped.
const char *const BgraShader = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying highp vec2 vTexCoord;
uniform sampler2D planeY;
void main() {
  gl_FragColor = vec4(texture2D(planeY, vTexCoord).bgr, 1.0);
}
)";

// Both programs share the vertex shader. The && chain stops at the first failing step and returns
// false, which leaves a partly built program; initializeGL removes its shaders before any later
// attempt.
bool BuildProgram(QOpenGLShaderProgram &program, const char *fragment) {
  return program.addShaderFromSourceCode(QOpenGLShader::Vertex, VertexShader) &&
         program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) && program.link();
}

} // namespace

// TVideoWidget ---------------------------------------------------------------

TVideoWidget::TVideoWidget(QWidget *parent, TOutput output) : QWidget(parent) {
  // The widget's own background is black, so any part the view leaves uncovered shows black.
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (output == TOutput::Automatic) {
    // Only Automatic reads the variable, so an explicit output argument always wins. Any other
    // value, including an empty one, falls back to PreferOpenGL.
    const QString asked = qEnvironmentVariable("VELARIX_VIDEO_OUTPUT").toLower();
    if (asked == QLatin1String("software"))
      output = TOutput::Software;
    else if (asked == QLatin1String("opengl"))
      output = TOutput::OpenGL;
    else
      output = PreferOpenGL() ? TOutput::OpenGL : TOutput::Software;
  }
  // The GL path sets FOutput itself. UseSoftware does the same for software and gets past its
  // early return here because FView is still null.
  if (output == TOutput::OpenGL) {
    FOutput = TOutput::OpenGL;
    FView = new TGLVideoView(this);
    layout->addWidget(FView);
  } else {
    UseSoftware();
  }
}

TVideoWidget::~TVideoWidget() = default;

QString TVideoWidget::OpenGLRenderer() {
  // The function-local static runs the lambda once per process; a failure result (an empty string)
  // is remembered too. The context and surface are destroyed when the lambda returns.
  static const QString renderer = [] {
    QOpenGLContext context;
    if (!context.create())
      return QString();
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
      return QString();
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    // A null or empty GL_RENDERER becomes "unknown". That is not empty and matches none of the
    // software names, so IsHardwareRenderer counts it as hardware.
    const QString text = name && *name ? QString::fromLatin1(name) : QStringLiteral("unknown");
    context.doneCurrent();
    return text;
  }();
  return renderer;
}

namespace {

// A graphics card the display's OpenGL could use: a DRM device or the
// vendor driver's own device. Without one only a software rasterizer is left.
bool HasGraphicsDevice() {
  // QDir::System is needed to list device nodes, which the Files filter alone leaves out.
  const QDir::Filters devices = QDir::System | QDir::Files;
  return !QDir(QStringLiteral("/dev/dri"))
              .entryList({QStringLiteral("card*"), QStringLiteral("renderD*")}, devices)
              .isEmpty() ||
         !QDir(QStringLiteral("/dev")).entryList({QStringLiteral("nvidia[0-9]*")}, devices).isEmpty();
}

// What decides the renderer a context gets: the platform and display, the
// devices with their kernel drivers, and the variables the GL libraries read.
QByteArray GraphicsKey() {
  // Each input that can change the renderer goes into the key, so a new kernel, display or
  // variable yields a new hash and a fresh query. SHA-1 hex turns the joined text into a plain
  // settings key.
  QStringList parts{QGuiApplication::platformName(), qEnvironmentVariable("DISPLAY"),
                    qEnvironmentVariable("WAYLAND_DISPLAY"), QSysInfo::kernelVersion()};
  for (const char *name : {"LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE",
                           "__GLX_VENDOR_LIBRARY_NAME", "QT_XCB_GL_INTEGRATION", "QT_OPENGL"})
    parts << QString::fromLatin1(name) + QLatin1Char('=') + qEnvironmentVariable(name);
  const QDir drm(QStringLiteral("/sys/class/drm"));
  // Each DRM card contributes the target of its driver link, so switching a card's kernel driver
  // changes the key. A missing link gives an empty target.
  for (const QString &card : drm.entryList({QStringLiteral("card*")}, QDir::Dirs | QDir::System))
    parts << card + QLatin1Char('=') +
                 QFileInfo(drm.filePath(card + QStringLiteral("/device/driver"))).symLinkTarget();
  for (const QString &device :
       QDir(QStringLiteral("/dev")).entryList({QStringLiteral("nvidia*")}, QDir::System))
    parts << device;
  return QCryptographicHash::hash(parts.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha1).toHex();
}

bool IsHardwareRenderer(const QString &renderer) {
  if (renderer.isEmpty())
    return false;
  // These are case-insensitive substring matches: for example "llvmpipe (LLVM ...)" counts as
  // software.
  for (const char *software : {"llvmpipe", "softpipe", "software rasterizer", "swrast", "swr"})
    if (renderer.contains(QLatin1String(software), Qt::CaseInsensitive))
      return false;
  return true;
}

} // namespace

bool TVideoWidget::PreferOpenGL() {
  // Making a context loads the whole GL driver (tens of megabytes for Mesa's
  // software rasterizer): without a graphics device the answer is known, and
  // otherwise it is asked once per display and driver and remembered.
  static const bool prefer = [] {
    // With no device there is no context, no cache file and no write.
    if (!HasGraphicsDevice())
      return false;
    // The cache keeps the renderer string rather than the verdict, so IsHardwareRenderer judges it
    // again on each start. An empty string, meaning no context could be made, is cached too and
    // gives false until the key changes.
    QSettings cache(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                        QStringLiteral("/velarix/opengl.ini"),
                    QSettings::IniFormat);
    const QString key = QStringLiteral("Renderer/") + QString::fromLatin1(GraphicsKey());
    if (cache.contains(key))
      return IsHardwareRenderer(cache.value(key).toString());
    const QString renderer = OpenGLRenderer();
    cache.setValue(key, renderer);
    return IsHardwareRenderer(renderer);
  }();
  return prefer;
}

void TVideoWidget::UseSoftware() {
  // The OpenGL view's request is queued, so this can run with software already in place, and then
  // it does nothing. Deleting the GL view also removes it from the layout.
  if (FView && FOutput == TOutput::Software)
    return;
  delete FView;
  FOutput = TOutput::Software;
  FView = new TRasterVideoView(this);
  layout()->addWidget(FView);
}

void TVideoWidget::PresentFrame(const TVideoFrame &frame) {
  // When the store does not take the frame, nothing is scaled or repainted.
  if (!FStore.Store(frame))
    return;
  // Software drawing gets the picture at its screen size here, off the UI
  // thread (nothing happens before the raster view has set its area).
  FStore.Read([this](const TVideoPicture &picture) { FScaler.Scale(picture); });
  // exchange returns the old value, so only the first frame since the last RepaintNow posts a
  // call. Later frames see true and rely on that pending call, which reads the newest picture.
  if (!FRepaintPosted.exchange(true))
    QMetaObject::invokeMethod(this, &TVideoWidget::RepaintNow, Qt::QueuedConnection);
}

void TVideoWidget::RepaintNow() {
  // The flag is cleared before repainting, so a frame stored during the repaint posts a new call
  // instead of being missed.
  FRepaintPosted = false;
  // The raster view repaints only the last picture's rectangle; the GL view repaints as a whole.
  if (auto *raster = qobject_cast<TRasterVideoView *>(FView))
    raster->PictureChanged();
  else
    FView->update();
}

void TVideoWidget::Clear() {
  // Both the stored picture and the scaler's front image go, so neither view finds anything and
  // both paint black.
  FStore.Clear();
  FScaler.Clear();
  FView->update();
}

void TVideoWidget::SetPixelAspect(double ratio) {
  // NaN, infinities, zero and negatives all become 1.0; for example -2 gives 1.0. An unchanged
  // ratio causes no repaint.
  ratio = std::isfinite(ratio) && ratio > 0 ? ratio : 1.0;
  if (ratio == FPixelAspect)
    return;
  FPixelAspect = ratio;
  FView->update();
}

QSize TVideoWidget::DisplaySize(const QSize &picture) const {
  // For example, 720x576 with a pixel aspect of 16/15 gives round(768) by 576, that is 768x576.
  return DisplayPictureSize(picture, FPixelAspect);
}

// TGLVideoView ----------------------------------------------------------------

TGLVideoView::TGLVideoView(TVideoWidget *owner) : QOpenGLWidget(owner), FOwner(owner) {}

TGLVideoView::~TGLVideoView() {
  // The base class destroys the context later, when this object is no
  // longer a TGLVideoView.
  if (context())
    disconnect(context(), nullptr, this, nullptr);
  ReleaseGL();
}

void TGLVideoView::ReleaseGL() {
  // There is nothing to free if initializeGL never finished or its shaders failed, because FReady
  // is false in both cases.
  if (!FReady || !context())
    return;
  makeCurrent();
  glDeleteTextures(3, FTextures);
  FYuvProgram.removeAllShaders();
  FRgbProgram.removeAllShaders();
  FReady = false;
  // Resetting the serial forces the next picture to be uploaded into the textures of the new
  // context.
  FUploaded = 0;
  doneCurrent();
}

void TGLVideoView::initializeGL() {
  initializeOpenGLFunctions();
  // A widget moved to another window gets a new context: the textures of
  // the old one go with it.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &TGLVideoView::ReleaseGL,
          Qt::DirectConnection);
  // Shaders from a previous context or a failed build are removed first, so shaders are not added
  // twice and the programs are linked afresh.
  FYuvProgram.removeAllShaders();
  FRgbProgram.removeAllShaders();
  if (!BuildProgram(FYuvProgram, YuvShader) || !BuildProgram(FRgbProgram, BgraShader)) {
    qWarning("video widget: the OpenGL shaders do not build, drawing in software");
    // The call is queued so the owner does not delete this view while it is still inside
    // initializeGL. FReady stays false, so paintGL only clears to black.
    QMetaObject::invokeMethod(FOwner, &TVideoWidget::UseSoftware, Qt::QueuedConnection);
    return;
  }
  // Three textures are made even though BGRA uses only the first. OpenGL ES 2 samples
  // non-power-of-two textures only with clamp-to-edge wrapping and no mipmaps, which these
  // settings meet; linear filtering does the scaling on the graphics card.
  glGenTextures(3, FTextures);
  for (unsigned texture : FTextures) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  // Emptied sizes make the first upload into the new textures allocate them with glTexImage2D.
  for (QSize &size : FTextureSizes)
    size = QSize();
  FUploaded = 0;
  FReady = true;
}

void TGLVideoView::UploadPlane(int index, int width, int height, unsigned format, const std::uint8_t *data) {
  glActiveTexture(GL_TEXTURE0 + index);
  glBindTexture(GL_TEXTURE_2D, FTextures[index]);
  // Storage is reallocated only when the size or format changes; otherwise glTexSubImage2D
  // overwrites the pixels in place.
  if (FTextureSizes[index] != QSize(width, height) || FTextureFormats[index] != format) {
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, data);
    FTextureSizes[index] = QSize(width, height);
    FTextureFormats[index] = format;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, data);
  }
}

void TGLVideoView::Upload(const TVideoPicture &picture) {
  // An alignment of 1 is needed because plane strides need not be multiples of 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Whole rows go up, padding included, so that no row length needs to be
  // set (OpenGL ES 2 has none); the texture coordinates leave the padding out.
  if (picture.Format == TVideoPicture::TFormat::Yv12) {
    for (int i = 0; i < 3; ++i)
      UploadPlane(i, picture.PlaneStride(i), picture.PlaneHeight(i), GL_LUMINANCE, picture.Plane(i));
  } else {
    // Four bytes per pixel, so the texture is Stride/4 texels wide: a stride of 7680 gives 1920.
    // The bytes go up as RGBA and BgraShader swaps red and blue.
    UploadPlane(0, picture.Stride / 4, picture.Height, GL_RGBA, picture.Data.data());
  }
  // These fields record what the textures hold; paintGL uses them outside the store's Read.
  FUploaded = picture.Serial;
  FUploadedFormat = picture.Format;
  FUploadedSize = picture.Size();
  FUploadedStride = picture.Stride;
  FUploadedBottomUp = picture.BottomUp;
}

void TGLVideoView::paintGL() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!FReady)
    return;
  quint64 painted = 0;
  // A repaint with no new picture, such as after a resize, reuses the textures. An empty store
  // leaves painted at 0, so the view stays black.
  FOwner->Store().Read([&](const TVideoPicture &picture) {
    if (picture.Empty())
      return;
    if (picture.Serial != FUploaded)
      Upload(picture);
    painted = picture.Serial;
  });
  if (!painted)
    return;

  const qreal ratio = devicePixelRatioF();
  // The area is in device pixels because glViewport works in framebuffer pixels.
  const QRect area(0, 0, qRound(width() * ratio), qRound(height() * ratio));
  const QRect target = FitPicture(FOwner->DisplaySize(FUploadedSize), area);
  if (target.isEmpty())
    return;
  // OpenGL counts rows from the bottom.
  glViewport(target.x(), area.height() - target.y() - target.height(), target.width(), target.height());

  const bool yuv = FUploadedFormat == TVideoPicture::TFormat::Yv12;
  // The fraction of the texture width that holds real pixels: a width of 1916 with a stride of
  // 1920 gives right ≈ 0.998, which leaves the padding out.
  const float textureWidth = yuv ? FUploadedStride : FUploadedStride / 4.0f;
  const float right = FUploadedSize.width() / textureWidth;
  // In a bottom-up picture the first row is the bottom one, so the t coordinates flip.
  const float top = FUploadedBottomUp ? 1.0f : 0.0f, bottom = 1.0f - top;
  // In strip order the corners are bottom-left, bottom-right, top-left, top-right, covering the
  // viewport with two triangles.
  const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  const GLfloat coords[] = {0, bottom, right, bottom, 0, top, right, top};

  QOpenGLShaderProgram &program = yuv ? FYuvProgram : FRgbProgram;
  program.bind();
  // These samplers map to units 0 to 2, matching GL_TEXTURE0+index in UploadPlane.
  program.setUniformValue("planeY", 0);
  if (yuv) {
    program.setUniformValue("planeU", 1);
    program.setUniformValue("planeV", 2);
  }
  for (int i = 0; i < (yuv ? 3 : 1); ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, FTextures[i]);
  }
  program.enableAttributeArray("position");
  program.enableAttributeArray("texCoord");
  program.setAttributeArray("position", positions, 2);
  program.setAttributeArray("texCoord", coords, 2);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  program.disableAttributeArray("position");
  program.disableAttributeArray("texCoord");
  program.release();
  // Unit 0 is made active again after units 1 and 2 were bound.
  glActiveTexture(GL_TEXTURE0);
  emit FOwner->PicturePainted(painted);
}

// TRasterVideoView ---------------------------------------------------------------

TRasterVideoView::TRasterVideoView(TVideoWidget *owner) : QWidget(owner), FOwner(owner) {
  // With an opaque paint event Qt does not clear the area first, so every pixel in the region must
  // be painted: DrawPicture fills the bars, and paintEvent fills everything when there is no
  // picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TRasterVideoView::PictureChanged() {
  // FDrawn is empty before the first picture and after a black paint; in both cases the whole view
  // is repainted.
  if (FDrawn.isEmpty())
    update();
  else
    update(FDrawn);
}

void TRasterVideoView::DrawPicture(QPainter &painter, const QRegion &region, const QImage &image,
                                   const QRect &target) {
  const qreal ratio = devicePixelRatioF();
  // This converts device pixels to logical ones: with a ratio of 1.5, x 3 becomes 2.
  const QRectF shown(target.x() / ratio, target.y() / ratio, target.width() / ratio, target.height() / ratio);
  // Black only where the picture does not go: a picture that fills the
  // view is not drawn twice over.
  const QRect inside(QPoint(qCeil(shown.left()), qCeil(shown.top())),
                     QPoint(qFloor(shown.right()) - 1, qFloor(shown.bottom()) - 1));
  for (const QRect &bar : region.subtracted(QRegion(inside)))
    painter.fillRect(bar, Qt::black);
  // This is an exact comparison, so any change of ratio makes a retagged copy.
  if (image.devicePixelRatio() == ratio) {
    painter.drawImage(shown.topLeft(), image);
  } else { // made before the ratio changed: a copy with the new one
    QImage scaled = image;
    scaled.setDevicePixelRatio(ratio);
    painter.drawImage(shown.topLeft(), scaled);
  }
  // The next picture repaints this rectangle only; a picture of another
  // size or place needs the whole view (the region may not have held it).
  const QRect drawn = shown.toAlignedRect();
  if (drawn != FDrawn) {
    FDrawn = drawn;
    // If the new rectangle reaches outside the region being painted, those parts were not drawn
    // this time, so the whole view is queued for a repaint.
    if (!QRegion(drawn).subtracted(region).isEmpty())
      update();
  }
}

void TRasterVideoView::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  const qreal ratio = devicePixelRatioF();
  const QRect area(0, 0, qRound(width() * ratio), qRound(height() * ratio));
  quint64 painted = 0;
  TVideoScaler &scaler = FOwner->Scaler();
  // The area is set on every paint, so size, ratio and aspect changes reach the producer's thread.
  // Read succeeds only if the front image was made for this same area and aspect.
  scaler.SetArea(area, FOwner->PixelAspect(), ratio);
  const bool ready = scaler.Read(area, [&](const QImage &image, const QRect &target, quint64 serial) {
    DrawPicture(painter, event->region(), image, target);
    painted = serial;
  });
  if (ready) {
    emit FOwner->PicturePainted(painted);
    return;
  }
  // A new size (or pixel shape) since the last picture came: convert here.
  QRect target;
  // This fallback converts on the UI thread into the view's own FImage. It converts only when the
  // serial or the size changed, so exposing a paused picture again reuses the image.
  FOwner->Store().Read([&](const TVideoPicture &picture) {
    if (picture.Empty())
      return;
    target = FitPicture(FOwner->DisplaySize(picture.Size()), area);
    if (target.isEmpty())
      return;
    if ((picture.Serial != FConverted || FImage.size() != target.size()) &&
        !FScaler.Scale(picture, target.size(), FImage))
      return;
    FImage.setDevicePixelRatio(ratio);
    FConverted = picture.Serial;
    painted = picture.Serial;
  });
  // With no picture, a target of zero size or a failed conversion, the whole view goes black and
  // FDrawn is cleared, so the next PictureChanged repaints everything.
  if (!painted) {
    painter.fillRect(rect(), Qt::black);
    FDrawn = QRect();
    return;
  }
  DrawPicture(painter, event->region(), FImage, target);
  emit FOwner->PicturePainted(painted);
}
