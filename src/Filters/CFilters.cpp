#include "CFilters.h"

#include "FilterChainText.h"

#include <QMetaProperty>

namespace {

IFilterDialogs *Dialogs = nullptr;

QString Hex(quint32 value, int width) {
  return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

} // namespace

quint32 ColorToRGB(TColor color) {
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

void SetFilterDialogs(IFilterDialogs *dialogs) {
  Dialogs = dialogs;
}

IFilterDialogs *FilterDialogs() {
  return Dialogs;
}

bool TAVFilter::Execute() {
  return Dialogs && Dialogs->Execute(*this);
}

bool TAVFilter::Edit() {
  return Dialogs && Dialogs->Edit(*this);
}

void TAVFilter::Assign(const TAVFilter &source) {
  const QMetaObject *meta = metaObject();
  if (source.metaObject() != meta)
    return;
  for (int i = TAVFilter::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    property.write(this, property.read(&source));
  }
}

// Placeholders are filled in one pass throughout: a path may itself contain
// "%1".
QString TLogoFilter::GetFilterText() const {
  return QStringLiteral("movie=0:png:%1 [wm];[in][wm] overlay=%2:%3:1 [out]")
      .arg(EscapeChainValue(FLogoFile), QString::number(FX), QString::number(FY));
}

QString TOverlayTextFilter::GetFilterText() const {
  // Lines are stored with CR LF; a line break reaches the chain as "\n".
  // Bare LF or CR (text pasted from elsewhere) counts as a line break too.
  QString text = FText;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // Built by concatenation: a placeholder followed by digits ("%700") would
  // read as another placeholder.
  return QStringLiteral("drawtext=fontfile=\\'") + EscapeChainValue(FFontFile) +
         QStringLiteral("\\'#text='") + EscapeChainValue(text) + QStringLiteral("'#x=") +
         QString::number(FX) + QStringLiteral("#y=") + QString::number(FY) + QStringLiteral("#fontsize=") +
         QString::number(FFontSize) + QStringLiteral("#fgcolor=0x") + Hex(ColorToRGB(FFontColor), 6) +
         QStringLiteral("FF#bgcolor=0x") + Hex(ColorToRGB(FBgColor), 6) + QStringLiteral("00");
}

QString TVideoWatermarkFilter::GetFilterText() const {
  return QStringLiteral("watermark=encode=1#sig_file=\\'%1\\'").arg(EscapeChainValue(FSigFile));
}

QString TSubtitleFilter::GetFilterText() const {
  QString text = QStringLiteral("ass=filename$") + EscapeChainValue(FSubtitleFile) +
                 QStringLiteral("#font$") + EscapeChainValue(FFontFile) + QStringLiteral("#color$0x") +
                 Hex(ColorToRGB(FFontColor), 0) + QStringLiteral("00");
  if (!FCodePage.isEmpty())
    text += QStringLiteral("#codepage$") + EscapeChainValue(FCodePage);
  return text;
}

QString TVideoStdFilter::GetFilterText() const {
  QStringList parts;
  if (FVerticalFilp)
    parts << QStringLiteral("vflip");
  if (FHorizontalFilip)
    parts << QStringLiteral("hflip");
  if (FDrawBox)
    parts << QStringLiteral("drawbox=%1:%2:%3:%4:%5")
                 .arg(QString::number(FBX), QString::number(FBY), QString::number(FBWidth),
                      QString::number(FBHeight), EscapeChainValue(FBColor));
  if (FNegate)
    parts << QStringLiteral("negate");
  if (FRotate)
    parts << QStringLiteral("rotate=%1").arg(FDegree);
  return parts.join(QLatin1Char(','));
}

QString GetVideoFilters(const QList<const TAVFilter *> &filters) {
  QStringList segments;
  // A standard filter with no flag set writes nothing; joining its empty
  // segment would leave ",," that no parser accepts.
  for (const TAVFilter *filter : filters)
    if (const QString segment = filter->GetFilterText(); !segment.isEmpty())
      segments << segment;
  return segments.join(QLatin1Char(','));
}
