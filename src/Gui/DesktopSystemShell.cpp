/*
 * Routes shell requests to the desktop. Opening uses the desktop's URL handler when a GUI
 * application exists. Showing files and folders first asks the file manager over the session bus
 * and falls back to opening the folder. Power-off asks logind on the system bus.
 */
#include "DesktopSystemShell.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

namespace {
// The freedesktop file manager interface (ShowItems, ShowFolders); false
// when no file manager answers.
bool CallFileManager(const char *method, const QString &path) {
  // A blocking call limited to 5 s. An error reply or a timeout counts as failure, so the caller's
  // fallback runs.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QString::fromLatin1(method));
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}
} // namespace

bool TDesktopSystemShell::OpenWithShell(const QString &documentOrUrl) {
  // QDesktopServices needs a GUI application; in a console process the plain shell's handling is
  // used.
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return QDesktopServices::openUrl(ShellUrl(documentOrUrl));
  return TPlainSystemShell::OpenWithShell(documentOrUrl);
}

bool TDesktopSystemShell::ShowInFileManager(const QString &fileName) {
  const QString absolute = QFileInfo(fileName).absoluteFilePath();
  // The fallback opens the containing folder without selecting the file.
  return CallFileManager("ShowItems", absolute) || OpenWithShell(QFileInfo(absolute).absolutePath());
}

bool TDesktopSystemShell::ShowFolder(const QString &folder) {
  const QString absolute = QFileInfo(folder).absoluteFilePath();
  // The fallback opens the folder itself through the desktop handler.
  return CallFileManager("ShowFolders", absolute) || OpenWithShell(absolute);
}

bool TDesktopSystemShell::PowerOff() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
  call << true; // interactive: lets polkit ask the user when needed
  // The limit is longer than for the file manager call, since an authorization prompt may wait for
  // the user.
  const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 25000);
  return reply.type() == QDBusMessage::ReplyMessage;
}
