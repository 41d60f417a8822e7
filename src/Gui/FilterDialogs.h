// The dialogs through which a user sets a filter's properties, and the
// IFilterDialogs that connects the filter objects' Execute and Edit to them.
//
// Each dialog has one getter and setter per field; LoadFrom fills the fields
// from a filter (in the order of its properties), SaveTo writes them back
// (in the fixed order of each filter). A new dialog shows the design
// defaults, which is what Execute offers.
#pragma once

#include "CFilters.h"
#include "RuleDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPlainTextEdit;
class QSpinBox;
class QToolButton;
class TColorBox;
class TFileNameEdit;
class TFontFileEdit;

class TLogoFilterDialog : public TRuleDialog {
  Q_OBJECT
public:
  using TFilter = TLogoFilter;
  explicit TLogoFilterDialog(QWidget *parent = nullptr);

  int X() const;
  void SetX(int value);
  int Y() const;
  void SetY(int value);
  QString LogoFile() const;
  void SetLogoFile(const QString &value);
  TFileNameEdit *LogoFileEdit() const { return FFile; }

  void LoadFrom(const TLogoFilter &filter);
  void SaveTo(TLogoFilter &filter) const;

protected:
  // The picture file exists.
  bool OkRule() const override;

private:
  QSpinBox *FX, *FY;
  TFileNameEdit *FFile;
};

class TOverlayTextDialog : public TRuleDialog {
  Q_OBJECT
public:
  using TFilter = TOverlayTextFilter;
  explicit TOverlayTextDialog(QWidget *parent = nullptr);

  // Lines joined with CR LF.
  QString Text() const;
  void SetText(const QString &value);
  int X() const;
  void SetX(int value);
  int Y() const;
  void SetY(int value);
  QString FontFile() const;
  void SetFontFile(const QString &value);
  TColor FontColor() const;
  void SetFontColor(TColor value);
  int FontSize() const;
  void SetFontSize(int value);
  // Not shown: a new filter gets blue, an edited one keeps its colour.
  TColor BgColor() const { return FBgColor; }
  void SetBgColor(TColor value) { FBgColor = value; }

  QPlainTextEdit *TextEdit() const { return FText; }
  QSpinBox *FontSizeBox() const { return FFontSize; }
  TFontFileEdit *FontFileEdit() const { return FFontFile; }

  void LoadFrom(const TOverlayTextFilter &filter);
  void SaveTo(TOverlayTextFilter &filter) const;

protected:
  // A text that is not blank and an existing font file.
  bool OkRule() const override;

private:
  QPlainTextEdit *FText;
  QSpinBox *FX, *FY, *FFontSize;
  TFontFileEdit *FFontFile;
  TColorBox *FFontColor;
  TColor FBgColor = clBlue;
};

class TWatermarkDialog : public TRuleDialog {
  Q_OBJECT
public:
  using TFilter = TVideoWatermarkFilter;
  explicit TWatermarkDialog(QWidget *parent = nullptr);

  QString SigFile() const;
  void SetSigFile(const QString &value);
  QToolButton *NewSignatureButton() const { return FNew; }

  void LoadFrom(const TVideoWatermarkFilter &filter);
  void SaveTo(TVideoWatermarkFilter &filter) const;

protected:
  // The signature file exists.
  bool OkRule() const override;

private:
  TFileNameEdit *FSigFile;
  QToolButton *FNew;
};

class TSubtitleDialog : public TRuleDialog {
  Q_OBJECT
public:
  using TFilter = TSubtitleFilter;
  explicit TSubtitleDialog(QWidget *parent = nullptr);

  QString SubtitleFile() const;
  void SetSubtitleFile(const QString &value);
  QString FontFile() const;
  void SetFontFile(const QString &value);
  TColor FontColor() const;
  void SetFontColor(TColor value);
  // Blanks at both ends removed.
  QString CodePage() const;
  void SetCodePage(const QString &value);
  QComboBox *CodePageBox() const { return FCodePage; }

  void LoadFrom(const TSubtitleFilter &filter);
  void SaveTo(TSubtitleFilter &filter) const;

protected:
  // The subtitle file and the font file exist.
  bool OkRule() const override;

private:
  TFileNameEdit *FSubtitleFile;
  TFontFileEdit *FFontFile;
  TColorBox *FFontColor;
  QComboBox *FCodePage;
};

// The character sets a subtitle file may be read in, in the list's order.
const QStringList &SubtitleCodePages();

class TStdFiltersDialog : public TRuleDialog {
  Q_OBJECT
public:
  using TFilter = TVideoStdFilter;
  explicit TStdFiltersDialog(QWidget *parent = nullptr);

  bool VerticalFlip() const;
  void SetVerticalFlip(bool value);
  bool HorizontalFlip() const;
  void SetHorizontalFlip(bool value);
  bool Negate() const;
  void SetNegate(bool value);
  bool Rotate() const;
  void SetRotate(bool value);
  int Degree() const;
  void SetDegree(int value);
  bool DrawBox() const;
  void SetDrawBox(bool value);
  int BoxX() const;
  void SetBoxX(int value);
  int BoxY() const;
  void SetBoxY(int value);
  int BoxWidth() const;
  void SetBoxWidth(int value);
  int BoxHeight() const;
  void SetBoxHeight(int value);
  QString BoxColor() const;
  void SetBoxColor(const QString &name);

  QSpinBox *DegreeBox() const { return FDegree; }
  QGroupBox *BoxPanel() const { return FBoxPanel; }

  void LoadFrom(const TVideoStdFilter &filter);
  void SaveTo(TVideoStdFilter &filter) const;

protected:
  // At least one of the five check boxes is checked.
  bool OkRule() const override;

private:
  QCheckBox *FVerticalFlip, *FHorizontalFlip, *FRotate, *FNegate, *FDrawBox;
  QSpinBox *FDegree, *FBoxX, *FBoxY, *FBoxWidth, *FBoxHeight;
  QGroupBox *FBoxPanel;
  TColorBox *FBoxColor;
};

// The dialogs behind TAVFilter::Execute and Edit. Dialogs open over the
// active window.
class TGuiFilterDialogs : public IFilterDialogs {
public:
  bool Execute(TAVFilter &filter) override;
  bool Edit(TAVFilter &filter) override;

private:
  bool Run(TAVFilter &filter, bool edit);
};
