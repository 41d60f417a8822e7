/*
 * Tests the generic property streaming functions with TTestRecord, which holds one property of
 * each stored kind. SaveObjectToText gives a single-line XML form and SaveObjectToXml gives bytes,
 * optionally indented. LoadObjectFromText and LoadObjectFromXml read either form into an existing
 * object. The cases cover the exact stored shape and which defaults are omitted, a round trip of
 * each kind, date and float text forms, and what missing elements do. They also cover
 * case-insensitive names, the attribute layout, whitespace and control characters, locale
 * independence, error messages, a nesting limit and byte order marks.
 */
#include "PropertyStreaming.h"
#include "AVException.h"
#include "TestObjects.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

std::string S(const QString &s) {
  return s.toStdString();
}

// A record with every property away from its default.
void Populate(TTestRecord &r) {
  r.Count = 3;
  r.Limit = 10;
  r.Enabled = false;
  r.Colour = TTestRecord::clBlue;
  r.Options = TTestRecord::opBold | TTestRecord::opUnderline;
  r.Letter = QLatin1Char('z');
  r.Big = 9223372036854775807LL;
  r.Ratio = 0.1f;
  r.Exact = -99999;
  r.When = QDateTime(QDate(2026, 12, 15), QTime(13, 4, 5, 6));
  r.Name = QStringLiteral("a <b> & \"c\" é");
  r.Lines = {QStringLiteral("one"), QString(), QStringLiteral("three")};
  r.GetFraction()->num = 30000;
  r.GetFraction()->den = 1001;
  r.Hidden = 99;
}

// A fresh record writes only Count, Options as "[]", Letter and the list Count; the full record
// shows Name escaping <, > and & but leaving double quotes.
TEST(PersistentManager, WritesTheStoredShapeWithOmissions) {
  TTestRecord fresh;
  // Count has no declared default and is always written; a fraction at its
  // defaults gives no element; the empty list still writes its Count.
  EXPECT_EQ(S(SaveObjectToText(fresh)),
            "<data PropFormat=\"node\"><TTestRecord><Count>0</Count><Options>[]</Options><Letter>a</Letter>"
            "<Lines><Count>0</Count></Lines></TTestRecord></data>");

  TTestRecord full;
  Populate(full);
  EXPECT_EQ(S(SaveObjectToText(full)),
            "<data PropFormat=\"node\"><TTestRecord><Count>3</Count><Limit>10</Limit><Enabled>0</Enabled>"
            "<Colour>clBlue</Colour><Options>[opBold,opUnderline]</Options><Letter>z</Letter>"
            "<Big>9223372036854775807</Big><Ratio>0.100000001490116</Ratio><Exact>-99999</Exact>"
            "<When>2026-12-15T13:04:05.006</When><Name>a &lt;b&gt; &amp; \"c\" é</Name>"
            "<Lines><Count>3</Count><l0>one</l0><l2>three</l2></Lines>"
            "<Fraction><num>30000</num><den>1001</den></Fraction></TTestRecord></data>");
}

// Only den differs from its default, so the Fraction element holds den alone. Each level indents
// two more spaces, and every line, the last included, ends with CRLF.
TEST(PersistentManager, IndentedFormUsesTwoSpacesAndCrLf) {
  TTestRecord r;
  r.GetFraction()->den = 2;
  EXPECT_EQ(QString::fromUtf8(SaveObjectToXml(r, true)).toStdString(), "<data PropFormat=\"node\">\r\n"
                                                                       "  <TTestRecord>\r\n"
                                                                       "    <Count>0</Count>\r\n"
                                                                       "    <Options>[]</Options>\r\n"
                                                                       "    <Letter>a</Letter>\r\n"
                                                                       "    <Lines>\r\n"
                                                                       "      <Count>0</Count>\r\n"
                                                                       "    </Lines>\r\n"
                                                                       "    <Fraction>\r\n"
                                                                       "      <den>2</den>\r\n"
                                                                       "    </Fraction>\r\n"
                                                                       "  </TTestRecord>\r\n"
                                                                       "</data>\r\n");
}

TEST(PersistentManager, RoundTripsEveryKind) {
  TTestRecord full;
  Populate(full);
  TTestRecord back;
  LoadObjectFromText(back, SaveObjectToText(full));
  EXPECT_EQ(back.Count, 3);
  EXPECT_EQ(back.Limit, 10);
  EXPECT_FALSE(back.Enabled);
  EXPECT_EQ(back.Colour, TTestRecord::clBlue);
  EXPECT_EQ(back.Options, full.Options);
  EXPECT_EQ(back.Letter, QLatin1Char('z'));
  EXPECT_EQ(back.Big, 9223372036854775807LL);
  EXPECT_EQ(back.Ratio, 0.1f);
  EXPECT_EQ(back.Exact, -99999.0);
  EXPECT_EQ(back.When, full.When);
  EXPECT_EQ(back.Name, full.Name);
  EXPECT_EQ(back.Lines, full.Lines); // the empty middle line comes back
  EXPECT_EQ(back.GetFraction()->num, 30000);
  EXPECT_EQ(back.GetFraction()->den, 1001);
  EXPECT_EQ(back.Hidden, 7); // not stored
}

// Midnight writes only the date, a value on the second case's day writes only the time, and
// anything else writes both joined by T, all with milliseconds where a time appears.
TEST(PersistentManager, DateTimeForms) {
  struct Case {
    QDateTime value;
    const char *text;
  } cases[] = {
      {QDateTime(QDate(2026, 1, 2), QTime(0, 0)), "2026-01-02"},
      {QDateTime(QDate(1899, 12, 30), QTime(7, 8, 9, 10)), "07:08:09.010"},
      {QDateTime(QDate(2026, 1, 2), QTime(7, 8, 9)), "2026-01-02T07:08:09.000"},
  };
  for (const Case &c : cases) {
    TTestRecord r;
    r.When = c.value;
    const QString text = SaveObjectToText(r);
    EXPECT_TRUE(text.contains(QStringLiteral("<When>%1</When>").arg(QLatin1String(c.text)))) << S(text);
    TTestRecord back;
    LoadObjectFromText(back, text);
    EXPECT_EQ(back.When, c.value) << c.text;
  }
}

TEST(PersistentManager, MissingElementsGiveDefaultsZeroOrKeepTheValue) {
  TTestRecord r;
  Populate(r);
  // An empty class element makes each property apply its missing-element rule to the populated
  // values.
  LoadObjectFromText(r, QStringLiteral("<data PropFormat=\"node\"><TTestRecord/></data>"));
  EXPECT_EQ(r.Count, 3);          // no declared default: kept
  EXPECT_EQ(r.Limit, 2147483647); // declared default
  EXPECT_TRUE(r.Enabled);
  EXPECT_EQ(r.Colour, TTestRecord::clRed);
  EXPECT_EQ(r.Big, 9223372036854775807LL); // 64-bit: kept
  EXPECT_EQ(r.Ratio, 0.0f);
  EXPECT_EQ(r.Exact, 0.0);
  EXPECT_FALSE(r.When.isValid());
  EXPECT_TRUE(r.Name.isEmpty());
  EXPECT_TRUE(r.Lines.isEmpty());
  EXPECT_EQ(r.GetFraction()->num, 30000); // owned object: kept

  // A document without the class element leaves everything as it is.
  TTestRecord untouched;
  Populate(untouched);
  // The class element name does not match TTestRecord, so nothing is read.
  LoadObjectFromText(untouched, QStringLiteral("<data PropFormat=\"node\"><TOther/></data>"));
  EXPECT_EQ(untouched.Limit, 10);
}

// Element names and enum text match without case, and the first occurrence of a property wins.
// Under Lines, L1 and l1 both name index 1, so the first ("b") is kept, and l01 is not read as
// index 1. With Count 2, the absent l0 gives an empty line.
TEST(PersistentManager, ReadsNamesWithoutRegardToCaseAndAttrFormat) {
  TTestRecord r;
  LoadObjectFromText(
      r, QStringLiteral("<DATA propformat=\"NODE\"><ttestrecord><name>x</name><COLOUR>clgreen</COLOUR>"
                        "<lines><count>2</count><L1>b</L1><l1>second</l1><l01>not a line</l01></lines>"
                        "<name>second wins not</name></ttestrecord></DATA>"));
  EXPECT_EQ(r.Name, QStringLiteral("x"));
  EXPECT_EQ(r.Colour, TTestRecord::clGreen);
  EXPECT_EQ(r.Lines, (QStringList{QString(), QStringLiteral("b")}));

  // With PropFormat "attr", properties are attributes of the class element and of nested objects
  // such as Fraction.
  TTestRecord a;
  LoadObjectFromText(a, QStringLiteral("<data PropFormat=\"attr\"><TTestRecord Count=\"5\" Name=\"n\">"
                                       "<Fraction den=\"3\"/></TTestRecord></data>"));
  EXPECT_EQ(a.Count, 5);
  EXPECT_EQ(a.Name, QStringLiteral("n"));
  EXPECT_EQ(a.GetFraction()->den, 3);
}

TEST(PersistentManager, KeepsWhitespaceAndLineBreaksInText) {
  TTestRecord r;
  r.Name = QStringLiteral("  two\r\nlines\t ");
  const QString text = SaveObjectToText(r);
  // The single-line form holds no raw CR or LF, yet both that form and the indented bytes give the
  // blanks, tab and line break back unchanged.
  EXPECT_FALSE(text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) << S(text);
  TTestRecord back;
  LoadObjectFromText(back, text);
  EXPECT_EQ(back.Name, r.Name);
  TTestRecord fromFile;
  LoadObjectFromXml(fromFile, SaveObjectToXml(r, true));
  EXPECT_EQ(fromFile.Name, r.Name);

  // Characters XML cannot carry (a Linux file name may hold them) must not
  // make the record unreadable.
  TTestRecord control;
  // QChar(1) is not allowed in XML text; it is read back as U+FFFD instead of making the whole
  // record fail to load.
  control.Name = QStringLiteral("a") + QChar(1) + QStringLiteral("b");
  TTestRecord readable;
  LoadObjectFromText(readable, SaveObjectToText(control));
  EXPECT_EQ(readable.Name, QStringLiteral("a\uFFFDb"));
}

// German formats 1234.5 with a comma, but the stored text uses a point, and reading gives back the
// exact values.
TEST(PersistentManager, FloatTextIgnoresTheRegionalSeparator) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TTestRecord r;
  r.Ratio = 0.1f;
  r.Exact = 1234.5;
  const QString text = SaveObjectToText(r);
  TTestRecord back;
  LoadObjectFromText(back, text);
  QLocale::setDefault(saved);
  EXPECT_TRUE(text.contains(QStringLiteral("<Ratio>0.100000001490116</Ratio><Exact>1234.5</Exact>")))
      << S(text);
  EXPECT_EQ(back.Ratio, 0.1f);
  EXPECT_EQ(back.Exact, 1234.5);
}

// Up to 15 significant digits are written with trailing zeros dropped. 0.7f widened to double
// shows its float error. Large and tiny values use an uppercase E with no plus sign or padding,
// while 0.00001 stays plain.
TEST(PersistentManager, FloatTextForms) {
  struct Case {
    double value;
    const char *text;
  } cases[] = {{0.5, "0.5"},
               {-99999, "-99999"},
               {0.7f, "0.699999988079071"},
               {1e20, "1E20"},
               {1.5e-7, "1.5E-7"},
               {123456789012345.0, "123456789012345"},
               {0.00001, "0.00001"},
               {1.0 / 3, "0.333333333333333"}};
  for (const Case &c : cases)
    EXPECT_EQ(S(XmlFloatText(c.value)), c.text);
}

// Each case is bad text for one property kind: junk after digits, an int overflow, a bool other
// than the stored form, an unknown enum name, a fraction for the 64-bit integer, an unknown date
// form and a bad list count. Each message must quote the text.
TEST(PersistentManager, ErrorsNameTheBadText) {
  struct Case {
    const char *xml;
    const char *fragment;
  } cases[] = {
      {"<Count>12x</Count>", "'12x'"},
      {"<Count>99999999999</Count>", "'99999999999'"},
      {"<Enabled>yes</Enabled>", "'yes'"},
      {"<Colour>clPink</Colour>", "'clPink'"},
      {"<Big>1.5</Big>", "'1.5'"},
      {"<When>15/12/2026</When>", "'15/12/2026'"},
      {"<Lines><Count>x</Count></Lines>", "'x'"},
      // A count far beyond any stored list would only fill memory.
      {"<Lines><Count>100001</Count></Lines>", "'100001'"},
  };
  for (const Case &c : cases) {
    TTestRecord r;
    try {
      LoadObjectFromText(r, QStringLiteral("<data PropFormat=\"node\"><TTestRecord>%1</TTestRecord></data>")
                                .arg(QLatin1String(c.xml)));
      ADD_FAILURE() << "accepted " << c.xml;
    } catch (const EConvertError &e) {
      EXPECT_TRUE(e.Message().contains(QLatin1String(c.fragment))) << S(e.Message());
    }
  }
  // A float that does not convert reads as 0 rather than failing.
  TTestRecord r;
  r.Exact = 5;
  LoadObjectFromText(r, QStringLiteral("<data><TTestRecord><Exact>abc</Exact></TTestRecord></data>"));
  EXPECT_EQ(r.Exact, 0.0);

  // An unknown PropFormat raises EConvertError, while malformed XML and empty text raise EAVError.
  EXPECT_THROW(LoadObjectFromText(r, QStringLiteral("<data PropFormat=\"auto\"><TTestRecord/></data>")),
               EConvertError);
  EXPECT_THROW(LoadObjectFromText(r, QStringLiteral("<data><TTestRecord>")), EAVError);
  EXPECT_THROW(LoadObjectFromText(r, QString()), EAVError);
}

// Forty unknown nested levels are ignored, but 100 and 50000 levels fail with a "nested deeper"
// message, so the limit lies between those depths and very deep input is not recursed through.
TEST(PersistentManager, DeepNestingIsRefusedNotFollowed) {
  auto nested = [](int levels) {
    return QStringLiteral("<data><TTestRecord><Name>n</Name>%1%2</TTestRecord></data>")
        .arg(QStringLiteral("<x>").repeated(levels), QStringLiteral("</x>").repeated(levels));
  };
  // Unknown elements a few dozen levels deep are still just ignored.
  TTestRecord r;
  LoadObjectFromText(r, nested(40));
  EXPECT_EQ(r.Name, QStringLiteral("n"));
  for (int levels : {100, 50000}) {
    try {
      LoadObjectFromText(r, nested(levels));
      ADD_FAILURE() << "accepted " << levels << " levels";
    } catch (const EAVError &e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("nested deeper"))) << S(e.Message());
    }
  }
}

// The UTF-8 mark EF BB BF before the bytes and U+FEFF before the text are both skipped, so the
// name still loads.
TEST(PersistentManager, AcceptsAByteOrderMark) {
  TTestRecord r;
  r.Name = QStringLiteral("ä");
  const QByteArray xml = QByteArray("\xEF\xBB\xBF") + SaveObjectToXml(r, true);
  TTestRecord back;
  LoadObjectFromXml(back, xml);
  EXPECT_EQ(back.Name, QStringLiteral("ä"));
  TTestRecord fromText;
  LoadObjectFromText(fromText, QChar(0xFEFF) + SaveObjectToText(r));
  EXPECT_EQ(fromText.Name, QStringLiteral("ä"));
}

} // namespace
