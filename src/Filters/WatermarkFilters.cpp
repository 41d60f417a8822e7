#include "WatermarkFilters.h"

#include "FilterChainText.h"
#include "NativeName.h"

#include <QFileInfo>

QString BuildWatermarkFilters(const QString &signatureFile, bool watermarkVisible, int displayCorrelation) {
  if (!watermarkVisible || signatureFile.isEmpty() || !IsRegularFile(signatureFile))
    return QString();
  return BuildWatermarkDetection(signatureFile, displayCorrelation) +
         QStringLiteral(",drawtext=fontfile=arial.ttf# text='# x=10# y=10# fontsize=20"
                        "#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00");
}

QString BuildWatermarkDetection(const QString &signatureFile, int displayCorrelation) {
  // Concatenated rather than filled with arg(): a path may itself hold "%1".
  return QStringLiteral("watermark=encode=0#correlation=") + QString::number(displayCorrelation) +
         QStringLiteral("#sig_file=\\'") + EscapeChainValue(signatureFile) + QStringLiteral("\\'");
}
