#include "RunClock.h"

#include <algorithm>

void TRunClock::Start(TClock::time_point now) {
  FStarted = true;
  FRunning = true;
  FBanked = TSeconds{0};
  FSince = now;
  FSamples.clear();
}

void TRunClock::Pause(TClock::time_point now) {
  if (!FRunning)
    return;
  FBanked = Used(now);
  FRunning = false;
}

void TRunClock::Resume(TClock::time_point now) {
  if (!FStarted || FRunning)
    return;
  FRunning = true;
  FSince = now;
}

void TRunClock::Stop(TClock::time_point now) {
  Pause(now);
  FStarted = false;
}

TRunClock::TSeconds TRunClock::Used(TClock::time_point now) const {
  if (!FRunning)
    return FBanked;
  return FBanked + std::max(TSeconds{0}, std::chrono::duration_cast<TSeconds>(now - FSince));
}

void TRunClock::Progress(double done, TClock::time_point now) {
  if (!FStarted)
    return;
  const double used = Used(now).count();
  if (!FSamples.empty() && FSamples.back().Used == used) {
    FSamples.back().Done = done;
  } else {
    FSamples.push_back({used, done});
  }
  // The oldest sample kept is the last one at least a window back, so that
  // the rate always spans a whole window once the run is that long.
  while (FSamples.size() > 2 && used - FSamples[1].Used >= RateWindow.count())
    FSamples.pop_front();
}

TRunClock::TSeconds TRunClock::Left(TClock::time_point now) const {
  if (FSamples.empty())
    return TSeconds{-1};
  const TSample &last = FSamples.back();
  if (last.Done >= 1.0)
    return TSeconds{0};
  if (Used(now) < MinimumUsed || last.Done < MinimumDone)
    return TSeconds{-1};
  // Over the window; a run younger than that is measured from its start.
  const TSample &first = FSamples.size() > 1 ? FSamples.front() : TSample{0, 0};
  const double span = last.Used - first.Used;
  const double gained = last.Done - first.Done;
  if (span <= 0 || gained <= 0)
    return TSeconds{-1};
  return TSeconds{(1.0 - last.Done) * span / gained};
}
