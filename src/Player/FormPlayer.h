// The player's main window: plays one file through a player component
// (TAVPlayer) in its own graph and, given the signature file the file was
// watermarked with, runs the detection chain so that the detected signature
// is drawn in the picture.
//
// Besides the menus and the tool bar it answers the keys and gestures of a
// desktop player: Space plays or pauses, Left and Right seek 5 s, F or a
// double click on the picture toggles full screen and Esc leaves it, the
// mouse wheel over the picture changes the volume, and a file dropped on the
// window opens it (a .sig dropped with it, or alone while a file plays,
// becomes the signature to detect).
#pragma once

#include "AVPlayer.h"
#include "PlayerCommandLine.h"
#include "VideoWidget.h"

#include <QMainWindow>
#include <QTimer>

#include <atomic>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QSlider;
class QToolBar;

namespace VelarixPlayer {
class TAVConfiguration;
}

class TFormPlayer : public QMainWindow, private IGraphEventListener {
  Q_OBJECT
public:
  // The configuration supplies WatermarkVisible, DisplayCorrelation and
  // Volume and is saved at each change; it must outlive the window.
  // graphOptions lets tests and benchmarks send sound to the null device.
  explicit TFormPlayer(VelarixPlayer::TAVConfiguration &configuration,
                       const TPlayerCommandLine &commandLine = {},
                       const TFilterGraphOptions &graphOptions = {}, QWidget *parent = nullptr);
  ~TFormPlayer() override;

  // The chain for the player component: the detection chain while a
  // readable signature file is set and the watermark is visible, empty
  // otherwise.
  QString BuildWatermarkFilters() const;
  // Opens a file with the current signature file and plays it. A file that
  // cannot be played is reported ("can not open the file %s!") and leaves
  // the window idle.
  void OpenAndPlay(const QString &fileName);
  // Hands a changed chain to the playing source, which goes on from where
  // it was; an unchanged chain changes nothing.
  void ApplyWatermarkFilters();

  QString SignatureFile() const { return FSignatureFile; }
  void SetSignatureFile(const QString &fileName) { FSignatureFile = fileName; }
  QString CommandLineVideo() const { return FCommandLineVideo; }
  QString FileName() const { return FFileName; }
  // The folder the open dialogs start in: that of the last file opened.
  QString LastFolder() const { return FLastFolder; }

  bool IsFullScreen() const { return FFullScreen; }
  void SetFullScreen(bool on);
  // Seeks by a number of milliseconds from the current position, inside the file.
  void SeekBy(int milliseconds);
  void SeekTo(int milliseconds);
  // Sets the volume bar (0..10000), which sets the graph's volume and saves it.
  void SetVolume(int volume);
  // The position and the stop position of the graph (ms); 0 when idle.
  int PositionMs();
  int DurationMs();

  // The status bar's text.
  QString StatusText() const;
  // Re-evaluates the actions and the status bar now (also done on a timer).
  void UpdateState();

  TFilterGraph &Graph() { return *FGraph; }
  TAVPlayer &Player() { return *FPlayer; }
  TVideoWidget *VideoWindow() const { return FVideoWindow; }
  QSlider *SeekBar() const { return FSeekBar; }
  QSlider *VolumeBar() const { return FVolumeBar; }
  QMenu *VideoMenu() const { return FVideoMenu; }
  // The video window's pop-up menu, attached after the first open.
  bool VideoMenuAttached() const { return FVideoMenuAttached; }

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Once the window is on the screen: loads the media libraries (a missing
  // one ends the program with its message) and plays the command line's file.
  void StartAfterShown();
  void CreateActions();
  void CreateMenus();
  QAction *AddAction(const QString &name, const QString &caption, const QIcon &icon = QIcon());

  void Open();
  void OpenMarked();
  void Play();
  void PlayPause();
  // Stops and goes back to the start.
  void Stop();
  void ToggleWatermark(bool visible);
  void ShowOptions();
  void ShowAbout();
  void VolumeChanged(int volume);
  void SeekBarMoved();
  // No file: graph inactive and empty, black picture.
  void Idle();
  void ShowDuration();
  void PlaybackComplete();
  void SaveConfiguration();
  // The signature file, or folder of signature files, when the detection
  // chain can use it (set, visible, readable, a folder with at least one);
  // otherwise empty, and why in note when that matters.
  QString CheckSignature(QString *note) const;
  // After the file failed to open with the detection chain: opens it
  // without, noting why; false when that fails too (or there was no chain).
  bool OpenWithoutDetection(const QString &fileName);
  // A note when sound that the file has goes nowhere (no audio device).
  void NoteSoundOutput();
  void OpenDropped(const QStringList &files);

  // IGraphEventListener, on the graph's event thread.
  void OnGraphEvent(long code, std::intptr_t param1, std::intptr_t param2) override;

  VelarixPlayer::TAVConfiguration &FConfiguration;
  QString FCommandLineVideo;
  QString FSignatureFile;
  QString FFileName;
  QString FLastFolder;
  QString FSignatureNote; // why a given signature file is not detected
  QString FPlaybackNote;  // no sound output, or why playback stopped
  TFilterGraphOptions FGraphOptions;
  // Counts the opens; graph events of an earlier file are dropped.
  std::atomic<int> FOpenSerial{0};

  std::unique_ptr<TFilterGraph> FGraph; // before FPlayer: the player leaves it when destroyed
  std::unique_ptr<TAVPlayer> FPlayer;
  TVideoWidget *FVideoWindow;
  QSlider *FSeekBar;
  QSlider *FVolumeBar;
  QToolBar *FToolBar;
  QLabel *FStatus;
  QMenu *FVideoMenu = nullptr;
  bool FVideoMenuAttached = false;

  QAction *actOpen, *actOpenMark, *actExit, *actPlay, *actPause, *actStop, *actFullScreen, *actWatermark,
      *actOptions, *actHomePage, *actAbout;
  QAction *actPlayPause, *actSeekBack, *actSeekForward, *actLeaveFullScreen;

  QTimer FTrackTimer; // the seek bar's and the status bar's clock
  QTimer FSeekTimer;  // gathers the moves of a drag into one seek
  int FDurationMs = 0;
  bool FSettingBar = false;
  int FEndMs = -1; // after the end of the file: where its last picture is
  bool FSettingVolume = false;
  bool FVolumeSavePending = false;
  int FWheelRest = 0; // eighths of a degree of wheel not yet turned into volume
  bool FShownOnce = false;
  bool FFullScreen = false;
  bool FWasMaximized = false;
};

// "Position: %s Duration: %s" with both as times of day in the locale's long
// time format (24-hour, no time zone).
QString PositionText(int positionMs, int durationMs);
