/*
 * Puts desktop and process actions behind ISystemShell, with TPlainSystemShell as the default. The
 * current shell sits in an atomic pointer that SetSystemShell swaps, and null restores the
 * default. ApplyProcessPriority maps levels 0..5 to nice values and steps down until the shell
 * accepts one; documents and folders open through a detached xdg-open.
 */
#include "SystemShell.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <atomic>
#include <sys/resource.h>

Q_LOGGING_CATEGORY(PriorityLog, "velarix.priority")

namespace {
TPlainSystemShell PlainShell;
std::atomic<ISystemShell *> CurrentShell{&PlainShell};
} // namespace

QUrl ShellUrl(const QString &documentOrUrl) {
  const QUrl url(documentOrUrl);
  // Only a scheme of two or more characters makes a URL, so a single letter before a colon and
  // plain paths become absolute file URLs.
  if (url.isValid() && url.scheme().size() > 1)
    return url;
  return QUrl::fromLocalFile(QFileInfo(documentOrUrl).absoluteFilePath());
}

int NiceValueForPriority(int level) {
  // Level 0 is the lowest priority: level 2 gives nice 0, and level 9, clamped to 5, gives -20.
  static const int nice[] = {19, 10, 0, -5, -10, -20};
  return nice[qBound(0, level, 5)];
}

int ApplyProcessPriority(ISystemShell &shell, int level) {
  const int wanted = qBound(0, level, 5);
  // Lowering the priority is always allowed, so going down finds the
  // nearest level the system accepts.
  for (int candidate = wanted; candidate >= 0; --candidate) {
    if (!shell.SetProcessPriority(candidate))
      continue;
    if (candidate != wanted)
      qCWarning(PriorityLog,
                "Process priority level %d is not allowed for this user; level %d is used instead", wanted,
                candidate);
    // Returns the level actually set, or -1 when even level 0 fails.
    return candidate;
  }
  qCWarning(PriorityLog, "Process priority level %d could not be set; the priority is left as it is", wanted);
  return -1;
}

ISystemShell &SystemShell() {
  return *CurrentShell;
}
void SetSystemShell(ISystemShell *shell) {
  CurrentShell = shell ? shell : &PlainShell;
}

bool TPlainSystemShell::SetProcessPriority(int level) {
  // On Linux a nice value belongs to a thread; the process's priority is that
  // of all its threads, and threads started later inherit it from their creator.
  const int nice = NiceValueForPriority(level);
  bool ok = true;
  const QStringList tasks =
      QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // Without a readable thread list, only the call for the current process is made; otherwise every
  // listed thread is tried, and any single failure is reported.
  if (tasks.isEmpty())
    return setpriority(PRIO_PROCESS, 0, nice) == 0;
  for (const QString &task : tasks)
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(task.toInt()), nice) != 0)
      ok = false;
  return ok;
}

bool TPlainSystemShell::OpenWithShell(const QString &documentOrUrl) {
  return QProcess::startDetached(QStringLiteral("xdg-open"), {ShellUrl(documentOrUrl).toString()});
}

bool TPlainSystemShell::ShowInFileManager(const QString &fileName) {
  return OpenWithShell(QFileInfo(fileName).absolutePath());
}

bool TPlainSystemShell::ShowFolder(const QString &folder) {
  return OpenWithShell(QFileInfo(folder).absoluteFilePath());
}

bool TPlainSystemShell::StartProgram(const QString &program, const QStringList &arguments) {
  return QProcess::startDetached(program, arguments);
}

bool TPlainSystemShell::PowerOff() {
  return false;
}
