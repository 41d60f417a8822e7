#include "ShellCommands.h"

#include "Configuration.h"
#include "SystemShell.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
QString Beside(const QString &name) {
  return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}
} // namespace

QString PlayerProgram() {
  return Beside(QStringLiteral("VelarixPlayer"));
}

bool PlayFile(const QString &targetFile, const QString &sigFile) {
  QStringList arguments{targetFile};
  if (!sigFile.isEmpty() && QFileInfo(sigFile).isFile())
    arguments << sigFile;
  return SystemShell().StartProgram(PlayerProgram(), arguments);
}

bool StartPlayer() {
  return SystemShell().StartProgram(PlayerProgram(), {});
}

bool ExploreFolder(const QString &folder) {
  return SystemShell().ShowFolder(folder);
}

bool ExploreFile(const QString &fileName) {
  return SystemShell().ShowInFileManager(fileName);
}

bool OpenHelp() {
  return SystemShell().OpenWithShell(Velarix::TAVConfiguration::HelpFile());
}

bool StartUpdater() {
  const QString updater = Beside(QStringLiteral("Updater"));
  if (!QFileInfo(updater).isExecutable())
    return false;
  return SystemShell().StartProgram(updater, {});
}
