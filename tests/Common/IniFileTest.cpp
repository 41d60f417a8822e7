/*
 * Tests TIniFile, the comma-text helpers and atomic file writes. Reading follows Windows INI
 * rules: a byte order mark, CRLF lines, section and key names matched without regard to case,
 * trimming, quote stripping and several integer forms. Writing changes the file in place, keeps
 * comments, order and blank lines, and flattens line breaks in values. Float values follow the
 * regional decimal separator but are read in either form. The atomic-write tests use
 * SetAtomicWriteHook to interrupt between writing and renaming. The helpers create files under
 * folders from TestDir.
 */
#include "IniFile.h"
#include "AVException.h"
#include "AtomicFile.h"
#include "TestSupport.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

namespace {

std::string S(const QString &s) {
  return s.toStdString();
}

// Writes raw bytes, so tests control the BOM, line endings and encoding exactly.
QString WriteText(const QString &name, const QByteArray &content) {
  const QString path = TestDir(QStringLiteral("ini")) + QLatin1Char('/') + name;
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(content);
  return path;
}

QByteArray ReadBytes(const QString &path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

// Among the cases, a key before any section is unreachable, and only the first matching section
// and first matching key count. Of the two Profile sections and two Name keys, "padded value"
// wins.
TEST(IniFile, ReadsWithWindowsRules) {
  const QString path = WriteText(QStringLiteral("a.ini"), "\xEF\xBB\xBF; comment\r\n"
                                                          "stray=before any section\r\n"
                                                          "[Other]\r\n"
                                                          "Name=other\r\n"
                                                          "  [ profile ]  \r\n"
                                                          "  Name =  padded value  \r\n"
                                                          "name=second\r\n"
                                                          "Quoted=\"  kept blanks \"\r\n"
                                                          "Single='x'\r\n"
                                                          "Unbalanced=\"x\r\n"
                                                          "Hex=0x1F\r\n"
                                                          "Dollar=$ff\r\n"
                                                          "AllBits=0xFFFFFFFF\r\n"
                                                          "Neg=-12\r\n"
                                                          "Junk=12abc\r\n"
                                                          "Big=2147483648\r\n"
                                                          "Empty=\r\n"
                                                          "[Profile]\r\n"
                                                          "Name=second section ignored\r\n");
  const TIniFile ini(path);
  const QString p = QStringLiteral("PROFILE");
  // The section "  [ profile ]  " matches PROFILE because the bracketed name and the key name are
  // trimmed and compared without case; the value is trimmed to "padded value".
  EXPECT_EQ(S(ini.ReadString(p, QStringLiteral("NAME"), QStringLiteral("d"))), "padded value");
  EXPECT_EQ(S(ini.ReadString(p, QStringLiteral("Quoted"), {})), "  kept blanks ");
  EXPECT_EQ(S(ini.ReadString(p, QStringLiteral("Single"), {})), "x");
  // A value with only an opening quote is returned as written, quote included.
  EXPECT_EQ(S(ini.ReadString(p, QStringLiteral("Unbalanced"), {})), "\"x");
  // An empty value is still present, so the default "d" is not used.
  EXPECT_EQ(S(ini.ReadString(p, QStringLiteral("Empty"), QStringLiteral("d"))), "");
  EXPECT_EQ(S(ini.ReadString(p, QStringLiteral("Missing"), QStringLiteral("d"))), "d");
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("Other"), QStringLiteral("name"), {})), "other");
  // 0x1F reads as 31 and $ff as 255.
  EXPECT_EQ(ini.ReadInteger(p, QStringLiteral("Hex"), 0), 31);
  EXPECT_EQ(ini.ReadInteger(p, QStringLiteral("Dollar"), 0), 255);
  // 0xFFFFFFFF fills 32 bits and reads as -1.
  EXPECT_EQ(ini.ReadInteger(p, QStringLiteral("AllBits"), 0), -1);
  EXPECT_EQ(ini.ReadInteger(p, QStringLiteral("Neg"), 0), -12);
  EXPECT_EQ(ini.ReadInteger(p, QStringLiteral("Junk"), 7), 7);
  // 2147483648 is one past the int range, so the default 7 comes back, as it does for "12abc" and
  // for an empty value.
  EXPECT_EQ(ini.ReadInteger(p, QStringLiteral("Big"), 7), 7);
  EXPECT_EQ(ini.ReadInteger(p, QStringLiteral("Empty"), 7), 7);
  EXPECT_EQ(ini.ReadInteger(p, QStringLiteral("Missing"), 7), 7);
  // ReadBool treats the nonzero integer 31 as true.
  EXPECT_TRUE(ini.ReadBool(p, QStringLiteral("Hex"), false));
  EXPECT_FALSE(ini.ValueExists(p, QStringLiteral("stray")));
}

// Trace of the expected bytes: "B=2" is rewritten as "b=two" in place with the new spelling. New
// keys go to the end of their section before its blank line. A deleted and rewritten A lands after
// New. New sections are appended in the order they were first written.
TEST(IniFile, WritesInPlaceAndKeepsEverythingElse) {
  const QString path = WriteText(QStringLiteral("b.ini"), "; keep me\n[Profile]\nA=1\nB=2\n\n[Next]\nC=3\n");
  TIniFile ini(path);
  ini.WriteString(QStringLiteral("profile"), QStringLiteral("b"), QStringLiteral("two"));
  ini.WriteInteger(QStringLiteral("Profile"), QStringLiteral("New"), 5);
  ini.WriteString(QStringLiteral("Added"), QStringLiteral("K"), QStringLiteral("v"));
  // Reads between writes see every line where it now is.
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("Next"), QStringLiteral("C"), {})), "3");
  // ReadSection lists keys in file order with the spelling last written.
  EXPECT_EQ(ini.ReadSection(QStringLiteral("PROFILE")), (QStringList{"A", "b", "New"}));
  ini.WriteString(QStringLiteral("Gone"), QStringLiteral("X"), QStringLiteral("1"));
  ini.DeleteKey(QStringLiteral("Profile"), QStringLiteral("A"));
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("Added"), QStringLiteral("K"), {})), "v");
  ini.DeleteKey(QStringLiteral("Profile"), QStringLiteral("A")); // already gone: nothing happens
  ini.WriteString(QStringLiteral("Profile"), QStringLiteral("A"), QStringLiteral("back"));
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(path).toStdString(),
            "; keep me\n[Profile]\nb=two\nNew=5\nA=back\n\n[Next]\nC=3\n[Added]\nK=v\n[Gone]\nX=1\n");

  // A missing file starts empty, and UpdateFile creates it with LF line endings.
  TIniFile fresh(TestDir(QStringLiteral("ini-new")) + QStringLiteral("/none.ini"));
  fresh.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
  fresh.UpdateFile();
  EXPECT_EQ(ReadBytes(fresh.FileName()).toStdString(), "[S]\nK=v\n");
}

// The values include leading and trailing blanks, quotes, a comma, extra "=" signs, non-ASCII
// letters and a null string. Each must come back unchanged, so the writer has to store them in a
// form the reader's trimming and quote stripping leave intact.
TEST(IniFile, EveryValueReadsBackAsWritten) {
  const QString values[] = {
      QStringLiteral(" lead"),    QStringLiteral("trail "),    QStringLiteral("\"quoted\""),
      QStringLiteral("'single'"), QStringLiteral("\"a b\",c"), QStringLiteral("\""),
      QStringLiteral("x=y=z"),    QStringLiteral("ünïcode"),   QString()};
  const QString path = TestDir(QStringLiteral("ini-rt")) + QStringLiteral("/rt.ini");
  {
    TIniFile ini(path);
    int i = 0;
    for (const QString &v : values)
      ini.WriteString(QStringLiteral("S"), QStringLiteral("K%1").arg(i++), v);
    ini.UpdateFile();
  }
  {
    // A line break cannot smuggle a key of its own into the file.
    TIniFile ini(path);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("Multi"), QStringLiteral("a\r\nInjected=1\nb"));
    ini.UpdateFile();
  }
  const TIniFile ini(path);
  // "a\r\nInjected=1\nb" reads as "a Injected=1 b": the CRLF pair and the lone LF each became one
  // blank.
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("S"), QStringLiteral("Multi"), {})), "a Injected=1 b");
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("S"), QStringLiteral("Injected")));
  int i = 0;
  // The null string reads back as empty, not as the default "?", so its key was written.
  for (const QString &v : values)
    EXPECT_EQ(S(ini.ReadString(QStringLiteral("S"), QStringLiteral("K%1").arg(i++), QStringLiteral("?"))),
              S(v));
}

// Under German rules WriteFloat writes "12,2". ReadFloat accepts a comma or a point, even with the
// C locale, and returns the default 3 for text that is not a number.
TEST(IniFile, FloatsUseTheRegionalSeparatorAndAcceptEither) {
  const QLocale saved;
  const QString path = TestDir(QStringLiteral("ini-float")) + QStringLiteral("/f.ini");
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TIniFile ini(path);
  ini.WriteFloat(QStringLiteral("S"), QStringLiteral("Comma"), 12.2);
  ini.WriteString(QStringLiteral("S"), QStringLiteral("Point"), QStringLiteral("12.5"));
  ini.WriteString(QStringLiteral("S"), QStringLiteral("Bad"), QStringLiteral("twelve"));
  const QString written = ini.ReadString(QStringLiteral("S"), QStringLiteral("Comma"), {});
  const double comma = ini.ReadFloat(QStringLiteral("S"), QStringLiteral("Comma"), 0);
  const double point = ini.ReadFloat(QStringLiteral("S"), QStringLiteral("Point"), 0);
  const double bad = ini.ReadFloat(QStringLiteral("S"), QStringLiteral("Bad"), 3);
  QLocale::setDefault(QLocale::c());
  const double commaInC = ini.ReadFloat(QStringLiteral("S"), QStringLiteral("Comma"), 0);
  QLocale::setDefault(saved);
  EXPECT_EQ(S(written), "12,2");
  EXPECT_EQ(comma, 12.2);
  EXPECT_EQ(point, 12.5);
  EXPECT_EQ(bad, 3.0);
  EXPECT_EQ(commaInC, 12.2);
}

// Each case is joined and then split again. A single null entry joins as "\"\"", so it differs
// from the empty list's "". Entries holding blanks or commas are quoted, embedded quotes are
// doubled, and a trailing empty entry leaves a final comma.
TEST(CommaText, BothWays) {
  struct Case {
    QStringList lines;
    const char *text;
  } cases[] = {
      {{}, ""},
      {{QString()}, "\"\""},
      {{QStringLiteral("a=1"), QStringLiteral("b=2")}, "a=1,b=2"},
      {{QStringLiteral("opt=a b")}, "\"opt=a b\""},
      {{QStringLiteral("x"), QString(), QStringLiteral("y")}, "x,,y"},
      {{QStringLiteral("say \"hi\""), QStringLiteral("c,d")}, "\"say \"\"hi\"\"\",\"c,d\""},
      {{QStringLiteral("a"), QString()}, "a,"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(S(JoinCommaText(c.lines)), c.text);
    // Splitting "" gives an empty list, matching the first case.
    EXPECT_EQ(SplitCommaText(QString::fromUtf8(c.text)), c.lines.isEmpty() ? QStringList() : c.lines)
        << c.text;
  }
  // Blanks outside quotes split as commas do.
  EXPECT_EQ(
      SplitCommaText(QStringLiteral("  a b ,  \"c d\"e")),
      (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c d"), QStringLiteral("e")}));
  // An unterminated quote takes the rest of the text as one entry.
  EXPECT_EQ(SplitCommaText(QStringLiteral("\"open")), QStringList{QStringLiteral("open")});
}

// EXPECT_EXIT runs the block in a child process; the hook runs between writing and renaming, and
// _exit(3) ends the child without any cleanup.
TEST(AtomicFile, ACrashBeforeTheRenameLeavesTheOldFile) {
  const QString path = TestDir(QStringLiteral("atomic")) + QStringLiteral("/Profiles.ini");
  WriteFileAtomically(path, "old content\n");
  // A real crash of a child process between writing and renaming.
  EXPECT_EXIT(
      {
        SetAtomicWriteHook([](const QString &) { _exit(3); });
        WriteFileAtomically(path, "new");
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(ReadBytes(path), QByteArray("old content\n"));
  // A failure in between (a full disk, say) leaves it too, and no temporary file.
  SetAtomicWriteHook([](const QString &) { throw std::runtime_error("disk full"); });
  EXPECT_THROW(WriteFileAtomically(path, "new"), std::runtime_error);
  // An empty function removes the hook, so the last write completes normally.
  SetAtomicWriteHook({});
  EXPECT_EQ(ReadBytes(path), QByteArray("old content\n"));
  WriteFileAtomically(path, "new\n");
  EXPECT_EQ(ReadBytes(path), QByteArray("new\n"));
}

// The folder under /proc cannot be created, so the call raises EAVError. Its message starts with
// "Cannot write", the path and ": ", followed by the system's reason.
TEST(AtomicFile, AnUnwritableFolderRaisesTheSystemError) {
  try {
    WriteFileAtomically(QStringLiteral("/proc/velarix-no/such.ini"), "x");
    ADD_FAILURE() << "no error";
  } catch (const EAVError &e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot write /proc/velarix-no/such.ini: ")))
        << S(e.Message());
  }
}

} // namespace
