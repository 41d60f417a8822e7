/*
 * Helpers for the benchmarks: processor time through getrusage, the load averages from
 * /proc/loadavg, running a child program and judging its exit, and making a 1080p test clip by
 * building ffmpeg arguments and handing them to RunProgram.
 */
#include "BenchSupport.h"

#include <QFile>
#include <QProcess>

#include <sys/resource.h>

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  // Seconds and microseconds are summed apart, and the microsecond sum may pass one million: user
  // 1 s 700000 µs plus system 0 s 600000 µs gives 1 + 1.3 = 2.3 s.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString LoadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  // Keeps the first three space-separated fields: "0.52 0.41 0.30 1/123 4567" becomes "0.52 0.41
  // 0.30".
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                        : QStringLiteral("?");
}

bool RunProgram(const QString &program, const QStringList &args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  // Waits with no time limit; a crash or a program that never started gives false, like a nonzero
  // exit code.
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool MakeClip1080(const QString &file, int seconds, int gop, bool withSound) {
  const QString duration = QString::number(seconds);
  const QString video = QStringLiteral("testsrc2=s=1920x1080:r=25:d=%1").arg(duration);
  QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", video};
  if (withSound)
    args += QStringList{"-f",  "lavfi", "-i",   QStringLiteral("sine=f=440:r=48000:d=%1").arg(duration),
                        "-ac", "2",     "-c:a", "aac"};
  args += QStringList{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
  if (gop > 0)
    args += QStringList{"-g", QString::number(gop)};
  // The output file goes last, after every option.
  return RunProgram(QStringLiteral("ffmpeg"), args << file);
}
