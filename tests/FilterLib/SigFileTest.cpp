/*
 * Tests for reading signature files and for expanding folders into lists of them. Each case writes
 * bytes to a file with Write. ReadSigFile then either returns a TSignature or throws
 * EFilterChainError naming the path and the rejected line. SignatureFiles turns a mix of folders
 * and files into an ordered list that ReadSigFile can open.
 */
#include "SigFile.h"
#include "NativeName.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Returns the written path. A repeated name replaces the earlier file's contents, because
// WriteOnly truncates. The file closes when QFile leaves scope, before the caller reads it.
QString Write(const QString &name, const QByteArray &data) {
  // Static, so the folder is made once and every case writes into it.
  static const QString dir = TestDir(QStringLiteral("sigfile"));
  const QString path = dir + QLatin1Char('/') + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
  return path;
}

} // namespace

TEST(SigFile, ReadsBothDecimalSeparators) {
  // The three inputs differ only in line endings and decimal separator, and all must give the same
  // signature.
  for (const char *data : {"FR2SG\r\n16\r\n0.150000005960464\r\n0.5\r\n2147483646\r\n A\r\n",
                           "FR2SG\r\n16\r\n0,150000005960464\r\n0,5\r\n2147483646\r\n A\r\n",
                           "FR2SG\n16\n0.150000005960464\n0.5\n2147483646\n A\n"}) {
    const TSignature signature = ReadSigFile(Write(QStringLiteral("good.sig"), data));
    EXPECT_EQ(signature.BitCount, 16);
    // 0.150000005960464 is 0.15f printed with more digits, so exact equality shows it was read as
    // that float.
    EXPECT_EQ(signature.Alpha, 0.15f);
    EXPECT_EQ(signature.Gamma, 0.5f);
    EXPECT_EQ(signature.RandomNumber, 2147483646);
    EXPECT_EQ(signature.Text, QStringLiteral(" A")) << "the text is not trimmed";
  }
}

TEST(SigFile, RefusesMalformedFilesNamingTheLine) {
  struct TCase {
    const char *Data;
    int Line;
  };
  const TCase cases[] = {
      {"FR2SX\r\n8\r\n0.15\r\n0.5\r\n1\r\nA\r\n", 1},
      {"FR2SG\r\n7\r\n0.15\r\n0.5\r\n1\r\nA\r\n", 2},
      {"FR2SG\r\n1008\r\n0.15\r\n0.5\r\n1\r\nA\r\n", 2},
      {"FR2SG\r\n8\r\n-0.15\r\n0.5\r\n1\r\nA\r\n", 3},
      // Finite as a double, infinite as the float the watermark uses.
      {"FR2SG\r\n8\r\n1e308\r\n0.5\r\n1\r\nA\r\n", 3},
      {"FR2SG\r\n8\r\n0.15\r\n3.5E38\r\n1\r\nA\r\n", 4},
      {"FR2SG\r\n8\r\nnan\r\n0.5\r\n1\r\nA\r\n", 3},
      {"FR2SG\r\n8\r\n0.15\r\ninf\r\n1\r\nA\r\n", 4},
      {"FR2SG\r\n8\r\n0.15\r\nhalf\r\n1\r\nA\r\n", 4},
      {"FR2SG\r\n8\r\n0.15\r\n0.5\r\n2147483647\r\nA\r\n", 5},
      {"FR2SG\r\n16\r\n0.15\r\n0.5\r\n1\r\nA\r\n", 6},
      {"FR2SG\r\n8\r\n0.15\r\n0.5\r\n1\r\n", 6},
      {"FR2SG\r\n8\r\n0.15\r\n0.5\r\n1\r\nA\r\nextra\r\n", 7},
      {"", 1},
  };
  for (const TCase &c : cases) {
    const QString path = Write(QStringLiteral("bad.sig"), c.Data);
    try {
      ReadSigFile(path);
      ADD_FAILURE() << "accepted: " << c.Data;
    } catch (const EFilterChainError &e) {
      EXPECT_TRUE(e.Message().contains(path)) << e.what();
      EXPECT_TRUE(e.Message().contains(QStringLiteral("line %1 ").arg(c.Line)))
          << c.Data << " -> " << e.what();
    }
  }
  // A file that cannot be opened also throws, and the message names the path.
  try {
    ReadSigFile(QStringLiteral("/no/such/file.sig"));
    ADD_FAILURE();
  } catch (const EFilterChainError &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("/no/such/file.sig")));
  }
}

TEST(SigFile, AFolderStandsForItsSignatureFilesInPlainOrder) {
  // Files named *.sig in any case, and links to such files, by name in
  // character order; hidden ones, folders, broken links and other names are
  // left out. A name that is no UTF-8 keeps its bytes and reads like any
  // other (it used to come back with U+FFFD, naming no file).
  const QString dir = TestDir(QStringLiteral("sigfolder"));
  const QByteArray sig = "FR2SG\r\n8\r\n0.15\r\n0.5\r\n1\r\nA\r\n";
  // Byte form of the folder, so names that are not UTF-8 can be built byte by byte.
  const QByteArray native = NativeName(dir);
  auto write = [&](const QByteArray &name) {
    QFile file;
    ASSERT_TRUE(OpenNative(file, NameFromNative(native + '/' + name), QIODevice::WriteOnly));
    file.write(sig);
  };
  write("b.sig");
  write("A.SIG");
  write(".hidden.sig");
  write("notes.txt");
  // The \xe9 byte on its own is not valid UTF-8.
  write("caf\xe9.sig");
  ASSERT_TRUE(MakeFolders(dir + QStringLiteral("/folder.sig")));
  // Relative target, resolved inside the folder.
  ASSERT_EQ(::symlink("b.sig", (native + "/link.sig").constData()), 0);
  ASSERT_EQ(::symlink("missing", (native + "/broken.sig").constData()), 0);

  // The expected list ends with b.sig a second time, from the explicit argument, so duplicates
  // across arguments are kept.
  const QStringList files = SignatureFiles({dir, dir + QStringLiteral("/b.sig")});
  const QString latin1Name = NameFromNative(native + "/caf\xe9.sig");
  auto shown = [](const QStringList &names) {
    QStringList out;
    for (const QString &name : names)
      out << ShownName(name);
    return out.join(QLatin1Char('|')).toStdString();
  };
  EXPECT_EQ(shown(files), shown({dir + QStringLiteral("/A.SIG"), dir + QStringLiteral("/b.sig"), latin1Name,
                                 dir + QStringLiteral("/link.sig"), dir + QStringLiteral("/b.sig")}));
  // Exact comparison, not through ShownName, checks that the raw name round-trips.
  EXPECT_EQ(files.value(2), latin1Name);
  for (const QString &file : files)
    EXPECT_EQ(ReadSigFile(file).Text, QStringLiteral("A")) << ShownName(file).toStdString();
  EXPECT_TRUE(IsSignatureSource(dir));
  EXPECT_FALSE(IsSignatureSource(dir + QStringLiteral("/folder.sig")));
  EXPECT_EQ(SignatureFiles({dir + QStringLiteral("/folder.sig")}), QStringList());
  ::unlink((native + "/caf\xe9.sig").constData()); // which the next run's clean-up cannot name
}
