/*
 * Keeps a filter's state, name, graph sink and clock, and drives its pins through state changes.
 * Pause from stopped calls Active on each connected pin, and Stop calls Inactive on them. Run goes
 * through Pause first when stopped, then calls Run on each pin. FState is written under the state
 * lock only after the pins have changed, so GetState reports the previous state while pins are
 * being switched.
 */
#include "BaseFilter.h"

#include "Pins.h"

TBCBaseFilter::TBCBaseFilter(const QString &name) : FName(name) {}

HRESULT TBCBaseFilter::Stop() {
  {
    std::lock_guard lock(FStateLock);
    // Stopping a stopped filter does nothing. The lock is released before the pins are
    // deactivated.
    if (FState == TFilterState::Stopped)
      return S_OK;
  }
  // Deactivate without the state lock: a source pin waits here for its
  // streaming thread, which may need the lock to finish a negotiation.
  HRESULT result = S_OK;
  for (int i = 0; i < GetPinCount(); ++i) {
    TBCBasePin *pin = GetPin(i);
    if (pin && pin->IsConnected()) {
      const HRESULT hr = pin->Inactive();
      // Every connected pin is deactivated even after a failure, and the first failure is
      // returned.
      if (FAILED(hr) && SUCCEEDED(result))
        result = hr;
    }
  }
  std::lock_guard lock(FStateLock);
  FState = TFilterState::Stopped;
  return result;
}

HRESULT TBCBaseFilter::Pause() {
  TFilterState state;
  {
    std::lock_guard lock(FStateLock);
    state = FState;
  }
  // From paused or running only the state changes, because the pins are already active.
  if (state == TFilterState::Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      TBCBasePin *pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        const HRESULT hr = pin->Active();
        if (FAILED(hr)) {
          // The filter stays stopped, so a later Stop would do nothing: undo
          // the pins that did start here.
          for (int j = 0; j < i; ++j)
            if (TBCBasePin *started = GetPin(j); started && started->IsConnected())
              started->Inactive();
          return hr;
        }
      }
    }
  }
  std::lock_guard lock(FStateLock);
  FState = TFilterState::Paused;
  return S_OK;
}

HRESULT TBCBaseFilter::Run(TReferenceTime start) {
  if (GetState() == TFilterState::Stopped) {
    const HRESULT hr = Pause();
    if (FAILED(hr))
      return hr;
  }
  {
    std::lock_guard lock(FStateLock);
    // FStart is the clock time at which stream time 0 is due. It is stored before the pins run.
    FStart = start;
  }
  for (int i = 0; i < GetPinCount(); ++i) {
    TBCBasePin *pin = GetPin(i);
    if (pin && pin->IsConnected()) {
      const HRESULT hr = pin->Run(start);
      // On a failing pin the state is not set to running.
      if (FAILED(hr))
        return hr;
    }
  }
  std::lock_guard lock(FStateLock);
  FState = TFilterState::Running;
  return S_OK;
}

TFilterState TBCBaseFilter::GetState() const {
  std::lock_guard lock(FStateLock);
  return FState;
}

TReferenceTime TBCBaseFilter::StartTime() const {
  std::lock_guard lock(FStateLock);
  return FStart;
}

HRESULT TBCBaseFilter::SetSyncSource(TReferenceClock *clock) {
  // Stored atomically, so streaming threads read it without the state lock.
  FClock = clock;
  return S_OK;
}

TReferenceClock *TBCBaseFilter::GetSyncSource() const {
  return FClock;
}

HRESULT TBCBaseFilter::JoinFilterGraph(IMediaEventSink *graph, const QString &name) {
  std::lock_guard lock(FStateLock);
  FGraph = graph;
  // Leaving a graph, or joining with an empty name, keeps the current name.
  if (graph && !name.isEmpty())
    FName = name;
  return S_OK;
}

IMediaEventSink *TBCBaseFilter::Graph() const {
  return FGraph;
}

QString TBCBaseFilter::Name() const {
  std::lock_guard lock(FStateLock);
  return FName;
}

HRESULT TBCBaseFilter::NotifyEvent(long code, std::intptr_t param1, std::intptr_t param2) {
  IMediaEventSink *graph = Graph();
  // Outside a graph events go nowhere, and the caller gets E_UNEXPECTED.
  if (!graph)
    return E_UNEXPECTED;
  return graph->Notify(code, param1, param2);
}
