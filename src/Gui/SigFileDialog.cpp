/*
 * Builds the "New Signature File" dialog from one text field and two strength spin boxes.
 * TRuleDialog enables Save only while OkRule holds. On Save, Confirm asks StandardDialogs for a
 * ".sig" name and passes the text and strengths to GenerateSigFile. NewSigFile runs the dialog
 * modally and returns FFileName, which is set only after the file was written.
 */
#include "SigFileDialog.h"

#include "CGenSig.h"
#include "StandardDialogs.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>

namespace {

// Both strengths share one shape: two decimals, 0 to 100, steps of 0.05. A value set outside the
// range is clamped by QDoubleSpinBox, so SetAlpha(150) reads back as 100.
QDoubleSpinBox *MakeStrength(QWidget *parent, const char *name, double value) {
  auto *spin = new QDoubleSpinBox(parent);
  spin->setObjectName(QLatin1String(name));
  spin->setDecimals(2);
  spin->setRange(0, 100);
  spin->setSingleStep(0.05);
  spin->setValue(value);
  return spin;
}

} // namespace

TNewSigFileDialog::TNewSigFileDialog(QWidget *parent)
    : TRuleDialog(QStringLiteral("New Signature File"), QStringLiteral("Save"), parent) {
  FText = new QLineEdit(this);
  FText->setObjectName(QStringLiteral("edtText"));
  // Typed and programmatic text both stop at 125 characters, the limit the field's label
  // announces.
  FText->setMaxLength(125);
  FText->setMinimumWidth(320);
  FAlpha = MakeStrength(this, "edtAlpha", 0.15);
  FGamma = MakeStrength(this, "edtGamma", 0.50);
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Text(Max 125 chars)"), FText);
  form->addRow(QStringLiteral("Alpha(Low Frequency Mark Strength)"), FAlpha);
  form->addRow(QStringLiteral("Gamma(Middle Frequency Mark Strength)"), FGamma);
  SetContent(form);
  connect(FText, &QLineEdit::textChanged, this, &TRuleDialog::UpdateOk);
  // Called once after the connection so Save matches the still empty text before any edit is made.
  UpdateOk();
}

QString TNewSigFileDialog::Text() const {
  return FText->text();
}
void TNewSigFileDialog::SetText(const QString &value) {
  FText->setText(value);
}
double TNewSigFileDialog::Alpha() const {
  return FAlpha->value();
}
void TNewSigFileDialog::SetAlpha(double value) {
  FAlpha->setValue(value);
}
double TNewSigFileDialog::Gamma() const {
  return FGamma->value();
}
void TNewSigFileDialog::SetGamma(double value) {
  FGamma->setValue(value);
}

bool TNewSigFileDialog::OkRule() const {
  return !Text().trimmed().isEmpty();
}

void TNewSigFileDialog::Confirm() {
  const QString fileName = StandardDialogs().GetSaveFileName(
      this, QStringLiteral("signature files(*.sig)|*.sig"), QStringLiteral("sig"));
  // A cancelled file dialog gives an empty name. Returning without accept keeps the dialog open
  // with its values.
  if (fileName.isEmpty())
    return;
  // The spin boxes' doubles are narrowed to float for GenerateSigFile, so 0.15 arrives as the
  // nearest float.
  if (!GenerateSigFile(Text(), fileName, static_cast<float>(Alpha()), static_cast<float>(Gamma()))) {
    ShowError(QStringLiteral("Signature File Save failed!"));
    return;
  }
  // Set only after a successful write, so FileName stays empty after a failed save.
  FFileName = fileName;
  accept();
}

QString NewSigFile(QWidget *parent) {
  TNewSigFileDialog dialog(parent);
  return dialog.exec() == QDialog::Accepted ? dialog.FileName() : QString();
}
