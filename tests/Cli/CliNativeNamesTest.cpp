// File names that are not UTF-8: the program takes them as the bytes the
// user gave and opens exactly those files, never a look-alike.
#include "CliTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string S(const QString &text) {
  return text.toStdString();
}

QByteArray Native(const QString &folder, const QByteArray &name) {
  return QFile::encodeName(folder) + '/' + name;
}

// Copies a file to a name given as bytes.
void CopyTo(const QString &from, const QByteArray &to) {
  QFile in(from);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << S(from);
  const QByteArray data = in.readAll();
  const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << to.constData();
  ASSERT_EQ(::write(fd, data.constData(), data.size()), data.size());
  ::close(fd);
}

// Every name in the folder; QDir leaves out those that are not UTF-8.
int EntryCount(const QString &folder) {
  int count = 0;
  DIR *dir = ::opendir(QFile::encodeName(folder).constData());
  while (const dirent *entry = dir ? ::readdir(dir) : nullptr)
    count += qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0;
  if (dir)
    ::closedir(dir);
  return count;
}

bool Exists(const QByteArray &path) {
  return ::access(path.constData(), F_OK) == 0;
}

// Runs velarix-cli in folder with arguments that the shell builds from
// printf escapes, so that the program gets the bytes themselves ("\351" is
// the Latin-1 e-acute, no UTF-8 sequence).
TCliRun RunWithBytes(const QString &folder, const QString &arguments) {
  TCliRun run;
  const QString script = QStringLiteral("cd \"$1\" && exec \"$2\" %1").arg(arguments);
  run.Code = RunProgram(
      QStringLiteral("/bin/sh"),
      {QStringLiteral("-c"), script, QStringLiteral("sh"), folder, QStringLiteral(VELARIX_CLI_PATH)},
      &run.Out, &run.Err);
  return run;
}

} // namespace

TEST(CliNativeNames, OutputInputFontAndLogoAreTheBytesGiven) {
  const QString folder = TestDir(QStringLiteral("cli-native-names"));
  const QString clip = MakeTestClip(folder, 1);
  const QString font = TestFontFile();
  ASSERT_FALSE(font.isEmpty());
  const QString logo = folder + QStringLiteral("/logo.png");
  ASSERT_TRUE(MakeClip(logo, {"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1"}));
  CopyTo(clip, Native(folder, "in\xe9.mkv"));
  CopyTo(font, Native(folder, "f\xe9.ttf"));
  CopyTo(logo, Native(folder, "l\xe9.png"));
  // What reading the name as UTF-8 and writing it back would give: another
  // file, which must stay untouched.
  const QString lookAlike = WriteFile(folder + QStringLiteral("/a\uFFFD.mkv"), "unrelated");

  const TCliRun copy = RunWithBytes(
      folder, QStringLiteral("convert --copy \"$(printf 'in\\351.mkv')\" \"$(printf 'a\\351.mkv')\""));
  ASSERT_EQ(copy.Code, 0) << S(copy.Err);
  ASSERT_TRUE(Exists(Native(folder, "a\xe9.mkv")));
  EXPECT_EQ(ReadFile(lookAlike), QByteArray("unrelated"));

  const TCliRun filtered = RunWithBytes(
      folder, QStringLiteral("convert --profile 'Matroska Video' --text Hi --font \"$(printf 'f\\351.ttf')\" "
                             "--logo \"$(printf 'l\\351.png')\" \"$(printf 'in\\351.mkv')\" "
                             "\"$(printf 'b\\351.mkv')\""));
  ASSERT_EQ(filtered.Code, 0) << S(filtered.Err);
  ASSERT_TRUE(Exists(Native(folder, "b\xe9.mkv")));
  // Read back under a plain name by an independent reader.
  ASSERT_EQ(::rename(Native(folder, "b\xe9.mkv").constData(), Native(folder, "b.mkv").constData()), 0);
  EXPECT_EQ(ProbeStreamSummary(folder + QStringLiteral("/b.mkv")).value(0),
            QStringLiteral("video=h264 320x240"));
  EXPECT_EQ(ReadFile(lookAlike), QByteArray("unrelated"));
  // Nothing else appeared beside them (no temporary file left, no look-alike made).
  EXPECT_EQ(EntryCount(folder), 8); // clip, logo, the three copies, the look-alike, a\351.mkv, b.mkv

  // A missing file is named in the message with its byte as it is.
  const TCliRun missing =
      RunWithBytes(folder, QStringLiteral("convert --copy \"$(printf 'no\\351.mkv')\" out.mkv"));
  EXPECT_EQ(missing.Code, 1);
  EXPECT_TRUE(missing.Err.contains(QStringLiteral("no\\xE9.mkv"))) << S(missing.Err);

  // QDir cannot list these names, so the test home's clean-up would not see them.
  for (const char *name : {"in\xe9.mkv", "f\xe9.ttf", "l\xe9.png", "a\xe9.mkv"})
    ::unlink(Native(folder, name).constData());
}
