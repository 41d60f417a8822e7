// The graph manager: holds the filters of one playback, connects a source's
// pins to renderers, changes the state of all filters together, passes
// seeking to the source, sets the volume, and hands the filters' events to
// one listener.
#pragma once

#include "AudioRenderer.h"
#include "Seeking.h"
#include "VideoRenderer.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class IGraphEventListener {
public:
  virtual ~IGraphEventListener() = default;
  // On the graph's event thread, one event at a time, with no graph or filter
  // lock held: the listener may call Run, Pause, Stop or SetPositions, but
  // must not destroy the graph or change the listener from inside, nor wait
  // for the thread that destroys the graph (post to it instead).
  virtual void OnGraphEvent(long code, std::intptr_t param1, std::intptr_t param2) = 0;
};

class TFilterGraph;

// What a filter component is told about its filter's place in the graph.
enum class TFilterOperation {
  AddingFilter = 0,   // the graph is being activated; the filter is not in it yet
  AddedFilter = 1,    // the filter was added under the component's name (render its pins now)
  RemovingFilter = 2, // the graph is being deactivated (stop the filter)
  RemovedFilter = 3,  // the filter is out of the graph (release it)
  RefreshFilter = 4,  // for the component's own use: take the filter out and put it back
};

// An object that brings a filter into a graph when the graph is activated
// and lets go of it when the graph is deactivated (the player component).
class IFilterComponent {
public:
  virtual ~IFilterComponent() = default;
  // The filter to add; empty when the component has none (then only notified).
  virtual std::shared_ptr<TBCBaseFilter> GetFilter() = 0;
  virtual QString GetName() = 0;
  // Called on the thread that activates or deactivates the graph, with no
  // graph lock held: the component may call Render and the like.
  virtual void NotifyFilter(TFilterOperation operation, TFilterGraph *graph) = 0;
};

struct TFilterGraphOptions {
  // Renderers made by Render play sound through the null device.
  bool ForceNullAudio = false;
  // The clock's time source; the system clock when not set. Must outlive the graph.
  ITimeSource *TimeSource = nullptr;
};

class TFilterGraph : public IMediaSeeking, private IMediaEventSink {
public:
  explicit TFilterGraph(const TFilterGraphOptions &options = {});
  // Drops undelivered events, stops the graph and removes every filter
  // (filter components are not notified).
  ~TFilterGraph() override;
  TFilterGraph(const TFilterGraph &) = delete;
  TFilterGraph &operator=(const TFilterGraph &) = delete;

  // Adds a filter under a name (made unique with a number when taken) and
  // gives it the graph's clock. Only while stopped (VFW_E_NOT_STOPPED).
  HRESULT AddFilter(const std::shared_ptr<TBCBaseFilter> &filter, const QString &name);
  // Stops the graph if needed, disconnects the filter's pins and removes it.
  HRESULT RemoveFilter(TBCBaseFilter *filter);
  std::vector<std::shared_ptr<TBCBaseFilter>> Filters() const;

  // Connects two pins of filters in the graph, with the given type only when
  // mt is set. Only while stopped.
  HRESULT ConnectDirect(TBCBasePin *output, TBCBasePin *input, const TMediaType *mt);
  // Breaks the connection of a pin at both ends. Only while stopped.
  HRESULT Disconnect(TBCBasePin *pin);
  // Connects an output pin to a new renderer for its media type (video or
  // audio) added to the graph. VFW_E_CANNOT_RENDER when the pin offers no type
  // a renderer accepts.
  HRESULT Render(TBCBasePin *output);

  // State changes of every filter, renderers first. Run from stopped pauses
  // first; stream time continues where a pause left it and restarts at 0
  // after Stop or a seek.
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  TFilterState GetState() const;
  // Stops, disconnects and removes every filter except those of listed filter
  // components (they stay in the graph, unconnected).
  void Clear();

  // Filter components, in the order they were inserted. Inserting one twice
  // or removing one not listed does nothing.
  void InsertFilterComponent(IFilterComponent *component);
  void RemoveFilterComponent(IFilterComponent *component);
  // Activating adds each component's filter under its name (AddingFilter,
  // then AddedFilter); a component's exception propagates, leaving the graph
  // active with what was added so far. Deactivating stops the graph, tells
  // each component RemovingFilter, removes every filter, then tells each
  // RemovedFilter.
  void SetActive(bool active);
  bool Active() const;

  // Linear volume 0 (silent) .. 10000 (full); clamped. Applied to every
  // audio renderer now and later.
  void SetVolume(int volume);
  int Volume() const;

  // Where video renderers made by Render show their pictures (also applied
  // to those already made). Must outlive its use or be reset to nullptr.
  void SetVideoSink(IVideoSink *sink);

  void SetEventListener(IGraphEventListener *listener);

  TReferenceClock &Clock() { return FClock; }
  // Time since the stream started (100 ns): the clock minus the run start while
  // running, the time reached while paused or stopped.
  TReferenceTime StreamTime() const;

  // IMediaSeeking, passed to the first filter that implements it
  // (E_NOTIMPL without one). GetCurrentPosition is the graph's own: the
  // position of the last seek plus the stream time, at most the duration.
  // SetPositions with current positioning pauses a running graph around the
  // seek and restarts stream time at 0.
  HRESULT GetCapabilities(std::uint32_t *capabilities) override;
  HRESULT CheckCapabilities(std::uint32_t *capabilities) override;
  HRESULT IsFormatSupported(const TTimeFormat *format) override;
  HRESULT QueryPreferredFormat(TTimeFormat *format) override;
  HRESULT GetTimeFormat(TTimeFormat *format) override;
  HRESULT IsUsingTimeFormat(const TTimeFormat *format) override;
  HRESULT SetTimeFormat(const TTimeFormat *format) override;
  HRESULT GetDuration(TReferenceTime *duration) override;
  HRESULT GetStopPosition(TReferenceTime *stop) override;
  HRESULT GetCurrentPosition(TReferenceTime *current) override;
  HRESULT ConvertTimeFormat(TReferenceTime *target, const TTimeFormat *targetFormat, TReferenceTime source,
                            const TTimeFormat *sourceFormat) override;
  HRESULT SetPositions(TReferenceTime *current, std::uint32_t currentFlags, TReferenceTime *stop,
                       std::uint32_t stopFlags) override;
  HRESULT GetPositions(TReferenceTime *current, TReferenceTime *stop) override;
  HRESULT GetAvailable(TReferenceTime *earliest, TReferenceTime *latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double *rate) override;
  HRESULT GetPreroll(TReferenceTime *preroll) override;

private:
  HRESULT Notify(long code, std::intptr_t param1, std::intptr_t param2) override;
  void EventLoop();
  std::vector<std::shared_ptr<TBCBaseFilter>> RenderersFirst() const;
  IMediaSeeking *Seeking() const;
  HRESULT PauseLocked();
  HRESULT StopLocked();
  TReferenceTime StreamTimeLocked() const;
  void ResetCompletion(int expected);
  void UpdateSegmentStart();
  QString UniqueName(const QString &name) const;
  void DisconnectPins(TBCBaseFilter *filter);
  void RemoveFiltersExcept(const std::vector<std::shared_ptr<TBCBaseFilter>> &kept);

  TFilterGraphOptions FOptions;
  TReferenceClock FClock;

  mutable std::recursive_mutex FLock; // filters, state, stream time, volume, sink
  std::vector<std::shared_ptr<TBCBaseFilter>> FFilters;
  TFilterState FState = TFilterState::Stopped;
  TReferenceTime FRunStart = 0;
  TReferenceTime FPausedStreamTime = 0;
  TReferenceTime FSegmentStart = 0;
  int FVolume = 10000;
  IVideoSink *FVideoSink = nullptr;
  std::vector<IFilterComponent *> FComponents;
  bool FActive = false;

  struct TEvent {
    long Code;
    std::intptr_t Param1, Param2;
  };
  std::mutex FEventLock; // the queue and completion counting
  std::condition_variable FEventReady;
  std::deque<TEvent> FEvents;
  int FRenderersExpected = 0;
  int FCompletes = 0;
  bool FCompleteSent = false;
  bool FQuit = false;
  std::mutex FListenerLock; // held while the listener runs
  IGraphEventListener *FListener = nullptr;
  std::thread FEventThread;
};
