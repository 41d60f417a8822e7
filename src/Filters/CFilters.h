// The video filters of a conversion task and their filter-chain text.
//
// Each filter is a small persistent object (its Q_PROPERTYs, in declaration
// order, are its stored properties) that writes itself as one segment of the
// chain text FilterChain reads. Every path and text goes through the chain
// grammar's escaping, so whatever a user types reaches the filter unchanged.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

// A window-system colour 0x00BBGGRR; a non-zero high byte marks a system
// colour, of which only the low three bytes are used here.
using TColor = quint32;

inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clRed = 0x000000FF;
inline constexpr TColor clYellow = 0x0000FFFF;
inline constexpr TColor clBlue = 0x00FF0000;
inline constexpr TColor clWhite = 0x00FFFFFF;

// 0xRRGGBB of a colour: lowest and third byte swapped, high byte dropped.
quint32 ColorToRGB(TColor color);

class TAVFilter;

// The filter dialogs, installed by the GUI layer; this library knows no
// widgets.
class IFilterDialogs {
public:
  virtual ~IFilterDialogs() = default;
  // Shows the filter's dialog with its design defaults; on OK stores the
  // values in the filter and returns true, on Cancel changes nothing.
  virtual bool Execute(TAVFilter &filter) = 0;
  // Shows the dialog filled from the filter; on OK stores the values back.
  virtual bool Edit(TAVFilter &filter) = 0;
};

// Installs the dialogs (nullptr removes them). Not owned.
void SetFilterDialogs(IFilterDialogs *dialogs);
IFilterDialogs *FilterDialogs();

class TAVFilter : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // The filter's segment of the chain text.
  virtual QString GetFilterText() const = 0;
  // The name shown in the wizard's filter list.
  virtual QString GetFilterName() const = 0;
  // Create-time and edit-time dialogs (UI thread only): through the
  // installed IFilterDialogs; false when none is installed.
  virtual bool Execute();
  virtual bool Edit();

  // Copies every stored property of a filter of the same class through the
  // setters; other classes are ignored.
  void Assign(const TAVFilter &source);
};

class TLogoFilter : public TAVFilter {
  Q_OBJECT
  Q_PROPERTY(int X READ X WRITE SetX)
  Q_PROPERTY(int Y READ Y WRITE SetY)
  Q_PROPERTY(QString LogoFile READ LogoFile WRITE SetLogoFile)
public:
  using TAVFilter::TAVFilter;
  QString GetFilterText() const override;
  QString GetFilterName() const override { return QStringLiteral("Logo Filter"); }

  int X() const { return FX; }
  void SetX(int value) { FX = value; }
  int Y() const { return FY; }
  void SetY(int value) { FY = value; }
  QString LogoFile() const { return FLogoFile; }
  void SetLogoFile(const QString &value) { FLogoFile = value; }

private:
  int FX = 0;
  int FY = 0;
  QString FLogoFile;
};

class TOverlayTextFilter : public TAVFilter {
  Q_OBJECT
  Q_PROPERTY(QString Text READ Text WRITE SetText)
  Q_PROPERTY(int FontSize READ FontSize WRITE SetFontSize)
  Q_PROPERTY(int X READ X WRITE SetX)
  Q_PROPERTY(int Y READ Y WRITE SetY)
  Q_PROPERTY(quint32 FontColor READ FontColor WRITE SetFontColor)
  Q_PROPERTY(quint32 BgColor READ BgColor WRITE SetBgColor)
  Q_PROPERTY(QString FontFile READ FontFile WRITE SetFontFile)
public:
  using TAVFilter::TAVFilter;
  QString GetFilterText() const override;
  QString GetFilterName() const override { return QStringLiteral("Overlay Text Filter"); }

  // Lines separated by CR LF.
  QString Text() const { return FText; }
  void SetText(const QString &value) { FText = value; }
  int FontSize() const { return FFontSize; }
  void SetFontSize(int value) { FFontSize = value; }
  int X() const { return FX; }
  void SetX(int value) { FX = value; }
  int Y() const { return FY; }
  void SetY(int value) { FY = value; }
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor value) { FFontColor = value; }
  TColor BgColor() const { return FBgColor; }
  void SetBgColor(TColor value) { FBgColor = value; }
  QString FontFile() const { return FFontFile; }
  void SetFontFile(const QString &value) { FFontFile = value; }

private:
  QString FText;
  int FFontSize = 0;
  int FX = 0;
  int FY = 0;
  TColor FFontColor = 0;
  TColor FBgColor = 0;
  QString FFontFile;
};

class TVideoWatermarkFilter : public TAVFilter {
  Q_OBJECT
  Q_PROPERTY(QString SigFile READ SigFile WRITE SetSigFile)
public:
  using TAVFilter::TAVFilter;
  QString GetFilterText() const override;
  QString GetFilterName() const override { return QStringLiteral("Invisible Video Watermark Filter"); }

  QString SigFile() const { return FSigFile; }
  void SetSigFile(const QString &value) { FSigFile = value; }

private:
  QString FSigFile;
};

class TSubtitleFilter : public TAVFilter {
  Q_OBJECT
  Q_PROPERTY(QString SubtitleFile READ SubtitleFile WRITE SetSubtitleFile)
  Q_PROPERTY(QString FontFile READ FontFile WRITE SetFontFile)
  Q_PROPERTY(QString CodePage READ CodePage WRITE SetCodePage)
  Q_PROPERTY(quint32 FontColor READ FontColor WRITE SetFontColor)
public:
  using TAVFilter::TAVFilter;
  QString GetFilterText() const override;
  QString GetFilterName() const override { return QStringLiteral("Hard Subtitle Filter"); }

  QString SubtitleFile() const { return FSubtitleFile; }
  void SetSubtitleFile(const QString &value) { FSubtitleFile = value; }
  QString FontFile() const { return FFontFile; }
  void SetFontFile(const QString &value) { FFontFile = value; }
  QString CodePage() const { return FCodePage; }
  void SetCodePage(const QString &value) { FCodePage = value; }
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor value) { FFontColor = value; }

private:
  QString FSubtitleFile;
  QString FFontFile;
  QString FCodePage;
  TColor FFontColor = 0;
};

class TVideoStdFilter : public TAVFilter {
  Q_OBJECT
  Q_PROPERTY(bool VerticalFilp READ VerticalFilp WRITE SetVerticalFilp)
  Q_PROPERTY(bool HorizontalFilip READ HorizontalFilip WRITE SetHorizontalFilip)
  Q_PROPERTY(bool Negate READ Negate WRITE SetNegate)
  Q_PROPERTY(bool Rotate READ Rotate WRITE SetRotate)
  Q_PROPERTY(int Degree READ Degree WRITE SetDegree)
  Q_PROPERTY(bool DrawBox READ DrawBox WRITE SetDrawBox)
  Q_PROPERTY(int BX READ BX WRITE SetBX)
  Q_PROPERTY(int BY READ BY WRITE SetBY)
  Q_PROPERTY(int BWidth READ BWidth WRITE SetBWidth)
  Q_PROPERTY(int BHeight READ BHeight WRITE SetBHeight)
  Q_PROPERTY(QString BColor READ BColor WRITE SetBColor)
public:
  using TAVFilter::TAVFilter;
  // The present sub-filters in the fixed order vflip, hflip, drawbox, negate,
  // rotate, joined by ","; empty when no flag is set.
  QString GetFilterText() const override;
  QString GetFilterName() const override { return QStringLiteral("Standard Filters"); }

  bool VerticalFilp() const { return FVerticalFilp; }
  void SetVerticalFilp(bool value) { FVerticalFilp = value; }
  bool HorizontalFilip() const { return FHorizontalFilip; }
  void SetHorizontalFilip(bool value) { FHorizontalFilip = value; }
  bool Negate() const { return FNegate; }
  void SetNegate(bool value) { FNegate = value; }
  bool Rotate() const { return FRotate; }
  void SetRotate(bool value) { FRotate = value; }
  int Degree() const { return FDegree; }
  void SetDegree(int value) { FDegree = value; }
  bool DrawBox() const { return FDrawBox; }
  void SetDrawBox(bool value) { FDrawBox = value; }
  int BX() const { return FBX; }
  void SetBX(int value) { FBX = value; }
  int BY() const { return FBY; }
  void SetBY(int value) { FBY = value; }
  int BWidth() const { return FBWidth; }
  void SetBWidth(int value) { FBWidth = value; }
  int BHeight() const { return FBHeight; }
  void SetBHeight(int value) { FBHeight = value; }
  // One of the sixteen standard colour names (Black ... White).
  QString BColor() const { return FBColor; }
  void SetBColor(const QString &value) { FBColor = value; }

private:
  bool FVerticalFilp = false;
  bool FHorizontalFilip = false;
  bool FNegate = false;
  bool FRotate = false;
  int FDegree = 0;
  bool FDrawBox = false;
  int FBX = 0;
  int FBY = 0;
  int FBWidth = 0;
  int FBHeight = 0;
  QString FBColor;
};

// The chain text of a filter list: the segments from first to last joined
// by ","; empty segments are left out; an empty list gives the empty text.
QString GetVideoFilters(const QList<const TAVFilter *> &filters);
