#include "TestSupport.h"

#include "avlib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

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
  // Under ThreadSanitizer, QProcess's way of starting a program is turned
  // into a fork the sanitizer follows (ThreadSanitizerSpawn.cpp).
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted())
    return -1;
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  if (out)
    *out = QString::fromUtf8(process.readAllStandardOutput());
  if (err)
    *err = QString::fromUtf8(process.readAllStandardError());
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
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
