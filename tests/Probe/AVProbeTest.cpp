/*
 * Tests drive TAVProbe through its cycle: set a file name, switch SetActive to true, read the
 * stream facts, then switch it off. Each clip is made on demand in its own folder. The checks
 * cover which stream of each kind is reported and how the audio bitrate is found. They also cover
 * how missing, non-file and unreadable inputs are handled, and that SetActive acts only on a
 * change of state.
 */
#include "AVProbe.h"
#include "AVException.h"
#include "TestSupport.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// gtest's << streams std::string, so QString text is converted before it goes into failure
// messages.
std::string S(const QString &text) {
  return text.toStdString();
}

QString Clip(const QString &name, const QStringList &arguments) {
  // TestDir empties its folder, so every clip gets one of its own.
  const QString path = TestDir(QStringLiteral("probe-") + name) + QLatin1Char('/') + name;
  // A failed MakeClip yields an empty QString instead of a path.
  return MakeClip(path, arguments) ? path : QString();
}

} // namespace

TEST(AVProbeTest, UncompressedAudioRateComesFromSampleSize) {
  const QString wav = Clip("pcm.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                                       "-ac", "2", "-c:a", "pcm_s16le"});
  TAVProbe probe;
  probe.SetFileName(wav);
  probe.SetActive(true);
  ASSERT_TRUE(probe.GetActive());
  EXPECT_TRUE(probe.GetHasAudio());
  // An audio-only file has no video, and no video facts either.
  EXPECT_FALSE(probe.GetHasVideo());
  EXPECT_EQ(probe.GetVideoCodec(), QString());
  EXPECT_EQ(probe.GetWidth(), 0u);
  EXPECT_EQ(probe.GetAudioCodec(), QStringLiteral("pcm_s16le"));
  EXPECT_EQ(probe.GetSampleRate(), 44100u);
  EXPECT_EQ(probe.GetChannels(), 2u);
  // Uncompressed audio gives 44100 Hz × 2 channels × 16 bits = 1,411,200 bits/s, the product the
  // probe must derive from the sample size.
  EXPECT_EQ(probe.GetAudioBitrate(), 1411200);
  probe.SetActive(false);
  EXPECT_FALSE(probe.GetActive());
  EXPECT_EQ(probe.GetFormatContext(), nullptr);
}

TEST(AVProbeTest, FirstStreamOfEachKindCounts) {
  // Two audio streams (mono 22050 Hz first, stereo 48000 Hz second) and an
  // NTSC-rate video.
  const QString mkv =
      Clip("two-audio.mkv", {"-f",      "lavfi", "-i",      "testsrc=size=160x120:rate=30000/1001:duration=1",
                             "-f",      "lavfi", "-i",      "sine=sample_rate=22050:duration=1",
                             "-f",      "lavfi", "-i",      "sine=sample_rate=48000:duration=1",
                             "-map",    "0",     "-map",    "1",
                             "-map",    "2",     "-ac:a:0", "1",
                             "-ac:a:1", "2",     "-c:v",    "mpeg4",
                             "-c:a",    "mp2"});
  TAVProbe probe;
  probe.SetFileName(mkv);
  probe.SetActive(true);
  ASSERT_TRUE(probe.GetActive());
  EXPECT_TRUE(probe.GetHasVideo());
  EXPECT_EQ(probe.GetVideoCodec(), QStringLiteral("mpeg4"));
  EXPECT_EQ(probe.GetWidth(), 160u);
  EXPECT_EQ(probe.GetHeight(), 120u);
  EXPECT_EQ(QString::asprintf("%.2f", probe.GetFrameRate()), QStringLiteral("29.97"));
  EXPECT_TRUE(probe.GetHasAudio());
  EXPECT_EQ(probe.GetAudioCodec(), QStringLiteral("mp2"));
  // The first audio stream (mono, 22050 Hz) is the one reported, not the stereo 48000 Hz stream
  // after it.
  EXPECT_EQ(probe.GetSampleRate(), 22050u);
  EXPECT_EQ(probe.GetChannels(), 1u);
  // Compressed audio: the rate the decoder reports, not a product of sizes.
  EXPECT_GT(probe.GetAudioBitrate(), 0);
  // 22050 × 1 × 16 = 352,800 is what the sample-size product would give; for mp2 the probe must
  // not compute that.
  EXPECT_NE(probe.GetAudioBitrate(), 22050 * 1 * 16);
}

TEST(AVProbeTest, MissingFileLeavesProbeInactiveWithoutError) {
  TAVProbe probe;
  probe.SetFileName(TestDir(QStringLiteral("probe-missing")) + QStringLiteral("/nothing.mp4"));
  // A missing file is not an error: SetActive returns without throwing and the probe stays
  // inactive. The same holds below for a probe with no name at all.
  EXPECT_NO_THROW(probe.SetActive(true));
  EXPECT_FALSE(probe.GetActive());
  EXPECT_FALSE(probe.GetHasVideo());
  EXPECT_FALSE(probe.GetHasAudio());
  TAVProbe unnamed;
  EXPECT_NO_THROW(unnamed.SetActive(true));
  EXPECT_FALSE(unnamed.GetActive());
}

TEST(AVProbeTest, WhatIsNoLocalFileIsRefusedByWhatItIs) {
  const QString folder = TestDir(QStringLiteral("probe-no-file"));
  const struct {
    QString Name;
    QString Message;
  } cases[] = {
      {folder, folder + QStringLiteral(" is a folder, not a file")},
      {QStringLiteral("pipe:0"), QStringLiteral("pipe:0 is a pipe, not a file")},
      {QStringLiteral("tcp://127.0.0.1:9/a.mkv"), QStringLiteral("tcp://127.0.0.1:9/a.mkv is an address")},
  };
  for (const auto &c : cases) {
    TAVProbe probe;
    probe.SetFileName(c.Name);
    try {
      probe.SetActive(true);
      // Reaching this line means SetActive accepted something that is not a local file.
      ADD_FAILURE() << S(c.Name) << " was probed";
    } catch (const EAVError &e) {
      // Only the start of the message is fixed, so any text after the stated reason is allowed.
      EXPECT_TRUE(e.Message().startsWith(c.Message)) << S(e.Message());
    }
    EXPECT_FALSE(probe.GetActive());
  }
}

TEST(AVProbeTest, UnreadableFileThrowsAndStaysInactive) {
  const QString path = TestDir(QStringLiteral("probe-bad")) + QStringLiteral("/notes.mp4");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  file.close();
  TAVProbe probe;
  probe.SetFileName(path);
  try {
    probe.SetActive(true);
    FAIL() << "a file of text was probed";
  } catch (const EAVError &e) {
    // Either message is accepted, since the text bytes may be refused when the file is opened or
    // later when its streams are read.
    EXPECT_TRUE(e.Message() == QStringLiteral("Error Opening File!") ||
                e.Message() == QStringLiteral("Can not find stream information"))
        << S(e.Message());
  }
  EXPECT_FALSE(probe.GetActive());
  // A failed activation leaves no format context behind.
  EXPECT_EQ(probe.GetFormatContext(), nullptr);
}

TEST(AVProbeTest, ReactivationProbesAgainAndOnlyChangesOfStateAct) {
  const QString first =
      Clip("first.wav", {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=1", "-c:a", "pcm_u8"});
  const QString second =
      Clip("second.avi", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mjpeg"});
  TAVProbe probe;
  probe.SetFileName(first);
  probe.SetActive(true);
  ASSERT_TRUE(probe.GetActive());
  // pcm_u8 mono at 8000 Hz: 8000 × 1 × 8 = 64,000 bits/s.
  EXPECT_EQ(probe.GetAudioBitrate(), 8000 * 1 * 8);
  AVFormatContext *open = probe.GetFormatContext();
  // Setting the current value does nothing: the same input stays open.
  probe.SetFileName(second);
  probe.SetActive(true);
  // The unchanged context pointer shows the input was not reopened, even though the file name now
  // names another clip.
  EXPECT_EQ(probe.GetFormatContext(), open);
  EXPECT_TRUE(probe.GetHasAudio());
  // A new activation forgets the facts of the previous file.
  probe.SetActive(false);
  probe.SetActive(true);
  ASSERT_TRUE(probe.GetActive());
  // second.avi holds only video, so the audio facts from first.wav must be cleared, not carried
  // over.
  EXPECT_FALSE(probe.GetHasAudio());
  EXPECT_EQ(probe.GetAudioCodec(), QString());
  EXPECT_TRUE(probe.GetHasVideo());
  EXPECT_EQ(probe.GetVideoCodec(), QStringLiteral("mjpeg"));
  // mjpeg at 25 frames/s comes back as exactly 25.0, so an exact comparison is used here instead
  // of the rounded text check used for 29.97.
  EXPECT_EQ(probe.GetFrameRate(), 25.0);
}
