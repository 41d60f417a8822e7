/*
 * Builds the rich-text licence notice for the about boxes: a line for the program and its version,
 * a heading, then one bulleted line per library, joined by <br>. The FFmpeg line carries the
 * versions and licence that the loaded libraries report, falling back to a fixed wording when they
 * report none. NewLicenceLabel puts the notice in a word-wrapped label whose links go through
 * OpenAddress rather than Qt's own handler.
 */
#include "LicenceNotice.h"

#include "ProgramInfo.h"
#include "ShellCommands.h"
#include "avlib.h"

#include <QLabel>
#include <QtGlobal>

QString LicenceNotice(const QString &program, bool usesSqlite) {
  // The FFmpeg versions and licence are those of the libraries this process
  // loaded (distributions build them under the GPL or the LGPL); before the
  // first file was opened, only the name can be given.
  const QStringList versions = AVLibrariesLoaded() ? AVLibraryVersions() : QStringList();
  // Two reported entries "a 1" and "b 2" give "FFmpeg (a 1, b 2)"; an empty list leaves just the
  // name.
  const QString ffmpeg = versions.isEmpty()
                             ? QStringLiteral("FFmpeg")
                             : QStringLiteral("FFmpeg (%1)").arg(versions.join(QStringLiteral(", ")));
  const QString licence = AVLibraryLicence();
  // An empty licence from the libraries selects the fixed wording; a reported one is HTML-escaped
  // because it is inserted into markup.
  const QString ffmpegLicence = licence.isEmpty()
                                    ? QStringLiteral("the GNU LGPL 2.1 or later, or the GNU GPL "
                                                     "as its distribution built it")
                                    : QStringLiteral("%1 as built").arg(licence.toHtmlEscaped());
  // The program name and the FFmpeg strings are escaped before they enter the markup, while the
  // links and the bullet entity are literal HTML.
  const QStringList lines{
      QStringLiteral("%1 %2, copyright Brisvale. Free software under the GNU General Public "
                     "License 3 or later; it comes with no warranty.")
          .arg(program.toHtmlEscaped(), ProgramVersion()),
      QStringLiteral("It uses these libraries, each under its own licence:"),
      QStringLiteral("&bull; %1: %2, "
                     "<a href=\"https://ffmpeg.org/legal.html\">ffmpeg.org/legal.html</a>")
          .arg(ffmpeg.toHtmlEscaped(), ffmpegLicence),
      QStringLiteral("&bull; Qt %1: GNU Lesser General Public License 3, "
                     "<a href=\"https://www.qt.io/licensing/open-source-lgpl-obligations\">qt.io</a>")
          .arg(QString::fromLatin1(qVersion())),
      usesSqlite ? QStringLiteral("&bull; SQLite: public domain; Fontconfig: MIT licence.")
                 : QStringLiteral("&bull; Fontconfig: MIT licence."),
  };
  // Rich text in a label breaks lines on <br>, not on newline characters.
  return lines.join(QStringLiteral("<br>"));
}

QLabel *NewLicenceLabel(const QString &program, bool usesSqlite, QWidget *parent) {
  auto *label = new QLabel(LicenceNotice(program, usesSqlite), parent);
  label->setObjectName(QStringLiteral("lblLicences"));
  // Forcing rich text keeps format auto-detection from showing the markup as plain text.
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // Turned off so that the linkActivated connection below is the one path that opens an address.
  label->setOpenExternalLinks(false);
  QObject::connect(label, &QLabel::linkActivated, label,
                   [](const QString &address) { OpenAddress(address); });
  return label;
}
