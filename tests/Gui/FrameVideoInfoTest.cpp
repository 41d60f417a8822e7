// The media information panel: what it shows for a probed file and for a
// profile, in the user's number format.
#include "GuiTestSupport.h"

#include "AVProbe.h"
#include "AVProfile.h"
#include "BuiltInProfiles.h"
#include "FrameVideoInfo.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

QStringList Values(const TFrameVideoInfo &panel) {
  QStringList values;
  for (int row = 0; row < 4; ++row)
    values << panel.VideoValue(row);
  for (int row = 0; row < 4; ++row)
    values << panel.AudioValue(row);
  return values;
}

// ffprobe's bit rate of the whole file, in kbit/s.
QString FormatKbps(const QString &file) {
  QString out;
  if (RunProgram("ffprobe", {"-v", "error", "-show_entries", "format=bit_rate", "-of", "csv=p=0", file},
                 &out) != 0)
    return QStringLiteral("?");
  return QString::number(out.trimmed().toLongLong() / 1000);
}

struct TLocale {
  explicit TLocale(const QLocale &locale) { QLocale::setDefault(locale); }
  ~TLocale() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST(FrameVideoInfo, ShowsProbedFilesInTheUsersNumberFormat) {
  const QString folder = TestDir(QStringLiteral("info"));
  const QString wav = folder + QStringLiteral("/pcm.wav"), ntsc = folder + QStringLiteral("/ntsc.mkv");
  ASSERT_TRUE(MakeClip(
      wav, {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1", "-ac", "2", "-c:a", "pcm_s16le"}));
  ASSERT_TRUE(MakeClip(ntsc, {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30000/1001:d=1", "-c:v", "mpeg4"}));
  // FLAC states no bit rate: alone in its file the file's rate is the sound's;
  // beside a picture nothing tells it apart.
  const QString flac = folder + QStringLiteral("/sound.mkv"), both = folder + QStringLiteral("/both.mkv");
  ASSERT_TRUE(MakeClip(flac, {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=2", "-c:a", "flac"}));
  ASSERT_TRUE(MakeClip(both, {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=1", "-f", "lavfi", "-i",
                              "sine=sample_rate=48000:duration=1", "-c:v", "mpeg4", "-c:a", "flac"}));
  struct TCase {
    QString File;
    QLocale Locale;
    QStringList Shown; // video encoder, size, rate, bit rate; audio encoder, rate, channels, bit rate
  } cases[] = {
      {wav, QLocale::c(), {"", "", "", "", "pcm_s16le", "44100", "stereo", "1411.2"}},
      {wav, QLocale(QLocale::German), {"", "", "", "", "pcm_s16le", "44100", "stereo", "1411,2"}},
      {ntsc, QLocale::c(), {"mpeg4", "320x240", "29.97", FormatKbps(ntsc), "", "", "", ""}},
      {ntsc, QLocale(QLocale::German), {"mpeg4", "320x240", "29,97", FormatKbps(ntsc), "", "", "", ""}},
      {flac, QLocale::c(), {"", "", "", "", "flac", "48000", "mono", FormatKbps(flac)}},
      {both,
       QLocale::c(),
       {"mpeg4", "320x240", "25.00", FormatKbps(both), "flac", "48000", "mono", "unknown"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Locale.name().toStdString() + " " + c.File.toStdString());
    TLocale locale(c.Locale);
    TFrameVideoInfo panel;
    EXPECT_EQ(Values(panel), QStringList(8, QString())); // a new panel is cleared
    panel.ShowAudioInfo(QStringLiteral("old"), 1, 1, TCustomAudioChannels::mono1);
    panel.ShowVideoInfo(QStringLiteral("old"), 1, 1, 1, 1);
    TAVProbe probe;
    probe.SetFileName(c.File);
    probe.SetActive(true);
    panel.ShowProbe(probe);
    EXPECT_EQ(Values(panel), c.Shown);
  }
}

// Containers that name no bit rate per stream (WebM, Matroska, MPEG
// program streams with a variable rate): the video's comes from the whole
// file, as ffprobe reads it, instead of 0.
TEST(FrameVideoInfo, AVideoBitRateTheDecoderDoesNotKnowComesFromTheContainer) {
  const QString folder = TestDir(QStringLiteral("rates"));
  const QString webm = folder + QStringLiteral("/clip.webm");
  ASSERT_TRUE(
      MakeClip(webm, {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-c:v", "libvpx", "-b:v", "300k"}));
  TFrameVideoInfo panel;
  TAVProbe probe;
  probe.SetFileName(webm);
  probe.SetActive(true);
  ASSERT_EQ(probe.GetVideoBitrate(), 0);
  panel.ShowProbe(probe);
  EXPECT_EQ(panel.VideoValue(3), FormatKbps(webm));
  EXPECT_NE(panel.VideoValue(3), QStringLiteral("0"));
}

// A profile that keeps the source's picture shows the source's size and
// rate, and "unknown" before there is a source; the panel keeps room for a
// large size, so it is never cut short.
TEST(FrameVideoInfo, KeptSizesShowTheSourcesAndLongValuesAreNotCut) {
  TAVCustomVideoProfile keeping;
  keeping.SetFrameWidth(0);
  keeping.SetFrameHeight(0);
  keeping.SetFrameRate(TCustomFrameRate::rOriginal);
  TFrameVideoInfo panel;
  panel.ShowProfile(&keeping);
  EXPECT_EQ(panel.VideoValue(1), QStringLiteral("unknown"));
  EXPECT_EQ(panel.VideoValue(2), QStringLiteral("unknown"));
  panel.ShowProfile(&keeping, QSize(1280, 720), 25);
  EXPECT_EQ(panel.VideoValue(1), QStringLiteral("1280x720"));
  EXPECT_EQ(panel.VideoValue(2), QStringLiteral("25.00"));

  // Laid out and shown first, as the wizard is, then filled.
  TFrameVideoInfo shown;
  shown.adjustSize();
  shown.show();
  shown.ShowVideoInfo(QStringLiteral("mpeg2video"), 1920, 1080, 29.97, 12000);
  shown.ShowAudioInfo(QStringLiteral("pcm_s16le"), 48000, 1536, TCustomAudioChannels::stereo2);
  QApplication::processEvents();
  for (QLabel *label : shown.findChildren<QLabel *>())
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
        << label->text().toStdString();
}

TEST(FrameVideoInfo, ShowsWhatACustomProfileMakesAndNothingForOthers) {
  TAVProfileList profiles;
  CreateBuiltInProfiles(profiles);
  auto find = [&](const QString &description) -> const TAVProfile * {
    for (int i = 0; i < profiles.Count(); ++i)
      if (profiles.Items(i)->GetDescription() == description)
        return profiles.Items(i);
    return nullptr;
  };
  struct TCase {
    const char *Description;
    QStringList Shown;
  } cases[] = {
      {"3GPP", {"H263", "176x144", "unknown", "128", "AMR_NB", "8000", "mono", "12.2"}},
      {"MP3 Audio", {"", "", "", "", "MP3", "48000", "stereo", "192"}},
      {"DVD", {"", "", "", "", "", "", "", ""}},
  };
  TFrameVideoInfo panel;
  EXPECT_EQ(panel.findChildren<QGroupBox *>().size(), 2);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Description);
    const TAVProfile *profile = find(QLatin1String(c.Description));
    ASSERT_TRUE(profile);
    panel.ShowProfile(profile);
    EXPECT_EQ(Values(panel), c.Shown);
  }
}
