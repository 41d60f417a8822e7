// The base of the small modal dialogs: an OK button (the default button)
// and Cancel under the dialog's own content, OK enabled only while the
// dialog's rule holds. The rule is evaluated again whenever a field changes
// and twice a second besides, since it may depend on files on disk.
#pragma once

#include <QDialog>
#include <QTimer>

class QDialogButtonBox;
class QPushButton;

class TRuleDialog : public QDialog {
  Q_OBJECT
public:
  QPushButton *OkButton() const { return FOk; }
  QPushButton *CancelButton() const { return FCancel; }

  // Evaluates the rule and enables OK accordingly.
  void UpdateOk();

protected:
  TRuleDialog(const QString &caption, const QString &okText, QWidget *parent);
  // Puts the content above the buttons. Call once from the constructor.
  void SetContent(QLayout *content);
  // Whether OK may be pressed now.
  virtual bool OkRule() const = 0;
  // OK was pressed while the rule held: closes the dialog as accepted.
  virtual void Confirm();
  // Opens centred on the screen.
  void showEvent(QShowEvent *event) override;

private:
  QPushButton *FOk;
  QPushButton *FCancel;
  QDialogButtonBox *FButtons;
  QTimer FRuleTimer;
};

// Moves a window to the middle of its screen.
void CentreOnScreen(QWidget *window);

// The layout both programs' options dialogs share: the page tree beside the
// pages, over "Ok" (default, accepts) and "Cancel" (rejects).
void LayOutOptionsDialog(QDialog *dialog, QWidget *tree, QWidget *pages);

// True when the name is that of an existing file (not a folder).
bool FileExists(const QString &fileName);
