// The XML reader of task settings and configuration files on any document:
// it reads or refuses (never overflows the stack, however deep the nesting),
// and what it read is saved as a text that reads back to the same record.
//
// An input starting with the byte 0xFF is taken as a nesting depth (the next
// byte times four) and a body that is wrapped in that many elements inside
// the record, so that the fuzzer reaches deep documents with short inputs.
#include "AVException.h"
#include "ConversionSettings.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

namespace {

QString Document(const uint8_t *data, size_t size) {
  const char *bytes = reinterpret_cast<const char *>(data);
  if (size < 2 || data[0] != 0xFF)
    return QString::fromUtf8(bytes, qsizetype(size));
  const int depth = data[1] * 4;
  return QStringLiteral("<data PropFormat=\"node\"><TConversionSettings>") +
         QStringLiteral("<x>").repeated(depth) + QString::fromUtf8(bytes + 2, qsizetype(size - 2)) +
         QStringLiteral("</x>").repeated(depth) + QStringLiteral("</TConversionSettings></data>");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TConversionSettings settings;
  try {
    settings.LoadFromText(Document(data, size));
  } catch (const EAVError &) {
    return 0;
  }
  const QString saved = settings.SaveToText();
  TConversionSettings back;
  try {
    back.LoadFromText(saved);
  } catch (const EAVError &e) {
    FuzzCheck(false, "a saved record does not read", e.Message() + QLatin1Char('\n') + saved);
  }
  const QString again = back.SaveToText();
  FuzzCheck(again == saved, "a saved record reads back differently", Differs(saved, again));
  return 0;
}
