/*
 * Each setting is kept in a field so that OpenFile can hand all of them to a fresh push source.
 * Setters that have a live counterpart also pass the new value on to the current source at once.
 * Joining and leaving a graph goes through SetFilterGraph. The graph then calls NotifyFilter
 * around adding and removing the source: the pins are rendered on addition, the source is stopped
 * before removal and the reference is dropped after.
 */
#include "AVPlayer.h"

#include "AVException.h"

TAVPlayer::TAVPlayer(QObject *owner) : QObject(owner) {
  FLoopCount = 1;
}

TAVPlayer::~TAVPlayer() {
  SetFilterGraph(nullptr);
}

void TAVPlayer::SetFilterGraph(TFilterGraph *graph) {
  // Setting the same graph again must not insert this component into its list a second time.
  if (graph == FFilterGraph)
    return;
  if (FFilterGraph)
    FFilterGraph->RemoveFilterComponent(this);
  if (graph)
    graph->InsertFilterComponent(this);
  FFilterGraph = graph;
}

void TAVPlayer::GraphDestroyed(TFilterGraph *graph) {
  // Leaves the graph's list alone, unlike SetFilterGraph(nullptr), because the graph is being torn
  // down.
  if (graph == FFilterGraph)
    FFilterGraph = nullptr;
}

QString TAVPlayer::GetName() {
  return objectName().isEmpty() ? QStringLiteral("avFFPlayer") : objectName();
}

// The settings go in before Load, which reads them. Those calls lie outside the try, so an
// exception from one of them leaves FFilter holding the new, unloaded source. A Load that returns
// a failure without throwing keeps the source and records its OpenError.
bool TAVPlayer::OpenFile(const QString &fileName) {
  FFilter = std::make_shared<TFFPushSource>(QStringLiteral("FFMPEG Source Filter"));
  IAVConfig *config = FFilter.get();
  // The stored plan never holds filters; the text in FVideoFilters is joined to a copy here.
  TVideoPathPlan path = FVideoPath;
  path.Filters = FVideoFilters;
  FFilter->SetVideoPath(path);
  config->SetDisableAudio(FDisableAudio);
  config->SetOnBuffer(FOnBuffer);
  config->SetOnAudioBuffer(FOnAudioBuffer);
  config->SetLoopCount(FLoopCount);
  config->SetShowMode(FShowMode);
  FOpenError.clear();
  try {
    if (FFilter->Load(&fileName, nullptr) == S_OK) {
      FFileName = fileName;
      return true;
    }
    FOpenError = FFilter->OpenError();
    return false;
  } catch (const std::exception &error) {
    FOpenError = QString::fromUtf8(error.what());
    FFilter.reset();
    return false;
  }
}

void TAVPlayer::SetVideoFilters(const QString &text) {
  // Texts that are equal once trimmed and compared without case, such as " Scale=640:-1" and
  // "scale=640:-1", keep the current chain.
  if (text.trimmed().compare(FVideoFilters.trimmed(), Qt::CaseInsensitive) == 0)
    return;
  FVideoFilters = text;
  if (FFilter)
    FFilter->SetVideoFilters(text);
}

void TAVPlayer::SetVideoPath(const TVideoPathPlan &plan) {
  FVideoPath = plan;
  FVideoPath.Filters.clear();
  if (FFilter) {
    TVideoPathPlan path = FVideoPath;
    path.Filters = FVideoFilters;
    FFilter->SetVideoPath(path);
  }
}

void TAVPlayer::SetDisableAudio(bool value) {
  FDisableAudio = value;
  if (FFilter)
    FFilter->SetDisableAudio(value);
}

void TAVPlayer::SetShowMode(TAVShowMode mode) {
  if (FFilterGraph && FFilterGraph->Active())
    throw EAVError(QStringLiteral("Can not change ShowMode when filtergraph is active!"));
  // The mode is only stored: it reaches a source through the next OpenFile.
  FShowMode = mode;
}

int TAVPlayer::GetVideoWidth() const {
  return FFilter ? FFilter->GetVideoWidth() : 0;
}
int TAVPlayer::GetVideoHeight() const {
  return FFilter ? FFilter->GetVideoHeight() : 0;
}
int TAVPlayer::GetVideoStreamCount() const {
  return FFilter ? FFilter->GetVideoStreamCount() : 0;
}
int TAVPlayer::GetAudioStreamCount() const {
  return FFilter ? FFilter->GetAudioStreamCount() : 0;
}
int TAVPlayer::GetSubtitleStreamCount() const {
  return FFilter ? FFilter->GetSubtitleStreamCount() : 0;
}
bool TAVPlayer::GetHasVideo() const {
  return FFilter && FFilter->GetHasVideo();
}
bool TAVPlayer::GetHasAudio() const {
  return FFilter && FFilter->GetHasAudio();
}
bool TAVPlayer::GetHasSubtitle() const {
  return FFilter && FFilter->GetHasSubtitle();
}

void TAVPlayer::SetVideoIndex(int index) {
  FVideoIndex = index;
  if (FFilter)
    FFilter->SetVideoIndex(index);
}
void TAVPlayer::SetAudioIndex(int index) {
  FAudioIndex = index;
  if (FFilter)
    FFilter->SetAudioIndex(index);
}
void TAVPlayer::SetSubtitleIndex(int index) {
  FSubtitleIndex = index;
  if (FFilter)
    FFilter->SetSubtitleIndex(index);
}

void TAVPlayer::NotifyFilter(TFilterOperation operation, TFilterGraph *graph) {
  switch (operation) {
  case TFilterOperation::AddingFilter:
    break;
  case TFilterOperation::AddedFilter: {
    if (!FFilter || !graph)
      break;
    // Pin 0 carries the pictures and pin 1 the sound. Each is rendered only when the file has that
    // kind of stream, and a failed render throws with its HRESULT.
    if (FFilter->GetHasVideo()) {
      const HRESULT hr = graph->Render(FFilter->GetPin(0));
      if (FAILED(hr))
        throw EMediaGraphError(hr);
    }
    if (FFilter->GetHasAudio()) {
      const HRESULT hr = graph->Render(FFilter->GetPin(1));
      if (FAILED(hr))
        throw EMediaGraphError(hr);
    }
    break;
  }
  case TFilterOperation::RemovingFilter:
    if (FFilter && FFilter->GetState() != TFilterState::Stopped)
      FFilter->Stop();
    break;
  case TFilterOperation::RemovedFilter:
    // This drops only this component's reference; the source goes with the last one.
    FFilter.reset();
    break;
  case TFilterOperation::RefreshFilter:
    // Leaving and rejoining makes the graph run its removal and addition steps again, so the pins
    // are rendered anew.
    if (FFilterGraph) {
      FFilterGraph->RemoveFilterComponent(this);
      FFilterGraph->InsertFilterComponent(this);
    }
    break;
  }
}
