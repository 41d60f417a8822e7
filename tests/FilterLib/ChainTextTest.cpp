/*
 * Checks the chain-text parser and the value escaper without opening any media. Each parse is
 * flattened by Describe into one line, so a whole parse is compared as a single string, with each
 * kind printed as its integer. The cases cover the texts the system writes, alone and joined with
 * commas. They also cover values sent through EscapeChainValue and parsed back in four places,
 * plain text the escaper leaves alone, and error messages that must name the part of the text at
 * fault.
 */
#include "FilterChainText.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Joins a node's options with '|'. A named option prints as "name=value" and an unnamed one as its
// bare value, so "drawbox=10:20:100:50:Red" prints "10|20|100|50|Red".
QString Options(const TFilterNode &node) {
  QStringList parts;
  for (const TFilterOption &option : node.Options)
    parts << (option.Name.isEmpty() ? option.Value : option.Name + QLatin1Char('=') + option.Value);
  return parts.join(QLatin1Char('|'));
}

// "name{kind}(options)" for each node, to compare whole parses at a glance.
QString Describe(const TFilterNodeList &nodes) {
  QStringList parts;
  for (const TFilterNode &node : nodes)
    parts << QStringLiteral("%1{%2}(%3)").arg(node.Name).arg(int(node.Kind)).arg(Options(node));
  return parts.join(QLatin1Char(' '));
}

// Returns std::string so that EXPECT_EQ against Expected.toStdString() can print both sides as
// plain text when they differ.
std::string Parsed(const QString &text) {
  return Describe(ParseFilterChain(text)).toStdString();
}

// The kinds as the integers Describe prints through int(node.Kind), so the expected strings can be
// built from them with Kinded.
constexpr int Stock = int(TFilterKind::Stock), Logo = int(TFilterKind::Logo), Box = int(TFilterKind::DrawBox),
              Rotate = int(TFilterKind::Rotate), Text = int(TFilterKind::DrawText),
              Subs = int(TFilterKind::Subtitles), Mark = int(TFilterKind::Watermark);

// Each QString::arg call fills the lowest-numbered placeholder left and every copy of it. {Stock,
// Box, Rotate} therefore fill %1, %2 and %3 in order, and a %1 used several times always becomes
// Stock.
QString Kinded(const char *format, std::initializer_list<int> kinds) {
  QString result = QString::fromUtf8(format);
  for (int kind : kinds)
    result = result.arg(kind);
  return result;
}

} // namespace

// Every text the system writes, alone and joined, parses into the intended
// filters and options.
TEST(ChainText, TemplatesParse) {
  struct TCase {
    const char *Text;
    QString Expected;
  };
  // An empty text gives no nodes, so its description is the empty string. Per the expected
  // strings, only the legacy template forms get their own kinds. The "key=value" forms of scale,
  // drawbox and rotate stay Stock, and so do drawtext and ass written in stock syntax.
  const TCase cases[] = {
      {"", QString()},
      {"movie=0:png:/tmp/logo.png [wm];[in][wm] overlay=10:20:1 [out]",
       Kinded("logo{%1}(filename=/tmp/logo.png|x=10|y=20)", {Logo})},
      {R"(drawtext=fontfile=\'/f/a.ttf\'#text='A\nB'#x=1#y=-2#fontsize=64#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00)",
       Kinded("drawtext{%1}(fontfile=/f/"
              "a.ttf|text=A\nB|x=1|y=-2|fontsize=64|fgcolor=0xFFFF00FF|bgcolor=0x0000FF00)",
              {Text})},
      {R"(watermark=encode=1#sig_file=\'/m/a.sig\')",
       Kinded("watermark{%1}(encode=1|sig_file=/m/a.sig)", {Mark})},
      {"ass=filename$/s/a.srt#font$/f/a.ttf#color$0xFF00",
       Kinded("ass{%1}(filename=/s/a.srt|font=/f/a.ttf|color=0xFF00)", {Subs})},
      {"ass=filename$/s/a.srt#font$/f/a.ttf#color$0x000#codepage$cp1251",
       Kinded("ass{%1}(filename=/s/a.srt|font=/f/a.ttf|color=0x000|codepage=cp1251)", {Subs})},
      {"vflip,hflip,drawbox=10:20:100:50:Red,negate,rotate=45",
       Kinded("vflip{%1}() hflip{%1}() drawbox{%2}(10|20|100|50|Red) negate{%1}() rotate{%3}(45)",
              {Stock, Box, Rotate})},
      {R"(vflip,watermark=encode=1#sig_file=\'D:\\a.sig\')",
       Kinded(R"(vflip{%1}() watermark{%2}(encode=1|sig_file=D:\a.sig))", {Stock, Mark})},
      // The player's detection pair: the drawing stage has an empty text.
      {R"(watermark=encode=0#correlation=70#sig_file=\'/marks/a.sig\',drawtext=fontfile=arial.ttf# text='# x=10# y=10# fontsize=20#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00)",
       Kinded("watermark{%1}(encode=0|correlation=70|sig_file=/marks/a.sig) "
              "drawtext{%2}(fontfile=arial.ttf|text=|x=10|y=10|fontsize=20|fgcolor=0xFFFF00FF|bgcolor="
              "0x0000FF00)",
              {Mark, Text})},
      // The logo joined after and between other segments.
      {"negate,movie=0:png:/l.png [wm];[in][wm] overlay=1:2:1 [out],hflip",
       Kinded("negate{%1}() logo{%2}(filename=/l.png|x=1|y=2) hflip{%1}()", {Stock, Logo})},
      {"movie=0:png:/a.png [wm];[in][wm] overlay=1:2:1 [out],movie=0:png:/b.png [wm];[in][wm] overlay=3:4:1 "
       "[out]",
       Kinded("logo{%1}(filename=/a.png|x=1|y=2) logo{%1}(filename=/b.png|x=3|y=4)", {Logo})},
      // Stock filters as written; non-legacy forms of the legacy names too.
      {"scale=w=320:h=-2:flags=bicubic, drawbox=x=1:y=2:w=3:h=4:t=2 ,rotate=PI/6",
       Kinded("scale{%1}(w=320|h=-2|flags=bicubic) drawbox{%1}(x=1|y=2|w=3|h=4|t=2) rotate{%1}(PI/6)",
              {Stock})},
      {"[in]null[out]", Kinded("null{%1}()", {Stock})},
      {"drawtext=text=Hi:fontcolor=#FF0000,ass=a.ass:shaping=simple",
       Kinded("drawtext{%1}(text=Hi|fontcolor=#FF0000) ass{%1}(a.ass|shaping=simple)", {Stock})},
  };
  // The raw text is streamed after a failure so the failing case can be identified.
  for (const TCase &c : cases)
    EXPECT_EQ(Parsed(QString::fromUtf8(c.Text)), c.Expected.toStdString()) << c.Text;
}

// Paths and texts a user can type survive the writer's escaping and the
// parser, wherever the system puts them.
TEST(ChainText, NastyPathsRoundTrip) {
  // The values hold characters the chain syntax uses as separators or quotes (, ; : # $ = ' [ ]
  // and backslash), as well as spaces at the ends, a tab, printf-style percent signs, a newline,
  // non-ASCII text and values made only of quotes.
  const QString paths[] = {
      QStringLiteral("/home/u/My Logo.png"),
      QStringLiteral("/tmp/it's \"quoted\".png"),
      QStringLiteral("/a,b;c:d#e$f=g.png"),
      QStringLiteral("/x/[wm] (1) {2}.png"),
      QStringLiteral("C:\\dir\\logo.png"),
      QStringLiteral("/tmp/back\\nslash\\"),
      QString::fromUtf8("/Ünïcødé/日本語/ä ö.png"),
      QStringLiteral(" leading and trailing "),
      QStringLiteral("/tab\there/%d%s%%.png"),
      QStringLiteral("'"),
      QStringLiteral("\\'"),
      QStringLiteral("two\nlines"),
      QStringLiteral("/a/''/b"),
      // Quotes at both ends belong to the value, in a text as in a path.
      QStringLiteral("'quoted'"),
      QStringLiteral("''"),
      QStringLiteral("'''"),
  };
  for (const QString &path : paths) {
    // Each value is escaped once, and that same escaped form is put into all four contexts below,
    // so one escaping must suit every place the system writes a value.
    const QString e = EscapeChainValue(path);
    // The four contexts are the logo movie path, a drawtext fontfile inside \'...\' next to a text
    // inside '...', a watermark sig_file between two stock filters, and three ass options
    // separated by '$'.
    const QString texts[] = {
        QStringLiteral("movie=0:png:%1 [wm];[in][wm] overlay=10:20:1 [out]").arg(e),
        QStringLiteral(
            "drawtext=fontfile=\\'%1\\'#text='%1'#x=1#y=2#fontsize=3#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00")
            .arg(e),
        QStringLiteral("vflip,watermark=encode=1#sig_file=\\'%1\\',hflip").arg(e),
        QStringLiteral("ass=filename$%1#font$%1#color$0xFF00#codepage$%1").arg(e),
    };
    const TFilterNodeList logo = ParseFilterChain(texts[0]);
    ASSERT_EQ(logo.size(), 1u) << texts[0].toStdString();
    // Size is asserted before the dereference so that a parse with the wrong shape stops the loop
    // instead of reading a missing node.
    EXPECT_EQ(*logo[0].Find(QStringLiteral("filename")), path) << texts[0].toStdString();

    const TFilterNodeList text = ParseFilterChain(texts[1]);
    ASSERT_EQ(text.size(), 1u) << texts[1].toStdString();
    EXPECT_EQ(*text[0].Find(QStringLiteral("fontfile")), path) << texts[1].toStdString();
    EXPECT_EQ(*text[0].Find(QStringLiteral("text")), path) << texts[1].toStdString();
    EXPECT_EQ(*text[0].Find(QStringLiteral("x")), QStringLiteral("1"));

    const TFilterNodeList mark = ParseFilterChain(texts[2]);
    // Three nodes, because the text is vflip, watermark and hflip; the watermark is at index 1.
    ASSERT_EQ(mark.size(), 3u) << texts[2].toStdString();
    EXPECT_EQ(*mark[1].Find(QStringLiteral("sig_file")), path) << texts[2].toStdString();

    const TFilterNodeList subs = ParseFilterChain(texts[3]);
    ASSERT_EQ(subs.size(), 1u) << texts[3].toStdString();
    // The same value stands in for all three ass options, so each '#'-separated option must keep
    // its own copy intact.
    for (const char *option : {"filename", "font", "codepage"})
      EXPECT_EQ(*subs[0].Find(QLatin1String(option)), path) << texts[3].toStdString();
  }
}

TEST(ChainText, EscapingLeavesPlainTextsAlone) {
  // Only backslashes and newlines change. A backslash is doubled and a newline becomes the two
  // characters backslash and n, so "a\b\\c" becomes "a\\b\\\\c". Non-ASCII letters, dots,
  // underscores and parentheses pass through unchanged.
  EXPECT_EQ(EscapeChainValue(QStringLiteral("/home/u/logo.png")), QStringLiteral("/home/u/logo.png"));
  EXPECT_EQ(EscapeChainValue(QString::fromUtf8("Grüße-1.0_(x)")), QString::fromUtf8("Grüße-1.0_(x)"));
  EXPECT_EQ(EscapeChainValue(QStringLiteral("a\\b\\\\c")), QStringLiteral("a\\\\b\\\\\\\\c"));
  EXPECT_EQ(EscapeChainValue(QStringLiteral("A\nB")), QStringLiteral("A\\nB"));
}

TEST(ChainText, ErrorsNameTheCulprit) {
  struct TCase {
    const char *Text;
    const char *Needle;
  };
  // Each case must throw EFilterChainError whose message contains Needle. The cases are an unknown
  // option name quoted, a trailing comma, an empty name between commas, a leading label, an
  // unterminated label, ';' between filters, and a final lone backslash.
  const TCase cases[] = {
      {"drawtext=fontfile=a.ttf#colour=0xFF", "'colour'"},
      {"watermark=encode=1#sigfile=\\'/a.sig\\'", "'sigfile'"},
      {"ass=filename$a.srt#size$12", "'size'"},
      {"vflip,", "ends with"},
      {"vflip,,hflip", "name missing"},
      {"[a]vflip", "[a]"},
      {"vflip[x", "Unterminated label"},
      {"vflip;hflip", "'vflip'"},
      {"drawtext=text=a#x=1\\", "backslash"},
  };
  for (const TCase &c : cases) {
    try {
      ParseFilterChain(QString::fromUtf8(c.Text));
      // Reached only when the parse returns normally, which counts as a failure for every case
      // here.
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const EFilterChainError &e) {
      EXPECT_TRUE(e.Message().contains(QLatin1String(c.Needle))) << c.Text << " -> " << e.what();
    }
  }
}
