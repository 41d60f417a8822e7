#include "CliTestSupport.h"

#include "CliCommands.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <gtest/gtest.h>

TCliRun RunInProcess(const QStringList &arguments) {
  TCliRun run;
  QTextStream out(&run.Out);
  QTextStream err(&run.Err);
  TCliIo io{out, err, false};
  run.Code = RunCli(arguments, io);
  out.flush();
  err.flush();
  return run;
}

TCliRun RunProgramCli(const QStringList &arguments, int timeoutMs) {
  TCliRun run;
  run.Code = RunProgram(QStringLiteral(VELARIX_CLI_PATH), arguments, &run.Out, &run.Err, timeoutMs);
  return run;
}

bool StartCliUntilProgress(QProcess &process, const QStringList &arguments, QByteArray &err) {
  process.start(QStringLiteral(VELARIX_CLI_PATH), arguments);
  if (!process.waitForStarted())
    return false;
  process.setReadChannel(QProcess::StandardError);
  while (!err.contains("progress: ") && process.state() == QProcess::Running) {
    process.waitForReadyRead(60000);
    err += process.readAllStandardError();
  }
  return process.state() == QProcess::Running;
}

QString WriteFile(const QString &path, const QByteArray &data) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(data);
  return path;
}

QByteArray ReadFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TestFontFile() {
  QString out;
  RunProgram(QStringLiteral("fc-match"), {QStringLiteral("--format=%{file}"), QStringLiteral("sans")}, &out);
  return QFileInfo(out).isFile() ? out : QString();
}

QString MakeTestClip(const QString &folder, double seconds, const QString &name) {
  const QString path = QDir(folder).filePath(name);
  const QString duration = QString::number(seconds);
  MakeClip(path, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + duration, "-f", "lavfi",
                  "-i", "sine=frequency=440:sample_rate=44100:duration=" + duration, "-c:v", "mpeg4", "-q:v",
                  "3", "-c:a", "mp2", "-shortest"});
  return path;
}

QStringList ProbeStreamSummary(const QString &path) {
  QString out;
  RunProgram(QStringLiteral("ffprobe"), {"-v", "error", "-print_format", "json", "-show_streams", path},
             &out);
  QStringList summary;
  for (const QJsonValue &value : QJsonDocument::fromJson(out.toUtf8()).object().value("streams").toArray()) {
    const QJsonObject stream = value.toObject();
    QString line = stream.value("codec_type").toString() + '=' + stream.value("codec_name").toString();
    if (stream.value("codec_type").toString() == QLatin1String("video"))
      line += QStringLiteral(" %1x%2").arg(stream.value("width").toInt()).arg(stream.value("height").toInt());
    summary << line;
  }
  return summary;
}

double ProbeDuration(const QString &path) {
  QString out;
  RunProgram(QStringLiteral("ffprobe"),
             {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path}, &out);
  return out.trimmed().toDouble();
}
