// The filter-chain parser on any text, and every chain writer on any value:
// parsing never crashes, and a value a writer puts into a chain comes back
// from the parser exactly as written.
#include "CFilters.h"
#include "FilterChainText.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

namespace {

const QString *Option(const TFilterNodeList &nodes, size_t node, const char *name) {
  FuzzCheck(node < nodes.size(), "a written filter is missing");
  const QString *value = nodes[node].Find(QLatin1String(name));
  FuzzCheck(value != nullptr, "a written option is missing", QLatin1String(name));
  return value;
}

void Expect(const TFilterNodeList &nodes, size_t node, const char *name, const QString &expected,
            const QString &chain) {
  const QString &actual = *Option(nodes, node, name);
  FuzzCheck(actual == expected, name, Differs(expected, actual) + QStringLiteral("\nchain: ") + chain);
}

void RoundTrip(const QString &value) {
  // A logo needs a file name; every other value may be empty.
  TLogoFilter logo;
  logo.SetLogoFile(value.isEmpty() ? QStringLiteral("x") : value);
  TOverlayTextFilter overlay;
  overlay.SetText(value);
  overlay.SetFontFile(value);
  TVideoWatermarkFilter mark;
  mark.SetSigFile(value);
  TSubtitleFilter subtitle;
  subtitle.SetSubtitleFile(value);
  subtitle.SetFontFile(value);
  subtitle.SetCodePage(value);
  TVideoStdFilter box;
  box.SetDrawBox(true);
  box.SetBColor(value);
  const QString chain = GetVideoFilters({&logo, &overlay, &mark, &subtitle, &box});
  TFilterNodeList nodes;
  try {
    nodes = ParseFilterChain(chain);
  } catch (const EAVError &e) {
    FuzzCheck(false, "a written chain does not parse", e.Message() + QStringLiteral("\nchain: ") + chain);
  }
  FuzzCheck(nodes.size() == 5, "the written chain parses into another number of filters", chain);
  QString lines = value;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  Expect(nodes, 0, "filename", logo.LogoFile(), chain);
  Expect(nodes, 1, "text", lines, chain);
  Expect(nodes, 1, "fontfile", value, chain);
  Expect(nodes, 2, "sig_file", value, chain);
  Expect(nodes, 3, "filename", value, chain);
  Expect(nodes, 3, "font", value, chain);
  if (!value.isEmpty()) // an empty code page is left out
    Expect(nodes, 3, "codepage", value, chain);
  FuzzCheck(nodes[4].Kind == TFilterKind::DrawBox && nodes[4].Options.size() == 5 &&
                nodes[4].Options[4].Value == value,
            "box colour", chain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  try {
    ParseFilterChain(text);
  } catch (const EAVError &) {
    // Refusing a chain is fine; crashing or hanging is not.
  }
  RoundTrip(text);
  return 0;
}
