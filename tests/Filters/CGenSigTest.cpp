/*
 * Tests GenerateSigFile through the file it writes and through ReadSigFile, which must read the
 * same values back. The file has six lines, each ended by CR LF: a fixed header, a count, the two
 * strengths, a random number and the text. Numbers are formatted by QLocale's default, so each
 * test that checks a number sets a locale first, and the fixture's TearDown restores the C locale
 * for later tests. Bad arguments must throw EAssertionFailed before any file is made, while an
 * unwritable path only makes the call return false.
 */
#include "CGenSig.h"
#include "AVException.h"
#include "SigFile.h"
#include "TestSupport.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Reads the whole file and splits it on CR LF. Because the last line also ends with CR LF, the
// split leaves an empty final entry, which is checked and then dropped. When raw is given, it
// receives the bytes as read.
QStringList Lines(const QString &path, QByteArray *raw = nullptr) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray data = file.readAll();
  if (raw)
    *raw = data;
  QStringList lines = QString::fromUtf8(data).split(QStringLiteral("\r\n"));
  EXPECT_EQ(lines.last(), QString()) << "the last line ends with CR LF too";
  lines.removeLast();
  return lines;
}

class GenSigTest : public testing::Test {
protected:
  void SetUp() override { Dir = TestDir(QStringLiteral("gensig")); }
  void TearDown() override { QLocale::setDefault(QLocale::c()); }
  QString Dir;
};

} // namespace

TEST_F(GenSigTest, WritesTheSixLines) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QString path = Dir + QStringLiteral("/a.sig");
  ASSERT_TRUE(GenerateSigFile(QStringLiteral("A"), path, 0.15f, 0.50f));
  QByteArray raw;
  const QStringList lines = Lines(path, &raw);
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], QStringLiteral("FR2SG"));
  // The count is eight per character of the text: "A" gives 8, the eight-letter "Signatur" gives
  // 64 and a 125-character text gives 1000.
  EXPECT_EQ(lines[1], QStringLiteral("8"));
  // 0.15f is not exact in binary, so widened to double and written with 15 significant digits it
  // reads 0.150000005960464; 0.5 is exact and is written without trailing zeros.
  EXPECT_EQ(lines[2], QStringLiteral("0.150000005960464"));
  EXPECT_EQ(lines[3], QStringLiteral("0.5"));
  bool ok = false;
  const qlonglong random = lines[4].toLongLong(&ok);
  EXPECT_TRUE(ok && random >= 0 && random <= 2147483646) << lines[4].toStdString();
  EXPECT_EQ(lines[5], QStringLiteral("A"));
  // Six CR LF pairs and six line feeds in all prove that no line ends with a bare LF.
  EXPECT_EQ(raw.count("\r\n"), 6);
  EXPECT_EQ(raw.count('\n'), 6);
  // The watermark stage reads what was written.
  const TSignature signature = ReadSigFile(path);
  EXPECT_EQ(signature.Text, QStringLiteral("A"));
  EXPECT_EQ(signature.Alpha, 0.15f);
  EXPECT_EQ(signature.RandomNumber, random);
}

TEST_F(GenSigTest, LongestTextSurroundingBlanksAndAGrandScale) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // 123 letters plus the two blanks make 125 characters, the longest text accepted (126 fails
  // below), and the blanks must survive unchanged.
  const QString text = QStringLiteral(" ") + QString(123, QLatin1Char('x')) + QStringLiteral(" ");
  const QString path = Dir + QStringLiteral("/long.sig");
  ASSERT_TRUE(GenerateSigFile(text, path, 1234.5f, 0));
  const QStringList lines = Lines(path);
  EXPECT_EQ(lines[1], QStringLiteral("1000"));
  EXPECT_EQ(lines[2], QStringLiteral("1234.5")) << "no group separator";
  EXPECT_EQ(lines[3], QStringLiteral("0"));
  EXPECT_EQ(lines[5], text);
  EXPECT_EQ(ReadSigFile(path).BitCount, 1000);
}

// The largest strength a float holds is written and read back as itself.
TEST_F(GenSigTest, TheLargestFloatStrengthRoundTrips) {
  const float largest = std::numeric_limits<float>::max();
  // Both a point and a comma decimal separator are tried, and the same path is overwritten each
  // round.
  for (const QLocale &locale : {QLocale(QLocale::English), QLocale(QLocale::German)}) {
    QLocale::setDefault(locale);
    const QString path = Dir + QStringLiteral("/max.sig");
    ASSERT_TRUE(GenerateSigFile(QStringLiteral("A"), path, largest, largest));
    const TSignature signature = ReadSigFile(path);
    EXPECT_EQ(signature.Alpha, largest) << Lines(path)[2].toStdString();
    EXPECT_EQ(signature.Gamma, largest);
  }
}

TEST_F(GenSigTest, CommaLocale) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString path = Dir + QStringLiteral("/de.sig");
  ASSERT_TRUE(GenerateSigFile(QStringLiteral("Signatur"), path, 0.15f, 0.5f));
  const QStringList lines = Lines(path);
  EXPECT_EQ(lines[1], QStringLiteral("64"));
  EXPECT_EQ(lines[2], QStringLiteral("0,150000005960464"));
  EXPECT_EQ(lines[3], QStringLiteral("0,5"));
  // Gamma written as "0,5" under the German locale still reads back as 0.5.
  EXPECT_EQ(ReadSigFile(path).Gamma, 0.5f) << "either separator reads back";
}

TEST_F(GenSigTest, TwoFilesDifferInTheRandomNumber) {
  const QString a = Dir + QStringLiteral("/1.sig"), b = Dir + QStringLiteral("/2.sig");
  ASSERT_TRUE(GenerateSigFile(QStringLiteral("same"), a, 0.15f, 0.5f));
  ASSERT_TRUE(GenerateSigFile(QStringLiteral("same"), b, 0.15f, 0.5f));
  // Both files have the same text and strengths, so only the random number line may tell them
  // apart.
  EXPECT_NE(Lines(a)[4], Lines(b)[4]);
}

TEST_F(GenSigTest, PreconditionsAndWriteFailures) {
  const QString path = Dir + QStringLiteral("/p.sig");
  struct TCase {
    QString Text;
    float Alpha, Gamma;
    const char *Needle;
  };
  // Each case breaks one precondition, and Needle is the word its failure message must contain.
  // Empty, 126-character, CR and LF texts are refused, as are negative, infinite and NaN
  // strengths.
  const TCase cases[] = {
      {QStringLiteral("A"), -0.01f, 0.5f, "Alpha"},
      {QStringLiteral("A"), -1, -1, "Alpha"}, // alpha is checked first
      {QStringLiteral("A"), 0.15f, -0.5f, "Gamma"},
      {QString(), 0.15f, 0.5f, "text"},
      {QString(126, QLatin1Char('x')), 0.15f, 0.5f, "text"},
      {QStringLiteral("A"), INFINITY, 0.5f, "Alpha"},
      {QStringLiteral("A"), 0.15f, NAN, "Gamma"},
      {QStringLiteral("two\nlines"), 0.15f, 0.5f, "text"},
      {QStringLiteral("A\r"), 0.15f, 0.5f, "text"},
  };
  for (const TCase &c : cases) {
    try {
      GenerateSigFile(c.Text, path, c.Alpha, c.Gamma);
      // Reached only when no exception was thrown, and then reports which case passed.
      ADD_FAILURE() << c.Needle;
    } catch (const EAssertionFailed &e) {
      // The message must name where the check lives as well as which argument failed.
      EXPECT_TRUE(e.Message().contains(QStringLiteral("Filters/CGenSig"))) << e.what();
      EXPECT_TRUE(e.Message().contains(QLatin1String(c.Needle))) << e.what();
    }
  }
  // None of the refused calls created the file, so every check runs before the file is opened.
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(
      GenerateSigFile(QStringLiteral("A"), Dir + QStringLiteral("/missing/folder/a.sig"), 0.15f, 0.5f));
  // A path that is an existing folder fails like a missing folder: the call returns false rather
  // than throwing.
  EXPECT_FALSE(GenerateSigFile(QStringLiteral("A"), Dir, 0.15f, 0.5f)) << "a folder is not a file";
}
