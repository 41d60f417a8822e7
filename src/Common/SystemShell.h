// What the programs ask of the desktop and the operating system: process
// priority, opening documents and addresses, showing a file in the file
// manager, starting a program, powering off. Behind an interface so that
// tests record these requests instead of carrying them out.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class ISystemShell {
public:
  virtual ~ISystemShell() = default;
  // Priority level of the whole process: 0 idle, 1 below normal, 2 normal,
  // 3 above normal, 4 high, 5 real-time. False when the system refused
  // (raising the priority needs privileges); callers ignore that.
  virtual bool SetProcessPriority(int level) = 0;
  // Opens a document, folder or web address with the user's preferred program.
  virtual bool OpenWithShell(const QString &documentOrUrl) = 0;
  // Opens the file manager with the file selected (its folder when the file
  // manager cannot select).
  virtual bool ShowInFileManager(const QString &fileName) = 0;
  // Opens the file manager on a folder.
  virtual bool ShowFolder(const QString &folder) = 0;
  // Starts a program detached from this one.
  virtual bool StartProgram(const QString &program, const QStringList &arguments) = 0;
  // Asks the system to power the computer off.
  virtual bool PowerOff() = 0;
};

// The nice value for a priority level 0..5 (19, 10, 0, -5, -10, -20); levels
// outside the range are clamped.
int NiceValueForPriority(int level);

// Sets the process priority to level 0..5. A level the system refuses (a raise
// without the privilege) falls back to the nearest lower level it allows,
// with a line in the "velarix.priority" log; never an error. Returns the
// level set, or -1 when every level was refused.
int ApplyProcessPriority(ISystemShell &shell, int level);

// The process-wide shell: the plain one below unless a program installs
// another (the GUI programs install the desktop one, through TGuiServices;
// tests a recording double). Setting nullptr restores the plain one.
ISystemShell &SystemShell();
void SetSystemShell(ISystemShell *shell);

// What any program can do without a desktop session: process priority,
// starting programs, and documents, addresses and folders handed to
// xdg-open. It has no way to power the computer off (false).
class TPlainSystemShell : public ISystemShell {
public:
  bool SetProcessPriority(int level) override;
  bool OpenWithShell(const QString &documentOrUrl) override;
  bool ShowInFileManager(const QString &fileName) override;
  bool ShowFolder(const QString &folder) override;
  bool StartProgram(const QString &program, const QStringList &arguments) override;
  bool PowerOff() override;
};

// A document's path or an address as the URL handed to the desktop: a text
// with a scheme stays an address, anything else is a local file made
// absolute.
QUrl ShellUrl(const QString &documentOrUrl);

// A test double that records each request as one line ("SetProcessPriority 0",
// "OpenWithShell <text>", "ShowInFileManager <path>", "ShowFolder <path>",
// "StartProgram <program> <arg>...", "PowerOff") and answers Result;
// priority levels above MaxPriority are refused, as for a user without the
// privilege to raise it.
class TRecordingSystemShell : public ISystemShell {
public:
  QStringList Calls;
  bool Result = true;
  int MaxPriority = 5;

  bool SetProcessPriority(int level) override {
    return Record(QStringLiteral("SetProcessPriority %1").arg(level)) && level <= MaxPriority;
  }
  bool OpenWithShell(const QString &documentOrUrl) override {
    return Record(QStringLiteral("OpenWithShell ") + documentOrUrl);
  }
  bool ShowInFileManager(const QString &fileName) override {
    return Record(QStringLiteral("ShowInFileManager ") + fileName);
  }
  bool ShowFolder(const QString &folder) override { return Record(QStringLiteral("ShowFolder ") + folder); }
  bool StartProgram(const QString &program, const QStringList &arguments) override {
    return Record((QStringList{QStringLiteral("StartProgram"), program} + arguments).join(QLatin1Char(' ')));
  }
  bool PowerOff() override { return Record(QStringLiteral("PowerOff")); }

private:
  bool Record(const QString &call) {
    Calls << call;
    return Result;
  }
};
