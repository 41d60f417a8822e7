/*
 * Tests how TConversionSettings is stored as text and read back. The checks cover two golden
 * files, a full round trip, which defaults are left out, float text under a comma locale, letter
 * case in element names and frame-rate choice flags. Populate moves a wide spread of setters off
 * their defaults, and several tests compare its output with what a fresh record writes.
 * ExpectGolden reads the golden file after it may have rewritten it, so an update run still
 * compares. Tests that change the global QLocale default restore it before their expectations, so
 * later tests in the same process see the original locale.
 */
#include "ConversionSettings.h"
#include "AVException.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Turning QString into std::string lets gtest print the differing text readably when an
// expectation fails.
std::string S(const QString &s) {
  return s.toStdString();
}

// Compares with a stored golden file; VELARIX_UPDATE_GOLDEN=1 rewrites it
// (review the difference before committing).
void ExpectGolden(const QString &text, const char *name) {
  // The golden folder macro is a string literal, so it joins with "/" by adjacent-literal
  // concatenation before the file name is appended.
  const QString path = QStringLiteral(VELARIX_COMMON_GOLDEN_DIR "/") + QLatin1String(name);
  // In update mode the text is written first and then read back below, so the comparison still
  // runs and passes against the fresh file. The ASSERT in this helper returns only from the
  // helper, not from the calling test.
  if (qEnvironmentVariableIntValue("VELARIX_UPDATE_GOLDEN") == 1) {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << S(path);
  EXPECT_EQ(S(QString::fromUtf8(file.readAll())), S(text)) << name;
}

// Gives count consecutive numbers as text; Numbers(8, 64) yields "8" to "71", so entry 63 is 8 +
// 63 = 71.
QStringList Numbers(int first, int count) {
  QStringList lines;
  for (int i = 0; i < count; ++i)
    lines << QString::number(first + i);
  return lines;
}

// The values include file names with a blank and a non-ASCII letter, XML-special characters in
// filter and metadata text, a null entry inside the codec options and a file size past the 32-bit
// range, so golden and round-trip tests exercise escaping and wide integers.
void Populate(TConversionSettings &s) {
  s.SetSourceFile(QStringLiteral("/home/ana/Videos/holiday clip é.avi"));
  s.SetTargetFile(QStringLiteral("/home/ana/Conversion/holiday clip é.mp4"));
  s.SetProfile(QStringLiteral("IPhone H264 Video"));
  s.SetCategoryId(3);
  s.SetDuration(12.5);
  s.SetSigFile(QStringLiteral("/home/ana/sig/mine.sig"));
  // 1234567890123 is above 2147483647, so reading it back intact shows the size is kept as 64
  // bits.
  s.SetSourceFileSize(1234567890123LL);
  // The getters return pointers to sub-objects the record owns; binding references to them makes
  // the setters below change the record itself.
  TAVConvertOptions &o = *s.GetConvertOptions();
  TAudioOptions &a = *o.GetAudioOptions();
  a.SetAudioChannels(2);
  a.SetAudioSampleRate(44100);
  a.SetAudioVolume(512);
  a.SetAudioSyncMethod(1);
  a.SetAudioDisable(true);
  a.SetAudioSampleFmt(sfS16);
  a.SetAudioStreamCopy(true);
  a.SetEncoderAudioCodecName(QStringLiteral("aac"));
  a.SetDecoderAudioCodecName(QStringLiteral("mp3"));
  a.SetAudioCodecTag(32);
  a.SetAudioLanguage(QStringLiteral("eng"));
  a.SetAudioQScale(3.5f);
  a.SetBitrate(128000);
  a.SetMaxFrames(1000);
  TSubtitleOptions &t = *o.GetSubtitleOptions();
  t.SetSubtitleLanguage(QStringLiteral("deu"));
  t.SetSubtitleCodecName(QStringLiteral("mov_text"));
  t.SetSubtitleDisable(true);
  t.SetSubtitleStreamCopy(true);
  t.SetSubtitleCodecTag(5);
  TVideoOptions &v = *o.GetVideoOptions();
  v.SetFrameWidth(640);
  v.SetFrameHeight(480);
  v.SetEncoderVideoCodecName(QStringLiteral("libx264"));
  v.SetDecoderVideoCodecName(QStringLiteral("h264"));
  v.SetVideoDisable(true);
  v.SetVideoStreamCopy(true);
  v.SetVideoCodecTag(0x31637661);
  v.SetVideoLanguage(QStringLiteral("eng"));
  v.SetVideoGlobalHeader(1);
  v.SetIntraOnly(true);
  v.SetVideoQscale(2.5f);
  v.SetSameQuality(true);
  v.SetVideoRcOverrideString(QStringLiteral("0,100,2"));
  v.SetIntraDcPrecision(9);
  v.SetVideoSyncMethod(2);
  v.SetTopFieldFirst(1);
  v.SetForceFPS(true);
  v.SetIntraMatrix(Numbers(8, 64));
  v.SetInterMatrix(Numbers(16, 64));
  v.GetFrameRate()->SetNum(30000);
  v.GetFrameRate()->SetDen(1001);
  v.SetFrameAspectRatio(4.0f / 3);
  v.SetMeThreshold(3);
  v.SetDeinterlace(true);
  v.SetPass(1);
  v.SetMaxFrames(500);
  v.SetBitrate(1000000);
  v.SetForceKeyFrames({QStringLiteral("0"), QStringLiteral("10")});
  TMuxerOptions &m = *o.GetMuxerOptions();
  m.SetMuxPreload(0.44f);
  m.SetMuxMaxDelay(1);
  m.SetAudioBitstreamFilters({QStringLiteral("aac_adtstoasc")});
  m.SetVideoBitstreamFilters({QStringLiteral("h264_mp4toannexb"), QStringLiteral("dump_extra")});
  TGrabOptions &g = *o.GetGrabOptions();
  g.SetVideoChannel(1);
  g.SetVideoStandard(QStringLiteral("pal"));
  g.SetInputSync(true);
  o.GetFilterOptions()->SetVideoFilters(QStringLiteral("drawtext=text='a<b> & \"c\"',negate"));
  o.SetMetaData({QStringLiteral("title=Mine & \"yours\""), QStringLiteral("comment=x")});
  // The null QString in the middle must come back as an empty entry in the same position, as
  // checked at the end of the round-trip test.
  o.SetCodecOptions({QStringLiteral("g=15"), QString(), QStringLiteral("flags=+loop")});
  o.SetOutputFormat(QStringLiteral("mp4"));
  o.SetInputFormat(QStringLiteral("avi"));
  o.SetStartTime(5000000);
  o.SetRecordingTime(60000000);
  o.SetThreadCount(4);
  o.SetStreamMaps({QStringLiteral("0=0"), QStringLiteral("0=1")});
}

// Compares a new record and a fully set record with their golden files; the full text must also be
// a single line.
TEST(ConversionSettings, GoldenTexts) {
  TConversionSettings fresh;
  ExpectGolden(fresh.SaveToText(), "ConversionSettingsNew.xml");
  TConversionSettings full;
  Populate(full);
  const QString text = full.SaveToText();
  EXPECT_FALSE(text.contains(QLatin1Char('\n')));
  ExpectGolden(text, "ConversionSettingsFull.xml");
}

// Saving, loading into a fresh record and saving again must give identical text; the spot checks
// below then cover values where exactness matters.
TEST(ConversionSettings, FullRecordRoundTrips) {
  TConversionSettings full;
  Populate(full);
  TConversionSettings back;
  back.LoadFromText(full.SaveToText());
  // Writing the read record again gives the same text: every stored value came back.
  EXPECT_EQ(S(back.SaveToText()), S(full.SaveToText()));
  const TAVConvertOptions &o = *back.GetConvertOptions();
  EXPECT_EQ(o.GetVideoOptions()->IntraMatrixValues()[63], 71); // through the validating setter
  EXPECT_EQ(o.GetCodecOptions(),
            (QStringList{QStringLiteral("g=15"), QString(), QStringLiteral("flags=+loop")}));
  // The float values 0.44f and 4.0f / 3 are compared exactly, so their stored text must carry
  // enough digits to give back the same float.
  EXPECT_EQ(o.GetMuxerOptions()->GetMuxPreload(), 0.44f);
  EXPECT_EQ(o.GetVideoOptions()->GetFrameAspectRatio(), 4.0f / 3);
  EXPECT_EQ(back.GetSourceFileSize(), 1234567890123LL);
}

// Checks which elements a new record leaves out and that loading that text restores defaults over
// values set earlier.
TEST(ConversionSettings, EdgeCasesOfTheStoredForm) {
  TConversionSettings s;
  const QString fresh = s.SaveToText();
  // A new record: no Duration, SourceFileSize or SigFile; ThreadCount 1,
  // audio MaxFrames and StartTime 0 left out; video MaxFrames and the
  // RecordingTime default written.
  for (const char *absent : {"<Duration>", "<SourceFileSize>", "<SigFile>", "<ThreadCount>", "<StartTime>",
                             "<FilterOptions>", "<FrameRate>", "<IntraDcPrecision>"})
    EXPECT_FALSE(fresh.contains(QLatin1String(absent))) << absent;
  EXPECT_TRUE(fresh.contains(QStringLiteral("<Bitrate>0</Bitrate></AudioOptions>")));
  // The video MaxFrames default 2147483647 is written even though the audio one with the same
  // default is not.
  EXPECT_TRUE(fresh.contains(
      QStringLiteral("<MaxFrames>2147483647</MaxFrames><Bitrate>0</Bitrate><ForceKeyFrames>")));
  EXPECT_TRUE(fresh.contains(QStringLiteral("<RecordingTime>9223372036854775807</RecordingTime>")));
  // This is 0.1f widened to double and written with 15 significant digits.
  EXPECT_TRUE(fresh.contains(QStringLiteral("<AudioDriftThreshold>0.100000001490116</AudioDriftThreshold>")));

  // back starts with ThreadCount 9 and Duration 7, so the expectations prove that omitted elements
  // reset to defaults instead of keeping earlier values.
  TConversionSettings back;
  back.GetConvertOptions()->SetThreadCount(9);
  back.SetDuration(7);
  back.LoadFromText(fresh);
  EXPECT_EQ(back.GetConvertOptions()->GetThreadCount(), 1);
  EXPECT_EQ(back.GetDuration(), 0.0);
  EXPECT_EQ(back.GetSourceFileSize(), 0);
  EXPECT_TRUE(back.GetSigFile().isEmpty());
  EXPECT_EQ(back.GetConvertOptions()->GetStartTime(), 0);
  EXPECT_EQ(back.GetConvertOptions()->GetAudioOptions()->GetMaxFrames(), 2147483647);

  // A ThreadCount away from 1 is written, so the omission applies to the default only.
  s.GetConvertOptions()->SetThreadCount(4);
  EXPECT_TRUE(s.SaveToText().contains(QStringLiteral("<ThreadCount>4</ThreadCount>")));
}

// French formats decimals with a comma, but the stored drift threshold must still use a point and
// be read back as 0.1f.
TEST(ConversionSettings, DriftThresholdOnACommaLocale) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  TConversionSettings s;
  const QString text = s.SaveToText();
  TConversionSettings back;
  // Set to 5 first so that the check at the end proves the load overwrote it.
  back.GetConvertOptions()->GetAudioOptions()->SetAudioDriftThreshold(5);
  back.LoadFromText(text);
  QLocale::setDefault(saved);
  EXPECT_TRUE(text.contains(QStringLiteral("<AudioDriftThreshold>0.100000001490116</AudioDriftThreshold>")));
  EXPECT_EQ(back.GetConvertOptions()->GetAudioOptions()->GetAudioDriftThreshold(), 0.1f);
}

// Element names such as tconversionsettings and CONVERTOPTIONS, and the enum text SFS32, match
// regardless of letter case.
TEST(ConversionSettings, ReadsOtherLetterCaseAndReportsBadValues) {
  TConversionSettings s;
  s.LoadFromText(
      QStringLiteral("<data PropFormat=\"node\"><tconversionsettings><sourcefile>/a b.avi</sourcefile>"
                     "<CONVERTOPTIONS><threadcount>4</threadcount><audiooptions><audiosamplefmt>SFS32"
                     "</audiosamplefmt></audiooptions></CONVERTOPTIONS></tconversionsettings></data>"));
  EXPECT_EQ(s.GetSourceFile(), QStringLiteral("/a b.avi"));
  EXPECT_EQ(s.GetConvertOptions()->GetThreadCount(), 4);
  EXPECT_EQ(s.GetConvertOptions()->GetAudioOptions()->GetAudioSampleFmt(), sfS32);

  // A non-integer CategoryId must raise EConvertError whose message quotes the bad text.
  try {
    s.LoadFromText(QStringLiteral(
        "<data><TConversionSettings><CategoryId>two</CategoryId></TConversionSettings></data>"));
    ADD_FAILURE() << "accepted";
  } catch (const EConvertError &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("'two'"))) << S(e.Message());
  }
}

} // namespace

// Whether the task asked for its frame rate is stored beside the rate, so
// that a profile's 25/1 is not read as "as the source". Records written
// before the flag existed keep the meaning they had: any rate but 25/1 was
// asked for.
TEST(ConversionSettings, FrameRateChoiceIsStored) {
  // Set, Num and Den are what the loaded video options should report for that stored fragment.
  struct TCase {
    const char *Video; // the stored VideoOptions children
    bool Set;
    int Num, Den;
  };
  // Traces: no elements give 25/1 and not set; a rate of 30000/1001 without a flag counts as set;
  // a flag of 1 marks even the default 25/1 as set; an explicit flag of 0 wins over the rate 30/1,
  // whose den falls back to 1.
  const TCase cases[] = {
      {"", false, 25, 1},
      {"<FrameRate><num>30000</num><den>1001</den></FrameRate>", true, 30000, 1001},
      {"<FrameRateSet>1</FrameRateSet>", true, 25, 1},
      {"<FrameRate><num>30</num></FrameRate><FrameRateSet>0</FrameRateSet>", false, 30, 1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Video);
    TConversionSettings s;
    s.LoadFromText(
        QStringLiteral("<data PropFormat=\"node\"><TConversionSettings><ConvertOptions><VideoOptions>") +
        QLatin1String(c.Video) +
        QStringLiteral("</VideoOptions></ConvertOptions></TConversionSettings></data>"));
    const TVideoOptions &video = *s.GetConvertOptions()->GetVideoOptions();
    EXPECT_EQ(video.GetFrameRateSet(), c.Set);
    EXPECT_EQ(video.GetFrameRate()->GetNum(), c.Num);
    EXPECT_EQ(video.GetFrameRate()->GetDen(), c.Den);

    // Whatever was loaded, the saved text always carries FrameRateSet explicitly as 0 or 1.
    const QString text = s.SaveToText();
    EXPECT_TRUE(text.contains(c.Set ? QStringLiteral("<FrameRateSet>1</FrameRateSet>")
                                    : QStringLiteral("<FrameRateSet>0</FrameRateSet>")));
    TConversionSettings back;
    back.LoadFromText(text);
    // Assign must copy the flag along with the rate, or a converter given the copy would lose the
    // choice.
    TAVConvertOptions copy; // as a task hands its options to its converter
    copy.Assign(*back.GetConvertOptions());
    EXPECT_EQ(copy.GetVideoOptions()->GetFrameRateSet(), c.Set);
    EXPECT_EQ(copy.GetVideoOptions()->GetFrameRate()->GetNum(), c.Num);
  }
}
