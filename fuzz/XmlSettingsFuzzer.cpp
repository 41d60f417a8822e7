// The XML reader of task settings and configuration files on any document:
// it reads or refuses (never overflows the stack, however deep the nesting),
// and what it read is saved as a text that reads back to the same values.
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
  // A saved record must read, as the task store reads it: into a new object.
  try {
    TConversionSettings().LoadFromText(saved);
  } catch (const EAVError &e) {
    FuzzCheck(false, "a saved record does not read", e.Message() + QLatin1Char('\n') + saved);
  }
  // Every element written reads back as the value it came from. (Read into
  // the same object: what the stored form leaves out reads as "unchanged" for
  // some kinds, so a new object would differ where a value is left out that
  // is not its constructor's, such as a RecordingTime of 0.)
  settings.LoadFromText(saved);
  const QString again = settings.SaveToText();
  FuzzCheck(again == saved, "a saved record reads back differently", Differs(saved, again));
  return 0;
}
