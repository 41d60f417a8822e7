/*
 * Carries out the rule-gated dialog base and a few helpers the dialogs share: centring a window,
 * the options-dialog layout and a file-exists test. A subclass supplies OkRule and calls
 * SetContent. From then on the timer, showEvent and the OK button all go through UpdateOk or
 * OkRule, so the button reflects the rule within half a second of any change.
 */
#include "RuleDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// OK starts disabled and is switched on only once the rule is first evaluated.
TRuleDialog::TRuleDialog(const QString &caption, const QString &okText, QWidget *parent) : QDialog(parent) {
  setWindowTitle(caption);
  FButtons = new QDialogButtonBox(this);
  FOk = FButtons->addButton(okText, QDialogButtonBox::AcceptRole);
  FOk->setObjectName(QStringLiteral("btnOk"));
  FCancel = FButtons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  FCancel->setObjectName(QStringLiteral("btnCancel"));
  FOk->setDefault(true);
  FOk->setEnabled(false);
  // The rule is checked again on accept, because the button's state may be up to 500 ms old, for
  // example when a file vanished since the last tick.
  connect(FButtons, &QDialogButtonBox::accepted, this, [this] {
    if (OkRule())
      Confirm();
  });
  connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  FRuleTimer.setInterval(500);
  connect(&FRuleTimer, &QTimer::timeout, this, &TRuleDialog::UpdateOk);
  // The first timeout comes 500 ms later through the event loop, after the derived constructor has
  // finished, so the pure virtual OkRule is never reached while the object is still being built.
  FRuleTimer.start();
}

void TRuleDialog::SetContent(QLayout *content) {
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(content);
  layout->addWidget(FButtons);
  // Keeps the dialog from being shrunk below what its content and buttons need.
  layout->setSizeConstraint(QLayout::SetMinimumSize);
}

void TRuleDialog::Confirm() {
  accept();
}

void TRuleDialog::UpdateOk() {
  FOk->setEnabled(OkRule());
}

void TRuleDialog::showEvent(QShowEvent *event) {
  // Evaluated before the first paint, so OK is right at once rather than after the first timer
  // tick.
  UpdateOk();
  CentreOnScreen(this);
  QDialog::showEvent(event);
}

void CentreOnScreen(QWidget *window) {
  // Uses the frame geometry, which includes the title bar, so the whole window is centred; without
  // a screen the window stays where it is.
  if (const QScreen *screen = window->screen()) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
}

bool FileExists(const QString &fileName) {
  // An empty name never reaches QFileInfo; folders and missing paths both give false.
  return !fileName.isEmpty() && QFileInfo(fileName).isFile();
}

void LayOutOptionsDialog(QDialog *dialog, QWidget *tree, QWidget *pages) {
  auto *buttons = new QDialogButtonBox(dialog);
  QPushButton *ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("btnCancel"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  auto *body = new QHBoxLayout;
  body->addWidget(tree);
  body->addWidget(pages, 1);
  auto *layout = new QVBoxLayout(dialog);
  layout->addLayout(body, 1);
  layout->addWidget(buttons);
}
