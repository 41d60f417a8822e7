// Time in the graph.
//
// A time source is a monotonic count of 100 ns units: the system's steady
// clock in programs, a hand-driven one in tests. The reference clock every
// filter of a graph shares follows the sound card while an audio renderer is
// running (so pictures stay in step with what is heard) and the time source
// otherwise; switching between the two never makes it jump back.
#pragma once

#include "MediaType.h"

#include <mutex>

class ITimeSource {
public:
  virtual ~ITimeSource() = default;
  // Monotonic time in 100 ns units.
  virtual TReferenceTime Now() = 0;
};

// The steady system clock; one process-wide instance.
class TSystemTimeSource : public ITimeSource {
public:
  TReferenceTime Now() override;
  static TSystemTimeSource &Instance();
};

// Time that moves only when told to; lets tests drive playback without
// sleeping. Thread-safe.
class TManualTimeSource : public ITimeSource {
public:
  explicit TManualTimeSource(TReferenceTime start = 0) : FNow(start) {}
  TReferenceTime Now() override;
  void Advance(TReferenceTime delta);

private:
  std::mutex FLock;
  TReferenceTime FNow;
};

// Something that plays sound and knows how much of it has been played.
class IAudioClockSource {
public:
  virtual ~IAudioClockSource() = default;
  // Duration of sound played so far (100 ns); grows only while playing. Must
  // not call back into the clock.
  virtual TReferenceTime AudioPosition() = 0;
};

class TReferenceClock {
public:
  explicit TReferenceClock(ITimeSource &source) : FSource(source) {}

  // The current time (100 ns), never smaller than a value returned before.
  TReferenceTime GetTime();

  // Follow this audio source from now on (nullptr: the time source again).
  // The clock continues from its current value either way. The audio renderer
  // calls this when it starts and stops running; after SetAudioSource(nullptr)
  // returns, the clock no longer calls the previous source.
  void SetAudioSource(IAudioClockSource *source);
  IAudioClockSource *AudioSource();

  ITimeSource &TimeSource() { return FSource; }

private:
  TReferenceTime CurrentLocked();

  ITimeSource &FSource;
  std::mutex FLock;
  IAudioClockSource *FAudio = nullptr;
  TReferenceTime FOffset = 0;      // added to the time source
  TReferenceTime FAudioOffset = 0; // added to the audio position
  TReferenceTime FLast = 0;
  bool FHaveLast = false;
};
