// The player component: makes a push source for a file, hands it the
// host's settings, and brings it into a filter graph (TFilterGraph) when the
// graph is activated, rendering its video and audio pins. The host drives
// playback through the graph (run, pause, stop, seek, volume).
#pragma once

#include "PushSource.h"

#include <QObject>

class TAVPlayer : public QObject, public IFilterComponent {
  Q_OBJECT
  Q_PROPERTY(QString VideoFilters READ GetVideoFilters WRITE SetVideoFilters)
  Q_PROPERTY(int LoopCount READ GetLoopCount WRITE SetLoopCount)
  Q_PROPERTY(bool DisableAudio READ GetDisableAudio WRITE SetDisableAudio)
  Q_PROPERTY(TShowMode ShowMode READ GetShowModeValue WRITE SetShowModeValue)

public:
  // The picture format as a property value (smYv12 = 0).
  enum TShowMode { smYv12 = 0, smRgb32 = 1 };
  Q_ENUM(TShowMode)

  explicit TAVPlayer(QObject *owner = nullptr);
  // Leaves the graph's component list; the push source goes with the last
  // reference to it.
  ~TAVPlayer() override;

  // Makes a new push source for the file (replacing any earlier one) and
  // loads it. False when the file cannot be played; an exception from the
  // settings (loop count <= 0) reaches the caller, while a filter chain that
  // is refused during the load releases the source and gives false.
  bool OpenFile(const QString &fileName);
  // Why the last OpenFile gave false (the libraries' reason, or the
  // refusal of the filter chain); empty after a successful one.
  QString OpenError() const { return FOpenError; }

  TFilterGraph *GetFilterGraph() const { return FFilterGraph; }
  // Leaves the old graph's component list and joins the new one's.
  void SetFilterGraph(TFilterGraph *graph);
  // The graph is going away: forget it without touching it.
  void GraphDestroyed(TFilterGraph *graph);

  QString GetVideoFilters() const { return FVideoFilters; }
  // Passed on (a live rebuild) only when the trimmed text differs, ignoring
  // letter case, from the current one.
  void SetVideoFilters(const QString &text);
  // The picture path around the filters: the size, aspect and rounding of a
  // conversion (TVideoPathPlan) that the preview of a task shows; the plan's
  // Filters are ignored (VideoFilters is the text). Passed on at once.
  void SetVideoPath(const TVideoPathPlan &plan);
  TVideoPathPlan GetVideoPath() const { return FVideoPath; }
  int GetLoopCount() const { return FLoopCount; }
  void SetLoopCount(int value) { FLoopCount = value; }
  bool GetDisableAudio() const { return FDisableAudio; }
  void SetDisableAudio(bool value);
  TAVShowMode GetShowMode() const { return FShowMode; }
  // Refused with "Can not change ShowMode when filtergraph is active!" while
  // the graph is active.
  void SetShowMode(TAVShowMode mode);
  TShowMode GetShowModeValue() const { return static_cast<TShowMode>(FShowMode); }
  void SetShowModeValue(TShowMode mode) { SetShowMode(static_cast<TAVShowMode>(mode)); }
  void SetOnBuffer(const TFFOnBufferEvent &handler) { FOnBuffer = handler; }
  void SetOnAudioBuffer(const TFFOnAudioBufferEvent &handler) { FOnAudioBuffer = handler; }

  int GetVideoWidth() const;
  int GetVideoHeight() const;
  int GetVideoStreamCount() const;
  int GetAudioStreamCount() const;
  int GetSubtitleStreamCount() const;
  bool GetHasVideo() const;
  bool GetHasAudio() const;
  bool GetHasSubtitle() const;
  int GetVideoIndex() const { return FVideoIndex; }
  int GetAudioIndex() const { return FAudioIndex; }
  int GetSubtitleIndex() const { return FSubtitleIndex; }
  void SetVideoIndex(int index);
  void SetAudioIndex(int index);
  void SetSubtitleIndex(int index);

  // An interface of the push source (IAVConfig, IMediaSeeking,
  // IFileSourceFilter ...), or nullptr without a source.
  template <typename T> T *QueryInterface() const { return dynamic_cast<T *>(FFilter.get()); }
  std::shared_ptr<TFFPushSource> Source() const { return FFilter; }
  QString FileName() const { return FFileName; }

  // IFilterComponent.
  std::shared_ptr<TBCBaseFilter> GetFilter() override { return FFilter; }
  QString GetName() override;
  void NotifyFilter(TFilterOperation operation, TFilterGraph *graph) override;

private:
  TFilterGraph *FFilterGraph = nullptr;
  std::shared_ptr<TFFPushSource> FFilter;
  QString FFileName;
  QString FOpenError;
  QString FVideoFilters;
  TVideoPathPlan FVideoPath; // without filters: a player's plain path by default
  bool FDisableAudio = false;
  TAVShowMode FShowMode = TAVShowMode::smYv12;
  TFFOnBufferEvent FOnBuffer;
  TFFOnAudioBufferEvent FOnAudioBuffer;
  int FLoopCount = 1;
  int FAudioIndex = 0, FVideoIndex = 0, FSubtitleIndex = 0;
};
