// Running velarix-cli in process and as a program, and the fixtures its
// tests share.
#pragma once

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

// A font file fontconfig knows (for the text and subtitle filters).
QString TestFontFile();
// A short clip with a test picture (320x240, 25 frames/s) and a tone.
QString MakeTestClip(const QString &folder, double seconds, const QString &name = QStringLiteral("clip.mkv"));
// ffprobe's view of a file: "codec_type=codec_name WxH" per stream, and the
// container duration in seconds.
QStringList ProbeStreamSummary(const QString &path);
double ProbeDuration(const QString &path);
