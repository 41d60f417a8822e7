// The common part of every filter: name, state, the graph it reports to and
// the reference clock it shares.
//
// State changes come from the graph only (serialised there). Pausing a
// stopped filter activates its connected pins (allocators committed, source
// threads started); stopping deactivates them. The state lock is recursive;
// pins take it around media-type negotiation. Stop never holds it while it
// waits for a streaming thread, so a streaming thread may take it.
#pragma once

#include "ReferenceClock.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

class TBCBasePin;

enum class TFilterState { Stopped, Paused, Running };

// Graph events (code, two parameters).
constexpr long EC_COMPLETE = 0x01;   // every renderer has played its stream to the end
constexpr long EC_USERABORT = 0x02;  // the user ended playback
constexpr long EC_ERRORABORT = 0x03; // a stream stopped on an error; param 1 is the HRESULT
constexpr long EC_STREAM_ERROR_STOPPED = 0x06;

// Where a filter reports events; the graph implements it.
class IMediaEventSink {
public:
  virtual ~IMediaEventSink() = default;
  // Thread-safe; may be called from streaming threads holding filter locks.
  virtual HRESULT Notify(long code, std::intptr_t param1, std::intptr_t param2) = 0;
};

class TBCBaseFilter {
public:
  explicit TBCBaseFilter(const QString &name);
  virtual ~TBCBaseFilter() = default;
  TBCBaseFilter(const TBCBaseFilter &) = delete;
  TBCBaseFilter &operator=(const TBCBaseFilter &) = delete;

  virtual int GetPinCount() = 0;
  virtual TBCBasePin *GetPin(int n) = 0;

  // Stopped -> paused activates the connected pins; running -> paused keeps
  // them active. Run from stopped pauses first. start = the reference-clock
  // time at which stream time 0 is due.
  virtual HRESULT Stop();
  virtual HRESULT Pause();
  virtual HRESULT Run(TReferenceTime start);
  TFilterState GetState() const;
  TReferenceTime StartTime() const;

  virtual HRESULT SetSyncSource(TReferenceClock *clock);
  TReferenceClock *GetSyncSource() const;

  // Called by the graph when the filter is added (sink set) or removed (nullptr).
  virtual HRESULT JoinFilterGraph(IMediaEventSink *graph, const QString &name);
  IMediaEventSink *Graph() const;
  QString Name() const;

  // Passes an event to the graph; E_UNEXPECTED when not in a graph.
  HRESULT NotifyEvent(long code, std::intptr_t param1, std::intptr_t param2);

  // True for filters that end a stream (renderers): the graph waits for
  // EC_COMPLETE from each of them.
  virtual bool IsRenderer() const { return false; }

  std::recursive_mutex &StateLock() const { return FStateLock; }

protected:
  mutable std::recursive_mutex FStateLock;
  TFilterState FState = TFilterState::Stopped;
  TReferenceTime FStart = 0;
  // Read lock-free from streaming threads, which may hold other locks.
  std::atomic<TReferenceClock *> FClock{nullptr};
  std::atomic<IMediaEventSink *> FGraph{nullptr};
  QString FName;
};
