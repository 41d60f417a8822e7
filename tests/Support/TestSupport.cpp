#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

int RunProgram(const QString &program, const QStringList &arguments, QString *out, QString *err,
               int timeoutMs) {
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

QByteArray ReadFileBytes(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll();
}
