// The main program's per-user settings, kept in Config.Xml in its
// configuration folder next to the task store and Profiles.ini.
#pragma once

#include <QObject>
#include <QString>

class ISystemShell;

namespace Velarix {

class TPerformanceOptions : public QObject {
  Q_OBJECT
  // Codec threads for new tasks, 0 = one per processor; 0..32.
  Q_PROPERTY(int ThreadCount READ GetThreadCount WRITE SetThreadCount)
  // Process priority level 0 (idle) .. 5 (real-time).
  Q_PROPERTY(int ThreadPrority READ GetThreadPrority WRITE SetThreadPrority)

public:
  explicit TPerformanceOptions(QObject *parent = nullptr) : QObject(parent) {}

  int GetThreadCount() const { return FThreadCount; }
  // Values outside the range the options dialog offers are clamped, so a
  // hand-edited file cannot put the dialog in a state it has no entry for.
  void SetThreadCount(int value) { FThreadCount = qBound(0, value, 32); }
  int GetThreadPrority() const { return FThreadPrority; }
  void SetThreadPrority(int value) { FThreadPrority = qBound(0, value, 5); }
  void Assign(const TPerformanceOptions &source);

private:
  int FThreadCount = 0;
  int FThreadPrority = 2;
};

class TAVConfiguration : public QObject {
  Q_OBJECT
  Q_CLASSINFO("Default.ShutdownWhenDone", "0")
  Q_CLASSINFO("Default.ShowAlert", "1")
  Q_PROPERTY(
      Velarix::TPerformanceOptions *PerformanceOptions READ GetPerformanceOptions WRITE SetPerformanceOptions)
  Q_PROPERTY(bool ShutdownWhenDone READ GetShutdownWhenDone WRITE SetShutdownWhenDone)
  Q_PROPERTY(QString OutputFolder READ GetOutputFolder WRITE SetOutputFolder)
  Q_PROPERTY(bool ShowAlert READ GetShowAlert WRITE SetShowAlert)

public:
  // The shell applies the process priority on every save; nullptr means the
  // process-wide one (tests pass a recording double).
  explicit TAVConfiguration(ISystemShell *shell = nullptr, QObject *parent = nullptr);

  TPerformanceOptions *GetPerformanceOptions() const { return FPerformanceOptions; }
  // Copies into the owned object.
  void SetPerformanceOptions(const TPerformanceOptions *value);
  bool GetShutdownWhenDone() const { return FShutdownWhenDone; }
  void SetShutdownWhenDone(bool value) { FShutdownWhenDone = value; }
  const QString &GetOutputFolder() const { return FOutputFolder; }
  void SetOutputFolder(const QString &value) { FOutputFolder = value; }
  bool GetShowAlert() const { return FShowAlert; }
  void SetShowAlert(bool value) { FShowAlert = value; }

  // "$XDG_CONFIG_HOME/Brisvale/Velarix/" and its "Config.Xml".
  static QString ConfigFolder();
  static QString ConfigFile();
  // The help page: "<program folder>/help/index.html", or the installed
  // "<prefix>/share/velarix/help/index.html" when that is the one there.
  static QString HelpFile();
  // The default output folder: ~/Conversion.
  static QString DefaultOutputFolder();

  // Writes the defaults when the file does not exist, then reads it. A file
  // that cannot be read is reported, kept as Config.Xml.bad, and replaced by
  // the defaults. Never throws.
  void Load();
  // Creates the folder, applies the process priority, writes the file
  // atomically. Throws EAVError when the file cannot be written.
  void Save();
  // Back to the initial values.
  void Reset();

private:
  ISystemShell *FShell;
  TPerformanceOptions *FPerformanceOptions;
  bool FShutdownWhenDone = false;
  QString FOutputFolder;
  bool FShowAlert = true;
};

// The program's one instance, created on first use.
TAVConfiguration &Configuration();

} // namespace Velarix
