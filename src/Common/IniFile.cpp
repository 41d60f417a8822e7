/*
 * Keeps an INI file as its list of lines, so lines it does not understand and the order of keys
 * survive a rewrite. Look-ups go through an index of sections and keys that is built lazily. Parse
 * fills the lines once. FindSection builds the index on first use and returns a section whose key
 * map gives line numbers. Writes edit the lines directly: they patch the index in the simple
 * cases, or call LinesMoved so the next look-up rebuilds it. The free functions format floats and
 * join and split comma-separated lists for use as values.
 */
#include "IniFile.h"

#include "AtomicFile.h"

#include <QFile>
#include <QLocale>

#include <cmath>
#include <cstdio>

namespace {

// The name of a "[name]" line (trimmed), or a null string for other lines.
QString SectionName(const QString &line) {
  const QString trimmed = line.trimmed();
  if (!trimmed.startsWith(QLatin1Char('[')))
    return {};
  const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
  const QString name = close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1);
  // Callers test the result with isNull, so a null name becomes an empty, non-null string: a
  // header with no name, such as "[]", still counts as a section line.
  return name.trimmed().isNull() ? QStringLiteral("") : name.trimmed();
}

// Splits at the first '=', so "a=b=c" has key a and value b=c; a line without '=' is not a key
// line.
bool SplitKeyLine(const QString &line, QString *key, QString *value) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  if (eq < 0)
    return false;
  if (key)
    *key = line.left(eq).trimmed();
  if (value)
    *value = line.mid(eq + 1).trimmed();
  return true;
}

// Only one matching pair at both ends is removed: 'x' reads as x, 'x" stays as it is, and a lone
// quote character is kept.
QString StripQuotes(const QString &value) {
  if (value.size() >= 2) {
    const QChar first = value.front();
    if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
      return value.mid(1, value.size() - 2);
  }
  return value;
}

// Integer text as INI readers of the profile store have always taken it:
// optional sign, decimal, or hexadecimal after "$" or "0x".
bool ParseIniInteger(QString text, int *result) {
  text = text.trimmed();
  if (text.isEmpty())
    return false;
  bool negative = false;
  // The sign is taken once, before any hex prefix: "-$10" gives -16.
  if (text.front() == QLatin1Char('-') || text.front() == QLatin1Char('+')) {
    negative = text.front() == QLatin1Char('-');
    text.remove(0, 1);
  }
  int base = 10;
  if (text.startsWith(QLatin1Char('$'))) {
    base = 16;
    text.remove(0, 1);
  } else if (text.size() > 2 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    text.remove(0, 2);
  }
  if (text.isEmpty())
    return false;
  // Every character must be an ASCII digit of the base, so blanks, a second sign or other text
  // make the whole value invalid and the caller's default is used.
  for (QChar c : text)
    if (!(base == 16 ? (c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c)) : c.isDigit()) ||
        c.unicode() > 127)
      return false;
  bool ok = false;
  const qulonglong magnitude = text.toULongLong(&ok, base);
  if (!ok)
    return false;
  qint64 value;
  if (base == 16) {
    // Hexadecimal covers the whole 32-bit pattern: 0xFFFFFFFF is -1.
    if (magnitude > 0xFFFFFFFFull)
      return false;
    // Example: "0xFFFFFFFF" has magnitude 4294967295, whose 32-bit pattern is -1; "0x80000000"
    // gives -2147483648.
    value = static_cast<qint32>(static_cast<quint32>(magnitude));
    if (negative)
      value = -value;
  } else {
    // 2147483648 is let through only so that "-2147483648" can be read; without a sign it is
    // rejected by the range test below.
    if (magnitude > 2147483648ull)
      return false;
    value = negative ? -static_cast<qint64>(magnitude) : static_cast<qint64>(magnitude);
  }
  if (value < INT32_MIN || value > INT32_MAX)
    return false;
  *result = static_cast<int>(value);
  return true;
}

} // namespace

// A file that cannot be opened leaves no lines, so every read returns its default.
TIniFile::TIniFile(const QString &fileName) : FFileName(fileName) {
  QFile file(fileName);
  if (file.open(QIODevice::ReadOnly))
    Parse(file.readAll());
}

TIniFile::TIniFile(const QString &fileName, const QByteArray &content) : FFileName(fileName) {
  Parse(content);
}

void TIniFile::Parse(const QByteArray &content) {
  QString text = QString::fromUtf8(content);
  // A UTF-8 byte order mark would otherwise stick to the first line and hide a section header
  // there.
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  // CRLF is replaced before lone CR; the other order would turn each CRLF into two breaks and add
  // blank lines.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  FLines = text.split(QLatin1Char('\n'));
  // Text ends every line with a newline, so dropping the empty piece after a final newline makes
  // "a\nb\n" read as two lines and write back unchanged.
  if (!FLines.isEmpty() && FLines.back().isEmpty())
    FLines.removeLast();
}

TIniFile::TSection *TIniFile::FindSection(const QString &section) const {
  // One pass over all lines builds the index: each header closes the previous section's range, and
  // each key line is indexed into the section it falls in.
  if (!FIndexed) {
    FSections.clear();
    FSectionByName.clear();
    TSection *current = nullptr;
    for (int i = 0; i < FLines.size(); ++i) {
      if (const QString name = SectionName(FLines[i]); !name.isNull()) {
        if (current)
          current->End = i;
        // A repeated header ends the earlier section's range, and its own lines belong to no
        // section, so their keys are never found.
        current = nullptr;
        // Later sections of the same name are never read.
        if (const QString folded = name.toCaseFolded(); !FSectionByName.contains(folded)) {
          FSectionByName.insert(folded, int(FSections.size()));
          current = &FSections.emplace_back();
          current->Line = i;
        }
        continue;
      }
      // Lines ahead of the first header have no section: they are kept in the file but never read.
      if (current)
        IndexKey(*current, i);
    }
    if (current)
      current->End = int(FLines.size());
    FIndexed = true;
  }
  // The caller's name is trimmed and case-folded the same way, so " Video " finds a "[video]"
  // header.
  const int found = FSectionByName.value(section.trimmed().toCaseFolded(), -1);
  return found < 0 ? nullptr : &FSections[size_t(found)];
}

void TIniFile::IndexKey(TSection &section, int line) const {
  QString key;
  if (!SplitKeyLine(FLines[line], &key, nullptr))
    return;
  key = key.toCaseFolded();
  if (!section.Keys.contains(key)) // the first key of a name wins
    section.Keys.insert(key, line);
}

int TIniFile::FindKey(const TSection *section, const QString &key) {
  return section ? section->Keys.value(key.trimmed().toCaseFolded(), -1) : -1;
}

bool TIniFile::SectionExists(const QString &section) const {
  return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const {
  return FindKey(FindSection(section), key) >= 0;
}

QStringList TIniFile::ReadSection(const QString &section) const {
  QStringList keys;
  const TSection *s = FindSection(section);
  if (!s)
    return keys;
  // Reads the lines rather than the index, so a repeated key name is listed once per line, and
  // names keep their written case.
  for (int i = s->Line + 1; i < s->End; ++i) {
    QString name;
    if (SplitKeyLine(FLines[i], &name, nullptr))
      keys << name;
  }
  return keys;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const {
  const int k = FindKey(FindSection(section), key);
  if (k < 0)
    return defaultValue;
  QString value;
  SplitKeyLine(FLines[k], nullptr, &value);
  return StripQuotes(value);
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const {
  int value;
  // A missing key yields a null string, which the parser rejects, so missing and non-numeric keys
  // both give the default.
  return ParseIniInteger(ReadString(section, key, QString()), &value) ? value : defaultValue;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const {
  // The default goes through as 1 or 0, so a value such as "yes" returns the default rather than
  // false.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString &section, const QString &key, double defaultValue) const {
  const QString text = ReadString(section, key, QString()).trimmed();
  if (text.isEmpty())
    return defaultValue;
  QLocale regional;
  // Rejecting group separators keeps "1,500" under an English locale from reading as 1500; it
  // falls through to the fallback below and reads as 1.5.
  regional.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  double value = regional.toDouble(text, &ok);
  if (ok)
    return value;
  // Written under another locale: the file never holds group separators, so
  // either mark is the decimal separator.
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::RejectGroupSeparator);
  QString pointed = text;
  pointed.replace(QLatin1Char(','), QLatin1Char('.'));
  value = c.toDouble(pointed, &ok);
  return ok ? value : defaultValue;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &singleLineValue) {
  // A line break would end the value early and turn the rest into lines of
  // their own (even keys): values are single lines.
  QString value = singleLineValue;
  // CRLF is replaced first, so it becomes one blank, not two.
  value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  value.replace(QLatin1Char('\r'), QLatin1Char(' '));
  value.replace(QLatin1Char('\n'), QLatin1Char(' '));
  QString stored = value;
  // Example: the value " a" is stored inside double quotes; reading trims outside them and
  // StripQuotes removes just that pair, so " a" comes back with its blank.
  if (value != value.trimmed() || StripQuotes(value) != value)
    stored = QLatin1Char('"') + value + QLatin1Char('"');
  const QString line = key.trimmed() + QLatin1Char('=') + stored;
  // The index follows the common cases (a key replaced, a key added to the
  // last section, a section appended) and is rebuilt after the others.
  TSection *s = FindSection(section);
  // A missing section is appended at the end of the file together with its one key.
  if (!s) {
    FLines << QLatin1Char('[') + section.trimmed() + QLatin1Char(']') << line;
    // Indexed as a rebuild would read the two lines.
    if (const QString name = SectionName(FLines[FLines.size() - 2]).toCaseFolded();
        !FSectionByName.contains(name)) {
      FSectionByName.insert(name, int(FSections.size()));
      TSection &added = FSections.emplace_back();
      added.Line = int(FLines.size()) - 2;
      added.End = added.Line + 2;
      IndexKey(added, added.Line + 1);
    }
    return;
  }
  // An existing key is overwritten on its own line, so no line moves and the index stays valid;
  // the key name takes the caller's spelling.
  if (const int k = FindKey(s, key); k >= 0) {
    FLines[k] = line;
    return;
  }
  // After the last non-blank line of the section, ahead of any blank lines
  // that separate it from the next one.
  int insertAt = s->End;
  while (insertAt > s->Line + 1 && FLines[insertAt - 1].trimmed().isEmpty())
    --insertAt;
  // Only an insertion into the last section leaves every other section's line numbers as they are,
  // so the index can be patched in place; otherwise later lines shift.
  const bool last = s->End == FLines.size();
  FLines.insert(insertAt, line);
  if (last) {
    IndexKey(*s, insertAt);
    ++s->End;
  } else {
    LinesMoved();
  }
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString &section, const QString &key, double value) {
  // The regional decimal point lets ReadFloat's first, regional parse read the value back under
  // the same locale.
  WriteString(section, key, FloatToGeneralText(value, QLocale().decimalPoint().front()));
}

void TIniFile::DeleteKey(const QString &section, const QString &key) {
  if (const int k = FindKey(FindSection(section), key); k >= 0) {
    // Removing a line shifts every line number after it, so the index is dropped.
    FLines.removeAt(k);
    LinesMoved();
  }
}

QString TIniFile::Text() const {
  QString text;
  for (const QString &line : FLines)
    text += line + QLatin1Char('\n');
  return text;
}

void TIniFile::UpdateFile() const {
  WriteFileAtomically(FFileName, Text().toUtf8());
}

QString FloatToGeneralText(double value, QChar decimalSeparator) {
  if (std::isnan(value))
    return QStringLiteral("NAN");
  if (std::isinf(value))
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  if (value == 0)
    return QStringLiteral("0");
  // 15 significant digits, then the shortest form of those digits.
  char buffer[64];
  // %.14e prints one digit before the point and 14 after, 15 significant digits already rounded;
  // the exponent is taken from that text, so a value that rounds up to the next power of ten gets
  // the raised exponent.
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  QString text = QString::fromLatin1(buffer);
  const qsizetype ePos = text.indexOf(QLatin1Char('e'));
  const int exponent = text.mid(ePos + 1).toInt();
  QString mantissa = text.left(ePos);
  const bool negative = mantissa.startsWith(QLatin1Char('-'));
  if (negative)
    mantissa.remove(0, 1);
  // Removing the point and the trailing zeros leaves the significant digits: 1500 gives "15" with
  // exponent 3.
  QString digits = mantissa.remove(QLatin1Char('.'));
  while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
    digits.chop(1);
  QString result;
  // Traced: 1e20 gives "1E20", 1e-7 gives "1E-7", 0.00123 (exponent -3) gives "0.00123", 1500 pads
  // "15" to "1500", and 123.45 splits "12345" after three digits into "123.45".
  if (exponent >= 15 || std::fabs(value) < 1e-5) {
    result = digits.left(1);
    if (digits.size() > 1)
      result += decimalSeparator + digits.mid(1);
    result += QLatin1Char('E') + QString::number(exponent);
  } else if (exponent < 0) {
    result = QLatin1Char('0') + QString(decimalSeparator) + QString(-exponent - 1, QLatin1Char('0')) + digits;
  } else if (digits.size() <= exponent + 1) {
    result = digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
  } else {
    result = digits.left(exponent + 1) + decimalSeparator + digits.mid(exponent + 1);
  }
  return negative ? QLatin1Char('-') + result : result;
}

QString JoinCommaText(const QStringList &lines) {
  // Otherwise a single empty line would join to an empty text, which splits back to no lines at
  // all.
  if (lines.size() == 1 && lines.front().isEmpty())
    return QStringLiteral("\"\"");
  QStringList parts;
  for (const QString &line : lines) {
    bool quote = false;
    for (QChar c : line)
      if (c.unicode() <= ' ' || c == QLatin1Char('"') || c == QLatin1Char(',')) {
        quote = true;
        break;
      }
    if (quote) {
      QString inner = line;
      inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
      parts << QLatin1Char('"') + inner + QLatin1Char('"');
    } else {
      parts << line;
    }
  }
  // An empty line among others gives an empty part: "a" and an empty line join to "a,".
  return parts.join(QLatin1Char(','));
}

QStringList SplitCommaText(const QString &text) {
  QStringList lines;
  const qsizetype n = text.size();
  qsizetype p = 0;
  // Blanks are characters 1 to 32; NUL is left out so that the loop below can stop at it.
  auto isBlank = [&](qsizetype i) { return i < n && text[i].unicode() >= 1 && text[i].unicode() <= ' '; };
  while (isBlank(p))
    ++p;
  // A NUL character ends the list, and anything after it is ignored.
  while (p < n && text[p].unicode() != 0) {
    QString item;
    // A quoted item runs to the next lone quote, and doubled quotes give one; an unterminated
    // quote takes the rest of the text.
    if (text[p] == QLatin1Char('"')) {
      ++p;
      while (p < n) {
        if (text[p] == QLatin1Char('"')) {
          if (p + 1 < n && text[p + 1] == QLatin1Char('"')) {
            item += QLatin1Char('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      // An unquoted item ends at a blank or comma, so "a b" yields two items, and ",a" starts with
      // an empty one.
      const qsizetype start = p;
      while (p < n && text[p].unicode() > ' ' && text[p] != QLatin1Char(','))
        ++p;
      item = text.mid(start, p - start);
    }
    lines << item;
    while (isBlank(p))
      ++p;
    if (p < n && text[p] == QLatin1Char(',')) {
      // A comma at the very end stands for a final empty item, so "a," splits back into "a" and an
      // empty line.
      if (p + 1 == n)
        lines << QString();
      do
        ++p;
      while (isBlank(p));
    }
  }
  return lines;
}
