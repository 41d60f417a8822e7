/*
 * Converts a QObject's stored Q_PROPERTYs to and from a fixed XML shape by walking its
 * meta-object. Writing builds a TXmlNode tree with WriteProperties, which classifies each property
 * with KindOf, formats it with ScalarText and drops values that equal their default; Serialize
 * then turns the tree into text. Reading goes the other way: ParseDocument builds the same tree
 * from a QXmlStreamReader, and ReadProperties finds each property's element by name and converts
 * it with ParseScalar. Owned objects and gadgets recurse through both paths via IsOwnedObject.
 * DeclaredDefault decides both what is left out and what a missing element restores.
 */
#include "PropertyStreaming.h"

#include "AVException.h"
#include "AtomicFile.h"
#include "IniFile.h"

#include <QDateTime>
#include <QFile>
#include <QMetaProperty>
#include <QObject>
#include <QStringList>
#include <QXmlStreamReader>

#include <cstring>
#include <vector>

namespace {

// Name of the element holding a string list's line count, both when writing and, matched without
// regard to case, when reading.
const QString CountName = QStringLiteral("Count");

// Each property maps to one kind through KindOf; Unsupported properties are skipped both when
// writing and when reading.
enum class TKind {
  Integer,
  Enumeration,
  Set,
  Boolean,
  Character,
  Int64,
  Float,
  DateTime,
  String,
  List,
  Object,
  Unsupported
};

// Declared defaults of the option classes, which declare none of their own
// through class info. Must match the stored records' expectations.
struct TKnownDefault {
  const char *ClassName;
  const char *Property;
  const char *Value;
};
// Consulted only when class info gives no default: DeclaredDefault walks from the property's class
// up through its bases and matches by short class name and property name. The values are texts in
// written form and are parsed by ParseScalar.
const TKnownDefault KnownDefaults[] = {
    {"TRational", "num", "25"},
    {"TRational", "den", "1"},
    {"TAudioOptions", "MaxFrames", "2147483647"},
    {"TVideoOptions", "IntraDcPrecision", "8"},
    {"TAVConvertOptions", "ThreadCount", "1"},
};

// Drops any namespace, so "VelarixPlayer::TAVConfiguration" gives "TAVConfiguration"; this is the
// object's element name in both directions.
QString ShortClassName(const QMetaObject *meta) {
  const QString name = QString::fromLatin1(meta->className());
  const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
  return colons < 0 ? name : name.mid(colons + 2);
}

// An object or gadget instance with its meta-object.
struct TTarget {
  // Exactly one of Object and Gadget is set; Read and Write dispatch on whether Object is
  // non-null.
  const QMetaObject *Meta = nullptr;
  QObject *Object = nullptr;
  void *Gadget = nullptr;

  // QObject's own properties, such as objectName, come first in index order and are skipped; a
  // gadget has no such base, so it starts at 0.
  int FirstProperty() const { return Object ? QObject::staticMetaObject.propertyCount() : 0; }
  QVariant Read(const QMetaProperty &p) const { return Object ? p.read(Object) : p.readOnGadget(Gadget); }
  bool Write(const QMetaProperty &p, const QVariant &v) const {
    return Object ? p.write(Object, v) : p.writeOnGadget(Gadget, v);
  }
};

// Enumerations are tested first because their meta type is the enum's own type, which the switch
// below would class as Unsupported; a flag enum becomes a Set.
TKind KindOf(const QMetaProperty &p) {
  if (p.isEnumType())
    return p.isFlagType() ? TKind::Set : TKind::Enumeration;
  const QMetaType type = p.metaType();
  // Both a QObject pointer and a gadget value count as an owned object; IsOwnedObject later tells
  // them apart.
  if (type.flags() & (QMetaType::PointerToQObject | QMetaType::IsGadget))
    return TKind::Object;
  switch (type.id()) {
  case QMetaType::Bool:
    return TKind::Boolean;
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Long:
  case QMetaType::ULong:
  case QMetaType::SChar:
  case QMetaType::UChar:
    return TKind::Integer;
  case QMetaType::QChar:
  case QMetaType::Char:
    return TKind::Character;
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
    return TKind::Int64;
  case QMetaType::Float:
  case QMetaType::Double:
    return TKind::Float;
  case QMetaType::QDateTime:
    return TKind::DateTime;
  case QMetaType::QString:
  case QMetaType::QByteArray:
    return TKind::String;
  case QMetaType::QStringList:
    return TKind::List;
  default:
    return TKind::Unsupported;
  }
}

// The declared default's text, or a null string.
QString DeclaredDefault(const QMetaObject *meta, const QMetaProperty &p) {
  // Class info is tried first, and indexOfClassInfo also searches base classes, so a subclass's
  // entry wins over its base's.
  const QByteArray key = QByteArray("Default.") + p.name();
  const int info = meta->indexOfClassInfo(key.constData());
  if (info >= 0)
    return QString::fromUtf8(meta->classInfo(info).value());
  for (const QMetaObject *m = meta; m; m = m->superClass()) {
    const QString cls = ShortClassName(m);
    for (const TKnownDefault &d : KnownDefaults)
      if (cls == QLatin1String(d.ClassName) && qstrcmp(p.name(), d.Property) == 0)
        return QString::fromLatin1(d.Value);
  }
  // A null string, not merely an empty one, means there is no default; callers test with isNull.
  return {};
}

// Most enums convert through toLongLong; otherwise the storage is read as a signed integer of the
// type's size, with 4 bytes assumed for any size other than 1, 2 or 8.
qint64 EnumAsInt(const QVariant &v) {
  bool ok = false;
  const qint64 value = v.toLongLong(&ok);
  if (ok)
    return value;
  // An enumeration type Qt cannot convert: read its bytes.
  const qsizetype size = v.metaType().sizeOf();
  if (size == 1)
    return *static_cast<const qint8 *>(v.constData());
  if (size == 2)
    return *static_cast<const qint16 *>(v.constData());
  if (size == 8)
    return *static_cast<const qint64 *>(v.constData());
  return *static_cast<const qint32 *>(v.constData());
}

// A midnight time is written as the date alone and the zero date as the time alone, so noon on the
// zero date gives "12:00:00.000"; ParseScalar reads each of these shapes back.
QString DateTimeText(const QDateTime &value) {
  const QTime time = value.time();
  const bool noTime = time.msecsSinceStartOfDay() == 0;
  const bool noDate = value.date() == QDate(1899, 12, 30);
  const QString timeText = time.toString(QStringLiteral("hh:mm:ss.zzz"));
  if (noTime)
    return value.date().toString(QStringLiteral("yyyy-MM-dd"));
  if (noDate)
    return timeText;
  return value.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') + timeText;
}

// An invalid and a zero date-time both count as empty and are left out when writing; a missing
// element is read back as an invalid QDateTime.
bool IsZeroDateTime(const QDateTime &value) {
  return !value.isValid() ||
         (value.date() == QDate(1899, 12, 30) && value.time().msecsSinceStartOfDay() == 0);
}

// Text of a scalar value as written.
QString ScalarText(TKind kind, const QMetaProperty &p, const QVariant &v) {
  // Only unsigned 64-bit goes through toULongLong, since toLongLong would turn values above the
  // signed maximum negative.
  switch (kind) {
  case TKind::Integer:
  case TKind::Int64:
    return p.metaType().id() == QMetaType::ULongLong ? QString::number(v.toULongLong())
                                                     : QString::number(v.toLongLong());
  case TKind::Enumeration: {
    const qint64 value = EnumAsInt(v);
    const char *key = p.enumerator().valueToKey(static_cast<int>(value));
    return key ? QString::fromLatin1(key) : QString::number(value);
  }
  case TKind::Set: {
    // valueToKeys joins keys with '|'; they become commas inside brackets, so flags A and B give
    // "[A,B]".
    const QByteArray keys = p.enumerator().valueToKeys(static_cast<int>(EnumAsInt(v)));
    return QLatin1Char('[') + QString::fromLatin1(keys).replace(QLatin1Char('|'), QLatin1Char(',')) +
           QLatin1Char(']');
  }
  case TKind::Boolean:
    return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  case TKind::Character:
    // A plain char is kept to its low byte and written as the character with that code.
    return p.metaType().id() == QMetaType::QChar ? QString(v.toChar()) : QString(QChar(v.toInt() & 0xFF));
  case TKind::Float:
    return XmlFloatText(v.toDouble());
  case TKind::DateTime:
    return DateTimeText(v.toDateTime());
  case TKind::String:
    return p.metaType().id() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
  default:
    return {};
  }
}

// Every conversion failure goes through here, so the message names the text, the kind and the
// property.
[[noreturn]] void ConvertFailure(const QString &text, const char *what, const QMetaProperty &p) {
  throw EConvertError(QStringLiteral("'%1' is not a valid %2 value (%3)")
                          .arg(text, QLatin1String(what), QLatin1String(p.name())));
}

// After trimming, accepts only decimal digits with an optional leading sign, so "1e3", "0x10" and
// "" fail; toLongLong still refuses values beyond 64 bits.
bool ParseWhole(const QString &text, qint64 *value) {
  const QString t = text.trimmed();
  if (t.isEmpty())
    return false;
  for (qsizetype i = 0; i < t.size(); ++i)
    if (!t[i].isDigit() && !(i == 0 && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))))
      return false;
  bool ok = false;
  *value = t.toLongLong(&ok);
  return ok;
}

// Parses a scalar's stored text into a value for the property; throws
// EConvertError when the text breaks the kind's rules.
QVariant ParseScalar(TKind kind, const QMetaProperty &p, const QString &text) {
  switch (kind) {
  case TKind::Integer: {
    qint64 value;
    if (!ParseWhole(text, &value))
      ConvertFailure(text, "integer", p);
    // Bounds follow the type's size and signedness: for an unsigned char "255" is accepted and
    // "256" refused; types of four or more bytes get the 32-bit bounds.
    const int id = p.metaType().id();
    const bool unsignedType =
        id == QMetaType::UInt || id == QMetaType::UShort || id == QMetaType::UChar || id == QMetaType::ULong;
    const qint64 lo = unsignedType ? 0
                                   : (p.metaType().sizeOf() == 1   ? -128
                                      : p.metaType().sizeOf() == 2 ? -32768
                                                                   : INT32_MIN);
    const qint64 hi = p.metaType().sizeOf() == 1   ? (unsignedType ? 255 : 127)
                      : p.metaType().sizeOf() == 2 ? (unsignedType ? 65535 : 32767)
                                                   : (unsignedType ? qint64(UINT32_MAX) : qint64(INT32_MAX));
    if (value < lo || value > hi)
      ConvertFailure(text, "integer", p);
    return unsignedType ? QVariant(static_cast<uint>(value)) : QVariant(static_cast<int>(value));
  }
  case TKind::Int64: {
    const QString t = text.trimmed();
    bool ok = false;
    // Unsigned 64-bit values parse with toULongLong; the leading-digit test refuses any sign, and
    // on empty text the failed conversion is seen first, so front() is not reached.
    if (p.metaType().id() == QMetaType::ULongLong) {
      const qulonglong value = t.toULongLong(&ok);
      if (!ok || !t.front().isDigit())
        ConvertFailure(text, "integer", p);
      return QVariant(value);
    }
    qint64 value;
    if (!ParseWhole(t, &value))
      ConvertFailure(text, "integer", p);
    return QVariant(value);
  }
  case TKind::Enumeration: {
    const QMetaEnum e = p.enumerator();
    const QString t = text.trimmed();
    // Keys match regardless of letter case and surrounding blanks; only key names are accepted,
    // not numbers.
    for (int i = 0; i < e.keyCount(); ++i)
      if (t.compare(QLatin1String(e.key(i)), Qt::CaseInsensitive) == 0)
        return QVariant(e.value(i));
    ConvertFailure(text, "enumeration", p);
  }
  case TKind::Set: {
    const QMetaEnum e = p.enumerator();
    QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
      ConvertFailure(text, "set", p);
    int value = 0;
    // Members are comma-separated inside the brackets and empty members are skipped, so "[]" and
    // "[,]" both give 0, while one unknown member fails the whole set.
    for (const QString &member : t.mid(1, t.size() - 2).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      bool found = false;
      for (int i = 0; i < e.keyCount() && !found; ++i)
        if (member.trimmed().compare(QLatin1String(e.key(i)), Qt::CaseInsensitive) == 0) {
          value |= e.value(i);
          found = true;
        }
      if (!found)
        ConvertFailure(text, "set", p);
    }
    return QVariant(value);
  }
  case TKind::Boolean: {
    const QString t = text.trimmed();
    // Only "1" and "0" are accepted; words such as "true" are refused.
    if (t == QLatin1String("1"))
      return QVariant(true);
    if (t == QLatin1String("0"))
      return QVariant(false);
    ConvertFailure(text, "boolean", p);
  }
  case TKind::Character:
    // Not trimmed: a single space is a valid character, and any text of two or more characters
    // fails.
    if (text.size() != 1)
      ConvertFailure(text, "character", p);
    return p.metaType().id() == QMetaType::QChar
               ? QVariant(text.front())
               : QVariant::fromValue(static_cast<char>(text.front().toLatin1()));
  case TKind::Float: {
    bool ok = false;
    // The C locale makes the point the decimal separator regardless of regional settings.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    return QVariant(ok ? value : 0.0);
  }
  case TKind::DateTime: {
    const QString t = text.trimmed();
    const QDate zeroDate(1899, 12, 30);
    QDateTime value;
    // The shape is told by a 'T' first (date and time), then a ':' (time alone, on the zero date),
    // else a date alone at midnight; "12:30:00" gives that time on the zero date.
    const qsizetype tPos = t.indexOf(QLatin1Char('T'));
    auto parseTime = [](const QString &s) {
      // Milliseconds are optional when reading, although DateTimeText always writes them.
      QTime time = QTime::fromString(s, QStringLiteral("hh:mm:ss.zzz"));
      if (!time.isValid())
        time = QTime::fromString(s, QStringLiteral("hh:mm:ss"));
      return time;
    };
    if (tPos >= 0) {
      const QDate date = QDate::fromString(t.left(tPos), QStringLiteral("yyyy-MM-dd"));
      const QTime time = parseTime(t.mid(tPos + 1));
      if (date.isValid() && time.isValid())
        value = QDateTime(date, time);
    } else if (t.contains(QLatin1Char(':'))) {
      const QTime time = parseTime(t);
      if (time.isValid())
        value = QDateTime(zeroDate, time);
    } else {
      const QDate date = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
      if (date.isValid())
        value = QDateTime(date, QTime(0, 0));
    }
    // A part that fails to parse leaves value invalid, and then the whole text is refused.
    if (!value.isValid())
      ConvertFailure(text, "date and time", p);
    return QVariant(value);
  }
  case TKind::String:
    // A QByteArray property is stored as UTF-8 text.
    return p.metaType().id() == QMetaType::QByteArray ? QVariant(text.toUtf8()) : QVariant(text);
  default:
    return {};
  }
}

// ---- Writing ----------------------------------------------------------------

struct TXmlNode {
  // Serialize writes Children when there are any and Text otherwise; Attributes keep their
  // document order.
  QString Name;
  QString Text;
  QList<TXmlNode> Children;
  QList<QPair<QString, QString>> Attributes;
};

// Fills target for a non-null QObject pointer or for a gadget value; a null pointer returns false,
// and the property is then skipped.
bool IsOwnedObject(const QVariant &v, TTarget *target) {
  const QMetaType type = v.metaType();
  if (type.flags() & QMetaType::PointerToQObject) {
    QObject *object = qvariant_cast<QObject *>(v);
    if (!object)
      return false;
    *target = {object->metaObject(), object, nullptr};
    return true;
  }
  if (type.flags() & QMetaType::IsGadget) {
    *target = {type.metaObject(), nullptr, const_cast<void *>(v.constData())};
    return true;
  }
  return false;
}

// Appends one element per stored property in meta-object order, base class first; each case either
// fills node and breaks so it is appended, or continues to leave the property out.
void WriteProperties(const TTarget &target, TXmlNode &into) {
  for (int i = target.FirstProperty(); i < target.Meta->propertyCount(); ++i) {
    const QMetaProperty p = target.Meta->property(i);
    if (!p.isStored())
      continue;
    const TKind kind = KindOf(p);
    const QVariant value = target.Read(p);
    TXmlNode node;
    node.Name = QString::fromLatin1(p.name());
    switch (kind) {
    case TKind::Unsupported:
      continue;
    case TKind::Object: {
      TTarget child;
      if (!IsOwnedObject(value, &child))
        continue;
      WriteProperties(child, node);
      // An object whose properties were all left out gives no element, and reading then leaves
      // that object as it is.
      if (node.Children.isEmpty())
        continue;
      break;
    }
    case TKind::List: {
      const QStringList lines = value.toStringList();
      // Count is always written so that reading recovers the length, including empty lines that
      // have no element: ["a","","b"] gives Count 3, l0 and l2.
      node.Children.append({CountName, QString::number(lines.size()), {}, {}});
      for (int l = 0; l < lines.size(); ++l)
        if (!lines[l].isEmpty())
          node.Children.append({QStringLiteral("l") + QString::number(l), lines[l], {}, {}});
      break;
    }
    case TKind::Int64:
      if (value.toLongLong() == 0)
        continue;
      node.Text = ScalarText(kind, p, value);
      break;
    case TKind::Float:
      if (value.toDouble() == 0)
        continue;
      node.Text = ScalarText(kind, p, value);
      break;
    case TKind::DateTime:
      if (IsZeroDateTime(value.toDateTime()))
        continue;
      node.Text = ScalarText(kind, p, value);
      break;
    case TKind::String:
      node.Text = ScalarText(kind, p, value);
      if (node.Text.isEmpty())
        continue;
      break;
    default: {
      node.Text = ScalarText(kind, p, value);
      const QString declared = DeclaredDefault(target.Meta, p);
      // The default is parsed and reformatted so both sides are compared in written form, so a
      // declared "[ a ,b ]" matches "[a,b]"; an invalid declared default throws EConvertError
      // here.
      if (!declared.isNull() && ScalarText(kind, p, ParseScalar(kind, p, declared)) == node.Text)
        continue;
      break;
    }
    }
    into.Children.append(node);
  }
}

// Quotes and tabs need references only inside attributes, where a quote would end the value and a
// parser would turn a tab into a space; a tab there becomes "&#9;".
QString Escape(const QString &text, bool attribute) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    switch (c.unicode()) {
    case '&':
      out += QStringLiteral("&amp;");
      break;
    case '<':
      out += QStringLiteral("&lt;");
      break;
    case '>':
      out += QStringLiteral("&gt;");
      break;
    case '"':
      out += attribute ? QStringLiteral("&quot;") : QStringLiteral("\"");
      break;
    case '\r': // a parser would fold it into the line feed
      out += QStringLiteral("&#13;");
      break;
    case '\n': // keeps the compact form on one line
      out += QStringLiteral("&#10;");
      break;
    case '\t':
      if (attribute)
        out += QStringLiteral("&#%1;").arg(c.unicode());
      else
        out += c;
      break;
    default:
      // XML 1.0 cannot carry the other control characters, not even as
      // references; a record holding one could never be read back.
      if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
        out += QChar(QChar::ReplacementCharacter);
      else
        out += c;
    }
  }
  return out;
}

// The indented form puts each element on its own line, two spaces per level, with CRLF ends, and
// the compact form has no breaks; an element with neither text nor children becomes self-closing,
// e.g. <Prop/>.
void Serialize(const TXmlNode &node, int level, bool indented, QString &out) {
  const QString eol = indented ? QStringLiteral("\r\n") : QString();
  if (indented)
    out += QString(level * 2, QLatin1Char(' '));
  out += QLatin1Char('<') + node.Name;
  for (const auto &[name, value] : node.Attributes)
    out += QLatin1Char(' ') + name + QStringLiteral("=\"") + Escape(value, true) + QLatin1Char('"');
  if (node.Children.isEmpty() && node.Text.isEmpty()) {
    out += QStringLiteral("/>") + eol;
    return;
  }
  out += QLatin1Char('>');
  if (!node.Children.isEmpty()) {
    out += eol;
    for (const TXmlNode &child : node.Children)
      Serialize(child, level + 1, indented, out);
    if (indented)
      out += QString(level * 2, QLatin1Char(' '));
  } else {
    out += Escape(node.Text, false);
  }
  out += QStringLiteral("</") + node.Name + QLatin1Char('>') + eol;
}

// Wraps the object's element in a data root marked PropFormat="node", the shape LoadObject
// expects.
QString SaveObject(const QObject &object, bool indented) {
  TXmlNode root{QStringLiteral("data"), {}, {}, {{QStringLiteral("PropFormat"), QStringLiteral("node")}}};
  TXmlNode element{ShortClassName(object.metaObject()), {}, {}, {}};
  WriteProperties({object.metaObject(), const_cast<QObject *>(&object), nullptr}, element);
  root.Children.append(element);
  QString out;
  Serialize(root, 0, indented, out);
  return out;
}

// ---- Reading ----------------------------------------------------------------

const TXmlNode *FindChild(const TXmlNode &node, const QString &name) {
  // Matching ignores letter case and the first match wins; used for property, Count and
  // class-element names.
  for (const TXmlNode &child : node.Children)
    if (child.Name.compare(name, Qt::CaseInsensitive) == 0)
      return &child;
  return nullptr;
}

const QString *FindAttribute(const TXmlNode &node, const QString &name) {
  for (const auto &attribute : node.Attributes)
    if (attribute.first.compare(name, Qt::CaseInsensitive) == 0)
      return &attribute.second;
  return nullptr;
}

// The stored shape needs six levels (data, record, options, sub-options,
// fraction, value); a document nested far deeper is not one of ours, and
// following it would only exhaust the stack.
constexpr int MaxElementDepth = 64;

// Called with the reader on a start element: takes its attributes, then reads child elements
// recursively and joins character data until its own end element.
TXmlNode ParseElement(QXmlStreamReader &reader, int depth) {
  // Depth counts the root as 1; throwing here bounds the recursion.
  if (depth > MaxElementDepth)
    throw EAVError(QStringLiteral("XML error at line %1, column %2: elements nested deeper than %3 levels")
                       .arg(reader.lineNumber())
                       .arg(reader.columnNumber())
                       .arg(MaxElementDepth));
  TXmlNode node;
  node.Name = reader.name().toString();
  for (const QXmlStreamAttribute &a : reader.attributes())
    node.Attributes.append({a.name().toString(), a.value().toString()});
  // If input ends before the end element, the loop stops and the reader's error is reported by
  // ParseDocument.
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement())
      node.Children.append(ParseElement(reader, depth + 1));
    else if (reader.isCharacters())
      node.Text += reader.text();
    else if (reader.isEndElement())
      break;
  }
  return node;
}

// Reads to the end even after the root so that the reader reports malformed content after it; only
// the first root element is kept.
TXmlNode ParseDocument(QXmlStreamReader &reader) {
  TXmlNode root;
  bool haveRoot = false;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement() && !haveRoot) {
      root = ParseElement(reader, 1);
      haveRoot = true;
    }
  }
  if (reader.hasError())
    throw EAVError(QStringLiteral("XML error at line %1, column %2: %3")
                       .arg(reader.lineNumber())
                       .arg(reader.columnNumber())
                       .arg(reader.errorString()));
  if (!haveRoot)
    throw EAVError(QStringLiteral("XML error: the document has no root element"));
  return root;
}

// Far more lines than any stored list holds; a count beyond it is refused
// rather than filling memory with empty lines.
constexpr qint64 MaxListLines = 100000;

// Index of an "lN" line element (any letter case, N without leading zeros),
// or -1.
qint64 LineIndex(const QString &name) {
  // A length of 2 to 12 leaves one to eleven digits, which cannot overflow qint64; "l0" and "L12"
  // give 0 and 12, while "l07" and "lx" give -1.
  if (name.size() < 2 || name.size() > 12 || (name[0] != QLatin1Char('l') && name[0] != QLatin1Char('L')) ||
      (name[1] == QLatin1Char('0') && name.size() > 2))
    return -1;
  qint64 index = 0;
  for (qsizetype i = 1; i < name.size(); ++i) {
    if (name[i] < QLatin1Char('0') || name[i] > QLatin1Char('9'))
      return -1;
    index = index * 10 + (name[i].unicode() - '0');
  }
  return index;
}

// count lines, each the text of its first lN element or empty; one pass over
// the elements, however many there are.
QStringList ReadLines(const TXmlNode &list, qint64 count) {
  // count lies within 0..MaxListLines, which ReadProperties checks before the call; lines absent
  // from the document stay empty, and indexes at or past count are ignored.
  QStringList lines(count);
  std::vector<bool> found(size_t(count), false);
  for (const TXmlNode &child : list.Children) {
    const qint64 index = LineIndex(child.Name);
    if (index >= 0 && index < count && !found[size_t(index)]) {
      found[size_t(index)] = true;
      lines[index] = child.Text;
    }
  }
  return lines;
}

// Goes over the same properties in the same order as WriteProperties; with attrFormat a scalar may
// also come from an attribute of the element when no child element carries it.
void ReadProperties(const TTarget &target, const TXmlNode &element, bool attrFormat) {
  for (int i = target.FirstProperty(); i < target.Meta->propertyCount(); ++i) {
    const QMetaProperty p = target.Meta->property(i);
    if (!p.isStored())
      continue;
    const TKind kind = KindOf(p);
    const QString name = QString::fromLatin1(p.name());
    const TXmlNode *node = FindChild(element, name);
    switch (kind) {
    case TKind::Unsupported:
      break;
    case TKind::Object: {
      if (!node)
        break;
      QVariant value = target.Read(p);
      TTarget child;
      if (!IsOwnedObject(value, &child))
        break;
      // value.data() detaches the variant, so the copy is changed rather than the object's value,
      // and the whole gadget is then written back through the property.
      if (child.Gadget) {
        // A value type: read into a copy and set it back.
        child.Gadget = value.data();
        ReadProperties(child, *node, attrFormat);
        target.Write(p, value);
      } else {
        // A QObject pointer is filled in place; the property keeps pointing to the same object.
        ReadProperties(child, *node, attrFormat);
      }
      break;
    }
    case TKind::List: {
      QStringList lines;
      if (node) {
        // A missing Count gives an empty list, even if lN elements are present.
        const TXmlNode *countNode = FindChild(*node, CountName);
        qint64 count = 0;
        if (countNode && !ParseWhole(countNode->Text, &count))
          ConvertFailure(countNode->Text, "integer", p);
        // countNode is non-null whenever this test fails, since without it count stays 0.
        if (count < 0 || count > MaxListLines)
          ConvertFailure(countNode->Text, "line count", p);
        lines = ReadLines(*node, count);
      }
      // Written even when the element is missing, so the list is cleared.
      target.Write(p, QVariant(lines));
      break;
    }
    default: {
      // The element's text is used whenever the element exists, even if it is empty; attributes
      // are looked up only in attr documents.
      const QString *text = node ? &node->Text : (attrFormat ? FindAttribute(element, name) : nullptr);
      if (text) {
        target.Write(p, ParseScalar(kind, p, *text));
        break;
      }
      // Each kind restores what writing leaves out, so a round trip gives back the value; a 64-bit
      // property keeps its current value.
      switch (kind) {
      case TKind::Int64:
        break;
      case TKind::Float:
        target.Write(p, QVariant(0.0));
        break;
      case TKind::DateTime:
        target.Write(p, QVariant(QDateTime()));
        break;
      case TKind::String:
        // Gives an empty QString or QByteArray, matching the property's type.
        target.Write(p, ParseScalar(kind, p, QString()));
        break;
      default: {
        // Without a declared default the value stays: a made-up value could
        // fall outside what the program accepts.
        const QString declared = DeclaredDefault(target.Meta, p);
        if (!declared.isNull())
          target.Write(p, ParseScalar(kind, p, declared));
      }
      }
    }
    }
  }
}

// PropFormat "auto" is refused, "attr" turns on attribute lookup, and any other value, or no
// attribute, means node format.
void LoadObject(QObject &object, QXmlStreamReader &reader) {
  const TXmlNode root = ParseDocument(reader);
  bool attrFormat = false;
  if (const QString *format = FindAttribute(root, QStringLiteral("PropFormat"))) {
    if (format->compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
      throw EConvertError(
          QStringLiteral("'%1' is not a valid property format of a stored document").arg(*format));
    attrFormat = format->compare(QLatin1String("attr"), Qt::CaseInsensitive) == 0;
  }
  // The class element is found by short class name; without it the object stays unchanged and no
  // error is raised.
  const TXmlNode *element = FindChild(root, ShortClassName(object.metaObject()));
  if (!element)
    return;
  ReadProperties({object.metaObject(), &object, nullptr}, *element, attrFormat);
}

} // namespace

QString XmlFloatText(double value) {
  return FloatToGeneralText(value, QLatin1Char('.'));
}

QString SaveObjectToText(const QObject &object) {
  return SaveObject(object, false);
}

QByteArray SaveObjectToXml(const QObject &object, bool indented) {
  return SaveObject(object, indented).toUtf8();
}

void LoadObjectFromText(QObject &object, const QString &text) {
  // A QString is already decoded, so a leading U+FEFF is an ordinary character here and is dropped
  // before parsing.
  QXmlStreamReader reader(text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text);
  LoadObject(object, reader);
}

void LoadObjectFromXml(QObject &object, const QByteArray &xml) {
  // The reader detects the byte-order mark and the encoding itself.
  QXmlStreamReader reader(xml);
  LoadObject(object, reader);
}

void SaveObjectToFile(const QObject &object, const QString &fileName) {
  // The file uses the indented form.
  WriteFileAtomically(fileName, SaveObjectToXml(object, true));
}

void LoadObjectFromFile(QObject &object, const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EAVError(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
  LoadObjectFromXml(object, file.readAll());
}
