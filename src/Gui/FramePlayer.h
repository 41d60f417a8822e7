// The preview frame: a video widget and a seek bar over a player component
// (TAVPlayer) in its own graph. The wizard opens the source in it, changes
// its filter chain as the filter list changes, and closes it.
//
// The preview stands paused on one picture until its play button lets it
// run; moving the seek bar shows the picture at the new position. Sound goes
// to the null device. With a picture path set (SetVideoPath: the size and
// aspect of a conversion) it shows the pictures that conversion writes, at
// their display shape.
#pragma once

#include "AVPlayer.h"
#include "VideoWidget.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QSlider;
class QToolButton;

// "can not open the file NAME!", with the reason on a line of its own when
// one is known.
QString CanNotOpenText(const QString &fileName, const QString &reason);

class TFramePlayer : public QWidget {
  Q_OBJECT
public:
  explicit TFramePlayer(QWidget *parent = nullptr,
                        TVideoWidget::TOutput output = TVideoWidget::TOutput::Automatic);
  ~TFramePlayer() override;

  // Remembers the file and opens it, paused at its first picture. A file
  // that cannot be played is reported (CanNotOpenText) and
  // leaves the preview empty; the result says which happened.
  bool OpenMedia(const QString &fileName);
  // Sets the filter-chain text and shows the remembered file with it at the
  // position shown (playing on if it played). A text the filter library
  // refuses is reported with the library's message, and the preview goes
  // back to the last text it played.
  void ChangeVideoFilters(const QString &text);
  // The picture path the filters work in (TVideoPathPlan of the task's
  // conversion options; its Filters are ignored). Applied to an open file
  // at the position shown.
  void SetVideoPath(const TVideoPathPlan &plan);
  // Runs or pauses the open file (the play button).
  void SetPlaying(bool playing);
  bool IsPlaying() const;
  // Stops and empties the preview (black picture, seek bar at 0).
  void CloseMedia();
  // Back to the first picture, the stop position unchanged.
  void RewindMedia();

  bool IsOpen() const;
  QString FileName() const { return FFileName; }
  QString VideoFilters() const { return FPlayer->GetVideoFilters(); }
  TVideoWidget *VideoWindow() const { return FVideoWindow; }
  QSlider *SeekBar() const { return FSeekBar; }
  QToolButton *PlayButton() const { return FPlayButton; }
  TFilterGraph &Graph() { return *FGraph; }
  TAVPlayer &Player() { return *FPlayer; }

  QSize sizeHint() const override { return QSize(456, 300); }

private:
  bool Load();
  void Unload();
  void ReportOpenFailure();
  QString ChainRefusal(const QString &text) const;
  void SetSeekBar(int milliseconds);
  void ShowPosition();
  void Seek();
  void FollowPlayback();
  // Changes the open source's chain; false (reported, the file closed) when
  // the source refused it.
  bool ChangeChain(const std::function<void()> &change);
  // After a change of the chain: the picture at the position shown, in its
  // display shape.
  void ShowChangedChain(int positionMs, bool playing);
  void UpdatePlayButton();

  std::unique_ptr<TFilterGraph> FGraph; // before FPlayer: the player leaves it when destroyed
  std::unique_ptr<TAVPlayer> FPlayer;
  TVideoWidget *FVideoWindow;
  QSlider *FSeekBar;
  QToolButton *FPlayButton;
  QLabel *FPosition;
  QTimer FSeekTimer;   // gathers the moves of a drag into one seek
  QTimer FFollowTimer; // moves the bar along while a host lets the graph run
  QString FFileName;
  int FDurationMs = 0;
  bool FSettingBar = false;
};
