// The "Used Time" and "Left Time" of a run, as the task list shows them.
//
// Used time is the time the run has spent converting: a pause holds it, so
// it neither freezes during a pause and jumps afterwards nor counts the
// pause. Left time comes from the rate of progress over the last stretch of
// converting time (RateWindow), not over the whole run: the rate of a run
// changes when other conversions start or end beside it, and an average
// over the whole run then lags so far behind that the estimate grows while
// the percentage rises.
//
// UI thread only; times are handed in, so the clock is testable without
// waiting.
#pragma once

#include <chrono>
#include <deque>

class TRunClock {
public:
  using TClock = std::chrono::steady_clock;
  using TSeconds = std::chrono::duration<double>;

  // The stretch of converting time the rate is measured over.
  static constexpr TSeconds RateWindow{15.0};
  // Too little converting time, or too little done, to tell the rest.
  static constexpr TSeconds MinimumUsed{2.0};
  static constexpr double MinimumDone = 0.01;

  // A new run: nothing used, no progress.
  void Start(TClock::time_point now);
  // Pause and Stop hold the clock (Stop for good, until the next Start);
  // Resume lets it go on. Each does nothing in the wrong state.
  void Pause(TClock::time_point now);
  void Resume(TClock::time_point now);
  void Stop(TClock::time_point now);
  bool Started() const { return FStarted; }

  // The part of the run done (0 to 1) at now.
  void Progress(double done, TClock::time_point now);

  // Converting time so far.
  TSeconds Used(TClock::time_point now) const;
  // Time still needed at the recent rate; negative while it cannot be told.
  TSeconds Left(TClock::time_point now) const;

private:
  struct TSample {
    double Used; // seconds of converting time
    double Done;
  };

  bool FStarted = false;
  bool FRunning = false; // the clock goes
  TSeconds FBanked{0};   // converting time before the current stretch
  TClock::time_point FSince{};
  std::deque<TSample> FSamples; // oldest first, at most RateWindow apart
};
