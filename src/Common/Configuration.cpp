/*
 * Holds the program's configuration object: the performance options, the output folder, the
 * shutdown and alert flags, and where their files live. Configuration() returns one process-wide
 * instance. Load hands the file to LoadConfigurationFile with Save and Reset as callbacks. Save
 * creates the config folder, applies the thread priority to the process, then writes the file.
 */
#include "Configuration.h"

#include "ConfigurationFile.h"
#include "SystemShell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Velarix {

// Copies value by value through the setters instead of replacing the object, so the options object
// the configuration owns stays the same one.
void TPerformanceOptions::Assign(const TPerformanceOptions &source) {
  SetThreadCount(source.GetThreadCount());
  SetThreadPrority(source.GetThreadPrority());
}

TAVConfiguration::TAVConfiguration(ISystemShell *shell, QObject *parent)
    : QObject(parent), FShell(shell), FPerformanceOptions(new TPerformanceOptions(this)),
      FOutputFolder(DefaultOutputFolder()) {}

// A null value leaves the current options unchanged.
void TAVConfiguration::SetPerformanceOptions(const TPerformanceOptions *value) {
  if (value)
    FPerformanceOptions->Assign(*value);
}

QString TAVConfiguration::ConfigFolder() {
  return BrisvaleConfigFolder(QStringLiteral("Velarix"));
}
QString TAVConfiguration::ConfigFile() {
  return ConfigFolder() + QStringLiteral("Config.Xml");
}
QString TAVConfiguration::HelpFile() {
  // Beside the program in a build tree; under share/ once installed.
  const QString folder = QCoreApplication::applicationDirPath();
  const QString beside = folder + QStringLiteral("/help/index.html");
  const QString installed = folder + QStringLiteral("/../share/velarix/help/index.html");
  // The installed path is used only when the build-tree file is missing and the installed one
  // exists; otherwise the path beside the program is returned, even when neither file exists.
  return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : QDir::cleanPath(installed);
}
QString TAVConfiguration::DefaultOutputFolder() {
  return QDir::homePath() + QStringLiteral("/Conversion");
}

void TAVConfiguration::Reset() {
  // Assigning from a default-constructed TPerformanceOptions restores its default thread count and
  // priority.
  FPerformanceOptions->Assign(TPerformanceOptions());
  FShutdownWhenDone = false;
  FOutputFolder = DefaultOutputFolder();
  FShowAlert = true;
}

void TAVConfiguration::Load() {
  LoadConfigurationFile(
      *this, ConfigFile(), [this] { Save(); }, [this] { Reset(); });
}

void TAVConfiguration::Save() {
  const QString folder = ConfigFolder();
  QDir().mkpath(folder);
  // A refused raise falls back to a level the user may set; never an error.
  ApplyProcessPriority(FShell ? *FShell : SystemShell(), FPerformanceOptions->GetThreadPrority());
  SaveConfigurationFile(*this, folder, ConfigFile());
}

TAVConfiguration &Configuration() {
  static TAVConfiguration instance;
  return instance;
}

} // namespace Velarix
