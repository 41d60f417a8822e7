// The preview frame: a video widget and a seek bar over a player component
// (TAVPlayer) in its own graph. The wizard opens the source in it, changes
// its filter chain as the filter list changes, and closes it.
//
// The preview never plays: it stands paused on one picture, and moving the
// seek bar shows the picture at the new position. Sound goes to the null
// device for the same reason.
#pragma once

#include "AVPlayer.h"
#include "VideoWidget.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;
class QSlider;

class TFramePlayer : public QWidget {
  Q_OBJECT
public:
  explicit TFramePlayer(QWidget *parent = nullptr,
                        TVideoWidget::TOutput output = TVideoWidget::TOutput::Automatic);
  ~TFramePlayer() override;

  // Remembers the file and opens it, paused at its first picture. A file
  // that cannot be played is reported ("can not open the file %s!") and
  // leaves the preview empty; the result says which happened.
  bool OpenMedia(const QString &fileName);
  // Sets the filter-chain text and shows the remembered file with it from
  // its start (also for an unchanged text). A text the filter library
  // refuses is reported with the library's message, and the preview goes
  // back to the last text it played.
  void ChangeVideoFilters(const QString &text);
  // Stops and empties the preview (black picture, seek bar at 0).
  void CloseMedia();
  // Back to the first picture, the stop position unchanged.
  void RewindMedia();

  bool IsOpen() const;
  QString FileName() const { return FFileName; }
  QString VideoFilters() const { return FPlayer->GetVideoFilters(); }
  TVideoWidget *VideoWindow() const { return FVideoWindow; }
  QSlider *SeekBar() const { return FSeekBar; }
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

  std::unique_ptr<TFilterGraph> FGraph; // before FPlayer: the player leaves it when destroyed
  std::unique_ptr<TAVPlayer> FPlayer;
  TVideoWidget *FVideoWindow;
  QSlider *FSeekBar;
  QLabel *FPosition;
  QTimer FSeekTimer;   // gathers the moves of a drag into one seek
  QTimer FFollowTimer; // moves the bar along while a host lets the graph run
  QString FFileName;
  int FDurationMs = 0;
  bool FSettingBar = false;
};
