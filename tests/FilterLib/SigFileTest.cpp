#include "SigFile.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString Write(const QString &name, const QByteArray &data) {
  static const QString dir = TestDir(QStringLiteral("sigfile"));
  const QString path = dir + QLatin1Char('/') + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
  return path;
}

} // namespace

TEST(SigFile, ReadsBothDecimalSeparators) {
  for (const char *data : {"FR2SG\r\n16\r\n0.150000005960464\r\n0.5\r\n2147483646\r\n A\r\n",
                           "FR2SG\r\n16\r\n0,150000005960464\r\n0,5\r\n2147483646\r\n A\r\n",
                           "FR2SG\n16\n0.150000005960464\n0.5\n2147483646\n A\n"}) {
    const TSignature signature = ReadSigFile(Write(QStringLiteral("good.sig"), data));
    EXPECT_EQ(signature.BitCount, 16);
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
  try {
    ReadSigFile(QStringLiteral("/no/such/file.sig"));
    ADD_FAILURE();
  } catch (const EFilterChainError &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("/no/such/file.sig")));
  }
}
