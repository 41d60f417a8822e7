// Running velarix-cli in process and as a program, and the fixtures its
// tests share.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

struct TCliRun {
  int Code = -1;
  QString Out;
  QString Err;
};

// RunCli in this process.
TCliRun RunInProcess(const QStringList &arguments);
// The built velarix-cli program.
TCliRun RunProgramCli(const QStringList &arguments, int timeoutMs = 300000);

// Writes data to path (a test failure when it cannot) and returns path.
QString WriteFile(const QString &path, const QByteArray &data);
// The whole file; empty when it cannot be read.
QByteArray ReadFile(const QString &path);

// Starts the built velarix-cli and waits until it reports progress on
// standard error (read into err). False when the program ended first.
bool StartCliUntilProgress(QProcess &process, const QStringList &arguments, QByteArray &err);

// A font file fontconfig knows (for the text and subtitle filters).
QString TestFontFile();
// A short clip with a test picture (320x240, 25 frames/s) and a tone.
QString MakeTestClip(const QString &folder, double seconds, const QString &name = QStringLiteral("clip.mkv"));
// ffprobe's view of a file: "codec_type=codec_name WxH" per stream, and the
// container duration in seconds.
QStringList ProbeStreamSummary(const QString &path);
double ProbeDuration(const QString &path);
