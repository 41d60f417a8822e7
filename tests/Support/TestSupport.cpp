#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

int RunProgram(const QString &program, const QStringList &arguments, QString *out, QString *err, int timeoutMs) {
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
