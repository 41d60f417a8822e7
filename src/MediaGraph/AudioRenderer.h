// The audio renderer: plays PCM through an audio device and, while running,
// drives the graph's reference clock with the device's position.
//
// Receive writes the sample into the device and waits while the device is
// full; paused, the device fills up and then holds the stream. The end of the
// stream is complete once the device has played everything.
#pragma once

#include "AudioDevice.h"
#include "BaseRenderer.h"

struct TAudioRendererOptions {
  // Use the clock-driven null device even when a sound output exists.
  bool ForceNullDevice = false;
  // Time for the null device; the system clock when not set.
  ITimeSource *TimeSource = nullptr;
};

class TAudioRenderer : public TBCBaseRenderer, public IAudioClockSource {
public:
  explicit TAudioRenderer(const TAudioRendererOptions &options = {},
                          const QString &name = QStringLiteral("Audio Renderer"));
  ~TAudioRenderer() override;

  // PCM with 8, 16 or 32 bits per sample, 1 to 8 channels.
  HRESULT CheckMediaType(const TMediaType *mt) override;
  // Opens a device for the format (a null device when the output refuses it).
  HRESULT SetMediaType(const TMediaType *mt) override;

  // Linear gain 0..1, kept across format changes.
  void SetVolume(double volume);
  double Volume() const;

  // Whether the device in use is the null device (true before a format is set).
  bool UsesNullDevice() const;

  // IAudioClockSource: the device's position.
  TReferenceTime AudioPosition() override;

protected:
  HRESULT DoRenderSample(TLock &lock, const IMediaSamplePtr &sample) override;
  void WaitForEndOfStream(TLock &lock) override;
  void OnStateChanged(TFilterState oldState, TFilterState newState) override;
  void OnBeginFlush() override;

private:
  void AttachClock(bool attach);

  TAudioRendererOptions FOptions;
  std::unique_ptr<IAudioDevice> FDevice; // replaced only while detached from the clock
  TWaveFormatEx FFormat;
  double FVolume = 1.0;
};
