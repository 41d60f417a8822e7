/*
 * Turns a filter-chain text into a list of classified filter nodes in two passes. TScanner walks
 * the text once with a single cursor. It cuts the text into raw filters: input labels, a name, an
 * optional argument text kept character by character with its literal and escaped marks, output
 * labels, and the ',' or ';' that ended the filter. ParseFilterChain then folds a movie/overlay
 * pair joined by ';' into one logo node and hands every other raw filter to Classify. Classify
 * picks a kind by name and argument shape and splits the arguments with SplitOptions.
 * EscapeChainValue writes the escaping that ReadArgs undoes.
 */
#include "FilterChainText.h"

#include <QStringList>

#include <algorithm>

namespace {

// One character of an argument text, with how it was written: a separator
// only counts when it was written plainly.
struct TChar {
  // The character after escapes are resolved, so a written "\n" is stored here as a line break.
  QChar C;
  bool Literal; // escaped or inside quotes
  bool Escaped; // written with a backslash in front
};
using TText = std::vector<TChar>;

// One filter as scanned, before any meaning is given to its name or arguments.
struct TRawFilter {
  QStringList InLabels;
  QStringList OutLabels;
  QString Name;
  TText Args;
  // Set when an '=' followed the name, so "name=" with empty arguments can be told apart from a
  // bare "name".
  bool HasArgs = false;
  QChar Joiner; // ',' or ';' that ended this filter, null at the end
  // Zero-based index in the chain text where this filter's labels or name begin.
  int Position = 0;
};

// Characters that end a filter's arguments or separate parts of them.
bool IsSpecial(QChar c) {
  // Shared by ReadName, which refuses these in a name, and EscapeChainValue, which puts a
  // backslash before each. ':', '#', '$' and '=' are listed because they separate options inside
  // arguments.
  switch (c.unicode()) {
  case '\\':
  case '\'':
  case '"':
  case ',':
  case ';':
  case '[':
  case ']':
  case ':':
  case '#':
  case '$':
  case '=':
    return true;
  default:
    return c.isSpace();
  }
}

QString Quoted(const QString &text) {
  return QStringLiteral("'%1'").arg(text);
}

// FText is held by reference, so the text must outlive the scanner; FPos only moves forward.
class TScanner {
public:
  explicit TScanner(const QString &text) : FText(text) {}

  // A blank text gives an empty list. Otherwise each pass reads one filter and then requires the
  // end, ',' or ';'. With "a,,b", the second ',' reaches ReadName at once and fails as a missing
  // name, and a trailing separator fails after the last SkipSpace.
  std::vector<TRawFilter> Scan() {
    std::vector<TRawFilter> result;
    SkipSpace();
    if (AtEnd())
      return result;
    for (;;) {
      TRawFilter filter;
      filter.Position = FPos;
      ReadLabels(filter.InLabels);
      filter.Name = ReadName();
      SkipSpace();
      // Blanks are skipped first, so "name = args" is accepted as well as "name=args".
      if (!AtEnd() && Peek() == '=') {
        ++FPos;
        filter.HasArgs = true;
        // ReadArgs stops before a plain ',', ';' or '[', leaving the output labels and the joiner
        // for the steps below.
        filter.Args = ReadArgs();
      }
      SkipSpace();
      ReadLabels(filter.OutLabels);
      SkipSpace();
      if (AtEnd()) {
        result.push_back(std::move(filter));
        return result;
      }
      const QChar c = Peek();
      // Positions in messages are one-based, hence FPos + 1.
      if (c != ',' && c != ';')
        throw EFilterChainError(QStringLiteral("Unexpected character %1 at position %2 of the filter chain")
                                    .arg(Quoted(c), QString::number(FPos + 1)));
      filter.Joiner = c;
      ++FPos;
      result.push_back(std::move(filter));
      SkipSpace();
      if (AtEnd())
        throw EFilterChainError(QStringLiteral("The filter chain ends with %1").arg(Quoted(c)));
    }
  }

private:
  bool AtEnd() const { return FPos >= FText.size(); }
  QChar Peek() const { return FText.at(FPos); }
  void SkipSpace() {
    while (!AtEnd() && Peek().isSpace())
      ++FPos;
  }

  // A label runs to the next ']' with no escape handling, and its contents are trimmed, so "[ in
  // ]" gives "in". Several labels in a row are appended in order.
  void ReadLabels(QStringList &labels) {
    while (!AtEnd() && Peek() == '[') {
      const qsizetype close = FText.indexOf(']', FPos);
      if (close < 0)
        throw EFilterChainError(
            QStringLiteral("Unterminated label at position %1 of the filter chain").arg(FPos + 1));
      labels << FText.mid(FPos + 1, close - FPos - 1).trimmed();
      FPos = close + 1;
      SkipSpace();
    }
  }

  // The name ends at '=', ',', ';', '[' or a blank. Any other special character is an error, so
  // "scale:2" fails at the ':' and a ']' fails as well.
  QString ReadName() {
    const qsizetype start = FPos;
    while (!AtEnd()) {
      const QChar c = Peek();
      if (c == '=' || c == ',' || c == ';' || c == '[' || c.isSpace())
        break;
      if (IsSpecial(c))
        throw EFilterChainError(QStringLiteral("Unexpected character %1 in a filter name at position %2")
                                    .arg(Quoted(c), QString::number(FPos + 1)));
      ++FPos;
    }
    if (FPos == start)
      throw EFilterChainError(
          QStringLiteral("Filter name missing at position %1 of the filter chain").arg(start + 1));
    return FText.mid(start, FPos - start);
  }

  // Is there a closing quote for the quote at FPos?
  bool HasClosingQuote() const {
    // The character after each backslash is skipped, so an escaped quote never counts as the
    // partner. In "text='" no partner exists, and the quote is dropped.
    for (qsizetype i = FPos + 1; i < FText.size(); ++i) {
      if (FText.at(i) == '\\')
        ++i;
      else if (FText.at(i) == '\'')
        return true;
    }
    return false;
  }

  // Escaped characters are marked Literal and Escaped, quoted ones Literal only, and the quotes
  // themselves are not kept. For example, "a\:b" yields a, a literal ':' and b, so SplitOptions
  // will not split there. Blanks are kept here and trimmed later by ToString.
  TText ReadArgs() {
    TText args;
    bool quoted = false;
    while (!AtEnd()) {
      const QChar c = Peek();
      if (c == '\\') {
        if (FPos + 1 >= FText.size())
          throw EFilterChainError(QStringLiteral("The filter chain ends with a lone backslash"));
        const QChar next = FText.at(FPos + 1);
        args.push_back({next == 'n' ? QChar('\n') : next, true, true});
        FPos += 2;
        continue;
      }
      if (c == '\'') {
        // A quote without a partner stands for nothing: the detection text
        // writes "text='" to mean an empty text.
        if (quoted || HasClosingQuote())
          quoted = !quoted;
        ++FPos;
        continue;
      }
      // Only ',', ';' and '[' end the arguments, and only outside quotes; ']' and ':' stay in the
      // text.
      if (!quoted && (c == ',' || c == ';' || c == '['))
        break;
      args.push_back({c, quoted, false});
      ++FPos;
    }
    return args;
  }

  const QString &FText;
  qsizetype FPos = 0;
};

// Blanks that are quoted or escaped are content and survive, so "' a '" keeps both spaces around
// the a.
QString ToString(const TText &text, size_t begin, size_t end) {
  // Blanks written plainly at either end are layout, not content.
  while (begin < end && !text[begin].Literal && text[begin].C.isSpace())
    ++begin;
  while (end > begin && !text[end - 1].Literal && text[end - 1].C.isSpace())
    --end;
  QString result;
  result.reserve(qsizetype(end - begin));
  for (size_t i = begin; i < end; ++i)
    result += text[i].C;
  return result;
}

// Looks only at plainly written characters, so an escaped '#' or ':' cannot change how Classify
// reads a filter.
bool ContainsPlain(const TText &text, QChar c) {
  for (const TChar &ch : text)
    if (!ch.Literal && ch.C == c)
      return true;
  return false;
}

// Splits at plain separators, then each part at its first plain name/value
// separator. Parts without one are positional values. The file options of
// the '#' filters (fileOptions) are written between escaped quotes; one such
// pair encloses the value and is not part of it. Other values keep every
// quote they hold: an overlay text may begin and end with one.
std::vector<TFilterOption> SplitOptions(const TText &text, QChar separator, QChar nameSeparator,
                                        std::initializer_list<const char *> fileOptions = {}) {
  std::vector<TFilterOption> options;
  size_t start = 0;
  // The loop runs to i == size so that the last part, which has no separator after it, is handled
  // too.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && (text[i].Literal || text[i].C != separator))
      continue;
    // Only the first plain name separator counts: "text=a=b" gives name "text" and value "a=b".
    size_t eq = start;
    while (eq < i && (text[eq].Literal || text[eq].C != nameSeparator))
      ++eq;
    TFilterOption option;
    size_t valueBegin = start;
    if (eq < i) {
      option.Name = ToString(text, start, eq);
      valueBegin = eq + 1;
    }
    // Skip blanks so that the quote test below sees the value's first mark.
    size_t b = valueBegin, e = i;
    while (b < e && !text[b].Literal && text[b].C.isSpace())
      ++b;
    while (e > b && !text[e - 1].Literal && text[e - 1].C.isSpace())
      --e;
    const bool fileOption = std::any_of(fileOptions.begin(), fileOptions.end(),
                                        [&](const char *name) { return option.Name == QLatin1String(name); });
    // For example, fontfile=\'/f.ttf\' gives the value /f.ttf. The inner characters are copied
    // untrimmed, so blanks inside the escaped quotes stay.
    if (fileOption && e - b >= 2 && text[b].Escaped && text[b].C == '\'' && text[e - 1].Escaped &&
        text[e - 1].C == '\'') {
      ++b;
      --e;
      option.Value.clear();
      for (size_t k = b; k < e; ++k)
        option.Value += text[k].C;
    } else {
      option.Value = ToString(text, b, e);
    }
    // A part with no name, no value and no name separator. With '#' it is dropped, so a leading
    // "#" adds nothing. With ':' it is kept, so "a::b" gives three positional values and the
    // positional count stays right.
    const bool empty = option.Name.isEmpty() && option.Value.isEmpty() && eq >= i;
    if (!empty || separator == ':')
      options.push_back(std::move(option));
    start = i + 1;
  }
  // "name" alone (no arguments) yields one empty positional value: drop it.
  if (options.size() == 1 && options[0].Name.isEmpty() && options[0].Value.isEmpty())
    options.clear();
  return options;
}

// Every option must carry a name from the known list; positional values and unknown names throw.
// Repeated names are accepted.
void CheckNames(const TFilterNode &node, std::initializer_list<const char *> known) {
  for (const TFilterOption &option : node.Options) {
    if (option.Name.isEmpty())
      throw EFilterChainError(
          QStringLiteral("Filter '%1': value '%2' has no option name").arg(node.Name, option.Value));
    bool found = false;
    for (const char *name : known)
      if (option.Name == QLatin1String(name))
        found = true;
    if (!found)
      throw EFilterChainError(QStringLiteral("Filter '%1': unknown option '%2'").arg(node.Name, option.Name));
  }
}

bool IsInteger(const QString &text) {
  bool ok = false;
  text.toInt(&ok);
  return ok;
}

// The tests run in order. Watermark is always native. Drawtext becomes DrawText only with a plain
// '#' and no plain ':', or no arguments. Ass needs a plain '$', and synth takes the whole
// argument. Everything else is split at ':' and '=' and stays Stock, except
// "drawbox=10:10:50:50:red" (exactly five positional values), which becomes DrawBox, and
// "rotate=90" (one integer), which becomes Rotate. "rotate=PI/2" stays Stock.
TFilterNode Classify(const TRawFilter &raw) {
  TFilterNode node;
  node.Name = raw.Name;
  const QString &name = raw.Name;
  if (name == QLatin1String("watermark")) {
    node.Kind = TFilterKind::Watermark;
    node.Options = SplitOptions(raw.Args, '#', '=', {"sig_file"});
    CheckNames(node, {"encode", "sig_file", "correlation"});
  } else if (name == QLatin1String("drawtext") &&
             ((ContainsPlain(raw.Args, '#') && !ContainsPlain(raw.Args, ':')) || raw.Args.empty())) {
    // The '#' form never has a plain ':' (values are escaped); the stock form
    // separates with ':' and may hold '#' in a colour ("fontcolor=#FF0000").
    node.Kind = TFilterKind::DrawText;
    node.Options = SplitOptions(raw.Args, '#', '=', {"fontfile"});
    CheckNames(node, {"fontfile", "text", "x", "y", "fontsize", "fgcolor", "bgcolor"});
  } else if (name == QLatin1String("ass") && ContainsPlain(raw.Args, '$')) {
    node.Kind = TFilterKind::Subtitles;
    node.Options = SplitOptions(raw.Args, '#', '$');
    CheckNames(node, {"filename", "font", "color", "codepage"});
  } else if (name == QLatin1String("synth")) {
    // The whole argument is one script text.
    node.Kind = TFilterKind::Synth;
    if (!raw.Args.empty())
      node.Options.push_back({QString(), ToString(raw.Args, 0, raw.Args.size())});
  } else {
    node.Options = SplitOptions(raw.Args, ':', '=');
    bool allPositional = true;
    for (const TFilterOption &option : node.Options)
      allPositional = allPositional && option.Name.isEmpty();
    if (name == QLatin1String("drawbox") && allPositional && node.Options.size() == 5)
      node.Kind = TFilterKind::DrawBox;
    else if (name == QLatin1String("rotate") && allPositional && node.Options.size() == 1 &&
             IsInteger(node.Options[0].Value))
      node.Kind = TFilterKind::Rotate;
  }
  return node;
}

// Outside the logo segment, only [in] and [out] are accepted.
void CheckLabels(const TRawFilter &raw) {
  for (const QString &label : raw.InLabels)
    if (label != QLatin1String("in"))
      throw EFilterChainError(
          QStringLiteral("Filter '%1': unsupported input label [%2]").arg(raw.Name, label));
  for (const QString &label : raw.OutLabels)
    if (label != QLatin1String("out"))
      throw EFilterChainError(
          QStringLiteral("Filter '%1': unsupported output label [%2]").arg(raw.Name, label));
}

// "movie=0:png:PATH [wm];[in][wm] overlay=X:Y:1 [out]" as one node.
bool IsLogoSegment(const std::vector<TRawFilter> &raws, size_t i) {
  // A movie with no input label and one output label, ended by ';', followed by an overlay that
  // takes that label plus at most one other.
  if (i + 1 >= raws.size())
    return false;
  const TRawFilter &movie = raws[i];
  const TRawFilter &overlay = raws[i + 1];
  return movie.Name == QLatin1String("movie") && movie.InLabels.isEmpty() && movie.OutLabels.size() == 1 &&
         movie.Joiner == ';' && overlay.Name == QLatin1String("overlay") &&
         overlay.InLabels.contains(movie.OutLabels[0]) && overlay.InLabels.size() <= 2;
}

// The node's options come out as filename, x, y, then any other named overlay options in their
// written order.
TFilterNode MakeLogo(const TRawFilter &movie, const TRawFilter &overlay) {
  TFilterNode node;
  node.Name = QStringLiteral("logo");
  node.Kind = TFilterKind::Logo;
  const std::vector<TFilterOption> movieOptions = SplitOptions(movie.Args, ':', '=');
  QString file;
  // The old form is seek point, picture format, file; the modern one starts
  // with the file.
  std::vector<QString> positional;
  for (const TFilterOption &option : movieOptions) {
    if (option.Name.isEmpty())
      positional.push_back(option.Value);
    else if (option.Name == QLatin1String("filename") || option.Name == QLatin1String("f"))
      file = option.Value;
  }
  // A named filename or f wins. Otherwise "0:png:/a/logo.png" starts with an integer and takes its
  // third value, and "/a/logo.png" takes its first.
  if (file.isEmpty() && positional.size() >= 3 && IsInteger(positional[0]))
    file = positional[2];
  else if (file.isEmpty() && !positional.empty())
    file = positional[0];
  if (file.isEmpty())
    throw EFilterChainError(QStringLiteral("Filter 'movie': no picture file given"));
  node.Options.push_back({QStringLiteral("filename"), file});

  const std::vector<TFilterOption> overlayOptions = SplitOptions(overlay.Args, ':', '=');
  // Position 0,0 is used when the overlay gives no offsets.
  QString x = QStringLiteral("0"), y = QStringLiteral("0");
  int index = 0;
  for (const TFilterOption &option : overlayOptions) {
    if (option.Name.isEmpty()) {
      // The third positional value of the old overlay (1) asked for the
      // picture's alpha to be used, which is what happens anyway.
      if (index == 0)
        x = option.Value;
      else if (index == 1)
        y = option.Value;
      ++index;
    } else if (option.Name == QLatin1String("x")) {
      x = option.Value;
    } else if (option.Name == QLatin1String("y")) {
      y = option.Value;
    } else {
      node.Options.push_back(option);
    }
  }
  // x and y go right after filename, ahead of the overlay's other options.
  node.Options.insert(node.Options.begin() + 1, {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
  return node;
}

} // namespace

// Returns the first option with that name, or nullptr. The pointer points into Options and holds
// only while the node is left unchanged. An empty name finds the first positional value.
const QString *TFilterNode::Find(const QString &name) const {
  for (const TFilterOption &option : Options)
    if (option.Name == name)
      return &option.Value;
  return nullptr;
}

// For example, "a:b" becomes "a\:b", blanks and quotes get a backslash too, and a line break
// becomes "\n". ReadArgs turns each back into the same character marked literal.
QString EscapeChainValue(const QString &text) {
  QString result;
  result.reserve(text.size() + 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == '\n') {
      result += QStringLiteral("\\n");
    } else {
      if (IsSpecial(c))
        result += '\\';
      result += c;
    }
  }
  return result;
}

TFilterNodeList ParseFilterChain(const QString &text) {
  const std::vector<TRawFilter> raws = TScanner(text).Scan();
  TFilterNodeList nodes;
  for (size_t i = 0; i < raws.size(); ++i) {
    // Logo segments are handled before CheckLabels because they use their own label between the
    // two filters.
    if (IsLogoSegment(raws, i)) {
      for (const QString &label : raws[i + 1].InLabels)
        if (label != QLatin1String("in") && label != raws[i].OutLabels[0])
          throw EFilterChainError(
              QStringLiteral("Filter 'overlay': unsupported input label [%1]").arg(label));
      for (const QString &label : raws[i + 1].OutLabels)
        if (label != QLatin1String("out"))
          throw EFilterChainError(
              QStringLiteral("Filter 'overlay': unsupported output label [%1]").arg(label));
      nodes.push_back(MakeLogo(raws[i], raws[i + 1]));
      // The overlay that closes a logo must be followed by ',' or the end.
      if (raws[i + 1].Joiner == ';')
        throw EFilterChainError(QStringLiteral("Filter 'overlay': unexpected ';' after the logo segment"));
      // The overlay has been folded into the logo node, so it is skipped.
      ++i;
      continue;
    }
    CheckLabels(raws[i]);
    // A ';' is accepted only as the end of a logo's movie filter.
    if (raws[i].Joiner == ';')
      throw EFilterChainError(
          QStringLiteral("Filter '%1': ';' may only end the picture source of a logo").arg(raws[i].Name));
    nodes.push_back(Classify(raws[i]));
  }
  return nodes;
}
