/*
 * Supplies the program's icons. Each named picture comes from the desktop icon theme through
 * QIcon::fromTheme, with a standard icon of the application's style as the fallback. The two
 * program icons are drawn in code at six sizes the first time each is asked for, then kept in a
 * function static and returned on later calls.
 */
#include "AppImages.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace {

QIcon Themed(const char *name, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

// The programs' drawing (packaging/velarix.svg, velarix-player.svg): a film
// frame with a play mark and the wave of the watermark, in each program's
// colours.
QPixmap ProgramPixmap(int size, QColor frame, QColor mark) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The drawing is laid out in a 64-unit square, and scaling by size/64 fits it to any pixmap. For
  // example, 16 pixels gives 0.25, so the frame's 4..60 span lands on 1..15.
  painter.scale(size / 64.0, size / 64.0);
  // The same drawing as packaging/org.velarix.Velarix.svg: a film frame with a play
  // mark and the wave of the watermark.
  painter.setPen(Qt::NoPen);
  painter.setBrush(frame);
  painter.drawRoundedRect(QRectF(4, 8, 56, 48), 8, 8);
  painter.setBrush(mark);
  QPainterPath play;
  play.moveTo(24, 18);
  play.lineTo(44, 30);
  play.lineTo(24, 42);
  play.closeSubpath();
  painter.drawPath(play);
  // White at alpha 200 of 255 with round caps, so the wave shows over either frame colour and its
  // ends are not squared off.
  QPen wave(QColor(0xff, 0xff, 0xff, 200), 3);
  wave.setCapStyle(Qt::RoundCap);
  painter.setPen(wave);
  painter.setBrush(Qt::NoBrush);
  QPainterPath path;
  // Two cubic segments, 12 to 32 and 32 to 52, each with control points at y 43 and 55 around the
  // baseline y 49, give two wave periods.
  path.moveTo(12, 49);
  path.cubicTo(20, 43, 24, 55, 32, 49);
  path.cubicTo(40, 43, 44, 55, 52, 49);
  painter.drawPath(path);
  return pixmap;
}

} // namespace

QIcon ExplorerImage(int index) {
  // Any index other than 0 gets the category picture, so an out-of-range value still yields an
  // icon.
  return index == 0 ? Themed("media-playlist-repeat", QStyle::SP_BrowserReload)
                    : Themed("folder-videos", QStyle::SP_DirIcon);
}

QIcon TaskStatusImage(int index) {
  switch (index) {
  case 0:
    return Themed("media-playback-start", QStyle::SP_MediaPlay);
  case 1:
    return Themed("media-playback-pause", QStyle::SP_MediaPause);
  case 2:
    return Themed("media-playback-stop", QStyle::SP_MediaStop);
  default:
    return Themed("emblem-default", QStyle::SP_DialogApplyButton);
  }
}

QIcon ActionImage(TActionImage image) {
  switch (image) {
  case TActionImage::NewConversion:
    return Themed("document-new", QStyle::SP_FileIcon);
  case TActionImage::Start:
    // Start, Pause and Stop reuse the task status pictures, so the toolbar matches the task list.
    return TaskStatusImage(0);
  case TActionImage::Pause:
    return TaskStatusImage(1);
  case TActionImage::Stop:
    return TaskStatusImage(2);
  case TActionImage::Homepage:
    return Themed("go-home", QStyle::SP_DirHomeIcon);
  case TActionImage::Help:
    return Themed("help-contents", QStyle::SP_DialogHelpButton);
  case TActionImage::Player:
    return Themed("multimedia-video-player", QStyle::SP_MediaVolume);
  case TActionImage::OpenFolder:
    return Themed("folder-open", QStyle::SP_DirOpenIcon);
  case TActionImage::NewCategory:
    return Themed("folder-new", QStyle::SP_FileDialogNewFolder);
  case TActionImage::Delete:
    return Themed("edit-delete", QStyle::SP_TrashIcon);
  case TActionImage::Properties:
    return Themed("document-properties", QStyle::SP_FileDialogDetailedView);
  }
  // Reached only for a value outside the listed enumerators; it gives a null icon.
  return {};
}

QIcon ProgramIcon() {
  static const QIcon icon = [] {
    QIcon made;
    for (int size : {16, 24, 32, 48, 64, 128})
      made.addPixmap(ProgramPixmap(size, QColor(0x1f, 0x4e, 0x79), QColor(0xf2, 0xa9, 0x00)));
    return made;
  }();
  return icon;
}

QIcon PlayerIcon() {
  static const QIcon icon = [] {
    QIcon made;
    for (int size : {16, 24, 32, 48, 64, 128})
      made.addPixmap(ProgramPixmap(size, QColor(0x3b, 0x2f, 0x63), QColor(0x4f, 0xc3, 0xa1)));
    return made;
  }();
  return icon;
}
