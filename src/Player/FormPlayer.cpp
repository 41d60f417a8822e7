/*
 * Runs the player's main window: it owns the filter graph and the player that builds the graph's
 * source, and wires menus, toolbar, seek bar, volume slider and status line to them. Opening goes
 * through OpenAndPlay, which tears the old graph down, rebuilds filters with or without signature
 * detection, activates and runs. A 250 ms timer refreshes controls and status through UpdateState,
 * and a 50 ms single-shot timer turns seek-bar moves into one seek. Graph events arrive through
 * OnGraphEvent and are queued to the window's thread, tagged with FOpenSerial so those of an
 * earlier file are dropped. FSettingBar and FSettingVolume mark changes the code makes itself, so
 * the slider handlers ignore them.
 */
#include "FormPlayer.h"

#include "AppImages.h"
#include "FilterChain.h"
#include "FramePlayer.h"
#include "MediaFileFilters.h"
#include "NativeName.h"
#include "PlayerConfiguration.h"
#include "PlayerDialogs.h"
#include "ShellCommands.h"
#include "SigFile.h"
#include "StandardDialogs.h"
#include "SystemShell.h"
#include "UiServices.h"
#include "WatermarkFilters.h"

#include "avlib.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTime>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <utility>

namespace {

// Graph positions are in 100 ns units, so milliseconds times 10,000: 5,000 ms is 50,000,000.
constexpr TReferenceTime UnitsPerMs = 10000;
constexpr int SeekStepMs = 5000;
// The volume scale runs 0 to 10,000, so one notch is 5 percent.
constexpr int WheelVolumeStep = 500; // of 10000, per notch
const QString Caption = QStringLiteral("Velarix Player");

// The locale's long time format read as a clock of durations: 24-hour,
// without AM/PM or a time zone.
QString DurationFormat() {
  // A format such as "h:mm:ss AP" loses " AP" and becomes "H:mm:ss", so a time of 13 h shows as
  // 13, not 1.
  QString format = QLocale().timeFormat(QLocale::LongFormat);
  static const QRegularExpression extras(QStringLiteral("\\s*(t+|[aA][pP])\\s*"));
  format.remove(extras);
  format.replace(QLatin1Char('h'), QLatin1Char('H'));
  // If stripping leaves nothing, a fixed "H:mm:ss" is used rather than an empty format.
  return format.trimmed().isEmpty() ? QStringLiteral("H:mm:ss") : format.trimmed();
}

QString TimeText(int milliseconds) {
  // Negative times, as from an unknown position, show as zero.
  return QLocale().toString(QTime(0, 0).addMSecs(std::max(0, milliseconds)), DurationFormat());
}

// The watermark action's icon: a "W" in the palette's text colour.
QIcon WatermarkIcon(const QPalette &palette) {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font;
  font.setPixelSize(52);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(palette.color(QPalette::ButtonText));
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("W"));
  return QIcon(pixmap);
}

} // namespace

QString PositionText(int positionMs, int durationMs) {
  return QStringLiteral("Position: %1 Duration: %2").arg(TimeText(positionMs), TimeText(durationMs));
}

TFormPlayer::TFormPlayer(VelarixPlayer::TAVConfiguration &configuration,
                         const TPlayerCommandLine &commandLine, const TFilterGraphOptions &graphOptions,
                         QWidget *parent)
    : QMainWindow(parent), FConfiguration(configuration), FCommandLineVideo(commandLine.CommandLineVideo),
      FSignatureFile(commandLine.SignatureFile), FGraphOptions(graphOptions) {
  setObjectName(QStringLiteral("FormPlayer"));
  setWindowTitle(Caption);
  setWindowIcon(PlayerIcon());
  if (!FCommandLineVideo.isEmpty())
    FLastFolder = QFileInfo(FCommandLineVideo).absolutePath();

  FGraph = std::make_unique<TFilterGraph>(graphOptions);
  // The window receives graph events through OnGraphEvent; the destructor detaches it again first
  // thing.
  FGraph->SetEventListener(this);
  FPlayer = std::make_unique<TAVPlayer>();
  FPlayer->setObjectName(QStringLiteral("avpPlayer"));
  FPlayer->SetFilterGraph(FGraph.get());
  FPlayer->SetShowMode(TAVShowMode::smYv12);

  auto *central = new QWidget(this);
  FVideoWindow = new TVideoWidget(central);
  FVideoWindow->setObjectName(QStringLiteral("VideoWindow"));
  // The video area's double-clicks, wheel and context menu are handled in eventFilter.
  FVideoWindow->installEventFilter(this);
  FGraph->SetVideoSink(FVideoWindow);
  FSeekBar = new QSlider(Qt::Horizontal, central);
  FSeekBar->setObjectName(QStringLiteral("tbTrackBar"));
  // Without focus the slider cannot take the Left and Right keys, which stay with the seek
  // actions.
  FSeekBar->setFocusPolicy(Qt::NoFocus);
  FSeekBar->setEnabled(false);
  auto *layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(FVideoWindow, 1);
  layout->addWidget(FSeekBar);
  setCentralWidget(central);

  FStatus = new QLabel(this);
  FStatus->setObjectName(QStringLiteral("lblStatus"));
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->addWidget(FStatus, 1);

  CreateActions();
  CreateMenus();

  FSeekTimer.setSingleShot(true);
  FSeekTimer.setInterval(50);
  connect(&FSeekTimer, &QTimer::timeout, this, &TFormPlayer::SeekBarMoved);
  // Each change restarts the 50 ms single-shot timer, so a drag that sends many values seeks once,
  // 50 ms after it pauses; programmatic updates with FSettingBar set never start it.
  connect(FSeekBar, &QSlider::valueChanged, this, [this] {
    if (!FSettingBar)
      FSeekTimer.start();
  });
  FTrackTimer.setInterval(250);
  connect(&FTrackTimer, &QTimer::timeout, this, &TFormPlayer::UpdateState);
  FTrackTimer.start();

  // The stored volume, as the graph takes it (clamped).
  FGraph->SetVolume(FConfiguration.GetVolume());
  FSettingVolume = true;
  FVolumeBar->setValue(FGraph->Volume());
  FSettingVolume = false;
  actWatermark->setChecked(FConfiguration.GetWatermarkVisible());

  setAcceptDrops(true);
  resize(664, 607);
  UpdateState();
}

TFormPlayer::~TFormPlayer() {
  // Listener and sink go first, so no event or frame reaches the window while the graph shuts
  // down.
  FGraph->SetEventListener(nullptr);
  FGraph->SetVideoSink(nullptr);
  FGraph->SetActive(false);
  FPlayer->SetFilterGraph(nullptr);
}

QAction *TFormPlayer::AddAction(const QString &name, const QString &caption, const QIcon &icon) {
  auto *action = new QAction(icon, caption, this);
  action->setObjectName(name);
  // On the window too, so that the keys work while the menus are hidden.
  addAction(action);
  return action;
}

void TFormPlayer::CreateActions() {
  QStyle *style = this->style();
  actOpen = AddAction(QStringLiteral("actOpen"), QStringLiteral("Open..."),
                      style->standardIcon(QStyle::SP_DialogOpenButton));
  actOpen->setShortcut(QKeySequence::Open);
  connect(actOpen, &QAction::triggered, this, &TFormPlayer::Open);
  actOpenMark = AddAction(QStringLiteral("actOpenMark"), QStringLiteral("Open Watermarked Video"));
  actOpenMark->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  connect(actOpenMark, &QAction::triggered, this, &TFormPlayer::OpenMarked);
  actExit = AddAction(QStringLiteral("actExit"), QStringLiteral("Exit"));
  actExit->setShortcut(QKeySequence::Quit);
  connect(actExit, &QAction::triggered, this, &QWidget::close);

  actPlay =
      AddAction(QStringLiteral("actPlay"), QStringLiteral("Play"), style->standardIcon(QStyle::SP_MediaPlay));
  connect(actPlay, &QAction::triggered, this, &TFormPlayer::Play);
  actPause = AddAction(QStringLiteral("actPause"), QStringLiteral("Pause"),
                       style->standardIcon(QStyle::SP_MediaPause));
  connect(actPause, &QAction::triggered, this, [this] {
    // Pause has no handler of its own; the UI is refreshed at once instead of waiting for the 250
    // ms timer.
    FGraph->Pause();
    UpdateState();
  });
  actStop =
      AddAction(QStringLiteral("actStop"), QStringLiteral("Stop"), style->standardIcon(QStyle::SP_MediaStop));
  connect(actStop, &QAction::triggered, this, &TFormPlayer::Stop);
  actFullScreen = AddAction(QStringLiteral("actFullScreen"), QStringLiteral("Full Screen"),
                            style->standardIcon(QStyle::SP_TitleBarMaxButton));
  actFullScreen->setCheckable(true);
  // Both F and F11 toggle; the action's checked state is kept in step by SetFullScreen.
  actFullScreen->setShortcuts({QKeySequence(Qt::Key_F), QKeySequence(Qt::Key_F11)});
  connect(actFullScreen, &QAction::triggered, this, [this](bool on) { SetFullScreen(on); });
  actWatermark = AddAction(QStringLiteral("actWatermark"), QStringLiteral("Watermark Visible"),
                           WatermarkIcon(palette()));
  actWatermark->setCheckable(true);
  actWatermark->setChecked(true);
  connect(actWatermark, &QAction::triggered, this, &TFormPlayer::ToggleWatermark);
  actOptions = AddAction(QStringLiteral("actOptions"), QStringLiteral("Options"));
  connect(actOptions, &QAction::triggered, this, &TFormPlayer::ShowOptions);
  actHomePage = AddAction(QStringLiteral("actHomePage"), QStringLiteral("Homepage"));
  connect(actHomePage, &QAction::triggered, this, [] { OpenAddress(HomePageAddress()); });
  actAbout = AddAction(QStringLiteral("actAbout"), QStringLiteral("About..."));
  connect(actAbout, &QAction::triggered, this, &TFormPlayer::ShowAbout);

  // Keys of a desktop player that have no menu entry.
  actPlayPause = AddAction(QStringLiteral("actPlayPause"), QStringLiteral("Play/Pause"));
  actPlayPause->setShortcut(QKeySequence(Qt::Key_Space));
  connect(actPlayPause, &QAction::triggered, this, &TFormPlayer::PlayPause);
  actSeekBack = AddAction(QStringLiteral("actSeekBack"), QStringLiteral("Back 5 s"));
  actSeekBack->setShortcut(QKeySequence(Qt::Key_Left));
  connect(actSeekBack, &QAction::triggered, this, [this] { SeekBy(-SeekStepMs); });
  actSeekForward = AddAction(QStringLiteral("actSeekForward"), QStringLiteral("Forward 5 s"));
  actSeekForward->setShortcut(QKeySequence(Qt::Key_Right));
  connect(actSeekForward, &QAction::triggered, this, [this] { SeekBy(SeekStepMs); });
  actLeaveFullScreen = AddAction(QStringLiteral("actLeaveFullScreen"), QStringLiteral("Leave Full Screen"));
  actLeaveFullScreen->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(actLeaveFullScreen, &QAction::triggered, this, [this] { SetFullScreen(false); });

  // Only the actions shown on the toolbar get tooltips, taken from their captions.
  for (QAction *action : {actPlay, actPause, actStop, actFullScreen, actWatermark})
    action->setToolTip(action->text());
}

void TFormPlayer::CreateMenus() {
  QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addActions({actOpen, actOpenMark});
  file->addSeparator();
  file->addAction(actExit);
  QMenu *options = menuBar()->addMenu(QStringLiteral("&Options"));
  options->addAction(actWatermark);
  options->addSeparator();
  options->addAction(actOptions);
  QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(actHomePage);
  help->addSeparator();
  help->addAction(actAbout);

  // The video context menu is only shown once a file has opened (FVideoMenuAttached).
  FVideoMenu = new QMenu(this);
  FVideoMenu->setObjectName(QStringLiteral("pmVideo"));
  FVideoMenu->addActions({actPlay, actPause, actStop, actFullScreen});

  FToolBar = new QToolBar(QStringLiteral("Navigate"), this);
  FToolBar->setObjectName(QStringLiteral("tlbNavigate"));
  FToolBar->setMovable(false);
  FToolBar->addActions({actPlay, actPause, actStop});
  FToolBar->addSeparator();
  FToolBar->addActions({actFullScreen, actWatermark});
  FVolumeBar = new QSlider(Qt::Horizontal, FToolBar);
  FVolumeBar->setObjectName(QStringLiteral("barSoundLevel"));
  FVolumeBar->setFocusPolicy(Qt::NoFocus);
  // Same 0 to 10,000 scale the graph takes, so the slider value passes straight through to
  // SetVolume.
  FVolumeBar->setRange(0, 10000);
  FVolumeBar->setSingleStep(WheelVolumeStep);
  FVolumeBar->setPageStep(1000);
  FVolumeBar->setTickInterval(1000);
  FVolumeBar->setFixedWidth(60);
  FVolumeBar->setToolTip(QStringLiteral("Sound Volume"));
  connect(FVolumeBar, &QSlider::valueChanged, this, &TFormPlayer::VolumeChanged);
  connect(FVolumeBar, &QSlider::sliderReleased, this, [this] {
    // Saves only when a drag changed the volume, and clears the flag so one release writes once.
    if (std::exchange(FVolumeSavePending, false))
      SaveConfiguration();
  });
  FToolBar->addWidget(FVolumeBar);
  FToolBar->addSeparator();
  addToolBar(Qt::BottomToolBarArea, FToolBar);
}

// Returns the signature path to detect, or empty when there is none, the watermark is hidden, it
// cannot be found or a single file fails to read; in those last cases note, if given, receives the
// message for the status line.
QString TFormPlayer::CheckSignature(QString *note) const {
  if (FSignatureFile.isEmpty() || !FConfiguration.GetWatermarkVisible())
    return QString();
  if (!IsSignatureSource(FSignatureFile)) {
    if (note)
      *note =
          QFileInfo(FSignatureFile).isDir()
              ? QStringLiteral("No signature file in %1: playing without detection").arg(FSignatureFile)
              : QStringLiteral("Signature file %1 not found: playing without detection").arg(FSignatureFile);
    return QString();
  }
  // A folder's files are read by the detection itself, which refuses a
  // malformed one (OpenWithoutDetection then says so).
  if (!QFileInfo(FSignatureFile).isDir()) {
    try {
      // Only parsed to find out whether it reads; the result is discarded and the path is
      // returned.
      ReadSigFile(FSignatureFile);
    } catch (const std::exception &error) {
      if (note)
        *note = QStringLiteral("%1: playing without detection").arg(QString::fromUtf8(error.what()));
      return QString();
    }
  }
  return FSignatureFile;
}

QString TFormPlayer::BuildWatermarkFilters() const {
  // Calls the free function of the same name; an empty signature from CheckSignature yields a
  // chain without detection.
  return ::BuildWatermarkFilters(CheckSignature(nullptr), FConfiguration.GetWatermarkVisible(),
                                 FConfiguration.GetDisplayCorrelation());
}

void TFormPlayer::OpenAndPlay(const QString &fileName) {
  // Bumped before anything else, so graph events already queued for the previous file are ignored
  // when they run.
  ++FOpenSerial;
  FSeekTimer.stop();
  FGraph->SetActive(false);
  FGraph->Clear();
  FVideoWindow->Clear();
  FPlaybackNote.clear();
  FSignatureNote.clear();
  // -1 means the end has not been reached; Play and the position display test it.
  FEndMs = -1;
  // Called for its note only; BuildWatermarkFilters below checks the signature again.
  CheckSignature(&FSignatureNote);
  FPlayer->SetVideoFilters(BuildWatermarkFilters());
  // If the chain with detection fails, one more try without it; only if both fail is the window
  // returned to idle.
  if (!FPlayer->OpenFile(fileName) && !OpenWithoutDetection(fileName)) {
    // The window stays idle and usable rather than running an empty graph.
    Idle();
    ShowError(CanNotOpenText(fileName, FPlayer->OpenError()));
    return;
  }
  try {
    FGraph->SetActive(true);
  } catch (const std::exception &error) {
    Idle();
    ShowError(QString::fromUtf8(error.what()));
    return;
  }
  FFileName = fileName;
  FLastFolder = QFileInfo(fileName).absolutePath();
  setWindowTitle(QFileInfo(fileName).fileName() + QStringLiteral(" - ") + Caption);
  // From here on the video area's context menu opens.
  FVideoMenuAttached = true;
  // The graph may now report a different volume than the bar shows; FSettingVolume keeps that
  // update from being saved.
  FSettingVolume = true;
  FVolumeBar->setValue(FGraph->Volume());
  FSettingVolume = false;
  // Needs the active graph, since DurationMs returns 0 otherwise.
  ShowDuration();
  NoteSoundOutput();
  FGraph->Run();
  UpdateState();
}

bool TFormPlayer::OpenWithoutDetection(const QString &fileName) {
  // A detection chain the filter library refuses for this file (a threshold
  // out of range written into the configuration by hand, no font at all)
  // must not make a playable file unplayable.
  const QString chain = FPlayer->GetVideoFilters();
  // With no detection chain there is nothing to drop, so the first failure stands.
  if (chain.isEmpty())
    return false;
  FPlayer->SetVideoFilters(QString());
  if (!FPlayer->OpenFile(fileName))
    return false;
  QString reason;
  try {
    TPictureParams input;
    input.Width = FPlayer->GetVideoWidth();
    input.Height = FPlayer->GetVideoHeight();
    input.Format = AV_PIX_FMT_YUV420P;
    // Configures the refused chain against the opened video's size once more, only to capture the
    // library's reason for the note.
    TFilterChain().Configure(input, chain);
  } catch (const EAVError &error) {
    reason = QStringLiteral(" (%1)").arg(error.Message());
  }
  FSignatureNote = QStringLiteral("Signature detection refused%1: playing without detection").arg(reason);
  return true;
}

void TFormPlayer::NoteSoundOutput() {
  // Nothing to note when null audio was asked for or the file has no sound.
  if (FGraphOptions.ForceNullAudio || !FPlayer->GetHasAudio())
    return;
  // The note is set when any audio renderer in the graph fell back to the null device.
  for (const std::shared_ptr<TBCBaseFilter> &filter : FGraph->Filters())
    if (const auto *renderer = dynamic_cast<const TAudioRenderer *>(filter.get());
        renderer && renderer->UsesNullDevice())
      FPlaybackNote = QStringLiteral("No sound output: playing the picture alone");
}

void TFormPlayer::Idle() {
  FSeekTimer.stop();
  FGraph->SetActive(false);
  FGraph->Clear();
  FVideoWindow->Clear();
  FFileName.clear();
  setWindowTitle(Caption);
  FDurationMs = 0;
  // Setting the bar to 0 must not start a seek, so FSettingBar is raised around it.
  FSettingBar = true;
  FSeekBar->setValue(0);
  FSettingBar = false;
  FSeekBar->setEnabled(false);
  UpdateState();
}

void TFormPlayer::ShowDuration() {
  FDurationMs = DurationMs();
  FSettingBar = true;
  // With no known duration the bar gets a 0..100 range and stays disabled. For 90,000 ms the page
  // step is 9,000 and the single step 900; for 50 ms both steps fall to the minimum 1.
  FSeekBar->setRange(0, FDurationMs > 0 ? FDurationMs : 100);
  FSeekBar->setPageStep(std::max(1, FDurationMs / 10));
  FSeekBar->setSingleStep(std::max(1, FDurationMs / 100));
  FSeekBar->setValue(0);
  FSettingBar = false;
  FSeekBar->setEnabled(FDurationMs > 0);
}

void TFormPlayer::ApplyWatermarkFilters() {
  QString note;
  CheckSignature(&note);
  FSignatureNote = note;
  const QString text = BuildWatermarkFilters();
  // Trimmed and case-insensitively equal chains count as unchanged, so the source is not rebuilt
  // and no seek happens.
  if (text.trimmed().compare(FPlayer->GetVideoFilters().trimmed(), Qt::CaseInsensitive) == 0) {
    UpdateState();
    return;
  }
  const bool playing = FGraph->Active() && FPlayer->Source();
  // Read before the rebuild, which loses the pictures filtered ahead, so the seek below returns to
  // what was on screen.
  const int position = playing ? PositionMs() : 0;
  try {
    // A failure is shown but not returned from: the seek and the status refresh still follow.
    FPlayer->SetVideoFilters(text);
  } catch (const std::exception &error) {
    ShowError(QString::fromUtf8(error.what()));
  }
  // The source rebuilt its chain and dropped the pictures it had filtered
  // ahead; taking up the stream again at the position shown keeps the
  // picture from skipping those and the sound in step with it.
  if (playing && FPlayer->GetHasVideo())
    SeekTo(position);
  UpdateState();
}

int TFormPlayer::PositionMs() {
  TReferenceTime position = 0;
  // Zero stands for every case without a position: inactive graph, no source or a failed query.
  if (!FGraph->Active() || !FPlayer->Source() || FAILED(FGraph->GetCurrentPosition(&position)))
    return 0;
  // 100 ns to milliseconds, clamped into int: 123,456,789 gives 12,345.
  return static_cast<int>(std::clamp<TReferenceTime>(position / UnitsPerMs, 0, INT_MAX));
}

int TFormPlayer::DurationMs() {
  if (!FGraph->Active() || !FPlayer->Source())
    return 0;
  TReferenceTime stop = 0;
  // The stop position wins; the duration is asked only when it fails or is out of range, where 0
  // and MAX_TIME both count as unknown.
  if (FAILED(FGraph->GetStopPosition(&stop)) || stop <= 0 || stop >= MAX_TIME)
    if (FAILED(FGraph->GetDuration(&stop)) || stop <= 0 || stop >= MAX_TIME)
      return 0;
  return static_cast<int>(std::min<TReferenceTime>(stop / UnitsPerMs, INT_MAX));
}

void TFormPlayer::SeekTo(int milliseconds) {
  if (!FGraph->Active() || !FPlayer->Source())
    return;
  // A pending bar seek is cancelled, and FEndMs cleared, so the position display follows the graph
  // again.
  FSeekTimer.stop();
  FEndMs = -1;
  // With a duration of 60,000 ms, 65,000 becomes 60,000 and -3,000 becomes 0; with no known
  // duration only the lower bound applies.
  if (FDurationMs > 0)
    milliseconds = std::min(milliseconds, FDurationMs);
  milliseconds = std::max(0, milliseconds);
  TReferenceTime position = milliseconds * UnitsPerMs;
  FGraph->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  // The bar is moved to the target without starting another seek.
  FSettingBar = true;
  FSeekBar->setValue(milliseconds);
  FSettingBar = false;
}

void TFormPlayer::SeekBy(int milliseconds) {
  // With no known duration the key does nothing to the position; the state is still refreshed.
  if (FDurationMs > 0)
    SeekTo(PositionMs() + milliseconds);
  UpdateState();
}

void TFormPlayer::SeekBarMoved() {
  SeekTo(FSeekBar->value());
  UpdateState();
}

void TFormPlayer::Play() {
  // After the end, Play begins the file again from the start.
  if (FEndMs >= 0)
    SeekTo(0);
  FGraph->Run();
  UpdateState();
}

void TFormPlayer::PlayPause() {
  // No file playing: the space key does nothing.
  if (!FGraph->Active())
    return;
  if (FGraph->GetState() == TFilterState::Running) {
    FGraph->Pause();
  } else {
    if (FEndMs >= 0)
      SeekTo(0);
    FGraph->Run();
  }
  UpdateState();
}

void TFormPlayer::Stop() {
  FGraph->Stop();
  // Stopped means back at the start: Play begins the file again.
  SeekTo(0);
  UpdateState();
}

void TFormPlayer::PlaybackComplete() {
  if (!FGraph->Active() || !FPlayer->Source())
    return;
  // The last picture stays on screen and the position says where it is;
  // Play begins the file again.
  TFFPushSource &source = *FPlayer->Source();
  // ReadEnd gives seconds, or a negative value when unknown, in which case the graph position is
  // used: 12.3456 s becomes 12,346 ms.
  const double end = source.ReadEnd();
  int endMs = end >= 0 ? static_cast<int>(std::lround(end * 1000)) : PositionMs();
  if (FDurationMs > 0)
    endMs = std::min(endMs, FDurationMs);
  // Paused rather than stopped, so the last picture stays on screen.
  FGraph->Pause();
  if (source.EndedBeforeSeekTarget() && end >= 0) {
    FPlaybackNote = QStringLiteral("The file ends at %1, before the position asked for: it may be cut short")
                        .arg(TimeText(endMs));
    // One millisecond before the end, so the seek lands on the last picture rather than past it.
    SeekTo(std::max(0, endMs - 1)); // shows the last picture there is
  }
  // From now on the bar and the status show this end, not the graph's position, until a seek
  // clears it.
  FEndMs = std::max(0, endMs);
  UpdateState();
}

void TFormPlayer::OnGraphEvent(long code, std::intptr_t param1, std::intptr_t) {
  // Events can come from streaming threads; the serial is captured now and both handlers are
  // queued to the window's thread, where an older serial means a new file was opened in between.
  const int serial = FOpenSerial;
  if (code == EC_COMPLETE) {
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
          if (serial == FOpenSerial)
            PlaybackComplete();
        },
        Qt::QueuedConnection);
  } else if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED) {
    QMetaObject::invokeMethod(
        this,
        [this, serial, param1] {
          if (serial != FOpenSerial)
            return;
          const QString why = FPlayer->Source() ? FPlayer->Source()->DecodeError() : QString();
          // Without a decode message the code is shown as eight hex digits: 255 becomes 000000ff.
          FPlaybackNote = why.isEmpty() ? QStringLiteral("Playback stopped on an error (0x%1)")
                                              .arg(static_cast<quint32>(param1), 8, 16, QLatin1Char('0'))
                                        : QStringLiteral("Playback stopped: %1").arg(why);
          UpdateState();
        },
        Qt::QueuedConnection);
  }
}

void TFormPlayer::UpdateState() {
  const bool active = FGraph->Active() && FPlayer->Source();
  const TFilterState state = FGraph->GetState();
  // Play is offered unless running, Pause only while running, Stop unless already stopped.
  actPlay->setEnabled(active && state != TFilterState::Running);
  actPause->setEnabled(active && state == TFilterState::Running);
  actStop->setEnabled(active && state != TFilterState::Stopped);
  actPlayPause->setEnabled(active);
  actSeekBack->setEnabled(active && FDurationMs > 0);
  actSeekForward->setEnabled(active && FDurationMs > 0);
  actFullScreen->setChecked(FFullScreen);

  if (active)
    FVideoWindow->SetPixelAspect(FPlayer->Source()->PixelAspect());
  // Zero when idle, the frozen end after completion, else the graph's position.
  const int position = !active ? 0 : FEndMs >= 0 ? FEndMs : PositionMs();
  // Skipped while the user drags or a bar seek is pending, or the bar would jump back under the
  // mouse.
  if (active && !FSeekBar->isSliderDown() && !FSeekTimer.isActive()) {
    FSettingBar = true;
    FSeekBar->setValue(position);
    FSettingBar = false;
  }
  QStringList parts{PositionText(position, FDurationMs)};
  if (active && !FPlayer->GetVideoFilters().isEmpty()) {
    // Only with a detection chain in place; a NaN score means none to show yet.
    const double score = FPlayer->Source()->ShownCorrelation();
    if (!std::isnan(score))
      parts << QStringLiteral("Correlation: %1 (threshold %2)")
                   .arg(QLocale().toString(score, 'f', 1))
                   .arg(FConfiguration.GetDisplayCorrelation());
  }
  if (!FSignatureNote.isEmpty())
    parts << FSignatureNote;
  if (!FPlaybackNote.isEmpty())
    parts << FPlaybackNote;
  // The parts are joined with three spaces on one line.
  FStatus->setText(parts.join(QStringLiteral("   ")));
}

QString TFormPlayer::StatusText() const {
  return FStatus->text();
}

void TFormPlayer::Open() {
  const QString file = StandardDialogs().GetOpenFileName(
      this, MediaFileFilter(), FLastFolder.isEmpty() ? QString() : FLastFolder + '/');
  if (file.isEmpty())
    return;
  // A plain Open drops any signature, so the file plays without detection.
  FSignatureFile.clear();
  OpenAndPlay(file);
}

void TFormPlayer::OpenMarked() {
  TFormOpenMarked dialog(this);
  dialog.SetVideoFile(FFileName);
  dialog.SetSigFile(FSignatureFile);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // The dialog's signature replaces the previous one; OpenAndPlay then checks it.
  FSignatureFile = dialog.SigFile();
  OpenAndPlay(dialog.VideoFile());
}

void TFormPlayer::ToggleWatermark(bool visible) {
  // Saved before the filters change, so the choice is kept even if rebuilding the chain fails.
  FConfiguration.SetWatermarkVisible(visible);
  SaveConfiguration();
  ApplyWatermarkFilters();
}

void TFormPlayer::ShowOptions() {
  // Filters are rebuilt only when the options dialog reports a change.
  if (ShowPlayerOptions(FConfiguration, this))
    ApplyWatermarkFilters();
}

void TFormPlayer::ShowAbout() {
  VelarixPlayer::TFormAbout about(this);
  about.exec();
}

void TFormPlayer::SetVolume(int volume) {
  // Clamped to 0..10,000; setValue fires valueChanged, so VolumeChanged applies and saves it.
  FVolumeBar->setValue(std::clamp(volume, 0, 10000));
}

void TFormPlayer::VolumeChanged(int volume) {
  // Skips changes the code itself makes to the bar.
  if (FSettingVolume)
    return;
  FGraph->SetVolume(volume);
  // Stores what the graph took, which may be clamped, not the raw bar value.
  FConfiguration.SetVolume(FGraph->Volume());
  // A drag writes the file once, when the bar is let go.
  if (FVolumeBar->isSliderDown())
    FVolumeSavePending = true;
  else
    SaveConfiguration();
}

void TFormPlayer::SaveConfiguration() {
  try {
    // A failed save is reported and otherwise ignored: the setting stays in memory.
    FConfiguration.Save();
  } catch (const std::exception &error) {
    ShowError(QString::fromUtf8(error.what()));
  }
}

void TFormPlayer::SetFullScreen(bool on) {
  // The action is set even when nothing changes, so Escape outside full screen still leaves it
  // unchecked.
  actFullScreen->setChecked(on);
  if (on == FFullScreen)
    return;
  FFullScreen = on;
  menuBar()->setVisible(!on);
  FToolBar->setVisible(!on);
  FSeekBar->setVisible(!on);
  statusBar()->setVisible(!on);
  if (on) {
    // Remembered so that leaving full screen restores a maximized window, not a normal one.
    FWasMaximized = isMaximized();
    showFullScreen();
  } else if (FWasMaximized) {
    showMaximized();
  } else {
    showNormal();
  }
}

void TFormPlayer::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  // Only the first show starts the libraries and the command-line file.
  if (FShownOnce)
    return;
  FShownOnce = true;
  // The media libraries and the file wait until the window is on the
  // screen (its first expose), so that it shows at once.
  if (QWindow *handle = windowHandle())
    handle->installEventFilter(this);
  else
    QTimer::singleShot(0, this, &TFormPlayer::StartAfterShown);
}

void TFormPlayer::StartAfterShown() {
  try {
    LoadAVLibraries();
  } catch (const std::exception &error) {
    ShowError(QString::fromUtf8(error.what()));
    // The media libraries are required: the application exits with code 1 after the message.
    QCoreApplication::exit(1);
    return;
  }
  if (!FCommandLineVideo.isEmpty() && IsRegularFile(FCommandLineVideo))
    OpenAndPlay(FCommandLineVideo);
}

void TFormPlayer::closeEvent(QCloseEvent *event) {
  // The graph is shut down before the window closes, so no streaming thread outlives it.
  FGraph->SetActive(false);
  FGraph->Clear();
  QMainWindow::closeEvent(event);
}

namespace {

QStringList LocalFiles(const QMimeData *data) {
  QStringList files;
  // Only local paths count: regular files, or signature sources such as folders.
  if (data && data->hasUrls())
    for (const QUrl &url : data->urls())
      if (url.isLocalFile() &&
          (QFileInfo(url.toLocalFile()).isFile() || IsSignatureSource(url.toLocalFile())))
        files << url.toLocalFile();
  return files;
}

} // namespace

void TFormPlayer::dragEnterEvent(QDragEnterEvent *event) {
  if (!LocalFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
}

void TFormPlayer::dropEvent(QDropEvent *event) {
  const QStringList files = LocalFiles(event->mimeData());
  if (files.isEmpty())
    return;
  event->acceptProposedAction();
  OpenDropped(files);
}

void TFormPlayer::OpenDropped(const QStringList &files) {
  QStringList signatures, media;
  // Signatures: .sig files, and folders of them (whose copy is it?).
  for (const QString &file : files)
    (QFileInfo(file).isDir() ||
             QFileInfo(file).suffix().compare(QLatin1String("sig"), Qt::CaseInsensitive) == 0
         ? signatures
         : media)
        << file;
  if (!media.isEmpty()) {
    // Dropping a.mp4 with b.sig plays a.mp4 detecting b.sig; media with no signature gives an
    // empty signature and plays without detection.
    FSignatureFile = signatures.value(0);
    OpenAndPlay(media.constFirst());
  } else {
    // A signature alone: detect it in what plays now.
    FSignatureFile = signatures.constFirst();
    ApplyWatermarkFilters();
  }
}

bool TFormPlayer::eventFilter(QObject *watched, QEvent *event) {
  // One-shot: the filter is removed at the first real expose, so the start runs once.
  if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
    windowHandle()->removeEventFilter(this);
    // After this expose is painted and on the screen.
    QTimer::singleShot(0, this, &TFormPlayer::StartAfterShown);
  }
  // Everything else in the video area goes to the base class, except the three events below.
  if (watched != FVideoWindow)
    return QMainWindow::eventFilter(watched, event);
  switch (event->type()) {
  case QEvent::MouseButtonDblClick:
    if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
      SetFullScreen(!FFullScreen);
      return true;
    }
    break;
  case QEvent::Wheel: {
    // Fine-grained wheels and touchpads send parts of a notch: they add up.
    FWheelRest += static_cast<QWheelEvent *>(event)->angleDelta().y();
    const int notches = FWheelRest / 120;
    FWheelRest %= 120;
    if (notches != 0)
      SetVolume(FVolumeBar->value() + notches * WheelVolumeStep);
    // Wheel events are taken even when they make no full notch, so the area never scrolls.
    return true;
  }
  case QEvent::ContextMenu:
    // Before the first successful open, the event goes to the base class instead.
    if (FVideoMenuAttached) {
      FVideoMenu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
      return true;
    }
    break;
  default:
    break;
  }
  return QMainWindow::eventFilter(watched, event);
}
