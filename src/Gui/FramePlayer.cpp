/*
 * Builds a preview from a TAVPlayer source feeding a TFilterGraph, with the TVideoWidget as the
 * graph's video sink, plus a seek slider, a position label and a play toggle. Opening a file and
 * changing filters go through Load and Unload, which activate or deactivate the graph and set the
 * bar up from the graph's duration. Slider moves made by the user are gathered by a zero-interval
 * single-shot timer into one Seek, while FSettingBar marks moves made by code so they never seek.
 * A 250 ms timer moves the bar along while the graph runs and keeps the button in step. The graph
 * counts time in 100 ns units, the bar in milliseconds.
 */
#include "FramePlayer.h"

#include "AVProbe.h"
#include "FilterChain.h"
#include "UiServices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Ten thousand 100 ns units make one millisecond; every conversion between bar and graph
// multiplies or divides by this.
constexpr TReferenceTime UnitsPerMs = 10000;

// Gives M:SS below an hour and H:MM:SS from an hour up: 3725000 ms gives 3725 s, hours 1, minutes
// 2, so "1:02:05"; 65000 ms gives "1:05".
QString ClockText(int milliseconds) {
  const int seconds = milliseconds / 1000;
  const int hours = seconds / 3600, minutes = seconds / 60 % 60;
  const QString tail = QStringLiteral("%1:%2")
                           .arg(minutes, hours ? 2 : 1, 10, QLatin1Char('0'))
                           .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  return hours ? QStringLiteral("%1:%2").arg(hours).arg(tail) : tail;
}

} // namespace

QString CanNotOpenText(const QString &fileName, const QString &reason) {
  const QString text = QStringLiteral("can not open the file %1!").arg(fileName);
  return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

TFramePlayer::TFramePlayer(QWidget *parent, TVideoWidget::TOutput output) : QWidget(parent) {
  TFilterGraphOptions options;
  // The preview's sound is sent to the null device.
  options.ForceNullAudio = true;
  FGraph = std::make_unique<TFilterGraph>(options);
  FPlayer = std::make_unique<TAVPlayer>();
  FPlayer->setObjectName(QStringLiteral("avFFPlayer"));
  FPlayer->SetFilterGraph(FGraph.get());

  FVideoWindow = new TVideoWidget(this, output);
  FVideoWindow->setObjectName(QStringLiteral("VideoWindow"));
  FGraph->SetVideoSink(FVideoWindow);
  FSeekBar = new QSlider(Qt::Horizontal, this);
  FSeekBar->setObjectName(QStringLiteral("tbVideo"));
  // A placeholder range; Load sets the real one and enables the bar once a duration is known.
  FSeekBar->setRange(0, 100);
  FSeekBar->setEnabled(false);
  FPosition = new QLabel(this);
  FPosition->setObjectName(QStringLiteral("lblPosition"));
  FPlayButton = new QToolButton(this);
  FPlayButton->setObjectName(QStringLiteral("btnPlay"));
  FPlayButton->setCheckable(true);
  FPlayButton->setAutoRaise(true);
  connect(FPlayButton, &QToolButton::clicked, this, &TFramePlayer::SetPlaying);
  UpdatePlayButton();

  auto *bar = new QHBoxLayout;
  bar->addWidget(FPlayButton);
  bar->addWidget(FSeekBar, 1);
  bar->addWidget(FPosition);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FVideoWindow, 1);
  layout->addLayout(bar);

  // With interval 0, all the value changes handled in one pass of the event loop lead to a single
  // Seek.
  FSeekTimer.setSingleShot(true);
  FSeekTimer.setInterval(0);
  connect(&FSeekTimer, &QTimer::timeout, this, &TFramePlayer::Seek);
  FFollowTimer.setInterval(250);
  connect(&FFollowTimer, &QTimer::timeout, this, &TFramePlayer::FollowPlayback);
  // The label follows every change, but only changes not made through SetSeekBar or Load
  // (FSettingBar false) schedule a seek.
  connect(FSeekBar, &QSlider::valueChanged, this, [this] {
    ShowPosition();
    if (!FSettingBar)
      FSeekTimer.start();
  });
  ShowPosition();
}

// The sink and the player's link are cleared while all three objects exist; the members then die,
// FPlayer before FGraph, and the video widget only later, with the QWidget base.
TFramePlayer::~TFramePlayer() {
  FGraph->SetVideoSink(nullptr);
  FGraph->SetActive(false);
  FPlayer->SetFilterGraph(nullptr);
}

bool TFramePlayer::IsOpen() const {
  return FGraph->Active() && FPlayer->Source();
}

// The name is kept even when opening fails, so a later filter change tries this file again.
bool TFramePlayer::OpenMedia(const QString &fileName) {
  FFileName = fileName;
  Unload();
  if (Load())
    return true;
  ReportOpenFailure();
  return false;
}

void TFramePlayer::ReportOpenFailure() {
  FVideoWindow->Clear();
  ShowError(CanNotOpenText(FFileName, FPlayer->OpenError()));
}

// Any failure after the file opened unloads the graph, so IsOpen is false whenever this returns
// false.
bool TFramePlayer::Load() {
  if (!FPlayer->OpenFile(FFileName))
    return false;
  try {
    FGraph->SetActive(true);
    // Paused, the renderer shows the first picture that arrives and holds
    // it. A new source stands at its start, so no rewind is needed.
    if (FAILED(FGraph->Pause())) {
      Unload();
      return false;
    }
  } catch (const std::exception &) {
    Unload(); // a pin that cannot be rendered
    return false;
  }
  TReferenceTime duration = 0;
  // A duration outside (0, MAX_TIME) counts as unknown: the bar keeps 0..100, stays disabled and
  // both steps are 1.
  const bool known = SUCCEEDED(FGraph->GetDuration(&duration)) && duration > 0 && duration < MAX_TIME;
  // 600000000 units give 60000 ms, a page step of 6000 and a single step of 600.
  FDurationMs = known ? static_cast<int>(std::min<TReferenceTime>(duration / UnitsPerMs, INT_MAX)) : 0;
  // setRange can clamp the value and emit valueChanged; the flag keeps that from scheduling a
  // seek.
  FSettingBar = true;
  FSeekBar->setRange(0, FDurationMs > 0 ? FDurationMs : 100);
  FSeekBar->setPageStep(std::max(1, FDurationMs / 10));
  FSeekBar->setSingleStep(std::max(1, FDurationMs / 100));
  FSeekBar->setEnabled(FDurationMs > 0);
  FSettingBar = false;
  SetSeekBar(0);
  FVideoWindow->SetPixelAspect(FPlayer->Source() ? FPlayer->Source()->PixelAspect() : 1.0);
  FFollowTimer.start();
  UpdatePlayButton();
  return true;
}

// The timers stop first so that a pending seek or a follow tick never reaches a graph being torn
// down; duration and bar are left as they are.
void TFramePlayer::Unload() {
  FSeekTimer.stop();
  FFollowTimer.stop();
  // Deactivating stops the graph and lets go of the push source.
  FGraph->SetActive(false);
  FGraph->Clear();
  UpdatePlayButton();
}

void TFramePlayer::ChangeVideoFilters(const QString &text) {
  // Checked before the source sees it: a chain the source refuses would also
  // end its decoding thread, with a message of its own that says less.
  if (const QString refusal = ChainRefusal(text); !refusal.isEmpty()) {
    ShowError(refusal);
    // A refused text never reaches the player; if an earlier failure had closed the file, it is
    // opened again with the text it had.
    if (!IsOpen() && !FFileName.isEmpty() && !Load())
      ReportOpenFailure();
    return;
  }
  // Kept so that a chain the open source throws on can be undone.
  const QString played = FPlayer->GetVideoFilters();
  if (!IsOpen()) {
    FPlayer->SetVideoFilters(text);
    if (!FFileName.isEmpty() && !Load())
      ReportOpenFailure();
    return;
  }
  // The open source rebuilds its chain in place.
  if (!ChangeChain([&] { FPlayer->SetVideoFilters(text); })) {
    // ChangeChain has already unloaded, so the old text goes back before Load opens the file
    // again.
    FPlayer->SetVideoFilters(played);
    if (!Load())
      ReportOpenFailure();
  }
}

// On a closed preview the plan only takes effect at the next Load; a failure in ChangeChain is
// reported and the file closed there.
void TFramePlayer::SetVideoPath(const TVideoPathPlan &plan) {
  if (!IsOpen())
    FPlayer->SetVideoPath(plan);
  else
    ChangeChain([&] { FPlayer->SetVideoPath(plan); });
}

bool TFramePlayer::ChangeChain(const std::function<void()> &change) {
  // Both are read before the change so the same picture and run state can be restored after it.
  const int position = FSeekBar->value();
  const bool playing = IsPlaying();
  try {
    change();
    ShowChangedChain(position, playing);
    return true;
  } catch (const std::exception &error) {
    ShowError(QString::fromUtf8(error.what()));
    Unload();
    return false;
  }
}

void TFramePlayer::ShowChangedChain(int positionMs, bool playing) {
  // The source dropped the pictures it had filtered ahead: taking the stream
  // up again at the position shown shows that picture through the new chain
  // (a paused renderer holds the one it had).
  FVideoWindow->SetPixelAspect(FPlayer->Source() ? FPlayer->Source()->PixelAspect() : 1.0);
  FSeekTimer.stop();
  // A bar at 1500 ms becomes 15000000 units; the stop position is left alone.
  TReferenceTime current = static_cast<TReferenceTime>(positionMs) * UnitsPerMs;
  FGraph->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  SetSeekBar(positionMs);
  if (playing)
    FGraph->Run();
  UpdatePlayButton();
}

bool TFramePlayer::IsPlaying() const {
  return IsOpen() && FGraph->GetState() == TFilterState::Running;
}

void TFramePlayer::SetPlaying(bool playing) {
  if (IsOpen()) {
    if (playing) {
      // From the start again once the end was reached.
      if (FDurationMs > 0 && FSeekBar->value() >= FSeekBar->maximum())
        RewindMedia();
      FGraph->Run();
    } else {
      // Called while still Running, since FollowPlayback does nothing otherwise.
      FollowPlayback(); // the bar where the picture stops
      FGraph->Pause();
    }
  }
  UpdatePlayButton();
}

void TFramePlayer::UpdatePlayButton() {
  const bool playing = IsPlaying();
  // Enabled only with an open file that has a video stream.
  FPlayButton->setEnabled(IsOpen() && FPlayer->GetHasVideo());
  FPlayButton->setChecked(playing);
  FPlayButton->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
  FPlayButton->setToolTip(playing ? tr("Pause") : tr("Play"));
}

QString TFramePlayer::ChainRefusal(const QString &text) const {
  // What the filter library says of the chain in the picture path for the
  // source's pictures; empty when it takes it (or there are no pictures to
  // filter).
  if (text.trimmed().isEmpty())
    return QString();
  TPictureParams input;
  if (IsOpen())
    input = FPlayer->Source()->InputPicture();
  // Without an open source the size comes from probing the file; a probe failure returns empty,
  // leaving the report to Load.
  if ((input.Width <= 0 || input.Height <= 0) && !FFileName.isEmpty()) {
    TAVProbe probe;
    probe.SetFileName(FFileName);
    try {
      probe.SetActive(true);
    } catch (const std::exception &) {
      return QString(); // reported as a file that cannot be opened
    }
    input.Width = static_cast<int>(probe.GetWidth());
    input.Height = static_cast<int>(probe.GetHeight());
  }
  if (input.Width <= 0 || input.Height <= 0)
    return QString();
  // An unknown input format is tried as YUV420P, the same format the chain must deliver.
  if (input.Format == AV_PIX_FMT_NONE)
    input.Format = AV_PIX_FMT_YUV420P;
  TVideoPathPlan plan = FPlayer->GetVideoPath();
  plan.Filters = text;
  try {
    // A throwaway chain: only whether configuring it throws matters.
    TFilterChain chain;
    plan.Configure(chain, input, AV_PIX_FMT_YUV420P);
  } catch (const EAVError &error) {
    return error.Message();
  }
  return QString();
}

void TFramePlayer::CloseMedia() {
  // The graph is stopped before it is deactivated; the duration reset makes the label read 0:00 /
  // 0:00.
  FGraph->Stop();
  Unload();
  FVideoWindow->Clear();
  FDurationMs = 0;
  FSeekBar->setEnabled(false);
  SetSeekBar(0);
  UpdatePlayButton();
}

void TFramePlayer::RewindMedia() {
  FSeekTimer.stop();
  TReferenceTime stop = 0;
  FGraph->GetStopPosition(&stop);
  TReferenceTime current = 0;
  FGraph->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning);
  SetSeekBar(0);
}

// The explicit ShowPosition also covers a value that did not change, when valueChanged is not
// emitted.
void TFramePlayer::SetSeekBar(int milliseconds) {
  FSettingBar = true;
  FSeekBar->setValue(milliseconds);
  FSettingBar = false;
  ShowPosition();
}

void TFramePlayer::ShowPosition() {
  // With an unknown duration the placeholder value is not shown as a time.
  FPosition->setText(QStringLiteral("%1 / %2").arg(ClockText(FDurationMs > 0 ? FSeekBar->value() : 0),
                                                   ClockText(FDurationMs)));
}

void TFramePlayer::Seek() {
  if (!IsOpen())
    return;
  // 2500 ms becomes 25000000 units.
  TReferenceTime position = FSeekBar->value() * UnitsPerMs;
  FGraph->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

void TFramePlayer::FollowPlayback() {
  // Brings the button into step when the graph's state changed from elsewhere.
  if (FPlayButton->isChecked() != IsPlaying())
    UpdatePlayButton();
  TReferenceTime position = 0;
  // Never moves the bar during a drag or before a pending seek is done, so it does not fight the
  // user.
  if (FSeekBar->isSliderDown() || FSeekTimer.isActive() || FGraph->GetState() != TFilterState::Running ||
      FAILED(FGraph->GetCurrentPosition(&position)))
    return;
  SetSeekBar(static_cast<int>(position / UnitsPerMs));
}
