// velarix-cli against what a careless or hostile caller hands it: outputs
// that are the input, addresses instead of files, folders and FIFOs, files
// that are no font, corrupt and empty media, and signals that kill or abort a
// conversion. Nothing may be destroyed, nothing cut short may stand under an
// output's name, and the exit code must tell what happened.
#include "CliTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string S(const QString &text) {
  return text.toStdString();
}

// The hidden temporary files of outputs in folder.
QStringList PartialFiles(const QString &folder) {
  return QDir(folder).entryList({QStringLiteral(".*.velarix-*.part")}, QDir::Files | QDir::Hidden);
}

QString MakeFifo(const QString &path) {
  EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << S(path);
  return path;
}

} // namespace

// Each row runs one convert that must fail with its exit code and the start of its message.
// Afterwards the input must be byte for byte as it was, no output or partial file may exist, and
// the FIFO must still be in place.
TEST(CliHostileInputTest, ConvertRefusesOrFailsWithoutHarm) {
  const QString folder = TestDir(QStringLiteral("cli-hostile"));
  const QString clip = MakeTestClip(folder, 2);
  // The input's bytes are kept so that the check after the loop can compare them, and so that
  // head.mkv can be built from their first 400 bytes.
  const QByteArray original = ReadFile(clip);
  // A hard link shares the input's inode, so the program must compare file identity, not path
  // text, to see that the output is the input.
  ASSERT_EQ(::link(QFile::encodeName(clip).constData(), QFile::encodeName(folder + "/hard.mkv").constData()),
            0);
  ASSERT_TRUE(QFile::link(clip, folder + "/sym.mkv"));
  // The folder x must exist so that x/../clip.mkv walks through a real directory before it comes
  // back up to the input.
  ASSERT_TRUE(QDir().mkpath(folder + "/x"));
  // A FIFO given as input: opening it for reading would wait for a writer, so the program has to
  // refuse it by its kind.
  const QString fifo = MakeFifo(folder + "/fifo.mkv");
  // The name ends in .ttf, but the content is plain text, so the font check has to look at the
  // content.
  const QString notAFont = WriteFile(folder + "/notes.ttf", "not a font");
  const QString fifoSig = MakeFifo(folder + "/fifo.sig");

  // Damaged media: empty, noise, a header cut short, a FLAC file cut inside
  // its first frame, an MPEG-TS whose audio stream holds no sound.
  WriteFile(folder + "/empty.mkv", {});
  // The fixed seed gives the same noise on every run, so a failure can be reproduced.
  std::mt19937 random(11);
  // The buffer can stay uninitialised because the loop below writes every one of its 32 KiB.
  QByteArray noise(32 * 1024, Qt::Uninitialized);
  for (char &c : noise)
    c = static_cast<char>(random());
  WriteFile(folder + "/noise.mkv", noise);
  WriteFile(folder + "/head.mkv", original.left(400));
  ASSERT_TRUE(MakeCutFlac(folder + "/cut.flac"));
  ASSERT_TRUE(MakeSilentAudioTs(folder + "/silent.ts"));

  // This output is never meant to appear; the checks after the loop confirm that no case created
  // it.
  const QString out = folder + "/out.mkv";
  const struct {
    QString Profile;
    QStringList Arguments;
    int Code;
    QString Message; // how standard error begins
  } cases[] = {
      {"Matroska Video",
       {clip, folder + "/hard.mkv"},
       1,
       "Output file is the input file: " + folder + "/hard.mkv"},
      {"Matroska Video",
       {clip, folder + "/sym.mkv"},
       1,
       "Output file is the input file: " + folder + "/sym.mkv"},
      {"Matroska Video", {clip, folder + "/x/../clip.mkv"}, 1, "Output file is the input file: "},
      {"Matroska Video", {clip, "file:" + clip}, 1, "Output file is the input file: file:" + clip},
      {"Matroska Video",
       {clip, "tcp://127.0.0.1:9/out.mkv"},
       1,
       "tcp://127.0.0.1:9/out.mkv is an address of the tcp protocol, not a local file"},
      {"Matroska Video", {"http://127.0.0.1:9/in.mkv", out}, 1, "http://127.0.0.1:9/in.mkv is an address"},
      {"Matroska Video", {clip, "pipe:1"}, 1, "pipe:1 is a pipe, not a file"},
      {"Matroska Video", {"-", out}, 1, "\"-\" (standard input or output) is not a file"},
      {"Matroska Video", {fifo, out}, 1, fifo + " is a FIFO (named pipe), not a file"},
      {"Matroska Video", {folder, out}, 1, folder + " is a folder, not a file"},
      {"Matroska Video", {clip, "/dev/null"}, 1, "/dev/null is a character device, not a file"},
      {"Matroska Video",
       {"--watermark", fifoSig, clip, out},
       1,
       "Can not read signature file '" + fifoSig + "': it is not a regular file"},
      {"Matroska Video",
       {"--text", "Hi", "--font", notAFont, clip, out},
       1,
       "Font file is not a font: " + notAFont},
      {"Matroska Video",
       {"--text", "Hi", "--font", folder, clip, out},
       1,
       "Font file " + folder + " is a folder"},
      {"Matroska Video",
       {"--subtitles", notAFont, "--font", notAFont, clip, out},
       1,
       "Font file is not a font"},
      {"Matroska Video", {folder + "/empty.mkv", out}, 1, "Error: Could not open file:"},
      {"Matroska Video", {folder + "/noise.mkv", out}, 1, "Error: Could not open file:"},
      {"Matroska Video", {folder + "/head.mkv", out}, 1, "Error: Could not open file:"},
      {"Matroska Video",
       {folder + "/cut.flac", out},
       1,
       "Error: Nothing was written for the audio stream: the input's audio stream #0.0 holds no sound"},
      {"MP3 Audio",
       {folder + "/silent.ts", folder + "/out.mp3"},
       1,
       "Error: Nothing was written for the audio stream: the input's audio stream #0.1 holds no sound"},
  };
  // Each case gets "convert --profile" prepended, and a failure prints the arguments together with
  // everything the program wrote to standard error.
  for (const auto &c : cases) {
    const TCliRun run = RunProgramCli(QStringList{"convert", "--profile", c.Profile} + c.Arguments);
    EXPECT_EQ(run.Code, c.Code) << S(c.Arguments.join(' ')) << "\n" << S(run.Err);
    // Only the start of the message is compared, so messages may go on. The x/../ row relies on
    // this, because it checks just the prefix.
    EXPECT_TRUE(run.Err.startsWith(c.Message)) << S(c.Arguments.join(' ')) << "\n" << S(run.Err);
  }
  // This one comparison covers every row that named the input as output, whether by hard link,
  // symlink, "file:" or "..".
  EXPECT_TRUE(ReadFile(clip) == original) << "the input was written over";
  EXPECT_FALSE(QFileInfo::exists(out));
  EXPECT_FALSE(QFileInfo::exists(folder + "/out.mp3"));
  // No row, including those that failed only after opening their media, may leave a hidden
  // temporary file behind.
  EXPECT_EQ(PartialFiles(folder), QStringList());
  // Being given as input must not remove or replace the FIFO.
  EXPECT_TRUE(QFileInfo(fifo).exists());
}

// Here probe fails with exit code 1 and detect with exit code 2 on the same kinds of non-file.
// Each message names the kind.
TEST(CliHostileInputTest, ProbeAndDetectSayWhatANonFileIs) {
  const QString folder = TestDir(QStringLiteral("cli-hostile-kinds"));
  const QString fifo = MakeFifo(folder + "/fifo.mkv");
  const QString fifoSig = MakeFifo(folder + "/fifo.sig");
  const QString clip = MakeTestClip(folder, 1);
  const QString sig = folder + "/a.sig";
  // A real signature, so that in each detect row only the argument under test is wrong.
  ASSERT_EQ(RunProgramCli({"gensig", "--text", "A", sig}).Code, 0);
  const struct {
    QStringList Arguments;
    int Code;
    QString Err;
  } cases[] = {
      {{"probe", folder}, 1, "Invalid Video/Audio File\nreason: " + folder + " is a folder, not a file\n"},
      {{"probe", fifo},
       1,
       "Invalid Video/Audio File\nreason: " + fifo + " is a FIFO (named pipe), not a file\n"},
      {{"probe", "tcp://127.0.0.1:9/a.mkv"},
       1,
       "Invalid Video/Audio File\nreason: tcp://127.0.0.1:9/a.mkv is an address of the tcp protocol"},
      {{"detect", folder, sig}, 2, "Error: " + folder + " is a folder, not a file\n"},
      {{"detect", fifo, sig}, 2, "Error: " + fifo + " is a FIFO (named pipe), not a file\n"},
      {{"detect", clip, fifoSig},
       2,
       "Error: Can not read signature file '" + fifoSig + "': it is not a regular file\n"},
  };
  for (const auto &c : cases) {
    const TCliRun run = RunProgramCli(c.Arguments);
    EXPECT_EQ(run.Code, c.Code) << S(c.Arguments.join(' '));
    // Expected texts ending in "\n" also pin the end of the line. The tcp row leaves the rest of
    // its line unchecked.
    EXPECT_TRUE(run.Err.startsWith(c.Err)) << S(c.Arguments.join(' ')) << "\n" << S(run.Err);
  }
}

TEST(CliHostileInputTest, KilledOrAbortedConversionsLeaveNoOutput) {
  const QString folder = TestDir(QStringLiteral("cli-hostile-kill"));
  // A 60-second clip, so the conversion is still running when the signal arrives.
  const QString clip = MakeTestClip(folder, 60);
  const QString out = folder + "/out.mkv";
  const QStringList convert{"convert", "--profile", "Matroska Video", "--threads", "1", clip, out};

  // Killed outright: the part written so far stays hidden, under its
  // temporary name.
  {
    QProcess process;
    QByteArray err;
    // The test stops here if the run could not be brought that far; err holds what the program
    // wrote to standard error until then.
    ASSERT_TRUE(StartCliUntilProgress(process, convert, err)) << err.toStdString();
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_FALSE(QFileInfo::exists(out));
    // SIGKILL cannot be caught, so the program cannot clean up: exactly one temporary file
    // remains, and the output name stays free.
    EXPECT_EQ(PartialFiles(folder).size(), 1);
  }
  // Two signals: the second aborts at once with its own exit code and takes
  // the temporary file along; the killed run's is gone too.
  {
    QProcess process;
    QByteArray err;
    ASSERT_TRUE(StartCliUntilProgress(process, convert, err)) << err.toStdString();
    ::kill(pid_t(process.processId()), SIGINT);
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(60000));
    // Adds what the program wrote after StartCliUntilProgress returned to what it had already
    // written.
    err += process.readAllStandardError();
    // NormalExit means the program ended by itself with its own code rather than being ended by
    // the signal.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 3) << err.toStdString();
    EXPECT_TRUE(err.contains("Aborted; " + out.toUtf8() + " was not written")) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
    // An empty list here also means the file counted as 1 in the block above has been removed.
    EXPECT_EQ(PartialFiles(folder), QStringList());
  }
}

TEST(CliHostileInputTest, StandardOutputAndFileSizeLimitsAreNamed) {
  const QString folder = TestDir(QStringLiteral("cli-hostile-limits"));
  const QString clip = MakeTestClip(folder, 6);
  // Standard output redirected to a file: /dev/stdout leads there, but it
  // is still standard output, and the file keeps what it had.
  {
    // The file starts with "kept". Any write or truncation made through /dev/stdout would change
    // what ReadFile sees below.
    const QString redirected = WriteFile(folder + "/stdout.txt", "kept");
    QProcess process;
    // Append mode means the child's standard output adds to the file instead of replacing it.
    process.setStandardOutputFile(redirected, QIODevice::Append);
    process.start(QStringLiteral(VELARIX_CLI_PATH), {"convert", "--copy", clip, "/dev/stdout"});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << S(err);
    // On Linux /dev/stdout is a symlink into /proc, which is what the message names.
    EXPECT_TRUE(err.startsWith("/dev/stdout leads into /proc or /sys")) << S(err);
    EXPECT_TRUE(ReadFile(redirected) == "kept");
  }
  // A file-size limit (ulimit -f) ends the run with its reason instead of
  // killing the program.
  {
    QProcess process;
    // The modifier runs in the child after fork and before exec, so only velarix-cli gets the
    // limit and the test process keeps its own.
    process.setChildProcessModifier([] {
      // The soft and hard limits are both 64 KiB, in the order rlim_cur, rlim_max.
      const rlimit limit{64 * 1024, 64 * 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    const QString out = folder + "/big.mkv";
    process.start(QStringLiteral(VELARIX_CLI_PATH),
                  {"convert", "--profile", "Matroska Video", "--threads", "1", clip, out});
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process. NormalExit shows
    // the program instead saw the write fail with EFBIG, whose strerror text is "File too large".
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << S(err);
    EXPECT_EQ(process.exitCode(), 1) << S(err);
    EXPECT_TRUE(err.contains("(File too large)")) << S(err);
    EXPECT_FALSE(QFileInfo::exists(out));
    // The output cut off at the limit is removed; it does not stay under either its temporary name
    // or its final name.
    EXPECT_EQ(PartialFiles(folder), QStringList());
  }
}
