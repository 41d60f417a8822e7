// The common part of the renderers: one input pin, the samples' way in on the
// upstream streaming thread, and what state changes, flushes and the end of
// the stream do to a thread waiting inside the renderer.
//
// Receive runs on the source's streaming thread and returns only when the
// renderer is done with the sample (presented, or written to the sound
// device). It gives up at once when the renderer stops or a flush begins.
// The renderer's lock (FRenderLock) guards its state and is taken after any
// lock of the upstream filter and before the reference clock's.
#pragma once

#include "Pins.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class TBCBaseRenderer;

class TRendererInputPin : public TBCBaseInputPin {
public:
  TRendererInputPin(TBCBaseRenderer *renderer, const QString &pinName);

  HRESULT Receive(const IMediaSamplePtr &sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(TReferenceTime start, TReferenceTime stop, double rate) override;
  HRESULT CheckMediaType(const TMediaType *mt) override;
  HRESULT SetMediaType(const TMediaType *mt) override;

private:
  TBCBaseRenderer *FRenderer;
};

class TBCBaseRenderer : public TBCBaseFilter {
public:
  explicit TBCBaseRenderer(const QString &name);
  ~TBCBaseRenderer() override;

  int GetPinCount() override { return 1; }
  TBCBasePin *GetPin(int n) override;
  TRendererInputPin *InputPin() { return FPin.get(); }
  bool IsRenderer() const override { return true; }

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(TReferenceTime start) override;

  // Hooks. CheckMediaType: S_OK for a type this renderer can show.
  // SetMediaType runs after CheckMediaType accepted the type (also for a new
  // type while streaming) and takes the render lock itself.
  virtual HRESULT CheckMediaType(const TMediaType *mt) = 0;
  virtual HRESULT SetMediaType(const TMediaType *mt) = 0;

  // Entry points from the pin (streaming thread).
  HRESULT Receive(const IMediaSamplePtr &sample);
  HRESULT EndOfStream();
  HRESULT BeginFlush();
  HRESULT EndFlush();
  HRESULT NewSegment(TReferenceTime start, TReferenceTime stop, double rate);

  // Samples handed on, and samples dropped because their data was shorter
  // than their format needs.
  int RenderedCount() const;
  int DroppedCount() const;

protected:
  using TLock = std::unique_lock<std::mutex>;

  // One sample, with the render lock held; flushing, stopped and end of
  // stream are already excluded.
  virtual HRESULT DoRenderSample(TLock &lock, const IMediaSamplePtr &sample) = 0;
  // After the end of the stream arrived and before EC_COMPLETE: wait until
  // everything received has been played (audio), giving up when Abandoned().
  virtual void WaitForEndOfStream(TLock &) {}
  // State changes, flush start and end, all with the render lock held.
  virtual void OnStateChanged(TFilterState, TFilterState) {}
  virtual void OnBeginFlush() {}
  virtual void OnEndFlush() {}

  // Under the render lock: stopped or flushing, so a waiting thread must go.
  bool Abandoned() const { return FFlushing || FRenderState == TFilterState::Stopped; }
  // Waits for a state change, a flush, or up to maxWait (100 ns units, at most
  // 10 ms of real time, so that a clock driven from outside is followed).
  void WaitBriefly(TLock &lock, TReferenceTime maxWait);
  // The reference clock minus the run start; 0 without a clock.
  TReferenceTime StreamTimeLocked() const;

  mutable std::mutex FRenderLock;
  std::condition_variable FWake;
  TFilterState FRenderState = TFilterState::Stopped;
  bool FFlushing = false;
  bool FEndOfStream = false;
  bool FEndOfStreamPlayed = false;
  bool FCompleteSent = false;
  TReferenceTime FRunStart = 0;
  int FRendered = 0;
  int FDropped = 0;

private:
  void SendCompleteLocked();
  std::unique_ptr<TRendererInputPin> FPin;
};
