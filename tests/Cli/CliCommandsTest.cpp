// The subcommands called in process: listing, signature writing, reading the
// convert arguments into filter objects, and the wizard's preparation.
#include "AVConverter.h"
#include "AVProfile.h"
#include "CliArguments.h"
#include "CliConvert.h"
#include "CliProfiles.h"
#include "CliTestSupport.h"
#include "FilterChainText.h"
#include "ProfileStore.h"
#include "SigFile.h"
#include "TestSupport.h"
#include "WatermarkFilters.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Converts text to std::string for gtest failure messages.
std::string S(const QString &text) {
  return text.toStdString();
}

// Splits output into lines, dropping empty ones such as the one after a final newline.
QStringList Lines(const QString &text) {
  return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(CliProfilesTest, ListsBuiltInProfilesInListOrder) {
  const TCliRun run = RunInProcess({"profiles"});
  ASSERT_EQ(run.Code, 0) << S(run.Err);
  const QStringList lines = Lines(run.Out);
  // 56 built-in profiles, one per line: number, category, description and extension separated by
  // tabs. The first has an empty category, hence two tabs in a row.
  ASSERT_EQ(lines.size(), 56);
  EXPECT_EQ(lines[0], QStringLiteral("1\t\tVCD\t.mpg"));
  EXPECT_EQ(lines[6], QStringLiteral("7\tAudio\tAAC Audio\t.mp4"));
  EXPECT_EQ(lines[8], QStringLiteral("9\tApple TV\tApple TV H264 Video(320x240)\t.mp4"));
  EXPECT_EQ(lines[39], QStringLiteral("40\tAudio\tAC3 Dolby Audio\t.ac3"));
  EXPECT_EQ(lines[55], QStringLiteral("56\tImages\tTIFF Sequence\t1.tif"));

  // A category is matched ignoring case: "XBox" and "Xbox" are one.
  const TCliRun xbox = RunInProcess({"profiles", "--category", "xbox"});
  ASSERT_EQ(xbox.Code, 0);
  EXPECT_EQ(Lines(xbox.Out), QStringList({"45\tXBox\tXbox360 HD H264 Video\t.mp4",
                                          "46\tXbox\tXbox360 MCE HD MPEG2 Video\t.mpg"}));

  // An unknown category exits with code 1, prints nothing on standard output, and lists the known
  // categories in the error.
  const TCliRun unknown = RunInProcess({"profiles", "--category", "Toaster"});
  EXPECT_EQ(unknown.Code, 1);
  EXPECT_TRUE(unknown.Out.isEmpty());
  EXPECT_TRUE(unknown.Err.contains("Unknown category \"Toaster\"")) << S(unknown.Err);
  EXPECT_TRUE(unknown.Err.contains("Apple TV")) << S(unknown.Err);

  // A missing value or an extra word is a usage error, code 2.
  EXPECT_EQ(RunInProcess({"profiles", "--category"}).Code, 2);
  EXPECT_EQ(RunInProcess({"profiles", "extra"}).Code, 2);
}

TEST(CliProfilesTest, UserProfilesReplaceTheBuiltInCustomOnes) {
  const QString file = UserProfilesFile();
  QDir().mkpath(QFileInfo(file).absolutePath());
  {
    QFile ini(file);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // A file with one profile whose description contains a tab.
    ini.write(
        "[Profile]\r\nProfileCount=1\r\nDescription0=My\tClip\r\nExtension0=.mkv\r\nCategory0=Video\r\n"
        "IsVideo0=1\r\nSampleRate0=44100\r\nAudioEncoder0=4\r\nAudioChannels0=1\r\nAudioBitrate0=128\r\n"
        "Format0=0\r\nOptions0=\r\nFrameWidth0=320\r\nFrameHeight0=240\r\nVideoEncoder0=2\r\n"
        "FrameRate0=5\r\nVideoBitrate0=800\r\n");
  }
  const TCliRun run = RunInProcess({"profiles"});
  // Removed before any assertion, so a failed check does not leave the file behind for other runs.
  QFile::remove(file);
  ASSERT_EQ(run.Code, 0) << S(run.Err);
  const QStringList lines = Lines(run.Out);
  // The six target and picture profiles, the five sequences, then the file's;
  // a tab in a name never shifts the columns.
  ASSERT_EQ(lines.size(), 12);
  EXPECT_EQ(lines.last(), QStringLiteral("12\tVideo\tMy Clip\t.mkv"));
  // The tab in the description became a space, so the line still has exactly three tab separators.
  EXPECT_EQ(lines.last().count('\t'), 3);
}

TEST(CliProfilesTest, FindsProfilesAndSuggestsNearOnes) {
  TAVProfileList list;
  LoadProfileList(list);
  // Matching ignores case but needs the whole description, so the prefix "Matroska" finds nothing.
  ASSERT_NE(FindProfile(list, QStringLiteral("Matroska Video")), nullptr);
  EXPECT_EQ(FindProfile(list, QStringLiteral("matroska video")),
            FindProfile(list, QStringLiteral("Matroska Video")));
  EXPECT_EQ(FindProfile(list, QStringLiteral("Matroska")), nullptr);

  // Ranks near descriptions, at most five. Even swapped digits ("246" for "264") find the intended
  // profile first.
  const QStringList near = ClosestDescriptions(list, QStringLiteral("zune mpeg4"));
  ASSERT_FALSE(near.isEmpty());
  EXPECT_EQ(near.first(), QStringLiteral("Zune MPEG4 Video(320x240)"));
  EXPECT_EQ(ClosestDescriptions(list, QStringLiteral("IPhone H246 Video")).first(),
            QStringLiteral("IPhone H264 Video"));
  EXPECT_LE(near.size(), 5);
}

TEST(CliGenSigTest, WritesASignatureTheWatermarkReads) {
  const QString folder = TestDir(QStringLiteral("cli-gensig"));
  const QString sig = folder + QStringLiteral("/mark.sig");
  const TCliRun run =
      RunInProcess({"gensig", "--text", " Velarix 2026 ", "--alpha", "0.3", "--gamma=1", sig});
  ASSERT_EQ(run.Code, 0) << S(run.Err);
  const TSignature signature = ReadSigFile(sig);
  EXPECT_EQ(signature.Text, QStringLiteral(" Velarix 2026 "));
  // Leading and trailing spaces are kept, and the bit count is 8 per character: 14 characters give
  // 112.
  EXPECT_EQ(signature.BitCount, 14 * 8);
  EXPECT_FLOAT_EQ(signature.Alpha, 0.3f);
  EXPECT_FLOAT_EQ(signature.Gamma, 1.0f);

  // Without --alpha and --gamma, the file gets 0.15 and 0.5.
  const TCliRun defaults = RunInProcess({"gensig", "--text", "A", sig});
  ASSERT_EQ(defaults.Code, 0);
  EXPECT_FLOAT_EQ(ReadSigFile(sig).Alpha, 0.15f);
  EXPECT_FLOAT_EQ(ReadSigFile(sig).Gamma, 0.5f);
}

TEST(CliGenSigTest, RefusesWhatNoSignatureCanHold) {
  const QString folder = TestDir(QStringLiteral("cli-gensig-bad"));
  const QString sig = folder + QStringLiteral("/bad.sig");
  // Usage problems exit with 2 and a failed write with 1. Each error message must contain the
  // quoted part.
  const struct {
    QStringList Arguments;
    int Code;
    const char *Message;
  } cases[] = {
      {{"--text", "", sig}, 2, "1 to 125 characters"},
      {{"--text", "   ", sig}, 2, "1 to 125 characters"},
      {{"--text", QString(126, 'x'), sig}, 2, "1 to 125 characters"},
      {{"--text", "two\nlines", sig}, 2, "single line"},
      {{"--text", "A", "--alpha", "-0.1", sig}, 2, "--alpha"},
      {{"--text", "A", "--gamma", "many", sig}, 2, "--gamma"},
      {{"--text", "A", "--alpha", "1e300", sig}, 2, "32-bit float"},
      {{sig}, 2, "--text"},
      {{"--text", "A"}, 2, "OUT.sig"},
      // A folder that is a file: nothing can be written there.
      {{"--text", "A", sig + "/inside.sig"}, 1, "Signature File Save failed!"},
  };
  // Makes sig a plain file, so the last case's path runs through a file and the save fails.
  QFile(sig).open(QIODevice::WriteOnly);
  for (const auto &c : cases) {
    const TCliRun run = RunInProcess(QStringList{"gensig"} + c.Arguments);
    EXPECT_EQ(run.Code, c.Code) << S(c.Arguments.join(' '));
    EXPECT_TRUE(run.Err.contains(QLatin1String(c.Message))) << S(c.Arguments.join(' ')) << ": " << S(run.Err);
  }
  EXPECT_FALSE(QFileInfo::exists(sig + "/inside.sig"));
}

TEST(CliGenSigTest, WritesASetOfSignaturesOneKeyPerRecipient) {
  const QString folder = TestDir(QStringLiteral("cli-gensig-set")) + QStringLiteral("/set");
  // {n} becomes the recipient's number, zero-padded to the width of the count. For 12 that gives
  // 01 to 12, which also name the files.
  const TCliRun run = RunInProcess({"gensig", "--count", "12", "--text", "Reviewer {n} of {n}", folder});
  ASSERT_EQ(run.Code, 0) << S(run.Err);
  const QStringList lines =
      QString::fromUtf8(ReadFile(folder + "/recipients.tsv")).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 12);
  QSet<int32_t> keys;
  // Each line of recipients.tsv pairs a file name with its text, and each file gets its own random
  // number.
  for (int i = 1; i <= 12; ++i) {
    const QString name = QStringLiteral("%1.sig").arg(i, 2, 10, QChar('0'));
    const QString text = QStringLiteral("Reviewer %1 of %1").arg(i, 2, 10, QChar('0'));
    EXPECT_EQ(lines[i - 1], name + '\t' + text);
    const TSignature signature = ReadSigFile(folder + '/' + name);
    EXPECT_EQ(signature.Text, text);
    keys.insert(signature.RandomNumber);
  }
  // Twelve distinct keys for twelve files.
  EXPECT_EQ(keys.size(), 12);

  // An existing set, or one file of it, is never overwritten.
  const QByteArray first = ReadFile(folder + "/01.sig");
  const TCliRun again = RunInProcess({"gensig", "--count", "12", "--text", "Other {n}", folder});
  EXPECT_EQ(again.Code, 1);
  EXPECT_TRUE(again.Err.contains("already holds a set")) << S(again.Err);
  EXPECT_EQ(ReadFile(folder + "/01.sig"), first);
  // A folder holding just one file of the planned set (3.sig for a count of 5) is also refused,
  // and nothing else is written there.
  const QString partly = TestDir(QStringLiteral("cli-gensig-set-partly"));
  WriteFile(partly + "/3.sig", "mine");
  const TCliRun clash = RunInProcess({"gensig", "--count", "5", "--text", "R{n}", partly});
  EXPECT_EQ(clash.Code, 1);
  EXPECT_TRUE(clash.Err.contains("3.sig already exists")) << S(clash.Err);
  EXPECT_EQ(ReadFile(partly + "/3.sig"), QByteArray("mine"));
  EXPECT_EQ(QDir(partly).entryList(QDir::Files), QStringList{"3.sig"});

  // The text must contain {n} and no tab, counts 0 and 100001 are out of range, only one folder is
  // allowed, and the text after substitution must fit 125 characters. For a count of 1000, 122 x's
  // plus a four-digit number make 126.
  const struct {
    QStringList Arguments;
    const char *Message;
  } usage[] = {
      {{"--count", "3", "--text", "Same for all", folder + "x"}, "{n}"},
      {{"--count", "3", "--text", "tab\t{n}", folder + "x"}, "without tabs"},
      {{"--count", "0", "--text", "R{n}", folder + "x"}, "--count"},
      {{"--count", "100001", "--text", "R{n}", folder + "x"}, "--count"},
      {{"--count", "1000", "--text", QString(122, 'x') + "{n}", folder + "x"}, "125 characters"},
      {{"--count", "3", "--text", "R{n}", folder + "x", folder + "y"}, "one DIR"},
  };
  for (const auto &c : usage) {
    const TCliRun bad = RunInProcess(QStringList{"gensig"} + c.Arguments);
    EXPECT_EQ(bad.Code, 2) << S(c.Arguments.join(' '));
    EXPECT_TRUE(bad.Err.contains(QLatin1String(c.Message))) << S(c.Arguments.join(' ')) << ": " << S(bad.Err);
  }
  // No usage error creates the folder.
  EXPECT_FALSE(QFileInfo::exists(folder + "x"));
}

TEST(CliConvertArgumentsTest, FiltersFollowTheOrderOfTheOptions) {
  // Each option list maps to a chain in the order given. Unset position, size and colours take the
  // defaults shown.
  const struct {
    QStringList Filters;
    QString Chain;
  } cases[] = {
      {{}, ""},
      {{"--vflip", "--watermark", "/m/a.sig", "--negate"},
       "vflip,watermark=encode=1#sig_file=\\'/m/a.sig\\',negate"},
      {{"--hflip", "--box", "10,20,100,50,red", "--rotate", "45"},
       "hflip,drawbox=10:20:100:50:Red,rotate=45"},
      {{"--logo", "/l/logo.png", "--logo-pos", "10,20"},
       "movie=0:png:/l/logo.png [wm];[in][wm] overlay=10:20:1 [out]"},
      // The overlay text dialog's defaults: 0,0, size 64, yellow on blue.
      {{"--text", "Hi", "--font", "/f/a.ttf"},
       "drawtext=fontfile=\\'/f/"
       "a.ttf\\'#text='Hi'#x=0#y=0#fontsize=64#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00"},
      {{"--text", "Hi", "--text-pos", "5,6", "--font-size", "20", "--font-color", "FF0000", "--font",
        "/f/a.ttf"},
       "drawtext=fontfile=\\'/f/"
       "a.ttf\\'#text='Hi'#x=5#y=6#fontsize=20#fgcolor=0xFF0000FF#bgcolor=0x0000FF00"},
      {{"--subtitles", "/s/a.srt", "--font", "/f/a.ttf", "--codepage", " cp1251 "},
       "ass=filename$/s/a.srt#font$/f/a.ttf#color$0xFFFF0000#codepage$cp1251"},
      // --font belongs to whichever of --text and --subtitles came last.
      {{"--subtitles", "/s/a.srt", "--font", "/f/s.ttf", "--text", "T", "--font", "/f/t.ttf", "--font-color",
        "#0000FF"},
       "ass=filename$/s/a.srt#font$/f/s.ttf#color$0xFFFF0000,drawtext=fontfile=\\'/f/"
       "t.ttf\\'#text='T'#x=0#y=0#"
       "fontsize=64#fgcolor=0x0000FFFF#bgcolor=0x0000FF00"},
  };
  for (const auto &c : cases) {
    // The same profile and files surround every filter list. Only the chain differs.
    const TConvertRequest request = ParseConvertArguments(QStringList{"--profile", "Matroska Video"} +
                                                          c.Filters + QStringList{"in.avi", "out.mkv"});
    EXPECT_EQ(GetVideoFilters(request.FilterList()), c.Chain) << S(c.Filters.join(' '));
    EXPECT_EQ(request.Input, QStringLiteral("in.avi"));
    EXPECT_EQ(request.Output, QStringLiteral("out.mkv"));
  }
  // Options and files in any order, "--name=value" too.
  const TConvertRequest mixed = ParseConvertArguments({"in.avi", "--threads=3", "out.mkv", "--profile=DV"});
  EXPECT_EQ(mixed.Profile, QStringLiteral("DV"));
  EXPECT_EQ(mixed.Threads, 3);
  EXPECT_FALSE(mixed.Copy);
  // --copy needs no profile.
  const TConvertRequest copy = ParseConvertArguments({"--copy", "in.avi", "out.mkv"});
  EXPECT_TRUE(copy.Copy);
  EXPECT_TRUE(copy.Profile.isEmpty());
}

TEST(CliConvertArgumentsTest, MisplacedOrMalformedOptionsAreUsageErrors) {
  const QStringList files{"in.avi", "out.mkv"};
  const QStringList profile{"--profile", "DV"};
  // Options before their owner, text or subtitles with no font, a codepage without subtitles, a
  // 360 rotation, an unknown colour, a four-part box, a one-part position, negative threads, an
  // unknown option, copy with a profile or filters, one file or none, and an option left without
  // its value.
  const QList<QStringList> cases{
      profile + QStringList{"--logo-pos", "1,2", "--logo", "a.png"} + files,
      profile + QStringList{"--font", "a.ttf", "--text", "x"} + files,
      profile + QStringList{"--text", "x"} + files,
      profile + QStringList{"--text", "  ", "--font", "a.ttf"} + files,
      profile + QStringList{"--subtitles", "a.srt"} + files,
      profile + QStringList{"--codepage", "cp1251"} + files,
      profile + QStringList{"--rotate", "360"} + files,
      profile + QStringList{"--box", "1,2,3,4,Pink"} + files,
      profile + QStringList{"--box", "1,2,3,Red"} + files,
      profile + QStringList{"--text", "x", "--font", "a.ttf", "--font-color", "yellow"} + files,
      profile + QStringList{"--text", "x", "--font", "a.ttf", "--font-size", "0"} + files,
      profile + QStringList{"--logo", "a.png", "--logo-pos", "12"} + files,
      profile + QStringList{"--threads", "-1"} + files,
      profile + QStringList{"--sharpen"} + files,
      // A copy keeps the streams as they are: no profile, no filters.
      profile + QStringList{"--copy"} + files,
      QStringList{"--copy", "--vflip"} + files,
      QStringList{"--copy", "in.avi"},
      profile + QStringList{"in.avi"},
      files,
      profile + files + QStringList{"--watermark"},
  };
  // Each case must throw ECliUsage rather than return a partial request.
  for (const QStringList &arguments : cases)
    EXPECT_THROW(ParseConvertArguments(arguments), ECliUsage) << S(arguments.join(' '));
}

TEST(CliConvertArgumentsTest, PreparesOptionsAsTheWizardsNextAndFinish) {
  TAVProfileList list;
  LoadProfileList(list);
  TAVProfile *profile = FindProfile(list, QStringLiteral("Zune MPEG4 Video(320x240)"));
  ASSERT_NE(profile, nullptr);
  TAVConverter converter;
  TAVConvertOptions &options = *converter.GetConvertOptions();
  // Left over from an earlier run. PrepareConverter resets them: the input format to empty and the
  // recording time to INT64_MAX.
  options.SetInputFormat(QStringLiteral("rawvideo"));
  options.SetRecordingTime(5);
  PrepareConverter(converter, *profile, 3, QStringLiteral("vflip"));
  EXPECT_EQ(options.GetInputFormat(), QString());
  EXPECT_EQ(options.GetRecordingTime(), INT64_MAX);
  EXPECT_EQ(options.GetThreadCount(), 3);
  // The frame size comes from the chosen profile, 320 by 240.
  EXPECT_EQ(options.GetVideoOptions()->GetFrameWidth(), 320);
  EXPECT_EQ(options.GetVideoOptions()->GetFrameHeight(), 240);
  EXPECT_EQ(options.GetFilterOptions()->GetVideoFilters(), QStringLiteral("vflip"));
  // 0 threads: the libraries choose.
  PrepareConverter(converter, *profile, 0, QString());
  EXPECT_EQ(options.GetThreadCount(), 0);
  // An empty filter string clears the earlier "vflip".
  EXPECT_EQ(options.GetFilterOptions()->GetVideoFilters(), QString());
}

TEST(WatermarkFiltersTest, DetectionChainForAnExistingSignature) {
  const QString folder = TestDir(QStringLiteral("cli-chain"));
  const QString sig = folder + QStringLiteral("/plain.sig");
  ASSERT_EQ(RunInProcess({"gensig", "--text", "A", sig}).Code, 0);
  // Detection (true) builds watermark with encode=0 and the given correlation, followed by a
  // drawtext stage.
  EXPECT_EQ(BuildWatermarkFilters(sig, true, 70),
            QStringLiteral("watermark=encode=0#correlation=70#sig_file=\\'") + sig +
                QStringLiteral(
                    "\\',drawtext=fontfile=arial.ttf# text='# x=10# y=10# fontsize=20#fgcolor=0xFFFF00FF#"
                    "bgcolor=0x0000FF00"));
  // Nothing is built when detection is off, the file is missing or the path is empty.
  EXPECT_EQ(BuildWatermarkFilters(sig, false, 70), QString());
  EXPECT_EQ(BuildWatermarkFilters(folder + QStringLiteral("/missing.sig"), true, 70), QString());
  EXPECT_EQ(BuildWatermarkFilters(QString(), true, 70), QString());

  // Whatever the path holds reaches the watermark stage unchanged.
  const QString awkward = folder + QStringLiteral("/it's #1, [a]\\b;c:d %1 ü.sig");
  ASSERT_EQ(RunInProcess({"gensig", "--text", "A", awkward}).Code, 0);
  // Parsed back instead of compared as text, so the escaping of the quote, #, comma, brackets,
  // backslash, semicolon, colon, percent sign and non-ASCII letter is checked by round trip.
  const TFilterNodeList nodes = ParseFilterChain(BuildWatermarkFilters(awkward, true, 85));
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].Name, QStringLiteral("watermark"));
  ASSERT_NE(nodes[0].Find(QStringLiteral("sig_file")), nullptr);
  EXPECT_EQ(*nodes[0].Find(QStringLiteral("sig_file")), awkward);
  EXPECT_EQ(*nodes[0].Find(QStringLiteral("correlation")), QStringLiteral("85"));
  EXPECT_EQ(nodes[1].Name, QStringLiteral("drawtext"));
}
