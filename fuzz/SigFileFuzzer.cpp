// The signature file reader on any content: it refuses or returns a
// signature the watermark can use, and the writer's file for that signature
// reads back as the same signature.
#include "CGenSig.h"
#include "FuzzSupport.h"
#include "SigFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

QString Describe(const TSignature &s) {
  return QStringLiteral("%1 bits, alpha %2, gamma %3, random %4, text [%5]")
      .arg(s.BitCount)
      .arg(double(s.Alpha), 0, 'g', 17)
      .arg(double(s.Gamma), 0, 'g', 17)
      .arg(s.RandomNumber)
      .arg(s.Text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
  TSignature signature;
  try {
    signature = ParseSigFile(content, QStringLiteral("fuzz.sig"));
  } catch (const EAVError &) {
    return 0;
  }
  const QString read = Describe(signature);
  FuzzCheck(signature.Text.size() >= 1 && signature.Text.size() <= 125 &&
                signature.BitCount == 8 * signature.Text.size(),
            "text and bit count", read);
  FuzzCheck(std::isfinite(signature.Alpha) && signature.Alpha >= 0 && std::isfinite(signature.Gamma) &&
                signature.Gamma >= 0,
            "strengths", read);
  FuzzCheck(signature.RandomNumber >= 0 && signature.RandomNumber <= 2147483646, "random number", read);

  // The writer takes one line only; the reader tolerates a lone CR inside it.
  if (signature.Text.contains(QLatin1Char('\r')))
    return 0;
  const QByteArray written =
      SigFileContent(signature.Text, signature.Alpha, signature.Gamma, signature.RandomNumber);
  TSignature back;
  try {
    back = ParseSigFile(written, QStringLiteral("written.sig"));
  } catch (const EAVError &e) {
    FuzzCheck(false, "the writer's file does not read", e.Message() + QLatin1Char('\n') + read);
  }
  FuzzCheck(Describe(back) == read, "the writer's file reads back differently",
            Differs(read, Describe(back)));
  return 0;
}
