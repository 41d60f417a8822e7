/*
 * Tests the five filter classes: their names and declared properties, the exact filter text each
 * writes, and how GetVideoFilters joins those texts. It also checks that ParseFilterChain hands
 * back every path and text as written, for chosen values and for seeded random ones. The last test
 * writes real files into a folder with an awkward name, builds a chain from the filters and runs
 * one frame through TFilterChain.
 */
#include "AVPtr.h"
#include "CFilters.h"
#include "CGenSig.h"
#include "ChainRoundTrip.h"
#include "FilterChain.h"
#include "FilterChainText.h"
#include "TestSupport.h"
#include "WatermarkFilters.h"

#include <QFile>
#include <QMetaProperty>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

std::string S(const QString &text) {
  return text.toStdString();
}

// Starts at the base class's property count, so only the properties a filter class adds are
// listed, in declaration order.
QStringList PropertyNames(const TAVFilter &filter) {
  QStringList names;
  const QMetaObject *meta = filter.metaObject();
  for (int i = TAVFilter::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
    names << QString::fromLatin1(meta->property(i).name());
  return names;
}

} // namespace

TEST(Filters, NamesAndStoredProperties) {
  TLogoFilter logo;
  TOverlayTextFilter text;
  TVideoWatermarkFilter mark;
  TSubtitleFilter subtitle;
  TVideoStdFilter standard;
  EXPECT_EQ(S(logo.GetFilterName()), "Logo Filter");
  EXPECT_EQ(S(text.GetFilterName()), "Overlay Text Filter");
  EXPECT_EQ(S(mark.GetFilterName()), "Invisible Video Watermark Filter");
  EXPECT_EQ(S(subtitle.GetFilterName()), "Hard Subtitle Filter");
  EXPECT_EQ(S(standard.GetFilterName()), "Standard Filters");
  EXPECT_EQ(S(PropertyNames(logo).join(',')), "X,Y,LogoFile");
  EXPECT_EQ(S(PropertyNames(text).join(',')), "Text,FontSize,X,Y,FontColor,BgColor,FontFile");
  EXPECT_EQ(S(PropertyNames(mark).join(',')), "SigFile");
  EXPECT_EQ(S(PropertyNames(subtitle).join(',')), "SubtitleFile,FontFile,CodePage,FontColor");
  EXPECT_EQ(S(PropertyNames(standard).join(',')),
            "VerticalFilp,HorizontalFilip,Negate,Rotate,Degree,DrawBox,BX,BY,BWidth,BHeight,BColor");
  // Without installed dialogs nothing is shown and nothing changes.
  EXPECT_FALSE(logo.Execute());
  EXPECT_FALSE(logo.Edit());
}

TEST(Filters, TemplatesAndExamples) {
  TLogoFilter logo;
  logo.SetLogoFile(QStringLiteral("/home/u/logo.png"));
  logo.SetX(10);
  logo.SetY(20);
  // X and Y become the first two numbers of the overlay.
  EXPECT_EQ(S(logo.GetFilterText()), "movie=0:png:/home/u/logo.png [wm];[in][wm] overlay=10:20:1 [out]");
  logo.SetLogoFile(QStringLiteral("a\\b\\c.png"));
  logo.SetX(-5);
  // Backslashes in the logo path are doubled, and a negative X keeps its sign.
  EXPECT_EQ(S(logo.GetFilterText()), R"(movie=0:png:a\\b\\c.png [wm];[in][wm] overlay=-5:20:1 [out])");

  TOverlayTextFilter text;
  text.SetText(QStringLiteral("A\r\nB"));
  text.SetFontFile(QStringLiteral("/f/arial.ttf"));
  text.SetX(1);
  text.SetY(2);
  text.SetFontSize(64);
  text.SetFontColor(clYellow);
  text.SetBgColor(clBlue);
  // The font path sits between \' marks and the text between ' marks, options are joined by #, and
  // CR LF in the text becomes \n. Colours are written as red, green and blue in hex, then FF for
  // the font colour and 00 for the background: yellow gives FFFF00FF, blue gives 0000FF00.
  EXPECT_EQ(
      S(text.GetFilterText()),
      R"(drawtext=fontfile=\'/f/arial.ttf\'#text='A\nB'#x=1#y=2#fontsize=64#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00)");
  text.SetFontColor(0x80000001); // a system colour: only the low bytes count
  text.SetBgColor(0x00123456);
  // Only the low three bytes of a TColor count, lowest first. So 0x80000001 gives red 01, green
  // 00, blue 00, written 010000 then FF, and 0x00123456 gives 563412 then 00.
  EXPECT_NE(text.GetFilterText().indexOf(QStringLiteral("fgcolor=0x010000FF#bgcolor=0x56341200")), -1)
      << S(text.GetFilterText());

  TSubtitleFilter subtitle;
  subtitle.SetSubtitleFile(QStringLiteral("/s/a.srt"));
  subtitle.SetFontFile(QStringLiteral("/f/a.ttf"));
  const struct {
    TColor Color;
    const char *Text;
  } colours[] = {{clBlack, "0x000"}, {clBlue, "0xFF00"}, {clWhite, "0xFFFFFF00"}, {clRed, "0xFF000000"}};
  // The subtitle colour is the red-green-blue value in hex without leading zeros, followed by 00:
  // blue gives FF then 00, and black gives 0 then 00.
  for (const auto &c : colours) {
    subtitle.SetFontColor(c.Color);
    EXPECT_EQ(S(subtitle.GetFilterText()),
              std::string("ass=filename$/s/a.srt#font$/f/a.ttf#color$") + c.Text);
  }
  subtitle.SetCodePage(QStringLiteral("cp1251"));
  // The code page is appended only once it has been set.
  EXPECT_EQ(S(subtitle.GetFilterText()),
            "ass=filename$/s/a.srt#font$/f/a.ttf#color$0xFF000000#codepage$cp1251");

  TVideoStdFilter standard;
  // With nothing switched on, the standard filter writes nothing.
  EXPECT_EQ(S(standard.GetFilterText()), "");
  standard.SetVerticalFilp(true);
  standard.SetHorizontalFilip(true);
  standard.SetNegate(true);
  standard.SetRotate(true);
  standard.SetDegree(45);
  standard.SetDrawBox(true);
  standard.SetBX(10);
  standard.SetBY(20);
  standard.SetBWidth(100);
  standard.SetBHeight(50);
  standard.SetBColor(QStringLiteral("Red"));
  // The output order is fixed by the filter, not by the order the flags were set: vflip, hflip,
  // drawbox, negate, rotate.
  EXPECT_EQ(S(standard.GetFilterText()), "vflip,hflip,drawbox=10:20:100:50:Red,negate,rotate=45");

  TVideoStdFilter flip;
  flip.SetVerticalFilp(true);
  flip.SetDegree(90); // stored, but the flag is off
  TVideoWatermarkFilter mark;
  mark.SetSigFile(QStringLiteral("D\\a.sig"));
  TVideoWatermarkFilter mark2;
  mark2.SetSigFile(QStringLiteral("/m/b.sig"));
  EXPECT_EQ(S(GetVideoFilters({})), "");
  TVideoStdFilter nothing;
  // With Rotate unchecked the stored 90 stays out of the text. The filter with no text adds no
  // empty segment, and a filter listed twice is written twice.
  EXPECT_EQ(S(GetVideoFilters({&flip, &nothing, &flip})), "vflip,vflip") << "no empty segment";
  EXPECT_EQ(S(GetVideoFilters({&flip, &mark, &mark2})),
            R"(vflip,watermark=encode=1#sig_file=\'D\\a.sig\',watermark=encode=1#sig_file=\'/m/b.sig\')");
}

// Whatever a user types reaches the filter: each filter's text parses back to
// its own values, alone and in a list.
TEST(Filters, TypedPathsAndTextsSurviveTheChain) {
  const QString values[] = {
      QStringLiteral("/home/u/My Logo's \"best\".png"),
      QStringLiteral("/a,b;c:d#e$f=g[h]i.png"),
      QStringLiteral("C:\\x\\y.png"),
      QStringLiteral("/%1/%2%3.png"),
      QString::fromUtf8("/Ünï/日本/ë .png"),
      QStringLiteral(" ' "),
  };
  for (const QString &value : values) {
    TTextFilters filters(value);
    filters.Logo.SetX(3);
    filters.Logo.SetY(4);
    // A real CR LF must come back as \n, while the typed backslash and n must come back as those
    // two characters.
    filters.Overlay.SetText(value + QStringLiteral("\r\nline 2, \\n not a break"));
    TVideoStdFilter negate;
    negate.SetNegate(true);
    const QString chain = GetVideoFilters(
        {&negate, &filters.Logo, &filters.Overlay, &filters.Mark, &filters.Subtitle, &negate});
    const TFilterNodeList nodes = ParseFilterChain(chain);
    ASSERT_EQ(nodes.size(), 6u) << S(chain);
    EXPECT_EQ(*nodes[1].Find(QStringLiteral("filename")), value) << S(chain);
    EXPECT_EQ(*nodes[1].Find(QStringLiteral("x")), QStringLiteral("3"));
    EXPECT_EQ(*nodes[2].Find(QStringLiteral("fontfile")), value);
    EXPECT_EQ(*nodes[2].Find(QStringLiteral("text")), value + QStringLiteral("\nline 2, \\n not a break"));
    EXPECT_EQ(*nodes[3].Find(QStringLiteral("sig_file")), value);
    EXPECT_EQ(*nodes[4].Find(QStringLiteral("filename")), value);
    EXPECT_EQ(*nodes[4].Find(QStringLiteral("font")), value);
    EXPECT_EQ(*nodes[4].Find(QStringLiteral("codepage")), value);
  }
}

// Random texts, rich in what the chain grammar treats specially, through
// every writer that puts a text or a path into a chain: the parser hands each
// one back exactly as written (an overlay text's line breaks become "\n").
TEST(Filters, EveryWrittenTextParsesBackAsWritten) {
  const QString singles = QString::fromUtf8("'\"\\,;:#$=[]{}() \t\r\nn%aZ0/.-é日\u00A0\u2028");
  // Splitting on an empty string with SkipEmptyParts yields one entry per UTF-16 unit.
  QStringList alphabet = singles.split(QString(), Qt::SkipEmptyParts);
  // "%1" and the emoji are added as whole entries, since the emoji is two UTF-16 units that the
  // split would have separated.
  alphabet << QStringLiteral("%1") << QString::fromUtf8("😀");
  const QStringList fixed = {"'quoted'", "''", "'", "\\'x\\'", "\\", " ", "a\r\nb", "\\n", "'a,b'"};
  const QString dir = TestDir(QStringLiteral("chain-texts"));
  // A fixed seed makes every run try the same texts.
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    QString text;
    // The first rounds use the fixed texts; the rest use random strings of 1 to 16 alphabet
    // entries.
    if (round < fixed.size()) {
      text = fixed[round];
    } else {
      const int length = std::uniform_int_distribution<int>(1, 16)(random);
      for (int i = 0; i < length; ++i)
        text += alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(random)];
    }
    EXPECT_EQ(S(ChainRoundTripError(text)), "") << S(text);

    // The player's detection pair names a signature file that exists.
    const QString sig =
        dir + QStringLiteral("/s") + QString(text).replace(QLatin1Char('/'), QLatin1Char('_'));
    QFile file(sig);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The detection chain must parse into two nodes: the first names the signature file, the
    // second carries an empty text.
    const TFilterNodeList detection = ParseFilterChain(BuildWatermarkFilters(sig, true, 70));
    // The file is removed before the assertions below, because a failed ASSERT returns from the
    // test and would leave it behind.
    file.remove();
    ASSERT_EQ(detection.size(), 2u);
    EXPECT_EQ(S(*detection[0].Find(QStringLiteral("sig_file"))), S(sig));
    EXPECT_EQ(S(*detection[1].Find(QStringLiteral("text"))), S(QString()));
  }
}

TEST(Filters, AssignCopiesStoredProperties) {
  TVideoStdFilter source;
  source.SetDrawBox(true);
  source.SetBColor(QStringLiteral("Teal"));
  source.SetDegree(12);
  TVideoStdFilter copy;
  copy.Assign(source);
  // Degree is checked separately because, with Rotate off, it does not show in the text.
  EXPECT_EQ(copy.GetFilterText(), source.GetFilterText());
  EXPECT_EQ(copy.Degree(), 12);
  TLogoFilter other;
  other.Assign(source); // another class: nothing happens
  EXPECT_EQ(other.X(), 0);
}

// End to end: files in a folder whose name uses every special character are
// found by the chain the filter objects write.
TEST(Filters, ChainWithNastyPathsBuildsAndRuns) {
  LoadAVLibraries();
  // The folder name holds quotes, a comma, brackets, #, $, =, ;, :, a backslash, a non-ASCII
  // letter and %1, so every path in the chain carries all of them.
  const QString dir = TestDir(QString::fromUtf8("we'ird \"dir\", [1] #2 $3=4; 5:6 \\ ü %1"));
  // A one-frame 8x8 red image from the lavfi colour source serves as the logo.
  ASSERT_TRUE(
      MakeClip(dir + QStringLiteral("/logo 1.png"),
               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("color=c=red:s=8x8"), QStringLiteral("-frames:v"), QStringLiteral("1")}));
  ASSERT_TRUE(GenerateSigFile(QStringLiteral("sig"), dir + QStringLiteral("/a b.sig"), 0.15f, 0.5f));
  {
    QFile srt(dir + QStringLiteral("/sub's.srt"));
    ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    // One subtitle cue lasting five seconds, with CR LF line ends.
    srt.write("1\r\n00:00:00,000 --> 00:00:05,000\r\nHi\r\n\r\n");
  }
  const QString font = QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
  const QString fontCopy = dir + QStringLiteral("/my font.ttf");
  // The font is copied into the folder so the font paths carry the folder's name too; this needs
  // that system font installed.
  ASSERT_TRUE(QFile::copy(font, fontCopy));

  TVideoStdFilter standard;
  standard.SetHorizontalFilip(true);
  standard.SetDrawBox(true);
  standard.SetBWidth(4);
  standard.SetBHeight(4);
  standard.SetBColor(QStringLiteral("Lime"));
  TLogoFilter logo;
  logo.SetLogoFile(dir + QStringLiteral("/logo 1.png"));
  TOverlayTextFilter text;
  text.SetText(QStringLiteral("it's #1, [ok]\r\n50% $x=y"));
  text.SetFontFile(fontCopy);
  text.SetFontSize(10);
  text.SetFontColor(clYellow);
  text.SetBgColor(clBlue);
  TVideoWatermarkFilter mark;
  mark.SetSigFile(dir + QStringLiteral("/a b.sig"));
  TSubtitleFilter subtitle;
  subtitle.SetSubtitleFile(dir + QStringLiteral("/sub's.srt"));
  subtitle.SetFontFile(fontCopy);
  subtitle.SetFontColor(clWhite);
  subtitle.SetCodePage(QStringLiteral("UTF-8"));
  const QString chain = GetVideoFilters({&standard, &logo, &text, &mark, &subtitle});

  TPictureParams input;
  input.Width = 160;
  input.Height = 120;
  input.Format = AV_PIX_FMT_YUV420P;
  TFilterChain filters;
  ASSERT_NO_THROW(filters.Configure(input, chain, 0, 0, AV_PIX_FMT_YUV420P)) << S(chain);
  TFramePtr frame = MakeFrame();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 160;
  frame->height = 120;
  frame->pts = 0;
  ASSERT_EQ(AV.av_frame_get_buffer(frame.get(), 0), 0);
  // One frame goes in, then end of input. One frame must come out at the input width, since none
  // of the filters set here changes the size.
  filters.PushFrame(frame.get());
  filters.PushEnd();
  TFramePtr out = MakeFrame();
  EXPECT_EQ(filters.PullFrame(out.get()), 0);
  EXPECT_EQ(out->width, 160);
}
