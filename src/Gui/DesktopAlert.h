// The completion alert: a small window that fades in at the bottom right of
// the screen when a task completes, stays 40 s (longer while the pointer is
// on it), and offers to play the result, show it in its folder, close, or
// never show alerts again. Several alerts stack upwards instead of covering
// each other. The alert frees itself when it closes.
#pragma once

#include "TaskContext.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPropertyAnimation;
class QPushButton;
namespace Velarix {
class TAVConfiguration;
}

class TAVDesktopAlert : public QWidget {
  Q_OBJECT
public:
  static constexpr int AlertWidth = 270;
  static constexpr int AlertHeight = 150;
  static constexpr int ShowMilliseconds = 40000;

  TAVDesktopAlert(Velarix::TAVConfiguration &configuration, const QString &header, const QString &message,
                  const QString &targetFile, const QString &sigFile);
  ~TAVDesktopAlert() override;

  // Places it above the alerts already shown and fades it in.
  void Execute();
  // Fades out, then closes.
  void StartClosing();

  const QString &TargetFile() const { return FTargetFile; }
  const QString &SigFile() const { return FSigFile; }
  QPushButton *PlayButton() const { return FPlay; }
  QPushButton *FolderButton() const { return FFolder; }
  QPushButton *CloseButton() const { return FClose; }
  QCheckBox *NeverShowBox() const { return FNeverShow; }
  QLabel *MessageLabel() const { return FMessage; }
  // The stack place: 0 at the bottom.
  int Slot() const { return FSlot; }

  // The alerts on screen, oldest first.
  static QList<TAVDesktopAlert *> OpenAlerts();

protected:
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void Play();
  void ShowFolder();
  void NeverShowToggled(bool checked);
  // Runs a control's handler with the closing delay off, then closes unless
  // the pointer is on the alert.
  void Handle(const std::function<void()> &handler);
  bool TargetExists() const;
  void PlaceInStack();

  Velarix::TAVConfiguration &FConfiguration;
  QString FTargetFile;
  QString FSigFile;
  QLabel *FMessage;
  QPushButton *FPlay;
  QPushButton *FFolder;
  QPushButton *FClose;
  QCheckBox *FNeverShow;
  QTimer FDisplayTimer;
  QPropertyAnimation *FFade;
  QPoint FDragOffset;
  int FSlot = 0;
  bool FClosing = false;
};

// What the task model calls: a new alert per completion.
class TCompletionAlerts : public ICompletionAlert {
public:
  explicit TCompletionAlerts(Velarix::TAVConfiguration &configuration) : FConfiguration(configuration) {}
  void ShowCompletionAlert(const QString &header, const QString &message, const QString &targetFile,
                           const QString &sigFile) override;

private:
  Velarix::TAVConfiguration &FConfiguration;
};
