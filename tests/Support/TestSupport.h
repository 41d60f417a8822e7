// Helpers shared by the test programs.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCoreApplication;

// The body of every test program's main: gives the process a private HOME
// and XDG_CONFIG_HOME before anything reads them, sets the floating-point
// control, makes the application object with makeApplication and runs the
// tests.
int RunTestProgram(int argc, char **argv,
                   const std::function<std::unique_ptr<QCoreApplication>(int &, char **)> &makeApplication);

// Runs a program to the end and returns its exit code (-1 when it could not
// start); standard output and error go to the strings given.
int RunProgram(const QString &program, const QStringList &arguments, QString *out = nullptr,
               QString *err = nullptr, int timeoutMs = 120000);

// Makes a test clip with the ffmpeg program from lavfi sources; arguments are
// placed between the fixed input options and the output path. Returns false
// (and records a test failure) when ffmpeg fails.
bool MakeClip(const QString &path, const QStringList &arguments);

// A fresh folder below the test process's temporary home.
QString TestDir(const QString &name);

// Media that open but hold nothing to convert in one stream: a FLAC file cut
// inside its first frame (the header promises sound, the one packet does not
// decode), and an MPEG-TS whose declared audio stream (#0.1) holds no packet.
bool MakeCutFlac(const QString &path);
bool MakeSilentAudioTs(const QString &path);

// The whole content of a file (empty when it cannot be read).
QByteArray ReadFileBytes(const QString &path);
