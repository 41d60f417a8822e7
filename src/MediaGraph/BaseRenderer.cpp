/*
 * Links the single input pin to the renderer and runs the shared part of rendering under
 * FRenderLock. Every state change and flush updates the flags under the lock and calls the
 * matching hook. It then wakes FWake, so a streaming thread parked in WaitBriefly rechecks
 * Abandoned. EndOfStream waits through the subclass hook and sends EC_COMPLETE once, and only
 * while running. A stream that ends while paused completes at the next Run.
 */
#include "BaseRenderer.h"

#include <algorithm>
#include <chrono>

TRendererInputPin::TRendererInputPin(TBCBaseRenderer *renderer, const QString &pinName)
    : TBCBaseInputPin(QStringLiteral("Renderer input pin"), renderer, pinName), FRenderer(renderer) {}

HRESULT TRendererInputPin::Receive(const IMediaSamplePtr &sample) {
  if (!sample)
    return E_POINTER;
  return FRenderer->Receive(sample);
}

HRESULT TRendererInputPin::EndOfStream() {
  return FRenderer->EndOfStream();
}

HRESULT TRendererInputPin::BeginFlush() {
  // The base pin goes first on BeginFlush and last on EndFlush, so the renderer's flush lies
  // inside the pin's.
  TBCBaseInputPin::BeginFlush();
  return FRenderer->BeginFlush();
}

HRESULT TRendererInputPin::EndFlush() {
  const HRESULT hr = FRenderer->EndFlush();
  TBCBaseInputPin::EndFlush();
  return hr;
}

HRESULT TRendererInputPin::NewSegment(TReferenceTime start, TReferenceTime stop, double rate) {
  TBCBaseInputPin::NewSegment(start, stop, rate);
  return FRenderer->NewSegment(start, stop, rate);
}

HRESULT TRendererInputPin::CheckMediaType(const TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  return FRenderer->CheckMediaType(mt);
}

HRESULT TRendererInputPin::SetMediaType(const TMediaType *mt) {
  // The renderer sees only types the base pin accepted.
  const HRESULT hr = TBCBaseInputPin::SetMediaType(mt);
  if (FAILED(hr))
    return hr;
  return FRenderer->SetMediaType(mt);
}

// Renderer ------------------------------------------------------------------

TBCBaseRenderer::TBCBaseRenderer(const QString &name)
    : TBCBaseFilter(name), FPin(std::make_unique<TRendererInputPin>(this, QStringLiteral("In"))) {}

TBCBaseRenderer::~TBCBaseRenderer() = default;

TBCBasePin *TBCBaseRenderer::GetPin(int n) {
  return n == 0 ? FPin.get() : nullptr;
}

HRESULT TBCBaseRenderer::Stop() {
  {
    // The render state changes before the base Stop. A source thread blocked in Receive wakes,
    // sees Stopped and returns, so deactivating the pins afterwards need not wait on it.
    TLock lock(FRenderLock);
    const TFilterState old = FRenderState;
    FRenderState = TFilterState::Stopped;
    // Stopping forgets any end of stream, so the next run starts fresh.
    FEndOfStream = FEndOfStreamPlayed = FCompleteSent = false;
    OnStateChanged(old, FRenderState);
  }
  // Notified after the lock is released, so woken threads can take it at once.
  FWake.notify_all();
  return TBCBaseFilter::Stop();
}

HRESULT TBCBaseRenderer::Pause() {
  // Base first: the pins are active before the renderer accepts samples as paused. If the base
  // fails, the render state is untouched.
  const HRESULT hr = TBCBaseFilter::Pause();
  if (FAILED(hr))
    return hr;
  {
    TLock lock(FRenderLock);
    const TFilterState old = FRenderState;
    FRenderState = TFilterState::Paused;
    OnStateChanged(old, FRenderState);
  }
  FWake.notify_all();
  return S_OK;
}

HRESULT TBCBaseRenderer::Run(TReferenceTime start) {
  const HRESULT hr = TBCBaseFilter::Run(start);
  if (FAILED(hr))
    return hr;
  {
    TLock lock(FRenderLock);
    const TFilterState old = FRenderState;
    FRenderState = TFilterState::Running;
    // FRunStart is the clock time of stream time 0, read by StreamTimeLocked.
    FRunStart = start;
    OnStateChanged(old, FRenderState);
    // The stream ended while we were paused: it is complete now.
    if (FEndOfStreamPlayed)
      SendCompleteLocked();
  }
  FWake.notify_all();
  return S_OK;
}

HRESULT TBCBaseRenderer::Receive(const IMediaSamplePtr &sample) {
  TLock lock(FRenderLock);
  // Checks in this order: flushing returns S_FALSE, stopped returns VFW_E_WRONG_STATE, and a
  // sample after the end of stream is rejected.
  if (FFlushing)
    return S_FALSE;
  if (FRenderState == TFilterState::Stopped)
    return VFW_E_WRONG_STATE;
  if (FEndOfStream)
    return VFW_E_SAMPLE_REJECTED_EOS;
  // The lock is handed down, so DoRenderSample can release it while it waits.
  return DoRenderSample(lock, sample);
}

HRESULT TBCBaseRenderer::EndOfStream() {
  TLock lock(FRenderLock);
  if (FFlushing)
    return S_OK;
  if (FRenderState == TFilterState::Stopped)
    return VFW_E_WRONG_STATE;
  // A repeated end of stream is ignored.
  if (FEndOfStream)
    return S_OK;
  FEndOfStream = true;
  // May release the lock while waiting, so flushes and state changes can happen meanwhile.
  WaitForEndOfStream(lock);
  // A flush or stop during the wait clears FEndOfStream or abandons the wait, and then nothing is
  // reported.
  if (Abandoned() || !FEndOfStream)
    return S_OK;
  FEndOfStreamPlayed = true;
  // While paused the stream is only marked played, and Run sends the completion later.
  if (FRenderState == TFilterState::Running)
    SendCompleteLocked();
  return S_OK;
}

void TBCBaseRenderer::SendCompleteLocked() {
  // FCompleteSent is cleared by Stop and BeginFlush, so at most one EC_COMPLETE goes out per
  // stream.
  if (FCompleteSent)
    return;
  FCompleteSent = true;
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT TBCBaseRenderer::BeginFlush() {
  {
    TLock lock(FRenderLock);
    FFlushing = true;
    // A flush discards the end of stream as well, so a new stream can end again.
    FEndOfStream = FEndOfStreamPlayed = FCompleteSent = false;
    OnBeginFlush();
  }
  FWake.notify_all();
  return S_OK;
}

HRESULT TBCBaseRenderer::EndFlush() {
  {
    TLock lock(FRenderLock);
    FFlushing = false;
    OnEndFlush();
  }
  FWake.notify_all();
  return S_OK;
}

HRESULT TBCBaseRenderer::NewSegment(TReferenceTime, TReferenceTime, double) {
  return S_OK;
}

int TBCBaseRenderer::RenderedCount() const {
  TLock lock(FRenderLock);
  return FRendered;
}

int TBCBaseRenderer::DroppedCount() const {
  TLock lock(FRenderLock);
  return FDropped;
}

void TBCBaseRenderer::WaitBriefly(TLock &lock, TReferenceTime maxWait) {
  constexpr TReferenceTime cap = 10 * 10000; // 10 ms
  // E.g. maxWait 100000 (10 ms) waits 10000 µs, and larger values are cut to that. A waiting
  // renderer therefore rechecks a clock driven from outside at least every 10 ms.
  const TReferenceTime wait = std::clamp<TReferenceTime>(maxWait, 1, cap);
  FWake.wait_for(lock, std::chrono::microseconds(wait / 10));
}

TReferenceTime TBCBaseRenderer::StreamTimeLocked() const {
  TReferenceClock *clock = GetSyncSource();
  // E.g. a clock at 12 s with a run start of 10 s gives a stream time of 2 s.
  return clock ? clock->GetTime() - FRunStart : 0;
}
