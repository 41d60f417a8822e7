// File names are bytes: every byte string survives the trip through QString,
// and the helpers reach the file with exactly those bytes.
#include "NativeName.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

TEST(NativeName, EveryByteStringRoundTrips) {
  const QByteArray cases[] = {
      "plain.mkv",
      "caf\xc3\xa9.mkv",           // valid UTF-8 reads as itself
      "a\xe9.mkv",                 // Latin-1
      "\xff\xfe\x80",              // no UTF-8 at all
      "\xc3",                      // a sequence cut short
      "\xe2\x82",                  // likewise, longer
      "\xc0\xaf",                  // overlong '/'
      "\xed\xb3\xa9",              // an encoded surrogate
      "\xf4\x90\x80\x80",          // beyond U+10FFFF
      "\xf0\x9f\x8e\xac clip.mp4", // outside the BMP
  };
  for (const QByteArray &bytes : cases) {
    const QString name = NameFromNative(bytes);
    EXPECT_EQ(NativeName(name), bytes) << bytes.toHex().constData();
  }
  EXPECT_EQ(NameFromNative("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));
  EXPECT_EQ(NativeName(QStringLiteral("caf\u00e9")), QByteArray("caf\xc3\xa9"));
  EXPECT_EQ(ShownName(NameFromNative("a\xe9.mkv")), QStringLiteral("a\\xE9.mkv"));
}

TEST(NativeName, FileOperationsUseTheBytes) {
  const QString folder = TestDir(QStringLiteral("native-names"));
  const QString name = folder + QLatin1Char('/') + NameFromNative("d\xe9/f\xe9.txt");
  ASSERT_TRUE(MakeFolders(folder + QLatin1Char('/') + NameFromNative("d\xe9")));
  EXPECT_FALSE(NameExists(name));
  QFile out;
  ASSERT_TRUE(OpenNative(out, name, QIODevice::WriteOnly));
  out.write("bytes");
  out.close();
  // The file is there under its own bytes, and nowhere else.
  const QByteArray native = QFile::encodeName(folder) + "/d\xe9/f\xe9.txt";
  EXPECT_EQ(::access(native.constData(), F_OK), 0);
  EXPECT_TRUE(IsRegularFile(name));
  EXPECT_EQ(FolderEntries(folder + QLatin1Char('/') + NameFromNative("d\xe9")),
            QStringList{NameFromNative("f\xe9.txt")});
  QFile in;
  ASSERT_TRUE(OpenNative(in, name, QIODevice::ReadOnly));
  EXPECT_EQ(in.readAll(), QByteArray("bytes"));
  EXPECT_TRUE(RemoveName(name));
  EXPECT_FALSE(NameExists(name));
  EXPECT_EQ(::rmdir((QFile::encodeName(folder) + "/d\xe9").constData()), 0);
}
