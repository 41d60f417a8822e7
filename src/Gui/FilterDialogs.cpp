/*
 * Dialogs built on TRuleDialog that edit the logo, overlay text, invisible watermark, subtitle and
 * standard video filters. Each dialog has getters and setters over its widgets, an OkRule, and
 * LoadFrom and SaveTo, which copy between the widgets and the filter object. Controls that affect
 * OkRule are connected to UpdateOk, and each constructor also calls UpdateOk once at the end.
 * TGuiFilterDialogs picks a dialog by the filter's runtime type. RunDialog shows it modally and
 * writes the values back only when the dialog is accepted.
 */
#include "FilterDialogs.h"

#include "ColorBox.h"
#include "FileNameEdit.h"
#include "SigFileDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>

#include <limits>

namespace {

// Positions and sizes have no limits of their own; a picture is never this
// large.
constexpr int NoLimit = 1000000;

// The range is set before the value, so a start value outside QSpinBox's default 0..99 range is
// not clamped.
QSpinBox *MakeSpin(QWidget *parent, const char *name, int minimum, int maximum, int value) {
  auto *spin = new QSpinBox(parent);
  spin->setObjectName(QLatin1String(name));
  spin->setRange(minimum, maximum);
  spin->setValue(value);
  return spin;
}

// Lays the widgets out side by side; the trailing stretch keeps them at their natural width on the
// left.
QHBoxLayout *Row(std::initializer_list<QWidget *> widgets) {
  auto *row = new QHBoxLayout;
  for (QWidget *widget : widgets)
    row->addWidget(widget);
  row->addStretch(1);
  return row;
}

} // namespace

// Logo ------------------------------------------------------------------------

TLogoFilterDialog::TLogoFilterDialog(QWidget *parent)
    : TRuleDialog(QStringLiteral("Logo Filter"), QStringLiteral("Ok"), parent) {
  // The logo position accepts negative values, unlike the overlay text position.
  FX = MakeSpin(this, "edtX", -NoLimit, NoLimit, 0);
  FY = MakeSpin(this, "edtY", -NoLimit, NoLimit, 0);
  // Browsing offers only PNG files, but any name can still be typed; Ok only needs the file to
  // exist.
  FFile = new TFileNameEdit(QStringLiteral("PNG files (*.png)|*.png"), this);
  FFile->setObjectName(QStringLiteral("edtLogoFile"));
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("X"), FX);
  form->addRow(QStringLiteral("Y"), FY);
  form->addRow(QStringLiteral("File"), FFile);
  SetContent(form);
  // Only the file affects OkRule, so only its changes refresh the Ok state. The final UpdateOk
  // sets the state for the initial empty field.
  connect(FFile, &TFileNameEdit::FileNameChanged, this, &TRuleDialog::UpdateOk);
  UpdateOk();
}

int TLogoFilterDialog::X() const {
  return FX->value();
}
void TLogoFilterDialog::SetX(int value) {
  FX->setValue(value);
}
int TLogoFilterDialog::Y() const {
  return FY->value();
}
void TLogoFilterDialog::SetY(int value) {
  FY->setValue(value);
}
QString TLogoFilterDialog::LogoFile() const {
  return FFile->FileName();
}
void TLogoFilterDialog::SetLogoFile(const QString &value) {
  FFile->SetFileName(value);
}

bool TLogoFilterDialog::OkRule() const {
  // Ok needs FileExists to accept the logo file name; the position plays no part.
  return FileExists(LogoFile());
}

// Fills the widgets from an existing filter; SaveTo writes them back in the same order.
void TLogoFilterDialog::LoadFrom(const TLogoFilter &filter) {
  SetX(filter.X());
  SetY(filter.Y());
  SetLogoFile(filter.LogoFile());
}

void TLogoFilterDialog::SaveTo(TLogoFilter &filter) const {
  filter.SetX(X());
  filter.SetY(Y());
  filter.SetLogoFile(LogoFile());
}

// Overlay text --------------------------------------------------------------------

TOverlayTextDialog::TOverlayTextDialog(QWidget *parent)
    : TRuleDialog(QStringLiteral("Overlay Text Filter"), QStringLiteral("Ok"), parent) {
  FText = new QPlainTextEdit(this);
  FText->setObjectName(QStringLiteral("memText"));
  // Tab moves focus to the next field instead of inserting a tab character.
  FText->setTabChangesFocus(true);
  FText->setMinimumSize(320, 80);
  // The text position starts at 0 and cannot be negative.
  FX = MakeSpin(this, "edtX", 0, NoLimit, 0);
  FY = MakeSpin(this, "edtY", 0, NoLimit, 0);
  FFontFile = new TFontFileEdit(this);
  FFontFile->setObjectName(QStringLiteral("edtFontFile"));
  FFontColor = new TColorBox(true, this);
  FFontColor->setObjectName(QStringLiteral("cbFontColor"));
  // Default colour for a new filter; LoadFrom replaces it when an existing filter is edited.
  FFontColor->SetColor(clYellow);
  FFontSize = MakeSpin(this, "seFontSize", 1, 72, 64);
  // Range 1..72, starting at 64. Steps of 16 go 64, 48, 32, 16, then stop at 1, and one step up
  // from 64 stops at 72.
  FFontSize->setSingleStep(16);
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Text"), FText);
  form->addRow(QStringLiteral("X,Y"), Row({FX, FY}));
  form->addRow(QStringLiteral("Font File"), FFontFile);
  form->addRow(QStringLiteral("Font Color"), FFontColor);
  form->addRow(QStringLiteral("Font Size"), FFontSize);
  SetContent(form);
  // Both the text and the font file take part in OkRule, so both refresh the Ok state.
  connect(FText, &QPlainTextEdit::textChanged, this, &TRuleDialog::UpdateOk);
  connect(FFontFile, &TFileNameEdit::FileNameChanged, this, &TRuleDialog::UpdateOk);
  UpdateOk();
}

QString TOverlayTextDialog::Text() const {
  QString text = FText->toPlainText();
  // Line breaks are returned as CR LF: "a\nb" in the editor becomes "a\r\nb". SetText undoes this,
  // so loading and then saving gives the same text back.
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return text;
}

void TOverlayTextDialog::SetText(const QString &value) {
  QString text = value;
  // CR LF pairs become single line breaks for the editor; a lone CR is left as it is.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  FText->setPlainText(text);
}

int TOverlayTextDialog::X() const {
  return FX->value();
}
void TOverlayTextDialog::SetX(int value) {
  FX->setValue(value);
}
int TOverlayTextDialog::Y() const {
  return FY->value();
}
void TOverlayTextDialog::SetY(int value) {
  FY->setValue(value);
}
QString TOverlayTextDialog::FontFile() const {
  return FFontFile->FileName();
}
void TOverlayTextDialog::SetFontFile(const QString &value) {
  FFontFile->SetFileName(value);
}
TColor TOverlayTextDialog::FontColor() const {
  return FFontColor->Color();
}
void TOverlayTextDialog::SetFontColor(TColor value) {
  FFontColor->SetColor(value);
}
int TOverlayTextDialog::FontSize() const {
  return FFontSize->value();
}
void TOverlayTextDialog::SetFontSize(int value) {
  FFontSize->setValue(value);
}

bool TOverlayTextDialog::OkRule() const {
  // Text made only of spaces or line breaks does not count, and the font file must also pass
  // FileExists.
  return !FText->toPlainText().trimmed().isEmpty() && FileExists(FontFile());
}

void TOverlayTextDialog::LoadFrom(const TOverlayTextFilter &filter) {
  SetText(filter.Text());
  SetFontSize(filter.FontSize());
  SetX(filter.X());
  SetY(filter.Y());
  SetFontColor(filter.FontColor());
  SetBgColor(filter.BgColor());
  SetFontFile(filter.FontFile());
}

void TOverlayTextDialog::SaveTo(TOverlayTextFilter &filter) const {
  filter.SetText(Text());
  filter.SetFontSize(FontSize());
  filter.SetX(X());
  filter.SetY(Y());
  filter.SetFontColor(FontColor());
  filter.SetBgColor(BgColor());
  filter.SetFontFile(FontFile());
}

// Invisible watermark ------------------------------------------------------------

TWatermarkDialog::TWatermarkDialog(QWidget *parent)
    : TRuleDialog(QStringLiteral("Invisible Video Watermark"), QStringLiteral("Ok"), parent) {
  FSigFile = new TFileNameEdit(QStringLiteral("Signature files (*.sig)|*.sig"), this);
  FSigFile->setObjectName(QStringLiteral("edtSigFile"));
  // Button beside the file field that creates a signature file through NewSigFile.
  FNew = new QToolButton(this);
  FNew->setObjectName(QStringLiteral("btnNewSig"));
  FNew->setText(QStringLiteral("New..."));
  FNew->setToolTip(QStringLiteral("New Signature File"));
  auto *field = new QHBoxLayout;
  field->addWidget(FSigFile, 1);
  field->addWidget(FNew);
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Signature File"), field);
  SetContent(form);
  connect(FSigFile, &TFileNameEdit::FileNameChanged, this, &TRuleDialog::UpdateOk);
  connect(FNew, &QToolButton::clicked, this, [this] {
    // An empty result means no file was written, and the field keeps its name. A written file is
    // put in the field, which refreshes the Ok state through FileNameChanged.
    const QString written = NewSigFile(this);
    if (!written.isEmpty())
      SetSigFile(written);
  });
  UpdateOk();
}

QString TWatermarkDialog::SigFile() const {
  return FSigFile->FileName();
}
void TWatermarkDialog::SetSigFile(const QString &value) {
  FSigFile->SetFileName(value);
}

bool TWatermarkDialog::OkRule() const {
  // Ok needs only a signature file that passes FileExists.
  return FileExists(SigFile());
}

void TWatermarkDialog::LoadFrom(const TVideoWatermarkFilter &filter) {
  SetSigFile(filter.SigFile());
}

void TWatermarkDialog::SaveTo(TVideoWatermarkFilter &filter) const {
  filter.SetSigFile(SigFile());
}

// Subtitles ------------------------------------------------------------------------

const QStringList &SubtitleCodePages() {
  // Encoding names offered for the subtitle file, built once and shared by every subtitle dialog.
  static const QStringList pages{"ISO-2022-JP",
                                 "ISO-2022-JP-1",
                                 "ISO-2022-JP-2",
                                 "ISO-8859-1",
                                 "ISO-8859-2",
                                 "ISO-8859-3",
                                 "ISO-8859-4",
                                 "ISO-8859-5",
                                 "ISO-8859-6",
                                 "ISO-8859-7",
                                 "ISO-8859-8",
                                 "ISO-8859-9",
                                 "ISO-8859-10",
                                 "ISO-8859-13",
                                 "ISO-8859-14",
                                 "ISO-8859-15",
                                 "ISO-8859-16",
                                 "KOI8-R",
                                 "KOI8-U",
                                 "KOI8-RU",
                                 "cp1250",
                                 "cp1251",
                                 "cp1252",
                                 "cp1253",
                                 "cp1254",
                                 "cp1255",
                                 "cp1256",
                                 "cp1257",
                                 "cp850",
                                 "cp862",
                                 "cp866",
                                 "cp932",
                                 "cp1131",
                                 "EUC-JP",
                                 "SHIFT_JIS",
                                 "EUC-CN",
                                 "HZ",
                                 "GBK",
                                 "CP936",
                                 "GB18030",
                                 "EUC-TW",
                                 "BIG5",
                                 "CP950",
                                 "BIG5-HKSCS",
                                 "ISO-2022-CN",
                                 "ISO-2022-CN-EXT",
                                 "EUC-KR",
                                 "CP949",
                                 "ISO-2022-KR",
                                 "JOHAB",
                                 "VISCII",
                                 "TCVN",
                                 "CP1258",
                                 "UTF-8",
                                 "UCS-2",
                                 "UCS-2BE",
                                 "UCS-2LE",
                                 "UCS-4",
                                 "UCS-4BE",
                                 "UCS-4LE",
                                 "UTF-16",
                                 "UTF-16BE",
                                 "UTF-16LE",
                                 "UTF-32",
                                 "UTF-32BE",
                                 "UTF-32LE",
                                 "UTF-7"};
  return pages;
}

TSubtitleDialog::TSubtitleDialog(QWidget *parent)
    : TRuleDialog(QStringLiteral("Subtitle Filter"), QStringLiteral("Ok"), parent) {
  // Four subtitle file types, each written as a description|pattern pair in the browse dialog's
  // filter format.
  FSubtitleFile = new TFileNameEdit(QStringLiteral("SSA Files(*.ssa)|*.ssa|ASS Files(*.ass)|*.ass|SRT "
                                                   "Files(*.srt)|*.srt|Other Subtitle Files(*.txt)|*.txt"),
                                    this);
  FSubtitleFile->setObjectName(QStringLiteral("edtSubtitleFile"));
  FFontFile = new TFontFileEdit(this);
  FFontFile->setObjectName(QStringLiteral("edtFontFile"));
  FFontColor = new TColorBox(true, this);
  FFontColor->setObjectName(QStringLiteral("cbFontColor"));
  FFontColor->SetColor(clYellow);
  FCodePage = new QComboBox(this);
  FCodePage->setObjectName(QStringLiteral("cbbCodePage"));
  // Editable, so a name not in the list can be typed; NoInsert keeps typed names out of the list.
  FCodePage->setEditable(true);
  FCodePage->setInsertPolicy(QComboBox::NoInsert);
  FCodePage->addItems(SubtitleCodePages());
  // Starts with nothing selected and empty text, so a new filter gets an empty code page unless
  // one is chosen.
  FCodePage->setCurrentIndex(-1);
  FCodePage->setEditText(QString());
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("File"), FSubtitleFile);
  form->addRow(QStringLiteral("Font File"), FFontFile);
  form->addRow(QStringLiteral("Font Color"), FFontColor);
  form->addRow(QStringLiteral("Code Page"), FCodePage);
  SetContent(form);
  connect(FSubtitleFile, &TFileNameEdit::FileNameChanged, this, &TRuleDialog::UpdateOk);
  connect(FFontFile, &TFileNameEdit::FileNameChanged, this, &TRuleDialog::UpdateOk);
  // The code page plays no part in OkRule, so its changes are not connected to UpdateOk.
  UpdateOk();
}

QString TSubtitleDialog::SubtitleFile() const {
  return FSubtitleFile->FileName();
}
void TSubtitleDialog::SetSubtitleFile(const QString &value) {
  FSubtitleFile->SetFileName(value);
}
QString TSubtitleDialog::FontFile() const {
  return FFontFile->FileName();
}
void TSubtitleDialog::SetFontFile(const QString &value) {
  FFontFile->SetFileName(value);
}
TColor TSubtitleDialog::FontColor() const {
  return FFontColor->Color();
}
void TSubtitleDialog::SetFontColor(TColor value) {
  FFontColor->SetColor(value);
}
QString TSubtitleDialog::CodePage() const {
  // Surrounding spaces are dropped; an empty field gives an empty string.
  return FCodePage->currentText().trimmed();
}
void TSubtitleDialog::SetCodePage(const QString &value) {
  // Sets the text directly, so a code page that is not in the list is still shown and saved back
  // unchanged.
  FCodePage->setEditText(value);
}

bool TSubtitleDialog::OkRule() const {
  // Both the subtitle file and the font file must pass FileExists; the colour and code page are
  // not checked.
  return FileExists(SubtitleFile()) && FileExists(FontFile());
}

void TSubtitleDialog::LoadFrom(const TSubtitleFilter &filter) {
  SetSubtitleFile(filter.SubtitleFile());
  SetFontFile(filter.FontFile());
  SetCodePage(filter.CodePage());
  SetFontColor(filter.FontColor());
}

void TSubtitleDialog::SaveTo(TSubtitleFilter &filter) const {
  filter.SetSubtitleFile(SubtitleFile());
  filter.SetFontFile(FontFile());
  filter.SetFontColor(FontColor());
  filter.SetCodePage(CodePage());
}

// Standard filters -------------------------------------------------------------------

TStdFiltersDialog::TStdFiltersDialog(QWidget *parent)
    : TRuleDialog(QStringLiteral("Standard Filters"), QStringLiteral("Ok"), parent) {
  // Every option box refreshes the Ok state, since OkRule needs at least one of them checked.
  auto check = [this](const char *name, const QString &text) {
    auto *box = new QCheckBox(text, this);
    box->setObjectName(QLatin1String(name));
    connect(box, &QCheckBox::toggled, this, &TRuleDialog::UpdateOk);
    return box;
  };
  FVerticalFlip = check("chkVerticalFlip", QStringLiteral("Vertical Flip"));
  FHorizontalFlip = check("chkHorizontalFlip", QStringLiteral("Horizontal Flip"));
  FRotate = check("chkRotate", QStringLiteral("Rotate"));
  FNegate = check("chkNegate", QStringLiteral("Negate"));
  FDrawBox = check("chkDrawBox", QStringLiteral("Draw Box"));
  // Angle in the range 0..359, starting at 45; setValue clamps a loaded 360 or more to 359.
  FDegree = MakeSpin(this, "seDegree", 0, 359, 45);
  // Disabled until Rotate is checked; the connection below keeps it in step with that box.
  FDegree->setEnabled(false);
  connect(FRotate, &QCheckBox::toggled, FDegree, &QWidget::setEnabled);

  FBoxPanel = new QGroupBox(this);
  FBoxPanel->setObjectName(QStringLiteral("pnlBox"));
  // The box fields are children of the panel, so enabling or disabling the panel acts on all of
  // them.
  FBoxX = MakeSpin(FBoxPanel, "seBoxX", -NoLimit, NoLimit, 0);
  FBoxY = MakeSpin(FBoxPanel, "seBoxY", -NoLimit, NoLimit, 0);
  FBoxWidth = MakeSpin(FBoxPanel, "seBoxWidth", -NoLimit, NoLimit, 0);
  FBoxHeight = MakeSpin(FBoxPanel, "seBoxHeight", -NoLimit, NoLimit, 0);
  // Only named colours are offered, and the box colour is passed on as its entry name, not as a
  // TColor.
  FBoxColor = new TColorBox(false, FBoxPanel);
  FBoxColor->setObjectName(QStringLiteral("cbBoxColor"));
  auto *box = new QGridLayout(FBoxPanel);
  box->addWidget(new QLabel(QStringLiteral("X"), FBoxPanel), 0, 0);
  box->addWidget(FBoxX, 0, 1);
  box->addWidget(new QLabel(QStringLiteral("Y"), FBoxPanel), 0, 2);
  box->addWidget(FBoxY, 0, 3);
  box->addWidget(new QLabel(QStringLiteral("Width"), FBoxPanel), 1, 0);
  box->addWidget(FBoxWidth, 1, 1);
  box->addWidget(new QLabel(QStringLiteral("Height"), FBoxPanel), 1, 2);
  box->addWidget(FBoxHeight, 1, 3);
  box->addWidget(new QLabel(QStringLiteral("Color"), FBoxPanel), 2, 0);
  box->addWidget(FBoxColor, 2, 1, 1, 3);
  // Starts disabled because Draw Box starts unchecked; the toggled connection below keeps the two
  // in step.
  FBoxPanel->setEnabled(false);
  connect(FDrawBox, &QCheckBox::toggled, FBoxPanel, &QWidget::setEnabled);

  auto *layout = new QGridLayout;
  layout->addWidget(FVerticalFlip, 0, 0);
  layout->addWidget(FHorizontalFlip, 0, 1);
  layout->addWidget(FNegate, 1, 0);
  layout->addWidget(FRotate, 2, 0);
  auto *degrees = new QHBoxLayout;
  degrees->addWidget(new QLabel(QStringLiteral("Degrees"), this));
  degrees->addWidget(FDegree);
  degrees->addStretch(1);
  layout->addLayout(degrees, 2, 1);
  layout->addWidget(FDrawBox, 3, 0);
  layout->addWidget(FBoxPanel, 4, 0, 1, 2);
  SetContent(layout);
  UpdateOk();
}

bool TStdFiltersDialog::VerticalFlip() const {
  return FVerticalFlip->isChecked();
}
void TStdFiltersDialog::SetVerticalFlip(bool value) {
  FVerticalFlip->setChecked(value);
}
bool TStdFiltersDialog::HorizontalFlip() const {
  return FHorizontalFlip->isChecked();
}
void TStdFiltersDialog::SetHorizontalFlip(bool value) {
  FHorizontalFlip->setChecked(value);
}
bool TStdFiltersDialog::Negate() const {
  return FNegate->isChecked();
}
void TStdFiltersDialog::SetNegate(bool value) {
  FNegate->setChecked(value);
}
bool TStdFiltersDialog::Rotate() const {
  return FRotate->isChecked();
}
void TStdFiltersDialog::SetRotate(bool value) {
  FRotate->setChecked(value);
}
int TStdFiltersDialog::Degree() const {
  return FDegree->value();
}
void TStdFiltersDialog::SetDegree(int value) {
  FDegree->setValue(value);
}
bool TStdFiltersDialog::DrawBox() const {
  return FDrawBox->isChecked();
}
void TStdFiltersDialog::SetDrawBox(bool value) {
  FDrawBox->setChecked(value);
}
int TStdFiltersDialog::BoxX() const {
  return FBoxX->value();
}
void TStdFiltersDialog::SetBoxX(int value) {
  FBoxX->setValue(value);
}
int TStdFiltersDialog::BoxY() const {
  return FBoxY->value();
}
void TStdFiltersDialog::SetBoxY(int value) {
  FBoxY->setValue(value);
}
int TStdFiltersDialog::BoxWidth() const {
  return FBoxWidth->value();
}
void TStdFiltersDialog::SetBoxWidth(int value) {
  FBoxWidth->setValue(value);
}
int TStdFiltersDialog::BoxHeight() const {
  return FBoxHeight->value();
}
void TStdFiltersDialog::SetBoxHeight(int value) {
  FBoxHeight->setValue(value);
}
QString TStdFiltersDialog::BoxColor() const {
  // The selected entry's name, in the form the filter stores it.
  return FBoxColor->ColorName();
}
void TStdFiltersDialog::SetBoxColor(const QString &name) {
  FBoxColor->SetColorName(name);
}

bool TStdFiltersDialog::OkRule() const {
  // At least one effect must be chosen; the degree and box values are not checked.
  return Rotate() || DrawBox() || VerticalFlip() || HorizontalFlip() || Negate();
}

// SetRotate and SetDrawBox emit toggled when the state changes, which also enables the degree
// field and the box panel to match the loaded filter.
void TStdFiltersDialog::LoadFrom(const TVideoStdFilter &filter) {
  SetVerticalFlip(filter.VerticalFilp());
  SetHorizontalFlip(filter.HorizontalFilip());
  SetNegate(filter.Negate());
  SetRotate(filter.Rotate());
  SetDegree(filter.Degree());
  SetDrawBox(filter.DrawBox());
  SetBoxX(filter.BX());
  SetBoxY(filter.BY());
  SetBoxWidth(filter.BWidth());
  SetBoxHeight(filter.BHeight());
  SetBoxColor(filter.BColor());
}

// Degree and box values are saved even when their options are off, so they are kept for a later
// edit.
void TStdFiltersDialog::SaveTo(TVideoStdFilter &filter) const {
  filter.SetVerticalFilp(VerticalFlip());
  filter.SetHorizontalFilip(HorizontalFlip());
  filter.SetNegate(Negate());
  filter.SetRotate(Rotate());
  filter.SetDrawBox(DrawBox());
  filter.SetDegree(Degree());
  filter.SetBX(BoxX());
  filter.SetBY(BoxY());
  filter.SetBWidth(BoxWidth());
  filter.SetBHeight(BoxHeight());
  filter.SetBColor(BoxColor());
}

// Execute and Edit -----------------------------------------------------------------

namespace {

// TDialog must declare TFilter as its filter type. A filter of any other type returns false
// without showing a dialog.
template <typename TDialog> bool RunDialog(TAVFilter &filter, bool edit) {
  auto *typed = qobject_cast<typename TDialog::TFilter *>(&filter);
  if (!typed)
    return false;
  // Parented to the active window, which is null when none of the program's windows is active.
  TDialog dialog(QApplication::activeWindow());
  // For a new filter the dialog keeps its own defaults, such as yellow text and 45 degrees.
  if (edit)
    dialog.LoadFrom(*typed);
  // A rejected dialog leaves the filter untouched and returns false; values are written back only
  // after acceptance.
  if (dialog.exec() != QDialog::Accepted)
    return false;
  dialog.SaveTo(*typed);
  return true;
}

} // namespace

// Opens a dialog with default values; the filter is filled in only if the user accepts.
bool TGuiFilterDialogs::Execute(TAVFilter &filter) {
  return Run(filter, false);
}

// Opens a dialog that shows the filter's current values.
bool TGuiFilterDialogs::Edit(TAVFilter &filter) {
  return Run(filter, true);
}

// The types are tried in order and the first one qobject_cast accepts wins, so a filter derived
// from one of these types gets that type's dialog. Any other filter gives false and no dialog.
bool TGuiFilterDialogs::Run(TAVFilter &filter, bool edit) {
  if (qobject_cast<TLogoFilter *>(&filter))
    return RunDialog<TLogoFilterDialog>(filter, edit);
  if (qobject_cast<TOverlayTextFilter *>(&filter))
    return RunDialog<TOverlayTextDialog>(filter, edit);
  if (qobject_cast<TVideoWatermarkFilter *>(&filter))
    return RunDialog<TWatermarkDialog>(filter, edit);
  if (qobject_cast<TSubtitleFilter *>(&filter))
    return RunDialog<TSubtitleDialog>(filter, edit);
  if (qobject_cast<TVideoStdFilter *>(&filter))
    return RunDialog<TStdFiltersDialog>(filter, edit);
  return false;
}
