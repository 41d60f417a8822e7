/*
 * Shows one completion alert as a frameless, always-on-top tool window. A shared list of guarded
 * pointers holds the alerts on screen: PlaceInStack reads it to give a new alert the lowest free
 * stack slot, and the destructor removes the alert from it. Execute places, shows and fades in the
 * alert, then starts the display timer. Either the timer's timeout or Handle (after a control's
 * action) calls StartClosing, and when that fade-out finishes the window closes. Pointer entry
 * cancels the timer and any fade-out, pointer exit restarts the timer, and closing deletes the
 * widget because of WA_DeleteOnClose.
 */
#include "DesktopAlert.h"

#include "AVException.h"
#include "AppImages.h"
#include "Configuration.h"
#include "ShellCommands.h"
#include "UiServices.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

// Length of both the fade-in and the fade-out. StartClosing fades from the current opacity, so a
// fade-out begun at half opacity still takes the full 400 ms.
constexpr int FadeMilliseconds = 400;
// Gap in pixels between stacked alerts, and between the stack and the edges of the available
// screen area.
constexpr int StackGap = 8;

// A function-local static, so the list exists before the first alert is placed. QPointer entries
// read as null once their alert is gone, and OpenAlerts skips any such entry.
QList<QPointer<TAVDesktopAlert>> &Alerts() {
  static QList<QPointer<TAVDesktopAlert>> alerts;
  return alerts;
}

} // namespace

TAVDesktopAlert::TAVDesktopAlert(Velarix::TAVConfiguration &configuration, const QString &header,
                                 const QString &message, const QString &targetFile, const QString &sigFile)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FConfiguration(configuration), FTargetFile(targetFile), FSigFile(sigFile), FMessage(new QLabel(this)),
      FPlay(new QPushButton(QStringLiteral("Play"), this)),
      FFolder(new QPushButton(QStringLiteral("Folder"), this)),
      FClose(new QPushButton(QStringLiteral("Close"), this)),
      FNeverShow(new QCheckBox(QStringLiteral("Never show again"), this)),
      FFade(new QPropertyAnimation(this, "windowOpacity", this)) {
  // The alert is created with new and has no parent, so closing it is what frees it. The
  // destructor then drops it from the stack list.
  setAttribute(Qt::WA_DeleteOnClose);
  // Shown without taking focus from the window the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // An alert still on screen does not keep the program running.
  setAttribute(Qt::WA_QuitOnClose, false);
  setObjectName(QStringLiteral("CompletionAlert"));
  setWindowTitle(header);
  setFixedSize(AlertWidth, AlertHeight);

  auto *picture = new QLabel(this);
  picture->setPixmap(ProgramIcon().pixmap(32, 32));
  picture->setGeometry(10, 10, 32, 32);
  auto *title = new QLabel(header, this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setGeometry(52, 8, AlertWidth - 60, 20);

  // A path does not wrap: it is shortened in the middle to one line, the
  // rest of the sentence goes on the next; the whole text is the tool tip.
  const int textWidth = AlertWidth - 60;
  // Example: with the message "<path> is done." the label shows the middle-elided path, a line
  // break, then "is done.". A message that does not start with the target path is shown unchanged.
  QString shown = message;
  if (message.startsWith(targetFile) && !targetFile.isEmpty()) {
    const QString elided = FMessage->fontMetrics().elidedText(targetFile, Qt::ElideMiddle, textWidth);
    shown = elided + QLatin1Char('\n') + message.mid(targetFile.size()).trimmed();
  }
  FMessage->setText(shown);
  FMessage->setToolTip(message);
  FMessage->setGeometry(52, 30, textWidth, 44);
  FMessage->setCursor(Qt::PointingHandCursor);
  FMessage->installEventFilter(this);

  const int buttonTop = AlertHeight - 69;
  FPlay->setGeometry(15, buttonTop, 60, 23);
  FFolder->setGeometry(105, buttonTop, 60, 23);
  FClose->setGeometry(195, buttonTop, 60, 23);
  // Wider than 120 where the font needs it, so the label is never cut.
  FNeverShow->setGeometry(15, AlertHeight - 33, std::max(120, FNeverShow->sizeHint().width()), 23);
  // Set before the toggled signal is connected below, so showing the stored setting does not
  // itself save the configuration.
  FNeverShow->setChecked(!configuration.GetShowAlert());

  // Play, Folder and the check box go through Handle. Close calls close() directly, which skips
  // the fade-out.
  connect(FPlay, &QPushButton::clicked, this, [this] { Handle([this] { Play(); }); });
  connect(FFolder, &QPushButton::clicked, this, [this] { Handle([this] { ShowFolder(); }); });
  connect(FClose, &QPushButton::clicked, this, &QWidget::close);
  connect(FNeverShow, &QCheckBox::toggled, this,
          [this](bool checked) { Handle([this, checked] { NeverShowToggled(checked); }); });

  FDisplayTimer.setSingleShot(true);
  FDisplayTimer.setInterval(ShowMilliseconds);
  connect(&FDisplayTimer, &QTimer::timeout, this, &TAVDesktopAlert::StartClosing);
  FFade->setDuration(FadeMilliseconds);
  // One animation serves both fades. Only StartClosing sets FClosing, so finishing the fade-in
  // never closes the alert.
  connect(FFade, &QPropertyAnimation::finished, this, [this] {
    if (FClosing)
      close();
  });
}

TAVDesktopAlert::~TAVDesktopAlert() {
  // Frees this alert's slot, so the next PlaceInStack no longer sees it as taken.
  Alerts().removeAll(QPointer<TAVDesktopAlert>(this));
}

QList<TAVDesktopAlert *> TAVDesktopAlert::OpenAlerts() {
  QList<TAVDesktopAlert *> open;
  for (const QPointer<TAVDesktopAlert> &alert : Alerts())
    if (alert)
      open << alert.data();
  return open;
}

void TAVDesktopAlert::PlaceInStack() {
  // The lowest free place, so that a closed alert's place is reused.
  QList<int> taken;
  // The alert being placed is not in the list yet; it appends itself at the end of this method.
  for (TAVDesktopAlert *alert : OpenAlerts())
    taken << alert->FSlot;
  while (taken.contains(FSlot))
    ++FSlot;
  const QScreen *screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // Slots fill upward, then continue in a new column to the left. Example: an available area 1040
  // high gives 1040 / 158 = 6 slots per column, so slot 7 is column 1, row 1. A column holds at
  // least one slot even on a tiny screen.
  const int perColumn = std::max(1, area.height() / (AlertHeight + StackGap));
  const int column = FSlot / perColumn;
  const int row = FSlot % perColumn;
  // Right and bottom are inclusive edges, hence the +1. Example: slot 0 on a 1920-wide area
  // starting at x 0 gets x = 1919 - 8 - 270 + 1 = 1642, so the alert ends 8 pixels before the
  // screen edge.
  move(area.right() - StackGap - (column + 1) * AlertWidth - column * StackGap + 1,
       area.bottom() - StackGap - (row + 1) * AlertHeight - row * StackGap + 1);
  Alerts() << this;
}

void TAVDesktopAlert::Execute() {
  PlaceInStack();
  // Opacity is set to zero before show, so the window never flashes at full opacity before the
  // fade-in.
  setWindowOpacity(0.0);
  show();
  FFade->stop();
  FFade->setStartValue(0.0);
  FFade->setEndValue(1.0);
  FFade->start();
  // The display time counts from the start of the fade-in.
  FDisplayTimer.start();
}

void TAVDesktopAlert::StartClosing() {
  // Further calls during a fade-out do nothing, so the fade is not restarted.
  if (FClosing)
    return;
  FClosing = true;
  FDisplayTimer.stop();
  FFade->stop();
  // Starts from the current opacity, so a fade-in that is still running turns smoothly into the
  // fade-out.
  FFade->setStartValue(windowOpacity());
  FFade->setEndValue(0.0);
  FFade->start();
}

bool TAVDesktopAlert::TargetExists() const {
  // Only a plain file counts, so a directory of that name fails too. The failure is reported to
  // the user with an error message.
  if (QFileInfo(FTargetFile).isFile())
    return true;
  ShowError(QStringLiteral("%1 does not exist.").arg(FTargetFile));
  return false;
}

void TAVDesktopAlert::Play() {
  if (TargetExists())
    PlayFile(FTargetFile, FSigFile);
}

void TAVDesktopAlert::ShowFolder() {
  if (TargetExists())
    ExploreFile(FTargetFile);
}

void TAVDesktopAlert::NeverShowToggled(bool checked) {
  // A checked box means never show, so the stored flag is the inverse. The setting is saved at
  // once; a failed save is only reported, and the setting in memory stays changed.
  FConfiguration.SetShowAlert(!checked);
  try {
    FConfiguration.Save();
  } catch (const EAVError &e) {
    ShowError(e.Message());
  }
}

void TAVDesktopAlert::Handle(const std::function<void()> &handler) {
  // No closing while the handler runs (a message box may be up).
  FDisplayTimer.stop();
  handler();
  // If the pointer is still on the alert, the timer restarts and the alert stays. Otherwise the
  // alert fades out right after the action.
  if (!underMouse())
    StartClosing();
  else
    FDisplayTimer.start();
}

void TAVDesktopAlert::enterEvent(QEnterEvent *event) {
  // Kept while the pointer is on it; a fade-out under the pointer comes back.
  FDisplayTimer.stop();
  // Entering during a fade-out clears FClosing, so the stopped animation's finished handler cannot
  // close the window, and full opacity is restored.
  if (FClosing) {
    FClosing = false;
    FFade->stop();
    setWindowOpacity(1.0);
  }
  QWidget::enterEvent(event);
}

void TAVDesktopAlert::leaveEvent(QEvent *event) {
  // Once a fade-out has begun, leaving does not restart the timer and the fade goes on.
  if (!FClosing)
    FDisplayTimer.start();
  QWidget::leaveEvent(event);
}

void TAVDesktopAlert::mousePressEvent(QMouseEvent *event) {
  // Offset of the pointer from the window's top-left corner, kept so that dragging does not make
  // the window jump under the pointer.
  FDragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
  QWidget::mousePressEvent(event);
}

void TAVDesktopAlert::mouseMoveEvent(QMouseEvent *event) {
  // Moved anywhere on the screen by dragging it.
  if (event->buttons() & Qt::LeftButton)
    move(event->globalPosition().toPoint() - FDragOffset);
  QWidget::mouseMoveEvent(event);
}

bool TAVDesktopAlert::eventFilter(QObject *watched, QEvent *event) {
  // Releasing a click on the message acts like the Folder button. Returning true keeps the label
  // from handling the release itself.
  if (watched == FMessage && event->type() == QEvent::MouseButtonRelease) {
    Handle([this] { ShowFolder(); });
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TAVDesktopAlert::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // A frameless window has no border, so one is drawn. Adjusting by -1 keeps the right and bottom
  // lines inside the widget.
  painter.fillRect(rect(), palette().window());
  painter.setPen(palette().mid().color());
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Each completion gets its own alert. No reference to it is kept, because the alert frees itself
// when it closes.
void TCompletionAlerts::ShowCompletionAlert(const QString &header, const QString &message,
                                            const QString &targetFile, const QString &sigFile) {
  (new TAVDesktopAlert(FConfiguration, header, message, targetFile, sigFile))->Execute();
}
