/*
 * Starts the companion player and the updater from the program's own folder, and opens folders,
 * files, web pages and help through the system shell. Most commands report a failure with
 * ShowError and also return it as a bool. Two do not: the updater gives false without a message
 * when its program is missing, and a help page that exists falls back to the built-in help window.
 */
#include "ShellCommands.h"

#include "Configuration.h"
#include "HelpWindow.h"
#include "SystemShell.h"
#include "UiServices.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString Beside(const QString &name) {
  // A file of that name in the same folder as the running program.
  return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

bool StartPlayerWith(const QStringList &arguments) {
  const QString player = PlayerProgram();
  if (SystemShell().StartProgram(player, arguments))
    return true;
  // Tells an executable that would not start apart from a missing one; isExecutable is also false
  // for a path that does not exist.
  ShowError(QFileInfo(player).isExecutable()
                ? QStringLiteral("Velarix Player (%1) could not be started.").arg(player)
                : QStringLiteral("Velarix Player could not be started: %1 is missing.").arg(player));
  return false;
}

// Shows the message only on failure and passes the result through, so callers can return it
// directly.
bool Reported(bool done, const QString &message) {
  if (!done)
    ShowError(message);
  return done;
}

} // namespace

QString PlayerProgramIn(const QString &folder) {
  // The folder is expected without a trailing separator.
  return folder + QStringLiteral("/VelarixPlayer");
}

QString PlayerProgram() {
  return PlayerProgramIn(QCoreApplication::applicationDirPath());
}

bool PlayFile(const QString &targetFile, const QString &sigFile) {
  QStringList arguments{targetFile};
  // The signature goes in as a second argument only when it names an existing file; otherwise the
  // player gets the target alone.
  if (!sigFile.isEmpty() && QFileInfo(sigFile).isFile())
    arguments << sigFile;
  return StartPlayerWith(arguments);
}

bool StartPlayer() {
  return StartPlayerWith({});
}

bool ExploreFolder(const QString &folder) {
  return Reported(SystemShell().ShowFolder(folder),
                  QStringLiteral("The folder %1 could not be opened.").arg(folder));
}

bool ExploreFile(const QString &fileName) {
  return Reported(SystemShell().ShowInFileManager(fileName),
                  QStringLiteral("The folder of %1 could not be opened.").arg(fileName));
}

bool OpenAddress(const QString &address) {
  return Reported(SystemShell().OpenWithShell(address),
                  QStringLiteral("The web page %1 could not be opened.").arg(address));
}

bool OpenDocument(const QString &fileName) {
  return Reported(SystemShell().OpenWithShell(fileName),
                  QStringLiteral("%1 could not be opened.").arg(fileName));
}

bool OpenHelp(QWidget *parent) {
  return OpenHelpPage(Velarix::TAVConfiguration::HelpFile(), parent);
}

bool OpenHelpPage(const QString &page, QWidget *parent) {
  // A missing page is reported without trying the shell.
  if (!QFileInfo(page).isFile()) {
    ShowError(QStringLiteral("The help page %1 is missing.").arg(page));
    return false;
  }
  if (SystemShell().OpenWithShell(page))
    return true;
  // When the shell cannot open an existing page, it is shown inside the program, so the result is
  // true in either case.
  ShowHelpWindow(page, parent);
  return true;
}

bool StartUpdater() {
  const QString updater = Beside(QStringLiteral("Updater"));
  // A missing updater gives false with no message; only a failed start is reported.
  if (!QFileInfo(updater).isExecutable())
    return false;
  return Reported(SystemShell().StartProgram(updater, {}),
                  QStringLiteral("The updater (%1) could not be started.").arg(updater));
}
