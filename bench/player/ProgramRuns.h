// A player program started on an X display and watched from outside: when
// its window maps, its processor time and memory while it plays.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

struct TProgramRun {
  bool Ok = false;
  QString Error;
  double MappedSeconds = 0; // from the start to its first window mapped
  double MappedCpu = 0;     // processor seconds used by then
  double MappedMb = 0;      // resident memory then
  double CpuPerSecond = 0;  // processor seconds per second while playing
  double PeakMb = 0;        // largest resident memory while playing
};

class TDisplayWatch {
public:
  // Connects to the display of DISPLAY; Connected() says whether it worked.
  TDisplayWatch();
  ~TDisplayWatch();
  bool Connected() const;

  // Starts program with args in env, waits for its window to map (30 s at
  // most), lets it run `warmSeconds` and then `playSeconds` more, measuring
  // over the latter, and ends it (by its pid).
  TProgramRun Run(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                  double warmSeconds, double playSeconds);

private:
  struct TState;
  std::unique_ptr<TState> F;
};
