// User paths become local files with the "file" protocol alone; everything
// else is refused with a message saying what the path is.
#include "MediaPath.h"
#include "AVException.h"
#include "MemoryByteStream.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns a QString into std::string for gtest failure messages.
std::string S(const QString &text) {
  return text.toStdString();
}

// Creates or truncates a one-byte file and returns its path, so a case can name the file it just
// made; a failed open is reported but the path is still returned.
QString Touch(const QString &path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << S(path);
  file.write("x");
  return path;
}

// The current folder for one test; restored afterwards.
class TCurrentFolder {
public:
  // Saves the current folder before switching, so the destructor can restore it and relative paths
  // in one test do not affect later ones.
  explicit TCurrentFolder(const QString &folder) : FOld(QDir::currentPath()) { QDir::setCurrent(folder); }
  ~TCurrentFolder() { QDir::setCurrent(FOld); }

private:
  QString FOld;
};

} // namespace

// Covers an empty name, "-", protocol prefixes, "file:" with nothing after it, and paths that
// exist but are no regular file. The a:b.mkv case checks the whole hint, which points to ./ as the
// way to name such a file.
TEST(MediaPathTest, RefusesWhatIsNoLocalFileSayingWhatItIs) {
  const QString dir = TestDir(QStringLiteral("mediapath-refused"));
  const QString fifo = dir + QStringLiteral("/fifo.mkv");
  // The FIFO exists only so that resolving it can be refused as a named pipe.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const struct {
    QString Path;
    QString Message; // the start of it
  } cases[] = {
      {QString(), "No file name given"},
      {"-", "\"-\" (standard input or output) is not a file"},
      {"pipe:1", "pipe:1 is a pipe, not a file"},
      {"tcp://127.0.0.1:9/x.mkv",
       "tcp://127.0.0.1:9/x.mkv is an address of the tcp protocol, not a local file"},
      {"http://example.invalid/a.mp4", "http://example.invalid/a.mp4 is an address of the http protocol"},
      {"a:b.mkv", "a:b.mkv is an address of the a protocol, not a local file; Velarix reads and writes local "
                  "files only (for a file of that name write ./a:b.mkv)"},
      {"file:", "No file name given in file:"},
      {dir, dir + " is a folder, not a file"},
      {fifo, fifo + " is a FIFO (named pipe), not a file"},
      {"/dev/null", "/dev/null is a character device, not a file"},
  };
  // Each path is tried for reading and for writing; both must throw EAVError whose message starts
  // with the expected text, and resolving without a throw counts as a failure.
  for (const auto &c : cases)
    for (const TMediaAccess access : {TMediaAccess::Read, TMediaAccess::Write}) {
      try {
        ResolveMediaLocation(c.Path, access);
        ADD_FAILURE() << S(c.Path) << " was taken for a file";
      } catch (const EAVError &e) {
        EXPECT_TRUE(e.Message().startsWith(c.Message)) << S(c.Path) << ": " << S(e.Message());
      }
    }
}

// Every local case must give Protocols exactly "file". "./a:b.mkv" shows that the ./ prefix keeps
// a colon from being read as a protocol, and "sub/.." stays in the name as written.
TEST(MediaPathTest, LocalFilesAndStreams) {
  const QString dir = TestDir(QStringLiteral("mediapath-local"));
  // Relative paths resolve against the current folder, so the expected LocalFile values are built
  // from dir.
  TCurrentFolder current(dir);
  const struct {
    QString Path;
    QString LocalFile;
  } cases[] = {
      {"clip.mkv", dir + "/clip.mkv"},
      {"./a:b.mkv", dir + "/./a:b.mkv"},
      {"file:clip.mkv", dir + "/clip.mkv"},
      {"file:" + dir + "/x y%d.mkv", dir + "/x y%d.mkv"},
      {dir + "/sub/../clip.mkv", dir + "/sub/../clip.mkv"},
  };
  for (const auto &c : cases) {
    const TMediaLocation location = ResolveMediaLocation(c.Path, TMediaAccess::Read);
    EXPECT_EQ(location.LocalFile, c.LocalFile) << S(c.Path);
    // Url is "file:" followed by the encoded bytes of the local file with no escaping, so the
    // space and "%d" in one case stay literal.
    EXPECT_EQ(location.Url, "file:" + QFile::encodeName(c.LocalFile)) << S(c.Path);
    EXPECT_EQ(location.Protocols, "file");
  }
  // The stream path resolves only while 1234 is registered, so it is registered before resolving
  // and unregistered right after; the returned location is checked afterwards.
  ByteStreams().Register(1234, std::make_shared<TMemoryByteStream>());
  const TMediaLocation stream = ResolveMediaLocation(QStringLiteral("stream:1234.avi"), TMediaAccess::Write);
  ByteStreams().Unregister(1234);
  EXPECT_FALSE(stream.IsLocalFile());
  EXPECT_TRUE(stream.IsByteStream());
  EXPECT_EQ(stream.Url, "stream:1234.avi");
  EXPECT_EQ(stream.Protocols, "stream");
}

TEST(MediaPathTest, WritingThroughALinkReplacesTheFileItNames) {
  const QString dir = TestDir(QStringLiteral("mediapath-link"));
  const QString target = Touch(dir + QStringLiteral("/target.mkv"));
  ASSERT_TRUE(QFile::link(target, dir + QStringLiteral("/link.mkv")));
  // The dangling link names new.mkv, which does not exist, yet writing through it must still give
  // that target name.
  ASSERT_TRUE(QFile::link(dir + QStringLiteral("/new.mkv"), dir + QStringLiteral("/dangling.mkv")));
  EXPECT_EQ(ResolveMediaLocation(dir + "/link.mkv", TMediaAccess::Write).LocalFile, target);
  EXPECT_EQ(ResolveMediaLocation(dir + "/dangling.mkv", TMediaAccess::Write).LocalFile, dir + "/new.mkv");
  // Read as it stands: the system follows the link when it opens.
  EXPECT_EQ(ResolveMediaLocation(dir + "/link.mkv", TMediaAccess::Read).LocalFile, dir + "/link.mkv");
}

// Sameness goes by device and inode, so a symlink, a hard link and real/../in.mkv all match
// in.mkv, while via/../in.mkv reaches a different file.
TEST(MediaPathTest, SameFileByDeviceAndInode) {
  const QString dir = TestDir(QStringLiteral("mediapath-same"));
  const QString input = Touch(dir + QStringLiteral("/in.mkv"));
  const QString other = Touch(dir + QStringLiteral("/other.mkv"));
  ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/real/deep")));
  ASSERT_TRUE(QFile::link(input, dir + QStringLiteral("/sym.mkv")));
  // ::link makes a hard link, a second name for the same inode that no comparison of path text can
  // detect.
  ASSERT_EQ(::link(QFile::encodeName(input).constData(), QFile::encodeName(dir + "/hard.mkv").constData()),
            0);
  // "via" leads into real/deep: via/../in.mkv is real/in.mkv to the system,
  // though it reads as in.mkv when cleaned as text.
  ASSERT_TRUE(QFile::link(dir + QStringLiteral("/real/deep"), dir + QStringLiteral("/via")));
  // real/in.mkv is the file that via/../in.mkv reaches, so the last check shows IsSameFile goes by
  // where the system's ".." leads, not by the cleaned text.
  const QString sameAsReal = Touch(dir + QStringLiteral("/real/in.mkv"));
  const struct {
    QString Path;
    bool Same;
  } cases[] = {
      {dir + "/sym.mkv", true},
      {dir + "/hard.mkv", true},
      {dir + "/real/../in.mkv", true},
      {dir + "/via/../in.mkv", false},
      {other, false},
      {dir + "/missing.mkv", false},
  };
  // Each path is resolved for reading first; missing.mkv gives a name with no file behind it,
  // which must not compare as the same.
  for (const auto &c : cases)
    EXPECT_EQ(IsSameFile(ResolveMediaLocation(c.Path, TMediaAccess::Read).LocalFile, input), c.Same)
        << S(c.Path);
  EXPECT_TRUE(IsSameFile(dir + "/via/../in.mkv", sameAsReal));
}

TEST(MediaPathTest, PathsIntoProcAreRefusedWhateverTheDescriptorReaches) {
  const QString dir = TestDir(QStringLiteral("mediapath-proc"));
  // Standard output redirected to a file looks like a regular file through
  // /dev/stdout; so does any descriptor open on one.
  const QString file = Touch(dir + QStringLiteral("/redirected.txt"));
  // Its number builds the /proc and /dev/fd paths, and it stays open through the loop so that
  // those paths reach the file.
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const QString viaProc = QStringLiteral("/proc/self/fd/%1").arg(fd);
  const QString viaDev = QStringLiteral("/dev/fd/%1").arg(fd);
  const QString link = dir + QStringLiteral("/out.mkv");
  // out.mkv looks like an ordinary name, but its link target lies in /proc, so the refusal has to
  // follow links rather than read the text.
  ASSERT_TRUE(QFile::link(viaProc, link));
  // Four routes to one descriptor, one of them through the file: prefix, each tried for reading
  // and writing; every message must start with the path exactly as given.
  for (const QString &path : {viaProc, viaDev, link, QStringLiteral("file:") + viaDev})
    for (const TMediaAccess access : {TMediaAccess::Read, TMediaAccess::Write}) {
      try {
        ResolveMediaLocation(path, access);
        ADD_FAILURE() << S(path) << " was taken for a file";
      } catch (const EAVError &e) {
        EXPECT_TRUE(e.Message().startsWith(path + " leads into /proc or /sys")) << S(e.Message());
      }
    }
  ::close(fd);
  // The file itself, and a file beside a link into it, are files.
  EXPECT_EQ(ResolveMediaLocation(file, TMediaAccess::Write).LocalFile, file);
}
