/*
 * Builds the five filters of TTextFilters around one value, joins their texts with GetVideoFilters
 * and parses the chain back. Each text or path option is then compared with what was set, and the
 * first mismatch is reported together with the chain; an empty result means all matched.
 */
#include "ChainRoundTrip.h"

#include "FilterChainText.h"

TTextFilters::TTextFilters(const QString &value) {
  // A logo needs a file name, so an empty value is replaced by "x", and the logo expectation below
  // reads the stored name back.
  Logo.SetLogoFile(value.isEmpty() ? QStringLiteral("x") : value);
  Overlay.SetText(value);
  Overlay.SetFontFile(value);
  Mark.SetSigFile(value);
  Subtitle.SetSubtitleFile(value);
  Subtitle.SetFontFile(value);
  Subtitle.SetCodePage(value);
  Box.SetDrawBox(true);
  Box.SetBColor(value);
}

QList<const TAVFilter *> TTextFilters::All() const {
  return {&Logo, &Overlay, &Mark, &Subtitle, &Box};
}

QString ChainRoundTripError(const QString &value) {
  const TTextFilters filters(value);
  const QString chain = GetVideoFilters(filters.All());
  TFilterNodeList nodes;
  try {
    nodes = ParseFilterChain(chain);
  } catch (const EAVError &e) {
    // A chain the parser refuses is reported with the parser's message.
    return QStringLiteral("%1\nchain: %2").arg(e.Message(), chain);
  }
  // The count is checked before nodes[0] to nodes[4] are indexed below.
  if (nodes.size() != 5)
    return QStringLiteral("%1 filters, not 5\nchain: %2").arg(nodes.size()).arg(chain);
  QString lines = value;
  // Overlay line breaks come back as "\n", so the expectation turns CR LF into LF first and only
  // then any lone CR; the other order would turn "a\r\nb" into "a\n\nb".
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const struct {
    size_t Node;
    const char *Option;
    QString Expected;
  } expected[] = {
      {0, "filename", filters.Logo.LogoFile()},
      {1, "text", lines},
      {1, "fontfile", value},
      {2, "sig_file", value},
      {3, "filename", value},
      {3, "font", value},
      {3, "codepage", value},
  };
  for (const auto &e : expected) {
    if (e.Node == 3 && value.isEmpty() && qstrcmp(e.Option, "codepage") == 0)
      continue; // an empty code page is left out
    const QString *actual = nodes[e.Node].Find(QLatin1String(e.Option));
    if (!actual || *actual != e.Expected)
      return QStringLiteral("option %1: [%2] came back as [%3]\nchain: %4")
          .arg(QLatin1String(e.Option), e.Expected, actual ? *actual : QStringLiteral("(missing)"), chain);
  }
  // The box is the fifth node, and its fifth option is the colour, after x, y, width and height.
  if (nodes[4].Kind != TFilterKind::DrawBox || nodes[4].Options.size() != 5 ||
      nodes[4].Options[4].Value != value)
    return QStringLiteral("the box colour did not come back\nchain: %1").arg(chain);
  return QString();
}
