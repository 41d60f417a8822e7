// Helpers the benchmarks share.
#pragma once

#include <QString>
#include <QStringList>

// Processor seconds (user + system) of this process (RUSAGE_SELF) or of its
// waited-for children (RUSAGE_CHILDREN).
double CpuSeconds(int who);

// The machine's load averages over 1, 5 and 15 minutes, "?" when unknown:
// printed beside wall-clock figures.
QString LoadAverage();

// Runs a program to its end, its error output passed through; true when it
// exited with 0.
bool RunProgram(const QString &program, const QStringList &args);

// A 1080p 25 fps H.264 test clip (x264 veryfast) of `seconds`, with a key
// frame every `gop` pictures (0: x264's default) and, when asked, stereo AAC
// sound.
bool MakeClip1080(const QString &file, int seconds, int gop, bool withSound);
