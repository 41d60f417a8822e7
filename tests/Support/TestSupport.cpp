#include "TestSupport.h"

#include "avlib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// fontconfig keeps 288 bytes of process-wide state that it never frees (a
// two-line program that only matches one font shows it too); libdbus keeps
// the buffer of the session-bus connection Qt opens on an X display for the
// life of the process. Neither is ours nor grows. Defined here so that every
// test program has it.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

int RunTestProgram(int argc, char **argv,
                   const std::function<std::unique_ptr<QCoreApplication>(int &, char **)> &makeApplication) {
  // A private home for the whole process, set before anything reads it.
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/velarix-test-XXXXXX"));
  if (!home.isValid())
    return 2;
  setenv("HOME", home.path().toUtf8().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8().constData(), 1);
  SetFloatingPointControl();
  testing::InitGoogleTest(&argc, argv);
  const std::unique_ptr<QCoreApplication> application = makeApplication(argc, argv);
  return RUN_ALL_TESTS();
}

int RunProgram(const QString &program, const QStringList &arguments, QString *out, QString *err,
               int timeoutMs) {
  // posix_spawn rather than QProcess: ThreadSanitizer follows posix_spawn,
  // while the way Qt starts a process leaves it blind to the synchronisation
  // of every later hand-off between threads, which it then reports as races.
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::vector<QByteArray> texts{program.toLocal8Bit()};
  for (const QString &argument : arguments)
    texts.push_back(argument.toLocal8Bit());
  std::vector<char *> argv;
  for (QByteArray &text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  QByteArray outText;
  QByteArray errText;
  bool timedOut = false;
  if (spawned == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    QByteArray *sinks[2] = {&outText, &errText};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) {
        timedOut = true;
        kill(pid, SIGKILL);
        break;
      }
      if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR)
        break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
        char buffer[65536];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0)
          sinks[i]->append(buffer, got);
        else if (got == 0 || errno != EINTR)
          fds[i].fd = -1;
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  if (spawned != 0)
    return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (out)
    *out = QString::fromUtf8(outText);
  if (err)
    *err = QString::fromUtf8(errText);
  if (timedOut || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

bool MakeClip(const QString &path, const QStringList &arguments) {
  QString err;
  QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                   QStringLiteral("-y")};
  args << arguments << path;
  const int code = RunProgram(QStringLiteral("ffmpeg"), args, nullptr, &err);
  EXPECT_EQ(code, 0) << "ffmpeg " << args.join(' ').toStdString() << "\n" << err.toStdString();
  return code == 0;
}

QString TestDir(const QString &name) {
  QDir home(QDir::homePath());
  const QString path = home.filePath(QStringLiteral("tests/") + name);
  QDir(path).removeRecursively();
  QDir().mkpath(path);
  return path;
}

bool MakeCutFlac(const QString &path) {
  const QString whole = path + QStringLiteral(".whole.flac");
  if (!MakeClip(whole, {"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "flac"}))
    return false;
  QString firstPacket;
  RunProgram(
      QStringLiteral("ffprobe"),
      {"-v", "error", "-show_entries", "packet=pos", "-of", "csv=p=0", "-read_intervals", "%+#1", whole},
      &firstPacket);
  const qint64 cut = firstPacket.trimmed().toLongLong() + 100;
  QFile in(whole);
  QFile out(path);
  const bool written = cut > 100 && in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly) &&
                       out.write(in.read(cut)) == cut;
  EXPECT_TRUE(written) << path.toStdString();
  return written;
}

bool MakeSilentAudioTs(const QString &path) {
  return MakeClip(path, {"-f",        "lavfi",      "-i",   "testsrc=size=160x120:rate=25:duration=2",
                         "-f",        "lavfi",      "-i",   "anullsrc",
                         "-map",      "0:v",        "-map", "1:a",
                         "-c:v",      "mpeg2video", "-c:a", "mp2",
                         "-frames:a", "0",          "-t",   "2"});
}

QByteArray ReadFileBytes(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll();
}
