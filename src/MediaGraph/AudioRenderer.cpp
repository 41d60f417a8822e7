/*
 * Plays PCM through an IAudioDevice for the base renderer and offers the device's position to the
 * graph's reference clock. SetMediaType creates and opens a device, and DoRenderSample pushes
 * whole blocks into it, waiting while it is full. The state and flush hooks start, pause and reset
 * the device, and WaitForEndOfStream waits until it has played out. The clock reads AudioPosition
 * only while this renderer is its audio source, so the device is replaced or reset only after
 * AttachClock(false).
 */
#include "AudioRenderer.h"

#include <algorithm>

TAudioRenderer::TAudioRenderer(const TAudioRendererOptions &options, const QString &name)
    : TBCBaseRenderer(name), FOptions(options) {
  // Without a given time source the system clock is used, so the null device always has one.
  if (!FOptions.TimeSource)
    FOptions.TimeSource = &TSystemTimeSource::Instance();
}

TAudioRenderer::~TAudioRenderer() {
  // Detached before the device is destroyed, so the clock no longer reads this renderer's
  // position.
  TLock lock(FRenderLock);
  AttachClock(false);
}

HRESULT TAudioRenderer::CheckMediaType(const TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  if (mt->MajorType != MEDIATYPE_Audio || mt->SubType != MEDIASUBTYPE_PCM)
    return VFW_E_TYPE_NOT_ACCEPTED;
  const TWaveFormatEx *wf = mt->WaveFormat();
  if (!wf || wf->FormatTag != WAVE_FORMAT_PCM || wf->Channels < 1 || wf->Channels > 8 ||
      wf->SamplesPerSec == 0 || wf->SamplesPerSec > 384000)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // E.g. 2 channels of 16 bits need BlockAlign 4, and at 44100 Hz AvgBytesPerSec 176400.
  if (wf->BitsPerSample != 8 && wf->BitsPerSample != 16 && wf->BitsPerSample != 32)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // The block layout must follow from the rest, or positions would lie.
  if (wf->BlockAlign != wf->Channels * wf->BitsPerSample / 8 ||
      wf->AvgBytesPerSec != wf->SamplesPerSec * wf->BlockAlign)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT TAudioRenderer::SetMediaType(const TMediaType *mt) {
  if (!mt || !mt->WaveFormat())
    return E_POINTER;
  TLock lock(FRenderLock);
  const bool running = FRenderState == TFilterState::Running;
  // Detach before FDevice is replaced: until then the clock may read it through AudioPosition.
  AttachClock(false);
  FFormat = *mt->WaveFormat();
  FDevice = CreateAudioDevice(FOptions.ForceNullDevice, *FOptions.TimeSource);
  // An output that refuses the format is replaced by the null device, so playback still keeps its
  // pace.
  if (!FDevice->Open(FFormat)) {
    FDevice = std::make_unique<TNullAudioDevice>(*FOptions.TimeSource);
    FDevice->Open(FFormat);
  }
  FDevice->SetVolume(FVolume);
  // A format change while running starts the new device, which opens paused, and claims the clock
  // again.
  if (running) {
    FDevice->Start();
    AttachClock(true);
  }
  return S_OK;
}

void TAudioRenderer::SetVolume(double volume) {
  TLock lock(FRenderLock);
  FVolume = std::clamp(volume, 0.0, 1.0);
  if (FDevice)
    FDevice->SetVolume(FVolume);
}

double TAudioRenderer::Volume() const {
  TLock lock(FRenderLock);
  return FVolume;
}

bool TAudioRenderer::UsesNullDevice() const {
  TLock lock(FRenderLock);
  return !FDevice || FDevice->IsNull();
}

TReferenceTime TAudioRenderer::AudioPosition() {
  // Called by the clock under its lock while we are attached; FDevice does
  // not change while attached.
  return FDevice ? FDevice->Position() : 0;
}

void TAudioRenderer::AttachClock(bool attach) {
  TReferenceClock *clock = GetSyncSource();
  if (!clock || !FDevice)
    return;
  // Attaching takes only an unclaimed clock, so with two audio renderers the first one to attach
  // drives it. Detaching leaves another renderer's claim alone.
  if (attach) {
    if (!clock->AudioSource())
      clock->SetAudioSource(this);
  } else if (clock->AudioSource() == this) {
    clock->SetAudioSource(nullptr);
  }
}

void TAudioRenderer::OnStateChanged(TFilterState oldState, TFilterState newState) {
  if (!FDevice)
    return;
  if (newState == TFilterState::Running) {
    FDevice->Start();
    // A drained stream plays nothing more; the clock must not wait for it.
    if (!FEndOfStreamPlayed)
      AttachClock(true);
    return;
  }
  if (oldState == TFilterState::Running) {
    AttachClock(false);
    FDevice->Pause();
  }
  // Stopping also drops buffered sound and restarts the position at 0. A move from stopped to
  // paused leaves the device paused and empty as it was opened.
  if (newState == TFilterState::Stopped)
    FDevice->Reset();
}

void TAudioRenderer::OnBeginFlush() {
  if (!FDevice)
    return;
  // The position restarts with the reset; the clock continues from where it
  // stands and follows the new position from there.
  const bool attached = GetSyncSource() && GetSyncSource()->AudioSource() == this;
  AttachClock(false);
  FDevice->Reset();
  if (attached)
    AttachClock(true);
}

HRESULT TAudioRenderer::DoRenderSample(TLock &lock, const IMediaSamplePtr &sample) {
  // A sample carrying a type must repeat the current format. Any other format is refused here, not
  // reopened.
  if (const TMediaType *attached = sample->GetMediaType()) {
    if (CheckMediaType(attached) != S_OK || !(*attached->WaveFormat() == FFormat))
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (!FDevice)
    return VFW_E_NOT_CONNECTED;
  const std::uint8_t *data = sample->GetPointer();
  const int length = sample->GetActualDataLength();
  // Only whole sample frames can be played.
  const int usable = FFormat.BlockAlign ? length - length % FFormat.BlockAlign : length;
  int offset = 0;
  // Each pass rechecks flushing and stopped, so Stop or BeginFlush ends the loop. When Write takes
  // only part, or 0 bytes because the device is full, the wait releases the render lock for up to
  // 10 ms. E.g. 1002 bytes with BlockAlign 4 write 1000 and drop 2.
  while (offset < usable) {
    if (FFlushing)
      return S_FALSE;
    if (FRenderState == TFilterState::Stopped)
      return VFW_E_WRONG_STATE;
    offset += FDevice->Write(data + offset, usable - offset);
    if (offset < usable)
      WaitBriefly(lock, 10 * 10000);
  }
  ++FRendered;
  return S_OK;
}

void TAudioRenderer::WaitForEndOfStream(TLock &lock) {
  // Polls every 10 ms until the device has played everything or the renderer is abandoned. The
  // base class then decides on EC_COMPLETE.
  while (FDevice && !Abandoned() && FDevice->BytesBuffered() > 0)
    WaitBriefly(lock, 10 * 10000);
  // Nothing more will play: let the clock run on by itself.
  if (!Abandoned())
    AttachClock(false);
}
