// The velarix-cli program as scripts use it: its output, its messages and
// exit codes, signals, and conversions checked with ffprobe.
#include "CliTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <csignal>

namespace {

std::string S(const QString &text) {
  return text.toStdString();
}

} // namespace

// Every subcommand must print its usage on standard output with exit code 0, including an "Exit
// codes" section. With no command or an unknown one, the program prints usage on standard error
// with exit code 2.
TEST(CliProgramTest, EverySubcommandHasHelp) {
  for (const char *command : {"profiles", "probe", "gensig", "convert", "detect"}) {
    const TCliRun run = RunProgramCli({command, "--help"});
    EXPECT_EQ(run.Code, 0) << command;
    EXPECT_TRUE(run.Out.startsWith(QStringLiteral("Usage: velarix-cli ") + command)) << S(run.Out);
    EXPECT_TRUE(run.Out.contains("Exit codes")) << command;
  }
  EXPECT_EQ(RunProgramCli({"--help"}).Code, 0);
  const TCliRun none = RunProgramCli({});
  EXPECT_EQ(none.Code, 2);
  EXPECT_TRUE(none.Err.contains("Usage: velarix-cli COMMAND"));
  const TCliRun unknown = RunProgramCli({"transmogrify"});
  EXPECT_EQ(unknown.Code, 2);
  EXPECT_TRUE(unknown.Err.contains("unknown command \"transmogrify\""));
}

TEST(CliProgramTest, ProbeReportsTheFirstStreams) {
  const QString folder = TestDir(QStringLiteral("cli-probe"));
  const QString wav = folder + QStringLiteral("/tone.wav");
  // A one-second sine wave as stereo 16-bit PCM at 44100 Hz, with no video.
  ASSERT_TRUE(MakeClip(
      wav, {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1", "-ac", "2", "-c:a", "pcm_s16le"}));
  const TCliRun audio = RunProgramCli({"probe", wav});
  ASSERT_EQ(audio.Code, 0) << S(audio.Err);
  // The whole output is compared, so the keys and their order are fixed. A missing video stream
  // shows as an empty codec and zeros. The audio bitrate is 44100 × 2 channels × 16 bits =
  // 1411200.
  EXPECT_EQ(audio.Out,
            QStringLiteral("has_video: false\nhas_audio: true\nvideo_codec: \nwidth: 0\nheight: 0\n"
                           "frame_rate: 0.00\nvideo_bitrate: 0\naudio_codec: pcm_s16le\n"
                           "sample_rate: 44100\nchannels: 2\naudio_bitrate: 1411200\n"));

  const QString ntsc = folder + QStringLiteral("/ntsc.mp4");
  // A rate of 30000/1001 ≈ 29.97003, which probe prints with two decimals as 29.97.
  ASSERT_TRUE(MakeClip(
      ntsc, {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=30000/1001:duration=1", "-c:v", "mpeg4"}));
  const TCliRun video = RunProgramCli({"probe", ntsc});
  ASSERT_EQ(video.Code, 0) << S(video.Err);
  // The check stops at frame_rate; the fields after it are not compared.
  EXPECT_TRUE(
      video.Out.contains("has_video: true\nhas_audio: false\nvideo_codec: mpeg4\nwidth: 176\nheight: 144\n"
                         "frame_rate: 29.97\n"))
      << S(video.Out);
}

TEST(CliProgramTest, ProbeRefusesWhatIsNoMedia) {
  const QString folder = TestDir(QStringLiteral("cli-probe-bad"));
  const QString text = WriteFile(folder + QStringLiteral("/notes.mp4"), QByteArray(2048, 'x'));
  // A text file under a media name and a missing file both give exit code 1, nothing on standard
  // output, and the same first line on standard error.
  for (const QString &path : {text, folder + QStringLiteral("/missing.mp4")}) {
    const TCliRun run = RunProgramCli({"probe", path});
    EXPECT_EQ(run.Code, 1) << S(path);
    EXPECT_TRUE(run.Out.isEmpty());
    EXPECT_TRUE(run.Err.startsWith(QStringLiteral("Invalid Video/Audio File\n"))) << S(run.Err);
  }
  // No path or two paths is a usage error with exit code 2, not an invalid file.
  EXPECT_EQ(RunProgramCli({"probe"}).Code, 2);
  EXPECT_EQ(RunProgramCli({"probe", text, text}).Code, 2);
}

TEST(CliProgramTest, ConvertRefusesWithOneClearLine) {
  const QString folder = TestDir(QStringLiteral("cli-errors"));
  const QString clip = MakeTestClip(folder, 1);
  const QString sig = folder + QStringLiteral("/good.sig");
  ASSERT_EQ(RunProgramCli({"gensig", "--text", "A", sig}).Code, 0);
  // Content that the signature reader must refuse as malformed.
  const QString badSig = WriteFile(folder + QStringLiteral("/bad.sig"), "FR2SG\r\n8\r\n");
  // A plain file that the next rows use as if it were a folder in the output path.
  const QString aFile = WriteFile(folder + QStringLiteral("/plain.txt"), "x");
  const QString out = folder + QStringLiteral("/out.mkv");
  const QStringList profile{"--profile", "Matroska Video"};
  const struct {
    QStringList Arguments;
    int Code;
    QString Message;
    // Output is the path that must not exist after the run. It is empty for the row whose output
    // is the input itself, because that file does exist.
    QString Output;
  } cases[] = {
      {profile + QStringList{folder + "/nothing.avi", out}, 1,
       "Input file not found: " + folder + "/nothing.avi", out},
      {profile + QStringList{clip, aFile + "/sub/out.mkv"}, 1,
       "Could not create the output folder: " + aFile + " is not a folder", aFile + "/sub/out.mkv"},
      {profile + QStringList{clip, clip}, 1, "Output file is the input file: " + clip, ""},
      {profile + QStringList{"--watermark", folder + "/none.sig", clip, out}, 1,
       "Can not read signature file '" + folder + "/none.sig'", out},
      {profile + QStringList{"--watermark", badSig, clip, out}, 1,
       "Signature file '" + badSig + "' is malformed", out},
      {profile + QStringList{"--logo", folder + "/none.png", clip, out}, 1,
       "Logo file not found: " + folder + "/none.png", out},
      {{"--profile", "Zune MPEG4", clip, out},
       1,
       "Unknown profile \"Zune MPEG4\"; closest descriptions: \"Zune MPEG4 Video(320x240)\"",
       out},
      {profile + QStringList{"--sharpen", clip, out}, 2, "velarix-cli convert: unknown option --sharpen",
       out},
  };
  for (const auto &c : cases) {
    const TCliRun run = RunProgramCli(QStringList{"convert"} + c.Arguments);
    EXPECT_EQ(run.Code, c.Code) << S(c.Arguments.join(' ')) << "\n" << S(run.Err);
    EXPECT_TRUE(run.Err.startsWith(c.Message)) << S(run.Err);
    // Exactly one newline: each refusal is a single line.
    EXPECT_EQ(run.Err.count('\n'), 1) << S(run.Err);
    if (!c.Output.isEmpty()) {
      EXPECT_FALSE(QFileInfo::exists(c.Output)) << S(c.Output);
    }
  }
  // The row that gave the clip as both input and output must not have truncated it.
  EXPECT_TRUE(QFileInfo(clip).size() > 0);

  // A failure once the conversion runs: the converter's message; an older
  // file under the output's name stays as it was.
  const QString notPng = WriteFile(folder + QStringLiteral("/fake.png"), "not a picture");
  // An older file already stands under the output's name before the failing run.
  WriteFile(out, "an older file");
  const TCliRun failed =
      RunProgramCli({"convert", "--profile", "Matroska Video", "--logo", notPng, clip, out});
  EXPECT_EQ(failed.Code, 1);
  // When a failure happens inside the conversion, the converter's own error comes first, followed
  // by a line naming the input that failed.
  EXPECT_TRUE(failed.Err.contains("Error: Error opening filters!:")) << S(failed.Err);
  EXPECT_TRUE(failed.Err.contains("Conversion failed: " + clip)) << S(failed.Err);
  // The older file is untouched, because the failed run never put its output in its place.
  EXPECT_EQ(ReadFile(out), "an older file");
}

TEST(CliProgramTest, DetectAndGenSigErrorsAndCodes) {
  const QString folder = TestDir(QStringLiteral("cli-detect-errors"));
  const QString clip = MakeTestClip(folder, 1);
  const QString sig = folder + QStringLiteral("/good.sig");
  ASSERT_EQ(RunProgramCli({"gensig", "--text", "A", sig}).Code, 0);
  // An empty folder, used as the signature argument so detect finds no .sig files in it.
  QDir().mkpath(folder + "/empty");
  const struct {
    QStringList Arguments;
    int Code;
    QString Message;
  } cases[] = {
      {{"detect", folder + "/none.mkv", sig}, 2, "Video file not found: " + folder + "/none.mkv"},
      {{"detect", clip, folder + "/none.sig"},
       2,
       "Error: Can not read signature file '" + folder + "/none.sig'"},
      {{"detect", "--threshold", "10", clip, sig},
       2,
       "velarix-cli detect: --threshold needs a whole number from 20"},
      {{"detect", clip}, 2, "velarix-cli detect: detect takes VIDEO and at least one SIG"},
      {{"detect", clip, sig, folder + "/none.sig"},
       2,
       "Error: Can not read signature file '" + folder + "/none.sig'"},
      {{"detect", clip, folder + "/empty"},
       2,
       "Error: No signature file (*.sig) in the folder " + folder + "/empty"},
      {{"gensig", "--text", "A", folder + "/none/x/y.sig"}, 1, "Signature File Save failed!"},
  };
  for (const auto &c : cases) {
    const TCliRun run = RunProgramCli(c.Arguments);
    EXPECT_EQ(run.Code, c.Code) << S(c.Arguments.join(' ')) << "\n" << S(run.Err);
    EXPECT_TRUE(run.Err.startsWith(c.Message)) << S(run.Err);
    // No row may write anything to standard output.
    EXPECT_TRUE(run.Out.isEmpty()) << S(run.Out);
  }
}

TEST(CliProgramTest, ConvertWithABuiltInProfile) {
  const QString folder = TestDir(QStringLiteral("cli-convert"));
  const QString clip = MakeTestClip(folder, 2);
  // Both the folder named "new folder" and its space in the name do not exist yet, so convert must
  // create the folder.
  const QString out = folder + QStringLiteral("/new folder/zune.mp4");
  const TCliRun run =
      RunProgramCli({"convert", "--profile", "Zune MPEG4 Video(320x240)", "--threads", "2", clip, out});
  ASSERT_EQ(run.Code, 0) << S(run.Err);
  // The Zune profile must yield MPEG-4 video at 320x240 and AAC audio.
  EXPECT_EQ(ProbeStreamSummary(out), QStringList({"video=mpeg4 320x240", "audio=aac"}));
  EXPECT_NEAR(ProbeDuration(out), 2.0, 0.3);
  // Not a terminal: one line per 10 %, ending at 100 %.
  EXPECT_TRUE(run.Err.contains(QStringLiteral("progress: 100%"))) << S(run.Err);
  // A carriage return would mean progress was redrawn in place, as for a terminal.
  EXPECT_FALSE(run.Err.contains('\r'));
}

namespace {

// The MD5 of every packet's payload of one stream, as ffprobe reads them.
QStringList PacketDataHashes(const QString &path, const char *stream) {
  // ffprobe prints one MD5 per packet, and csv=p=0 leaves only that value on each line. If ffprobe
  // fails, the result is an empty list.
  QString out;
  RunProgram(QStringLiteral("ffprobe"),
             {"-v", "error", "-select_streams", stream, "-show_packets", "-show_data_hash", "md5",
              "-show_entries", "packet=data_hash", "-of", "csv=p=0", path},
             &out);
  // SkipEmptyParts drops the empty string left after the final newline.
  return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// A remux keeps every packet of picture and sound as it was, in whatever
// container the output's name asks for; subtitles come along where the
// container can hold them.
TEST(CliProgramTest, CopyRemuxesWithoutReencoding) {
  const QString folder = TestDir(QStringLiteral("cli-copy"));
  const QString clip = MakeTestClip(folder, 2, QStringLiteral("plain.mkv"));
  const QString srt =
      WriteFile(folder + QStringLiteral("/a.srt"), "1\r\n00:00:00,000 --> 00:00:01,000\r\nHello\r\n\r\n");
  const QString mkv = folder + QStringLiteral("/subrip.mkv");
  const QString mp4 = folder + QStringLiteral("/movtext.mp4");
  // The clip plus the SRT as a subrip stream in Matroska, all copied.
  ASSERT_EQ(RunProgram("ffmpeg", {"-v", "error", "-y", "-i", clip, "-i", srt, "-map", "0", "-map", "1", "-c",
                                  "copy", mkv}),
            0);
  // MP4 takes text subtitles as mov_text, so only the subtitle stream is converted.
  ASSERT_EQ(RunProgram("ffmpeg", {"-v", "error", "-y", "-i", clip, "-i", srt, "-map", "0", "-map", "1", "-c",
                                  "copy", "-c:s", "mov_text", mp4}),
            0);
  // (MP4 and QuickTime mark MPEG audio layer II as layer III; ffprobe says mp3.)
  const struct {
    QString Input, Output;
    const char *Streams;
  } cases[] = {
      {mkv, folder + QStringLiteral("/out.mkv"), "video=mpeg4 320x240,audio=mp2,subtitle=subrip"},
      {mkv, folder + QStringLiteral("/out.mp4"), "video=mpeg4 320x240,audio=mp3"},
      {mp4, folder + QStringLiteral("/out2.mkv"), "video=mpeg4 320x240,audio=mp3"},
      {mp4, folder + QStringLiteral("/out.mov"), "video=mpeg4 320x240,audio=mp3,subtitle=mov_text"},
  };
  for (const auto &c : cases) {
    // The output path is added to every failure in this iteration, so a failing row can be told
    // apart.
    SCOPED_TRACE(S(c.Output));
    const TCliRun run = RunProgramCli({"convert", "--copy", c.Input, c.Output});
    ASSERT_EQ(run.Code, 0) << S(run.Err);
    EXPECT_EQ(S(ProbeStreamSummary(c.Output).join(',')), c.Streams);
    // Equal per-packet hashes for the first video and audio streams show that their payloads were
    // copied, not re-encoded.
    for (const char *stream : {"v:0", "a:0"}) {
      const QStringList hashes = PacketDataHashes(c.Output, stream);
      // The list must not be empty, so two empty lists from failed ffprobe runs cannot pass as
      // equal.
      EXPECT_FALSE(hashes.isEmpty()) << stream;
      EXPECT_EQ(hashes, PacketDataHashes(c.Input, stream)) << stream;
    }
    EXPECT_NEAR(ProbeDuration(c.Output), 2.0, 0.2);
  }
}

TEST(CliProgramTest, InterruptStopsAndLeavesAValidShorterFile) {
  const QString folder = TestDir(QStringLiteral("cli-stop"));
  // A 60-second clip, so the conversion is still running when SIGINT arrives.
  const QString clip = MakeTestClip(folder, 60);
  const QString out = folder + QStringLiteral("/stopped.mkv");
  QProcess process;
  QByteArray err;
  // Interrupt once the conversion is under way.
  ASSERT_TRUE(StartCliUntilProgress(
      process, {"convert", "--profile", "Matroska Video", "--threads", "1", clip, out}, err))
      << err.toStdString();
  ::kill(pid_t(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(120000));
  err += process.readAllStandardError();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  // 130 is 128 + SIGINT (2), the shell's code for a run ended by SIGINT. The program returns it
  // itself, as the NormalExit above shows.
  EXPECT_EQ(process.exitCode(), 130) << err.toStdString();
  EXPECT_TRUE(err.contains("Stopped after")) << err.toStdString();
  // The stopped file must be readable and shorter than the clip, and must hold the profile's H.264
  // and MP3 streams.
  const double duration = ProbeDuration(out);
  EXPECT_GT(duration, 0.0);
  EXPECT_LT(duration, 59.0);
  EXPECT_EQ(ProbeStreamSummary(out), QStringList({"video=h264 320x240", "audio=mp3"}));
}

namespace {

// Everything a round trip needs, made once per test.
struct TRoundTrip {
  QString Folder;
  QString Clip;
  QString Sig;
  QString Font;
  QString Logo;
  QString Subtitles;

  // Builds a 4-second clip, a signature for "Velarix-42", a font, a red 40x30 logo and a one-cue
  // SRT. Failures are recorded with EXPECT, so construction always finishes.
  explicit TRoundTrip(const QString &name) {
    Folder = TestDir(name);
    Clip = MakeTestClip(Folder, 4);
    Sig = Folder + QStringLiteral("/mark.sig");
    EXPECT_EQ(RunProgramCli({"gensig", "--text", "Velarix-42", Sig}).Code, 0);
    // A fixed random number (the key) and one encoder thread make the run the
    // same every time: how far above the threshold a mark lands differs by a
    // few points from one key to another.
    QFile sig(Sig);
    EXPECT_TRUE(sig.open(QIODevice::ReadOnly));
    // Splitting on '\n' leaves each line's '\r' in place; the lines are joined back the same way
    // below.
    QList<QByteArray> lines = sig.readAll().split('\n');
    sig.close();
    EXPECT_GE(lines.size(), 6);
    if (lines.size() >= 6)
      lines[4] = "1104473127\r";
    WriteFile(Sig, lines.join('\n'));
    // The font path may be empty; tests that need a font check for that themselves.
    Font = TestFontFile();
    Logo = Folder + QStringLiteral("/logo.png");
    MakeClip(Logo, {"-f", "lavfi", "-i", "color=c=red:size=40x30", "-frames:v", "1"});
    // One cue from 0 to 3 seconds, inside the 4-second clip.
    Subtitles = WriteFile(Folder + QStringLiteral("/a.srt"),
                          "1\r\n00:00:00,000 --> 00:00:03,000\r\nHello subtitles\r\n\r\n");
  }

  // Converts with the filters (the watermark last), detects at the default
  // threshold, and returns the detection's output.
  TCliRun ConvertAndDetect(const QString &profile, const QStringList &filters, const QString &output) const {
    const TCliRun convert = RunProgramCli(QStringList{"convert", "--profile", profile, "--threads", "1"} +
                                          filters + QStringList{"--watermark", Sig, Clip, output});
    EXPECT_EQ(convert.Code, 0) << S(filters.join(' ')) << "\n" << S(convert.Err);
    // Detect runs with no --threshold, so the program's default threshold applies.
    return RunProgramCli({"detect", output, Sig});
  }
};

} // namespace

TEST(CliRoundTripTest, EachKindOfFilterKeepsTheWatermarkDetectable) {
  TRoundTrip trip(QStringLiteral("cli-roundtrip"));
  ASSERT_FALSE(trip.Font.isEmpty()) << "no font for the text filters";
  // The empty set is the plain watermark; each other set adds one filter before the watermark.
  const QList<QStringList> filterSets{
      {},
      {"--logo", trip.Logo, "--logo-pos", "10,10"},
      {"--text", "Overlay", "--font", trip.Font, "--font-size", "24", "--text-pos", "20,200"},
      {"--subtitles", trip.Subtitles, "--font", trip.Font},
      {"--vflip"},
      {"--hflip"},
      {"--negate"},
      {"--rotate", "90"},
      {"--box", "0,0,60,40,Red"},
  };
  // Numbers the outputs out0.mkv to out8.mkv, so no run writes over another.
  int index = 0;
  for (const QStringList &filters : filterSets) {
    const QString output = trip.Folder + QStringLiteral("/out%1.mkv").arg(index++);
    const TCliRun detect = trip.ConvertAndDetect(QStringLiteral("Matroska Video"), filters, output);
    EXPECT_EQ(detect.Code, 0) << S(filters.join(' ')) << "\n" << S(detect.Out) << S(detect.Err);
    // The leading '\n' requires the verdict to be on a later line than the per-second lines.
    EXPECT_TRUE(detect.Out.contains(QStringLiteral("\ndetected: Velarix-42 (correlation ")))
        << S(filters.join(' ')) << "\n"
        << S(detect.Out);
    // One line per second of the four-second clip, then the verdict.
    int seconds = 0;
    for (const QString &line : detect.Out.split('\n'))
      seconds += line.startsWith(QStringLiteral("t=")) ? 1 : 0;
    EXPECT_EQ(seconds, 4) << S(detect.Out);
  }
}

TEST(CliRoundTripTest, DetectsTheRightTextAfterADeviceProfile) {
  TRoundTrip trip(QStringLiteral("cli-roundtrip-device"));
  // A device profile writing MP4, to check that the mark survives that encoder too.
  const TCliRun detect = trip.ConvertAndDetect(QStringLiteral("Zune H264 Video(320x240)"), {},
                                               trip.Folder + QStringLiteral("/z.mp4"));
  EXPECT_EQ(detect.Code, 0) << S(detect.Out) << S(detect.Err);
  EXPECT_TRUE(detect.Out.contains(QStringLiteral("\ndetected: Velarix-42 (correlation "))) << S(detect.Out);

  // Another signature is not found in the same file.
  const QString other = trip.Folder + QStringLiteral("/other.sig");
  // A second signature made with the same text, so the only difference from the mark lies in the
  // rest of the signature file.
  ASSERT_EQ(RunProgramCli({"gensig", "--text", "Velarix-42", other}).Code, 0);
  const TCliRun wrong =
      RunProgramCli({"detect", "--threshold", "20", trip.Folder + QStringLiteral("/z.mp4"), other});
  EXPECT_EQ(wrong.Code, 1) << S(wrong.Out);
  EXPECT_TRUE(wrong.Out.contains(QStringLiteral("\nnot detected (best correlation "))) << S(wrong.Out);
  // No per-second line may claim a text starting with the mark's "V".
  EXPECT_FALSE(wrong.Out.contains(QStringLiteral("text=V"))) << S(wrong.Out);

  // A clip that was never marked.
  const TCliRun plain = RunProgramCli({"detect", "--threshold", "20", trip.Clip, trip.Sig});
  EXPECT_EQ(plain.Code, 1) << S(plain.Out);
}

TEST(CliProgramTest, DetectReportsEverySecondAndTheBest) {
  const QString folder = TestDir(QStringLiteral("cli-detect-plain"));
  const QString clip = MakeTestClip(folder, 3);
  const QString sig = folder + QStringLiteral("/mark.sig");
  ASSERT_EQ(RunProgramCli({"gensig", "--text", "Nobody", sig}).Code, 0);
  // At a threshold of 80, a clip that was never marked must stay below it in every second.
  const TCliRun run = RunProgramCli({"detect", "--threshold", "80", clip, sig});
  EXPECT_EQ(run.Code, 1) << S(run.Out) << S(run.Err);
  const QStringList lines = run.Out.split('\n', Qt::SkipEmptyParts);
  // Three per-second lines for the 3-second clip, plus the verdict.
  ASSERT_EQ(lines.size(), 4) << S(run.Out);
  // Starts below any score, so the first second always sets the best.
  double best = -1000;
  for (int second = 0; second < 3; ++second) {
    const QStringList fields = lines[second].split(' ');
    ASSERT_EQ(fields.size(), 3) << S(lines[second]);
    EXPECT_EQ(fields[0], QStringLiteral("t=%1").arg(second));
    ASSERT_TRUE(fields[1].startsWith("correlation=")) << S(lines[second]);
    bool ok = false;
    // mid(12) skips "correlation=", which is 12 characters long.
    const double correlation = fields[1].mid(12).toDouble(&ok);
    ASSERT_TRUE(ok) << S(lines[second]);
    EXPECT_LT(correlation, 80.0);
    best = std::max(best, correlation);
    // Below the threshold no text is claimed.
    EXPECT_EQ(fields[2], QStringLiteral("text="));
  }
  // The verdict names the best score and the false-alarm bound it stands for.
  EXPECT_EQ(lines[3], QStringLiteral("not detected (best correlation %1, false alarm at most %2 per window)")
                          .arg(best, 0, 'f', 1)
                          .arg(std::pow(10.0, -QString::number(best, 'f', 1).toDouble() / 5), 0, 'g', 2));
}

TEST(CliRoundTripTest, DetectShowsASignaturesControlCharactersEscaped) {
  TRoundTrip trip(QStringLiteral("cli-detect-escaped"));
  // A signature file whose text clears the screen and rings the bell.
  QFile sig(trip.Sig);
  ASSERT_TRUE(sig.open(QIODevice::ReadOnly));
  QList<QByteArray> lines = sig.readAll().split('\n');
  sig.close();
  ASSERT_GE(lines.size(), 6);
  const QByteArray text = "\x1b[2JVelarix\x07";
  lines[1] = QByteArray::number(8 * text.size()) + '\r';
  lines[5] = text + '\r';
  WriteFile(trip.Sig, lines.join('\n'));
  const TCliRun run = trip.ConvertAndDetect("Matroska Video", {}, trip.Folder + "/out.mkv");
  EXPECT_EQ(run.Code, 0) << S(run.Out) << S(run.Err);
  // The escape and bell reach the output as the literal escapes \x1b and \x07.
  EXPECT_TRUE(run.Out.contains("detected: \\x1b[2JVelarix\\x07 (correlation")) << S(run.Out);
  EXPECT_FALSE(run.Out.contains(QChar(0x1b)));
  EXPECT_FALSE(run.Out.contains(QChar(0x07)));
}

TEST(CliRoundTripTest, TracesACopyToItsRecipientAmongASet) {
  // One copy marked for recipient 3 of 6 (texts with a terminal escape and a
  // right-to-left override, which must never reach the terminal as such),
  // then detect against the folder, against a list and on the unmarked clip.
  const QString folder = TestDir(QStringLiteral("cli-trace"));
  const QString clip = MakeTestClip(folder, 3);
  const QString set = folder + QStringLiteral("/set");
  // --count 6 writes 1.sig to 6.sig into the set folder, with {n} in the text replaced by each
  // file's number.
  ASSERT_EQ(RunProgramCli({"gensig", "--count", "6", "--text", QString("R\x1b[2J\u202e{n}"), set}).Code, 0);
  const QString copy = folder + QStringLiteral("/copy.mkv");
  const TCliRun convert = RunProgramCli({"convert", "--profile", "Matroska Video", "--threads", "1",
                                         "--watermark", set + "/3.sig", clip, copy});
  ASSERT_EQ(convert.Code, 0) << S(convert.Err);

  const TCliRun traced = RunProgramCli({"detect", copy, set});
  EXPECT_EQ(traced.Code, 0) << S(traced.Out) << S(traced.Err);
  // Keeps only the verdict line out of the per-second lines.
  const QStringList verdict =
      traced.Out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^detected: "));
  ASSERT_EQ(verdict.size(), 1) << S(traced.Out);
  EXPECT_TRUE(verdict[0].startsWith("detected: R\\x1b[2J\\u{202e}3 (correlation ")) << S(verdict[0]);
  EXPECT_TRUE(verdict[0].contains(", for all 6 signatures tried; decoded ")) << S(verdict[0]);
  // The verdict ends with the path of the signature file that matched.
  EXPECT_TRUE(verdict[0].endsWith(") in " + set + "/3.sig")) << S(verdict[0]);
  EXPECT_FALSE(traced.Out.contains(QChar(0x1b)) || traced.Out.contains(QChar(0x202e))) << S(traced.Out);

  const TCliRun json = RunProgramCli({"detect", "--json", copy, set + "/1.sig", set + "/3.sig"});
  EXPECT_EQ(json.Code, 0) << S(json.Err);
  const QJsonObject object = QJsonDocument::fromJson(json.Out.toUtf8()).object();
  // The count matches the two signature files given.
  EXPECT_EQ(object["signatures"].toInt(), 2) << S(json.Out);
  EXPECT_TRUE(object["detected"].toBool());
  const QJsonArray found = object["found"].toArray();
  ASSERT_EQ(found.size(), 1) << S(json.Out);
  EXPECT_EQ(found[0]["file"].toString(), set + "/3.sig");
  // JSON carries the raw text; JSON's own string escaping keeps the control characters out of the
  // output as raw bytes.
  EXPECT_EQ(found[0]["text"].toString(), QString("R\x1b[2J\u202e3"));
  EXPECT_GE(found[0]["correlation"].toDouble(), 70);
  EXPECT_GT(found[0]["pictures"].toInt(), 25);

  // Nobody's copy: the others in the set, and the unmarked clip.
  for (const QStringList &arguments : {QStringList{"detect", copy, set + "/1.sig", set + "/6.sig"},
                                       QStringList{"detect", "--threshold", "20", clip, set}}) {
    const TCliRun nobody = RunProgramCli(arguments);
    EXPECT_EQ(nobody.Code, 1) << S(arguments.join(' ')) << S(nobody.Out);
    EXPECT_FALSE(nobody.Out.contains("detected: ")) << S(nobody.Out);
    // [26] allows both runs: 2 signatures tried for the list and 6 for the folder. The line must
    // end the output.
    EXPECT_TRUE(
        nobody.Out.contains(QRegularExpression("\nnot detected \\(best correlation [0-9.]+, false alarm "
                                               "at most [0-9.e+-]+ per window, for all [26] signatures "
                                               "tried\\)\n$")))
        << S(nobody.Out);
  }
}
