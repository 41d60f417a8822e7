/*
 * Supplies the steady and manual time sources and the shared reference clock. Under one lock, the
 * clock reads the audio position or the time source, each plus its own offset, and never returns
 * less than before.
 */
#include "ReferenceClock.h"

#include <chrono>

TReferenceTime TSystemTimeSource::Now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return ns.count() / 100;
}

TSystemTimeSource &TSystemTimeSource::Instance() {
  static TSystemTimeSource instance;
  return instance;
}

TReferenceTime TManualTimeSource::Now() {
  std::lock_guard lock(FLock);
  return FNow;
}

void TManualTimeSource::Advance(TReferenceTime delta) {
  std::lock_guard lock(FLock);
  FNow += delta;
}

TReferenceTime TReferenceClock::CurrentLocked() {
  TReferenceTime t = FAudio ? FAudio->AudioPosition() + FAudioOffset : FSource.Now() + FOffset;
  // A source that reads behind the last result gets the last result returned again.
  if (FHaveLast && t < FLast)
    t = FLast;
  FLast = t;
  FHaveLast = true;
  return t;
}

TReferenceTime TReferenceClock::GetTime() {
  std::lock_guard lock(FLock);
  return CurrentLocked();
}

void TReferenceClock::SetAudioSource(IAudioClockSource *source) {
  std::lock_guard lock(FLock);
  if (source == FAudio)
    return;
  // The new source continues from the current value: at 1000 with audio at 200, the audio offset
  // becomes 800.
  const TReferenceTime now = CurrentLocked();
  FAudio = source;
  if (source)
    FAudioOffset = now - source->AudioPosition();
  else
    FOffset = now - FSource.Now();
}

IAudioClockSource *TReferenceClock::AudioSource() {
  std::lock_guard lock(FLock);
  return FAudio;
}
