// The "New Signature File" dialog: the text of a signature and the strengths
// of its mark, saved to a ".sig" file the watermark filters name.
#pragma once

#include "RuleDialog.h"

class QDoubleSpinBox;
class QLineEdit;

class TNewSigFileDialog : public TRuleDialog {
  Q_OBJECT
public:
  explicit TNewSigFileDialog(QWidget *parent = nullptr);

  QString Text() const;
  void SetText(const QString &value);
  double Alpha() const;
  void SetAlpha(double value);
  double Gamma() const;
  void SetGamma(double value);
  QLineEdit *TextEdit() const { return FText; }

  // The file written when the dialog ended with Save.
  QString FileName() const { return FFileName; }

protected:
  // The text is not blank.
  bool OkRule() const override;
  // Save: asks for a file name and writes the signature there; closes the
  // dialog when it was written, reports "Signature File Save failed!" when
  // not, and stays open when the file dialog is cancelled.
  void Confirm() override;

private:
  QLineEdit *FText;
  QDoubleSpinBox *FAlpha, *FGamma;
  QString FFileName;
};

// Shows the dialog; the name of the file written, empty when cancelled.
QString NewSigFile(QWidget *parent = nullptr);
