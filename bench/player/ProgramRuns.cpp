/*
 * Starts a player program under an X display and measures it from outside, reading its processor
 * time and memory from /proc by pid. TDisplayWatch keeps one xcb connection that listens for map
 * events on the root window. Run empties old events, starts the process, and waits for the first
 * top-level window to map, noting the time, processor time and resident memory at that moment. It
 * then waits out the warm-up, measures processor time per second over the play period, reads the
 * peak memory and stops the process. Callers check Connected before Run.
 */
#include "ProgramRuns.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Processor seconds (user + system, all threads) of a running process.
double ProcessCpu(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray stat = file.readAll();
  // The fields after the command name, which is in brackets and may hold spaces.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13)
    return 0;
  return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A field of /proc/PID/status in megabytes ("VmRSS", "VmHWM").
double ProcessMb(qint64 pid, const char *field) {
  QFile file(QStringLiteral("/proc/%1/status").arg(pid));
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray prefix = QByteArray(field) + ':';
  for (const QByteArray &line : file.readAll().split('\n'))
    if (line.startsWith(prefix))
      return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

void Stop(QProcess &process) {
  process.terminate(); // our own child, by its pid
  // A program that ignores terminate for 5 s is killed, so Run never leaves a child behind.
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

} // namespace

struct TDisplayWatch::TState {
  xcb_connection_t *Connection = nullptr;
};

TDisplayWatch::TDisplayWatch() : F(std::make_unique<TState>()) {
  // A null name selects the display in DISPLAY; on failure the connection is kept in its error
  // state, Connected reports false, and the destructor still disconnects it.
  F->Connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(F->Connection))
    return;
  // Every window mapped on the screen shows up as a MapNotify on the root.
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(F->Connection)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(F->Connection, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(F->Connection);
}

TDisplayWatch::~TDisplayWatch() {
  xcb_disconnect(F->Connection);
}

bool TDisplayWatch::Connected() const {
  return !xcb_connection_has_error(F->Connection);
}

TProgramRun TDisplayWatch::Run(const QString &program, const QStringList &args,
                               const QProcessEnvironment &env, double warmSeconds, double playSeconds) {
  TProgramRun run;
  // Drops events left from an earlier run so that an earlier program's map is not taken as this
  // one's.
  while (xcb_generic_event_t *old = xcb_poll_for_event(F->Connection))
    std::free(old);
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  process.start(program, args);
  if (!process.waitForStarted()) {
    run.Error = QStringLiteral("%1 did not start").arg(program);
    return run;
  }
  const qint64 pid = process.processId();
  // The first top-level window that maps is the program's (one runs at a time).
  bool mapped = false;
  pollfd wait{xcb_get_file_descriptor(F->Connection), POLLIN, 0};
  while (!mapped && clock.elapsed() < 30000 && process.state() == QProcess::Running) {
    while (xcb_generic_event_t *event = xcb_poll_for_event(F->Connection)) {
      // Masking with 0x7f clears the bit marking sent events; override-redirect windows such as
      // menus are not counted as the program's window.
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
          !reinterpret_cast<xcb_map_notify_event_t *>(event)->override_redirect && !mapped) {
        mapped = true;
        run.MappedSeconds = clock.nsecsElapsed() / 1e9;
        run.MappedCpu = ProcessCpu(pid);
        run.MappedMb = ProcessMb(pid, "VmRSS");
      }
      std::free(event);
    }
    if (!mapped)
      poll(&wait, 1, 20);
  }
  if (!mapped) {
    run.Error = QStringLiteral("%1 mapped no window").arg(program);
    Stop(process);
    return run;
  }
  QThread::msleep(static_cast<unsigned long>(warmSeconds * 1000));
  const double cpu = ProcessCpu(pid);
  QElapsedTimer played;
  played.start();
  QThread::msleep(static_cast<unsigned long>(playSeconds * 1000));
  // Divides by the measured sleep, not the requested one: 4 processor seconds over 8.0 s gives
  // 0.5.
  run.CpuPerSecond = (ProcessCpu(pid) - cpu) / (played.nsecsElapsed() / 1e9);
  run.PeakMb = ProcessMb(pid, "VmHWM");
  // The run counts only if the program is still running after the whole play period.
  run.Ok = process.state() == QProcess::Running;
  if (!run.Ok)
    run.Error = QStringLiteral("%1 ended while playing").arg(program);
  Stop(process);
  return run;
}
