// The X display tests start their own Xvfb, point the xcb platform at it,
// and stop it by its pid at the end. Without Xvfb the tests skip and say why.
#include "TestSupport.h"

#include <QApplication>
#include <QStandardPaths>

#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

// On a real display Qt opens the session bus, and libdbus keeps that
// connection's buffers, with objects hanging off them, for the life of the
// process; LeakSanitizer cannot name the library that made the latter. The
// offscreen test programs check for leaks in the same code.
extern "C" int __lsan_is_turned_off() {
  return 1;
}

QString XDisplayUnavailable; // why the tests skip; empty while the display runs

namespace {

// One Xvfb on a display it picks itself (-displayfd), local socket only.
class TXvfb {
public:
  // Starts the server; the display (":N") once it accepts clients, empty on failure.
  QString Start(const QString &program) {
    int out[2];
    if (pipe(out) != 0)
      return QString();
    const QByteArray path = program.toLocal8Bit();
    FPid = fork();
    if (FPid == 0) {
      // The server goes with the test process, even when that one crashes.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(path.constData(), "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
            static_cast<char *>(nullptr));
      _exit(127);
    }
    close(out[1]);
    QByteArray number;
    pollfd wait{out[0], POLLIN, 0};
    while (FPid > 0 && !number.contains('\n') && poll(&wait, 1, 20000) > 0) {
      char buffer[32];
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got <= 0)
        break;
      number.append(buffer, got);
    }
    close(out[0]);
    return number.trimmed().isEmpty() ? QString()
                                      : QStringLiteral(":") + QString::fromLatin1(number.trimmed());
  }

  ~TXvfb() {
    if (FPid <= 0)
      return;
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }

private:
  pid_t FPid = -1;
};

} // namespace

int main(int argc, char **argv) {
  const bool listing = std::any_of(argv, argv + argc, [](const char *arg) {
    return std::string_view(arg).starts_with("--gtest_list_tests");
  });
  TXvfb server; // outlives the application, which lets go of the display first
  return RunTestProgram(argc, argv, [&](int &count, char **values) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    QString display;
    if (listing)
      XDisplayUnavailable = QStringLiteral("only listing the tests");
    else if (program.isEmpty())
      XDisplayUnavailable = QStringLiteral("Xvfb is not installed (Debian package xvfb)");
    else if ((display = server.Start(program)).isEmpty())
      XDisplayUnavailable = QStringLiteral("Xvfb did not start");
    if (XDisplayUnavailable.isEmpty()) {
      qputenv("DISPLAY", display.toLocal8Bit());
      qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return std::make_unique<QApplication>(count, values);
  });
}
