/*
 * Implements the settings-file helpers that both programs' configuration objects share: where the
 * folder is, writing after creating that folder, and a load that never throws.
 * LoadConfigurationFile calls back into the owner's save and reset, so the owner decides what the
 * defaults are and how it writes itself.
 */
#include "ConfigurationFile.h"

#include "AVException.h"
#include "KeptAside.h"
#include "PropertyStreaming.h"
#include "UiServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString BrisvaleConfigFolder(const QString &program) {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME counts as unset, and cleanPath merges the extra slash, so "/x/"
  // gives "/x/Brisvale/<program>/".
  if (base.isEmpty() || QDir::isRelativePath(base))
    base = QDir::homePath() + QStringLiteral("/.config");
  return QDir::cleanPath(base + QStringLiteral("/Brisvale/") + program) + QLatin1Char('/');
}

void SaveConfigurationFile(const QObject &config, const QString &folder, const QString &fileName) {
  if (!QDir().mkpath(folder))
    throw EAVError(QStringLiteral("Cannot create the folder %1").arg(folder));
  SaveObjectToFile(config, fileName);
}

void LoadConfigurationFile(QObject &config, const QString &fileName, const std::function<void()> &save,
                           const std::function<void()> &reset) {
  try {
    if (!QFileInfo::exists(fileName))
      save();
  } catch (const EAVError &e) {
    // Without a file the program still runs, with the initial values.
    ShowError(e.Message());
    // The object keeps the values it already has, and no read is tried.
    return;
  }
  try {
    LoadObjectFromFile(config, fileName);
    return;
  } catch (const EAVError &e) {
    const QString bad = MoveAside(fileName);
    // An empty name means the rename failed, and the message then leaves out the kept-file
    // sentence.
    const bool kept = !bad.isEmpty();
    ShowError(QStringLiteral("The settings file %1 could not be read (%2). %3 The default settings are used.")
                  .arg(fileName, e.Message(),
                       kept ? QStringLiteral("It has been kept as %1.").arg(bad) : QString()));
  }
  // Reached only after a failed read: reset discards any values the read may have set, and the
  // defaults become the new file.
  reset();
  try {
    save();
  } catch (const EAVError &e) {
    ShowError(e.Message());
  }
}
