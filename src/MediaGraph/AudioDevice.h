// Sound outputs for the audio renderer.
//
// An audio device takes PCM without blocking (Write takes what fits), plays
// it while started, and reports how much it has played. TQtAudioDevice plays
// through QAudioSink; TNullAudioDevice plays nothing but consumes at the
// sample rate by a time source, so playback keeps its pace on a machine
// without sound hardware and tests never touch real audio.
#pragma once

#include "MediaType.h"
#include "ReferenceClock.h"

#include <memory>
#include <mutex>

class IAudioDevice {
public:
  virtual ~IAudioDevice() = default;
  // Prepares for this format; false when the output cannot play it. The
  // device starts paused and empty.
  virtual bool Open(const TWaveFormatEx &format) = 0;
  // Bytes of data taken (whole blocks only), possibly 0 when full.
  virtual int Write(const std::uint8_t *data, int length) = 0;
  virtual void Start() = 0;
  virtual void Pause() = 0;
  // Drops everything not yet played; the position restarts at 0.
  virtual void Reset() = 0;
  // Duration played since Open or the last Reset (100 ns).
  virtual TReferenceTime Position() = 0;
  // Bytes written and not yet played.
  virtual std::int64_t BytesBuffered() = 0;
  // Linear gain 0..1.
  virtual void SetVolume(double volume) = 0;
  virtual double Volume() = 0;
  virtual bool IsNull() const = 0;
};

class TNullAudioDevice : public IAudioDevice {
public:
  // bufferDuration: how much sound it holds (100 ns), half a second by default.
  explicit TNullAudioDevice(ITimeSource &time, TReferenceTime bufferDuration = 5000000);

  bool Open(const TWaveFormatEx &format) override;
  int Write(const std::uint8_t *data, int length) override;
  void Start() override;
  void Pause() override;
  void Reset() override;
  TReferenceTime Position() override;
  std::int64_t BytesBuffered() override;
  void SetVolume(double volume) override;
  double Volume() override;
  bool IsNull() const override { return true; }

private:
  std::int64_t PlayedLocked();

  ITimeSource &FTime;
  TReferenceTime FBufferDuration;
  std::mutex FLock;
  TWaveFormatEx FFormat;
  std::int64_t FCapacity = 0;
  std::int64_t FWritten = 0;    // bytes since Open/Reset
  std::int64_t FPlayedBase = 0; // bytes played when the current run began
  TReferenceTime FRunStart = 0;
  bool FRunning = false;
  double FVolume = 1.0;
};

class TQtAudioDeviceWorker;

class TQtAudioDevice : public IAudioDevice {
public:
  TQtAudioDevice();
  ~TQtAudioDevice() override;

  bool Open(const TWaveFormatEx &format) override;
  int Write(const std::uint8_t *data, int length) override;
  void Start() override;
  void Pause() override;
  void Reset() override;
  TReferenceTime Position() override;
  std::int64_t BytesBuffered() override;
  void SetVolume(double volume) override;
  double Volume() override;
  bool IsNull() const override { return false; }

private:
  std::unique_ptr<TQtAudioDeviceWorker> FWorker;
};

// True when the system has an audio output device.
bool HaveAudioOutput();

// A Qt device when an output exists and forceNull is false, else a null one
// driven by time.
std::unique_ptr<IAudioDevice> CreateAudioDevice(bool forceNull, ITimeSource &time);
