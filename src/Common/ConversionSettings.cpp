/*
 * Converts the task's properties to and from text with PropertyStreaming's helpers.
 */
#include "ConversionSettings.h"

#include "PropertyStreaming.h"

QString TConversionSettings::SaveToText() const {
  return SaveObjectToText(*this);
}

void TConversionSettings::LoadFromText(const QString &text) {
  LoadObjectFromText(*this, text);
}
