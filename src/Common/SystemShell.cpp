#include "SystemShell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QUrl>

#ifdef VELARIX_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

#include <atomic>
#include <sys/resource.h>

Q_LOGGING_CATEGORY(PriorityLog, "velarix.priority")

namespace {
TDesktopSystemShell DesktopShell;
std::atomic<ISystemShell *> CurrentShell{&DesktopShell};

QUrl ToUrl(const QString &documentOrUrl) {
  const QUrl url(documentOrUrl);
  if (url.isValid() && url.scheme().size() > 1)
    return url;
  return QUrl::fromLocalFile(QFileInfo(documentOrUrl).absoluteFilePath());
}
} // namespace

int NiceValueForPriority(int level) {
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
    return candidate;
  }
  qCWarning(PriorityLog, "Process priority level %d could not be set; the priority is left as it is", wanted);
  return -1;
}

ISystemShell &SystemShell() {
  return *CurrentShell;
}
void SetSystemShell(ISystemShell *shell) {
  CurrentShell = shell ? shell : &DesktopShell;
}

bool TDesktopSystemShell::SetProcessPriority(int level) {
  // On Linux a nice value belongs to a thread; the process's priority is that
  // of all its threads, and threads started later inherit it from their creator.
  const int nice = NiceValueForPriority(level);
  bool ok = true;
  const QStringList tasks =
      QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  if (tasks.isEmpty())
    return setpriority(PRIO_PROCESS, 0, nice) == 0;
  for (const QString &task : tasks)
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(task.toInt()), nice) != 0)
      ok = false;
  return ok;
}

bool TDesktopSystemShell::OpenWithShell(const QString &documentOrUrl) {
  const QUrl url = ToUrl(documentOrUrl);
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return QDesktopServices::openUrl(url);
  return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString()});
}

namespace {
// The freedesktop file manager interface (ShowItems, ShowFolders); false
// when no file manager answers.
bool CallFileManager(const char *method, const QString &path) {
#ifdef VELARIX_HAVE_DBUS
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QString::fromLatin1(method));
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
#else
  Q_UNUSED(method)
  Q_UNUSED(path)
  return false;
#endif
}
} // namespace

bool TDesktopSystemShell::ShowInFileManager(const QString &fileName) {
  const QString absolute = QFileInfo(fileName).absoluteFilePath();
  return CallFileManager("ShowItems", absolute) || OpenWithShell(QFileInfo(absolute).absolutePath());
}

bool TDesktopSystemShell::ShowFolder(const QString &folder) {
  const QString absolute = QFileInfo(folder).absoluteFilePath();
  return CallFileManager("ShowFolders", absolute) || OpenWithShell(absolute);
}

bool TDesktopSystemShell::StartProgram(const QString &program, const QStringList &arguments) {
  return QProcess::startDetached(program, arguments);
}

bool TDesktopSystemShell::PowerOff() {
#ifdef VELARIX_HAVE_DBUS
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
  call << true; // interactive: lets polkit ask the user when needed
  const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 25000);
  return reply.type() == QDBusMessage::ReplyMessage;
#else
  return false;
#endif
}
