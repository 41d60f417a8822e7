/*
 * Builds the chain text that detects a watermark. BuildWatermarkDetection writes one detecting
 * watermark stage with an escaped sig_file entry for each source that IsSignatureSource accepts.
 * The visible variant appends a fixed drawtext stage after it, and the single-path overload wraps
 * its path in a one-entry list.
 */
#include "WatermarkFilters.h"

#include "FilterChainText.h"
#include "SigFile.h"


QString BuildWatermarkFilters(const QString &signatureFile, bool watermarkVisible, int displayCorrelation) {
  return BuildWatermarkFilters(QStringList{signatureFile}, watermarkVisible, displayCorrelation);
}

QString BuildWatermarkFilters(const QStringList &signatureSources, bool watermarkVisible,
                              int displayCorrelation) {
  if (!watermarkVisible)
    return QString();
  const QString detection = BuildWatermarkDetection(signatureSources, displayCorrelation);
  if (detection.isEmpty())
    return QString();
  return detection + QStringLiteral(",drawtext=fontfile=arial.ttf# text='# x=10# y=10# fontsize=20"
                                    "#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00");
}

QString BuildWatermarkDetection(const QStringList &signatureSources, int displayCorrelation) {
  // Concatenated rather than filled with arg(): a path may itself hold "%1".
  QString sources;
  for (const QString &source : signatureSources)
    if (IsSignatureSource(source))
      sources += QStringLiteral("#sig_file=\\'") + EscapeChainValue(source) + QStringLiteral("\\'");
  // With no accepted source there is no stage at all, so the caller plays the video unfiltered
  // instead of running detection without a signature.
  if (sources.isEmpty())
    return QString();
  return QStringLiteral("watermark=encode=0#correlation=") + QString::number(displayCorrelation) + sources;
}
