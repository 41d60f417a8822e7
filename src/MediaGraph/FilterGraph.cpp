/*
 * Owns the filters as shared pointers, runs their state changes, and carries their events to a
 * listener. All filters share one reference clock built on the configured time source. Run, Pause
 * and Stop reach the renderers before the other filters, and the graph keeps its own stream time
 * (FRunStart, FPausedStreamTime) beside them. Streaming threads pass events through Notify. Notify
 * queues them, and one event thread delivers them outside the queue lock. EC_COMPLETE is counted
 * against the number of connected renderers. Seeking calls go to the first filter that implements
 * IMediaSeeking, and the position adds the stream time to the segment start read from that filter.
 */
#include "FilterGraph.h"

#include <algorithm>

#include <pthread.h>

namespace {
// A missing time source falls back to the system clock, so the clock and the null audio devices
// always have one.
ITimeSource &TimeSourceOf(const TFilterGraphOptions &options) {
  return options.TimeSource ? *options.TimeSource : TSystemTimeSource::Instance();
}
} // namespace

TFilterGraph::TFilterGraph(const TFilterGraphOptions &options)
    : FOptions(options), FClock(TimeSourceOf(options)) {
  // Stores the resolved source back into the options, so audio renderers created by Render share
  // the clock's time source.
  FOptions.TimeSource = &TimeSourceOf(options);
  // The event thread starts at construction and runs until the destructor sets FQuit.
  FEventThread = std::thread([this] { EventLoop(); });
}

TFilterGraph::~TFilterGraph() {
  {
    // Pending events are dropped rather than delivered, and Notify ignores any event that arrives
    // after FQuit.
    std::lock_guard lock(FEventLock);
    FQuit = true;
    FEvents.clear();
  }
  FEventReady.notify_all();
  // The thread is joined before the filters are removed, so no listener callback runs while they
  // are torn down.
  FEventThread.join();
  RemoveFiltersExcept({});
}

// Filters ---------------------------------------------------------------------

QString TFilterGraph::UniqueName(const QString &name) const {
  // Called with FLock held. It compares against the names the filters carry now.
  auto taken = [this](const QString &candidate) {
    return std::any_of(FFilters.begin(), FFilters.end(),
                       [&](const auto &f) { return f->Name() == candidate; });
  };
  if (!taken(name))
    return name;
  // E.g. with "Audio Renderer" taken the result is "Audio Renderer 2", then "Audio Renderer 3",
  // and so on.
  for (int n = 2;; ++n) {
    const QString candidate = QStringLiteral("%1 %2").arg(name).arg(n);
    if (!taken(candidate))
      return candidate;
  }
}

HRESULT TFilterGraph::AddFilter(const std::shared_ptr<TBCBaseFilter> &filter, const QString &name) {
  if (!filter)
    return E_POINTER;
  std::lock_guard lock(FLock);
  // Filters join only while the graph is stopped. The same filter added twice is refused.
  if (FState != TFilterState::Stopped)
    return VFW_E_NOT_STOPPED;
  if (std::find(FFilters.begin(), FFilters.end(), filter) != FFilters.end())
    return E_INVALIDARG;
  // An empty name falls back to the filter's own name, and either one is made unique within the
  // graph.
  HRESULT hr = filter->JoinFilterGraph(this, UniqueName(name.isEmpty() ? filter->Name() : name));
  if (FAILED(hr))
    return hr;
  // Every filter in the graph uses the graph's clock.
  filter->SetSyncSource(&FClock);
  FFilters.push_back(filter);
  // New audio renderers take the graph volume. FVolume runs 0..10000, so 5000 becomes a gain of
  // 0.5.
  if (auto *audio = dynamic_cast<TAudioRenderer *>(filter.get()))
    audio->SetVolume(FVolume / 10000.0);
  return S_OK;
}

// Once a pin is disconnected, its peer on another filter is disconnected too, so a later pass over
// that filter skips it through IsConnected.
void TFilterGraph::DisconnectPins(TBCBaseFilter *filter) {
  for (int i = 0; i < filter->GetPinCount(); ++i) {
    TBCBasePin *pin = filter->GetPin(i);
    if (!pin || !pin->IsConnected())
      continue;
    // The output side first: it releases the allocator the two share.
    TBCBasePin *other = pin->GetConnected();
    // The output side is always disconnected before the input side, whichever side this filter
    // owns.
    if (pin->Direction() == TPinDirection::Output) {
      pin->Disconnect();
      other->Disconnect();
    } else {
      other->Disconnect();
      pin->Disconnect();
    }
  }
}

HRESULT TFilterGraph::RemoveFilter(TBCBaseFilter *filter) {
  std::shared_ptr<TBCBaseFilter> removed;
  {
    std::lock_guard lock(FLock);
    auto it =
        std::find_if(FFilters.begin(), FFilters.end(), [&](const auto &f) { return f.get() == filter; });
    if (it == FFilters.end())
      return VFW_E_NOT_FOUND;
    // Removing a filter from a paused or running graph stops the whole graph first.
    if (FState != TFilterState::Stopped)
      StopLocked();
    // Disconnects this filter's pins and their peers. It then leaves the graph with no sink and no
    // clock.
    DisconnectPins(filter);
    filter->JoinFilterGraph(nullptr, QString());
    filter->SetSyncSource(nullptr);
    // Keeps a reference so the filter outlives the erase until the lock is released.
    removed = *it;
    FFilters.erase(it);
  }
  // The last reference may go here: a filter's destructor may wait for its
  // own threads, so not under the graph lock.
  removed.reset();
  return S_OK;
}

std::vector<std::shared_ptr<TBCBaseFilter>> TFilterGraph::Filters() const {
  std::lock_guard lock(FLock);
  return FFilters;
}

void TFilterGraph::Clear() {
  // The component list is copied under the lock, and GetFilter is called without it.
  std::vector<IFilterComponent *> components;
  {
    std::lock_guard lock(FLock);
    components = FComponents;
  }
  std::vector<std::shared_ptr<TBCBaseFilter>> kept;
  // A filter owned by a component stays in the graph, and everything else is removed.
  for (IFilterComponent *component : components)
    if (auto filter = component->GetFilter())
      kept.push_back(std::move(filter));
  RemoveFiltersExcept(kept);
}

void TFilterGraph::RemoveFiltersExcept(const std::vector<std::shared_ptr<TBCBaseFilter>> &kept) {
  std::vector<std::shared_ptr<TBCBaseFilter>> removed;
  {
    std::lock_guard lock(FLock);
    // Stops the whole graph first, so no streaming thread is delivering while pins are
    // disconnected.
    StopLocked();
    // Disconnects the pins of every filter, kept ones included. Kept filters stay in the graph
    // unconnected.
    for (const auto &filter : FFilters)
      DisconnectPins(filter.get());
    for (auto &filter : FFilters) {
      if (std::find(kept.begin(), kept.end(), filter) != kept.end())
        continue;
      // Each removed filter leaves the graph with no sink and no clock, and its entry is moved
      // out.
      filter->JoinFilterGraph(nullptr, QString());
      filter->SetSyncSource(nullptr);
      removed.push_back(std::move(filter));
    }
    // Moved-out entries are now null. Erasing the nulls leaves only the kept filters, in their old
    // order.
    FFilters.erase(std::remove(FFilters.begin(), FFilters.end(), nullptr), FFilters.end());
    // With the filters gone, stream time and segment start restart at 0.
    FPausedStreamTime = FSegmentStart = 0;
  }
  // Filters' destructors may wait for their own threads: not under the lock.
  removed.clear();
}

void TFilterGraph::InsertFilterComponent(IFilterComponent *component) {
  std::lock_guard lock(FLock);
  // Null components and components already listed are ignored.
  if (component && std::find(FComponents.begin(), FComponents.end(), component) == FComponents.end())
    FComponents.push_back(component);
}

void TFilterGraph::RemoveFilterComponent(IFilterComponent *component) {
  std::lock_guard lock(FLock);
  FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), component), FComponents.end());
}

bool TFilterGraph::Active() const {
  std::lock_guard lock(FLock);
  return FActive;
}

void TFilterGraph::SetActive(bool active) {
  std::vector<IFilterComponent *> components;
  {
    std::lock_guard lock(FLock);
    // Setting the same activity again does nothing, so components are never notified twice.
    if (FActive == active)
      return;
    FActive = active;
    // Callbacks run on a snapshot, without FLock, since AddFilter and Stop take FLock themselves.
    components = FComponents;
  }
  if (active) {
    // Each component is notified before and after its filter is added. A component without a
    // filter is only notified.
    for (IFilterComponent *component : components) {
      component->NotifyFilter(TFilterOperation::AddingFilter, this);
      if (auto filter = component->GetFilter())
        AddFilter(filter, component->GetName());
      component->NotifyFilter(TFilterOperation::AddedFilter, this);
    }
    return;
  }
  // Deactivation stops the graph, notifies every component, removes all filters, then notifies
  // every component that removal is done.
  Stop();
  for (IFilterComponent *component : components)
    component->NotifyFilter(TFilterOperation::RemovingFilter, this);
  RemoveFiltersExcept({});
  for (IFilterComponent *component : components)
    component->NotifyFilter(TFilterOperation::RemovedFilter, this);
}

// Connections -------------------------------------------------------------------

HRESULT TFilterGraph::ConnectDirect(TBCBasePin *output, TBCBasePin *input, const TMediaType *mt) {
  if (!output || !input)
    return E_POINTER;
  std::lock_guard lock(FLock);
  // Connecting requires a stopped graph, both pins' filters in this graph, and an output pin
  // followed by an input pin.
  if (FState != TFilterState::Stopped)
    return VFW_E_NOT_STOPPED;
  auto inGraph = [this](TBCBasePin *pin) {
    return std::any_of(FFilters.begin(), FFilters.end(),
                       [&](const auto &f) { return f.get() == pin->Filter(); });
  };
  if (!inGraph(output) || !inGraph(input))
    return VFW_E_NOT_IN_GRAPH;
  if (output->Direction() != TPinDirection::Output || input->Direction() != TPinDirection::Input)
    return VFW_E_INVALID_DIRECTION;
  // The output pin drives the negotiation. mt may be null, and that choice is left to the pin.
  return output->Connect(input, mt);
}

HRESULT TFilterGraph::Disconnect(TBCBasePin *pin) {
  if (!pin)
    return E_POINTER;
  std::lock_guard lock(FLock);
  if (FState != TFilterState::Stopped)
    return VFW_E_NOT_STOPPED;
  // A pin with no peer returns S_FALSE.
  TBCBasePin *other = pin->GetConnected();
  if (!other)
    return S_FALSE;
  // Works from either end, and always disconnects the output before the input.
  TBCBasePin *output = pin->Direction() == TPinDirection::Output ? pin : other;
  TBCBasePin *input = output == pin ? other : pin;
  output->Disconnect();
  input->Disconnect();
  return S_OK;
}

HRESULT TFilterGraph::Render(TBCBasePin *output) {
  if (!output)
    return E_POINTER;
  std::lock_guard lock(FLock);
  if (output->Direction() != TPinDirection::Output)
    return VFW_E_INVALID_DIRECTION;
  if (output->IsConnected())
    return VFW_E_ALREADY_CONNECTED;
  if (FState != TFilterState::Stopped)
    return VFW_E_NOT_STOPPED;
  if (std::none_of(FFilters.begin(), FFilters.end(),
                   [&](const auto &f) { return f.get() == output->Filter(); }))
    return VFW_E_NOT_IN_GRAPH;

  // Collects the distinct major types the pin offers, in the order the pin offers them.
  // Enumeration stops at the first position that does not return S_OK.
  std::vector<TMediaGuid> majors;
  for (int position = 0;; ++position) {
    TMediaType mt;
    if (output->GetMediaType(position, &mt) != S_OK)
      break;
    if (std::find(majors.begin(), majors.end(), mt.MajorType) == majors.end())
      majors.push_back(mt.MajorType);
  }
  // Each major type is tried in turn. Only video and audio have a renderer, and the first renderer
  // that connects ends the search.
  for (TMediaGuid major : majors) {
    std::shared_ptr<TBCBaseRenderer> renderer;
    QString name;
    // The video renderer gets the graph's current video sink.
    if (major == MEDIATYPE_Video) {
      renderer = std::make_shared<TVideoRenderer>(FVideoSink);
      name = QStringLiteral("Video Renderer");
    } else if (major == MEDIATYPE_Audio) {
      TAudioRendererOptions options;
      options.ForceNullDevice = FOptions.ForceNullAudio;
      options.TimeSource = FOptions.TimeSource;
      renderer = std::make_shared<TAudioRenderer>(options);
      name = QStringLiteral("Audio Renderer");
    } else {
      continue;
    }
    // AddFilter fails when the graph is not stopped, which was checked above, or when the filter
    // is already present.
    if (FAILED(AddFilter(renderer, name)))
      continue;
    if (SUCCEEDED(output->Connect(renderer->InputPin(), nullptr)))
      return S_OK;
    // A renderer that would not connect is removed again, so a failed Render leaves no extra
    // filters behind.
    RemoveFilter(renderer.get());
  }
  // Also returned when the pin offers no video or audio type at all.
  return VFW_E_CANNOT_RENDER;
}

// State ----------------------------------------------------------------------

std::vector<std::shared_ptr<TBCBaseFilter>> TFilterGraph::RenderersFirst() const {
  // Downstream filters change state first, so that a source never delivers
  // to a renderer that is not ready, and a stopping renderer releases a
  // source thread blocked in delivery before the source waits for it.
  std::vector<std::shared_ptr<TBCBaseFilter>> ordered(FFilters.begin(), FFilters.end());
  // stable_partition keeps the order among renderers and among the other filters. Only renderers
  // move to the front.
  std::stable_partition(ordered.begin(), ordered.end(), [](const auto &f) { return f->IsRenderer(); });
  return ordered;
}

// The counters are guarded by the event lock because Notify reads them on streaming threads.
void TFilterGraph::ResetCompletion(int expected) {
  std::lock_guard lock(FEventLock);
  FRenderersExpected = expected;
  FCompletes = 0;
  FCompleteSent = false;
}

void TFilterGraph::UpdateSegmentStart() {
  TReferenceTime current = 0;
  // The position of the seeking filter becomes the segment start. Without a seeking filter, or
  // when it fails, the old value stays.
  if (IMediaSeeking *seeking = Seeking(); seeking && SUCCEEDED(seeking->GetPositions(&current, nullptr)))
    FSegmentStart = current;
}

HRESULT TFilterGraph::Run() {
  std::lock_guard lock(FLock);
  if (FState == TFilterState::Running)
    return S_OK;
  // A stopped graph is paused first, which activates the pins and resets the completion count.
  if (FState == TFilterState::Stopped) {
    const HRESULT hr = PauseLocked();
    if (FAILED(hr))
      return hr;
  }
  // Stream time resumes where the pause left it. E.g. paused at 3 s with the clock at 100 s gives
  // start 97 s, so the stream time is 3 s again at once.
  const TReferenceTime start = FClock.GetTime() - FPausedStreamTime;
  for (const auto &filter : RenderersFirst()) {
    const HRESULT hr = filter->Run(start);
    // A filter that fails to run stops the whole graph, including filters already running.
    if (FAILED(hr)) {
      StopLocked();
      return hr;
    }
  }
  // Recorded only after every filter runs, and used by StreamTimeLocked and PauseLocked.
  FRunStart = start;
  FState = TFilterState::Running;
  return S_OK;
}

HRESULT TFilterGraph::Pause() {
  std::lock_guard lock(FLock);
  return PauseLocked();
}

HRESULT TFilterGraph::PauseLocked() {
  if (FState == TFilterState::Paused)
    return S_OK;
  // The stream time is frozen at the pause. The clamp stops a clock reading before FRunStart from
  // giving a negative value.
  if (FState == TFilterState::Running) {
    FPausedStreamTime = std::max<TReferenceTime>(0, FClock.GetTime() - FRunStart);
  } else {
    // A pause from stopped starts a new stream: stream time 0 and a fresh segment start.
    FPausedStreamTime = 0;
    // Only renderers with a connected input pin will ever send EC_COMPLETE, so only they are
    // counted.
    int renderers = 0;
    for (const auto &filter : FFilters) {
      TBCBasePin *pin = filter->IsRenderer() ? filter->GetPin(0) : nullptr;
      if (pin && pin->IsConnected())
        ++renderers;
    }
    ResetCompletion(renderers);
    UpdateSegmentStart();
  }
  // Renderers are paused first, so a source never delivers to a renderer that is still stopped.
  for (const auto &filter : RenderersFirst()) {
    const HRESULT hr = filter->Pause();
    if (FAILED(hr)) {
      StopLocked();
      return hr;
    }
  }
  FState = TFilterState::Paused;
  return S_OK;
}

HRESULT TFilterGraph::Stop() {
  std::lock_guard lock(FLock);
  return StopLocked();
}

HRESULT TFilterGraph::StopLocked() {
  HRESULT result = S_OK;
  // Every filter is stopped even after a failure, and the first failure is returned.
  for (const auto &filter : RenderersFirst()) {
    const HRESULT hr = filter->Stop();
    if (FAILED(hr) && SUCCEEDED(result))
      result = hr;
  }
  // With expected renderers reset to 0, completion counting restarts with the next pause from
  // stopped.
  FState = TFilterState::Stopped;
  FPausedStreamTime = 0;
  ResetCompletion(0);
  return result;
}

TFilterState TFilterGraph::GetState() const {
  std::lock_guard lock(FLock);
  return FState;
}

TReferenceTime TFilterGraph::StreamTimeLocked() const {
  // const_cast because GetTime is not const. Running gives clock minus run start, clamped at 0.
  // Paused or stopped gives the frozen value, which is 0 when stopped.
  if (FState == TFilterState::Running)
    return std::max<TReferenceTime>(0, const_cast<TReferenceClock &>(FClock).GetTime() - FRunStart);
  return FPausedStreamTime;
}

TReferenceTime TFilterGraph::StreamTime() const {
  std::lock_guard lock(FLock);
  return StreamTimeLocked();
}

// Volume and video ---------------------------------------------------------------

void TFilterGraph::SetVolume(int volume) {
  // Volume is kept in 0..10000 and handed to each audio renderer as 0..1. E.g. 12000 is stored as
  // 10000 and gives a gain of 1.0.
  std::lock_guard lock(FLock);
  FVolume = std::clamp(volume, 0, 10000);
  for (const auto &filter : FFilters)
    if (auto *audio = dynamic_cast<TAudioRenderer *>(filter.get()))
      audio->SetVolume(FVolume / 10000.0);
}

int TFilterGraph::Volume() const {
  std::lock_guard lock(FLock);
  return FVolume;
}

void TFilterGraph::SetVideoSink(IVideoSink *sink) {
  std::lock_guard lock(FLock);
  // Stored for video renderers that Render creates later, and passed on to those already present.
  FVideoSink = sink;
  for (const auto &filter : FFilters)
    if (auto *video = dynamic_cast<TVideoRenderer *>(filter.get()))
      video->SetSink(sink);
}

// Events -----------------------------------------------------------------------

void TFilterGraph::SetEventListener(IGraphEventListener *listener) {
  // The listener lock is held by EventLoop during each callback. Changing the listener waits until
  // a callback in progress returns.
  std::lock_guard lock(FListenerLock);
  FListener = listener;
}

HRESULT TFilterGraph::Notify(long code, std::intptr_t param1, std::intptr_t param2) {
  {
    std::lock_guard lock(FEventLock);
    // Events arriving during destruction are dropped.
    if (FQuit)
      return S_OK;
    if (code == EC_COMPLETE) {
      // One completion for the graph, once every renderer has finished.
      ++FCompletes;
      // E.g. with two renderers the first EC_COMPLETE is counted and swallowed. The second is
      // queued. Any further ones are swallowed until ResetCompletion.
      if (FCompleteSent || FCompletes < FRenderersExpected)
        return S_OK;
      FCompleteSent = true;
    }
    // Every other code is queued as it comes, in arrival order.
    FEvents.push_back({code, param1, param2});
  }
  // Woken after the lock is released, so the event thread does not wake only to block on it.
  FEventReady.notify_one();
  return S_OK;
}

void TFilterGraph::EventLoop() {
  // The thread name stays within the 15 characters pthread_setname_np allows on Linux.
  pthread_setname_np(pthread_self(), "vx-graph-events");
  std::unique_lock lock(FEventLock);
  for (;;) {
    // Runs until FQuit, which wins over pending events, so events still queued at that point are
    // never delivered.
    FEventReady.wait(lock, [this] { return FQuit || !FEvents.empty(); });
    if (FQuit)
      return;
    const TEvent event = FEvents.front();
    FEvents.pop_front();
    // The queue lock is released during the callback. A listener may then take time, and streaming
    // threads can keep calling Notify.
    lock.unlock();
    {
      std::lock_guard listenerLock(FListenerLock);
      if (FListener)
        FListener->OnGraphEvent(event.Code, event.Param1, event.Param2);
    }
    // Relocked before the next wait, as the predicate requires.
    lock.lock();
  }
}

// Seeking ----------------------------------------------------------------------

IMediaSeeking *TFilterGraph::Seeking() const {
  // Called with FLock held. The first filter in list order that implements IMediaSeeking answers
  // for the graph.
  for (const auto &filter : FFilters)
    if (auto *seeking = dynamic_cast<IMediaSeeking *>(filter.get()))
      return seeking;
  return nullptr;
}

// Each forwarding method holds FLock for the whole call, and returns E_NOTIMPL when no filter can
// seek.
#define VELARIX_FORWARD_SEEKING(call)                                                                        \
  std::lock_guard lock(FLock);                                                                               \
  IMediaSeeking *seeking = Seeking();                                                                        \
  return seeking ? seeking->call : E_NOTIMPL

HRESULT TFilterGraph::GetCapabilities(std::uint32_t *c) {
  VELARIX_FORWARD_SEEKING(GetCapabilities(c));
}
HRESULT TFilterGraph::CheckCapabilities(std::uint32_t *c) {
  VELARIX_FORWARD_SEEKING(CheckCapabilities(c));
}
HRESULT TFilterGraph::IsFormatSupported(const TTimeFormat *f) {
  VELARIX_FORWARD_SEEKING(IsFormatSupported(f));
}
HRESULT TFilterGraph::QueryPreferredFormat(TTimeFormat *f) {
  VELARIX_FORWARD_SEEKING(QueryPreferredFormat(f));
}
HRESULT TFilterGraph::GetTimeFormat(TTimeFormat *f) {
  VELARIX_FORWARD_SEEKING(GetTimeFormat(f));
}
HRESULT TFilterGraph::IsUsingTimeFormat(const TTimeFormat *f) {
  VELARIX_FORWARD_SEEKING(IsUsingTimeFormat(f));
}
HRESULT TFilterGraph::SetTimeFormat(const TTimeFormat *f) {
  VELARIX_FORWARD_SEEKING(SetTimeFormat(f));
}
HRESULT TFilterGraph::GetDuration(TReferenceTime *d) {
  VELARIX_FORWARD_SEEKING(GetDuration(d));
}
HRESULT TFilterGraph::GetStopPosition(TReferenceTime *s) {
  VELARIX_FORWARD_SEEKING(GetStopPosition(s));
}
HRESULT TFilterGraph::ConvertTimeFormat(TReferenceTime *target, const TTimeFormat *targetFormat,
                                        TReferenceTime source, const TTimeFormat *sourceFormat) {
  VELARIX_FORWARD_SEEKING(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}
HRESULT TFilterGraph::GetPositions(TReferenceTime *c, TReferenceTime *s) {
  VELARIX_FORWARD_SEEKING(GetPositions(c, s));
}
HRESULT TFilterGraph::GetAvailable(TReferenceTime *e, TReferenceTime *l) {
  VELARIX_FORWARD_SEEKING(GetAvailable(e, l));
}
HRESULT TFilterGraph::SetRate(double r) {
  VELARIX_FORWARD_SEEKING(SetRate(r));
}
HRESULT TFilterGraph::GetRate(double *r) {
  VELARIX_FORWARD_SEEKING(GetRate(r));
}
HRESULT TFilterGraph::GetPreroll(TReferenceTime *p) {
  VELARIX_FORWARD_SEEKING(GetPreroll(p));
}

#undef VELARIX_FORWARD_SEEKING

HRESULT TFilterGraph::GetCurrentPosition(TReferenceTime *current) {
  if (!current)
    return E_POINTER;
  // Computed by the graph itself rather than asked of the source, so it follows the clock between
  // samples.
  std::lock_guard lock(FLock);
  IMediaSeeking *seeking = Seeking();
  if (!seeking)
    return E_NOTIMPL;
  // E.g. segment start 10 s plus 4 s of stream time gives 14 s. With a 12 s duration the result is
  // capped at 12 s.
  TReferenceTime position = FSegmentStart + StreamTimeLocked();
  TReferenceTime duration = 0;
  if (SUCCEEDED(seeking->GetDuration(&duration)) && duration > 0)
    position = std::min(position, duration);
  *current = position;
  return S_OK;
}

HRESULT TFilterGraph::SetPositions(TReferenceTime *current, std::uint32_t currentFlags, TReferenceTime *stop,
                                   std::uint32_t stopFlags) {
  std::lock_guard lock(FLock);
  IMediaSeeking *seeking = Seeking();
  if (!seeking)
    return E_NOTIMPL;
  // Only a change of the current position counts as a move. A request that only changes the stop
  // position leaves state and timing alone.
  const bool moves = (currentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
  const bool wasRunning = FState == TFilterState::Running;
  // A running graph pauses around the seek: the renderers must not judge the
  // new segment's times against the old run start.
  if (moves && wasRunning)
    PauseLocked();
  // The result of the seeking filter is returned whatever the graph does around it.
  const HRESULT hr = seeking->SetPositions(current, currentFlags, stop, stopFlags);
  if (moves && SUCCEEDED(hr)) {
    // After a successful move the new segment begins at stream time 0 from the position the filter
    // now reports.
    FPausedStreamTime = 0;
    UpdateSegmentStart();
    // Keeps the expected renderer count but clears the completions, so the new segment must
    // complete again.
    if (FState != TFilterState::Stopped) {
      int renderers;
      {
        std::lock_guard eventLock(FEventLock);
        renderers = FRenderersExpected;
      }
      ResetCompletion(renderers);
    }
  }
  // A graph that was running before the seek runs again, with its run start taken from the clock
  // now.
  if (moves && wasRunning)
    Run();
  return hr;
}
