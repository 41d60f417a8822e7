// Every built-in profile converts a short clip with picture and sound the way
// the wizard sets a task up, and the result is what the profile promises, as
// ffprobe reads it. Also: option lines in their old form keep their meaning,
// and JPEG pictures keep their colours.
#include "AVConverter.h"
#include "AVProfile.h"
#include "BuiltInProfiles.h"
#include "RecordingMessages.h"
#include "TestSupport.h"
#include "avlib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

std::string S(const QString &s) {
  return s.toStdString();
}

// The source every profile converts: 2 s of 320x240 at 25 fps, 44.1 kHz stereo.
constexpr int SourceWidth = 320;
constexpr int SourceHeight = 240;
constexpr int SourcePictures = 50;

QString MakeSource(const QString &folder) {
  const QString path = folder + QStringLiteral("/clip.avi");
  MakeClip(path, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-c:v", "mpeg4", "-q:v", "3",
                  "-c:a", "pcm_s16le", "-shortest"});
  return path;
}

struct TRun {
  QString ErrorText;
  bool Completed = false;
  bool Stopped = false;
  QStringList Boxes; // what a user would have seen
  QStringList Log;   // the run's log lines
};

// Runs a prepared converter to its end.
TRun Run(TAVConverter &converter) {
  TRecordingMessages messages;
  TRun run;
  std::mutex lock;
  std::atomic<bool> completed{false};
  std::atomic<bool> stopped{false};
  converter.SetOnLog([&](TAVConverter *, int, const QString &text) {
    std::lock_guard guard(lock);
    run.Log << text.trimmed();
  });
  converter.SetOnComplete([&](TAVConverter *) { completed = true; });
  converter.SetOnStopped([&](TAVConverter *) { stopped = true; });
  EXPECT_TRUE(converter.Start());
  converter.WaitFor();
  run.ErrorText = converter.GetErrorText();
  run.Completed = completed;
  run.Stopped = stopped;
  run.Boxes = messages.Errors();
  return run;
}

// What the wizard does: options prepared (no forced input format, the thread
// count), then the profile writes its recipe.
TRun ConvertWithProfile(TAVProfile &profile, const QString &input, const QString &output) {
  TAVConverter converter;
  converter.SetInputFiles({input});
  converter.SetOutputFiles({output});
  TAVConvertOptions &options = *converter.GetConvertOptions();
  options.SetInputFormat(QString());
  options.SetThreadCount(std::max(1, QThread::idealThreadCount()));
  EXPECT_TRUE(profile.ApplyTo(converter));
  return Run(converter);
}

// The output path the wizard derives: the source's name with the profile's
// extension ("clip.avi" and "1.jpg" give "clip1.jpg").
QString OutputPath(const QString &folder, const TAVProfile &profile) {
  return folder + QStringLiteral("/clip") + profile.GetExtension();
}

QJsonObject Probe(const QString &path) {
  QString out, err;
  const int code = RunProgram(
      "ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json", path}, &out, &err);
  EXPECT_EQ(code, 0) << S(path) << ": " << S(err);
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

QList<QJsonObject> StreamsOf(const QJsonObject &probe, const char *type) {
  QList<QJsonObject> streams;
  for (const QJsonValue &stream : probe.value("streams").toArray())
    if (stream.toObject().value("codec_type").toString() == QLatin1String(type))
      streams << stream.toObject();
  return streams;
}

// What each built-in profile must produce from the source, in list order.
struct TExpectedOutput {
  const char *Name;       // the profile's object name, to catch a shifted list
  const char *Format;     // ffprobe's format_name
  const char *VideoCodec; // "" when the output has no picture
  int Width, Height;
  const char *AudioCodec; // "" when the output has no sound
  int SampleRate, Channels;
  bool Pictures;           // a numbered picture sequence, one file per frame
  const char *PixelFormat; // checked when not empty
};

const char *const Mp4 = "mov,mp4,m4a,3gp,3g2,mj2";

// clang-format off
const TExpectedOutput Expected[] = {
    {"pfVcd", "mpeg", "mpeg1video", 352, 288, "mp2", 44100, 2, false, ""},
    {"pfDv", "dv", "dvvideo", 720, 576, "pcm_s16le", 48000, 2, false, "yuv420p"},
    {"pfDv50", "dv", "dvvideo", 720, 576, "pcm_s16le", 48000, 2, false, "yuv422p"},
    {"pfDvd_old", "mpeg", "mpeg2video", 720, 576, "ac3", 48000, 2, false, ""},
    {"pfSVcd", "mpeg", "mpeg2video", 480, 576, "mp2", 44100, 2, false, ""},
    {"pfImage", "bmp_pipe", "bmp", SourceWidth, SourceHeight, "", 0, 0, true, ""},
    {"pfAAC", Mp4, "", 0, 0, "aac", 48000, 2, false, ""},
    {"pfMp3", "mp3", "", 0, 0, "mp3", 48000, 2, false, ""},
    {"pfTV264_320", Mp4, "h264", 320, 240, "aac", 48000, 2, false, ""},
    {"pfTV264_480", Mp4, "h264", 640, 480, "aac", 48000, 2, false, ""},
    {"pfTV264_720", Mp4, "h264", 1280, 720, "aac", 48000, 2, false, ""},
    {"pfTVMP4_480", Mp4, "mpeg4", 640, 480, "aac", 44100, 2, false, ""},
    {"pfTVMP4_480_hq", Mp4, "mpeg4", 640, 480, "aac", 44100, 2, false, ""},
    {"pfTVMP4_480_lq", Mp4, "mpeg4", 640, 480, "aac", 44100, 2, false, ""},
    {"pfZuneMP4", Mp4, "mpeg4", 320, 240, "aac", 44100, 2, false, ""},
    {"pfZuneAVC", Mp4, "h264", 320, 240, "aac", 44100, 2, false, ""},
    {"pfZuneWMV", "asf", "wmv2", 320, 240, "wmav2", 48000, 2, false, ""},
    {"pfWMX51", "asf", "wmv2", 320, 240, "wmav2", 32000, 2, false, ""},
    {"pfWMX51v", "asf", "wmv2", 320, 240, "wmav2", 48000, 2, false, ""},
    {"pfWMPocketPC", "asf", "wmv2", 320, 240, "wmav2", 32000, 2, false, ""},
    {"pfWMPocketPC_lq", "asf", "wmv2", 176, 144, "wmav2", 32000, 2, false, ""},
    {"pfWMHP_hw6500", "asf", "wmv2", 240, 240, "wmav2", 32000, 2, false, ""},
    {"pfWMHP_hx2000", "asf", "wmv2", 320, 240, "wmav2", 32000, 2, false, ""},
    {"pfWMHP_hx4700", "asf", "wmv2", 640, 480, "wmav2", 48000, 2, false, ""},
    {"pfPS3_hd", Mp4, "h264", 1920, 1080, "aac", 48000, 2, false, ""},
    {"pfPS3_720", Mp4, "h264", 1280, 720, "aac", 48000, 2, false, ""},
    {"pfPS3_480", Mp4, "h264", 720, 480, "aac", 48000, 2, false, ""},
    {"pfPSP_Mpeg4", Mp4, "mpeg4", 368, 208, "aac", 48000, 2, false, ""},
    {"pfPSP_AVC", Mp4, "h264", 368, 208, "aac", 48000, 2, false, ""},
    {"pfPSP_HQ", Mp4, "h264", 368, 208, "aac", 48000, 2, false, ""},
    {"pfIPhone_264", Mp4, "h264", 480, 320, "aac", 48000, 2, false, ""},
    {"pfIPhone_264_tele", Mp4, "h264", 640, 480, "aac", 48000, 2, false, ""},
    {"pfIPhone_mpeg4", Mp4, "mpeg4", 480, 320, "aac", 48000, 2, false, ""},
    {"pfIPhone_mpeg4_tele", Mp4, "mpeg4", 640, 480, "aac", 48000, 2, false, ""},
    {"pfIPhone_mpeg4_wide", Mp4, "mpeg4", 720, 406, "aac", 44100, 2, false, ""},
    {"pfIPod", Mp4, "mpeg4", 320, 240, "aac", 48000, 2, false, ""},
    {"pfIPod_HQ", Mp4, "mpeg4", 320, 240, "aac", 48000, 2, false, ""},
    {"pfIPod_LQ", Mp4, "mpeg4", 320, 240, "aac", 48000, 2, false, ""},
    {"pf3gp", Mp4, "h263", 176, 144, "amr_nb", 8000, 1, false, ""},
    {"pfAC3", "ac3", "", 0, 0, "ac3", 48000, 2, false, ""},
    {"pf3gp2", Mp4, "mpeg4", 176, 144, "aac", 16000, 2, false, ""},
    {"pf3gp2_hq", Mp4, "mpeg4", 320, 240, "aac", 16000, 2, false, ""},
    {"pfIPad_H264", Mp4, "h264", 720, 576, "aac", 44100, 2, false, ""},
    {"pfIPad_H264_HQ", Mp4, "h264", 1280, 720, "aac", 48000, 2, false, ""},
    {"pfXb_H264_HD", Mp4, "h264", 640, 480, "aac", 48000, 2, false, ""},
    {"pfXb_MPEG_MCE", "mpeg", "mpeg2video", 1440, 1080, "ac3", 48000, 2, false, ""},
    {"pfMKV", "matroska,webm", "h264", SourceWidth, SourceHeight, "mp3", 48000, 2, false, ""},
    {"pfDVD_PAL", "mpeg", "mpeg2video", 720, 576, "ac3", 48000, 2, false, ""},
    {"pfDVD_NTSC", "mpeg", "mpeg2video", 720, 480, "ac3", 48000, 2, false, ""},
    {"pfFlash", "flv", "flv1", SourceWidth, SourceHeight, "mp3", 44100, 2, false, ""},
    {"pfMOV", Mp4, "mpeg4", 352, 288, "aac", 44100, 2, false, ""},
    {"pfJpeg", "image2", "mjpeg", SourceWidth, SourceHeight, "", 0, 0, true, "yuvj420p"},
    {"pfGif", "gif", "gif", SourceWidth, SourceHeight, "", 0, 0, false, ""},
    {"pfPng", "png_pipe", "png", SourceWidth, SourceHeight, "", 0, 0, true, ""},
    {"pfBmp", "bmp_pipe", "bmp", SourceWidth, SourceHeight, "", 0, 0, true, ""},
    {"pfTiff", "tiff_pipe", "tiff", SourceWidth, SourceHeight, "", 0, 0, true, ""},
};
// clang-format on

// The n-th picture of a sequence whose first picture is `first` ("clip1.jpg"
// gives "clip2.jpg" ...); a name without a digit counts from 1 before the
// extension ("clip.bmp" gives "clip1.bmp").
QString PictureFile(const QString &first, int n) {
  const QFileInfo info(first);
  QString stem = info.completeBaseName();
  if (!stem.isEmpty() && stem.back().isDigit())
    stem.chop(1);
  return info.path() + QLatin1Char('/') + stem + QString::number(n) + QLatin1Char('.') + info.suffix();
}

void CheckOutput(const TExpectedOutput &expected, const QString &output) {
  QString probed = output;
  if (expected.Pictures) {
    probed = PictureFile(output, 1);
    // One picture per frame of the source, numbered from 1.
    EXPECT_TRUE(QFileInfo::exists(PictureFile(output, SourcePictures))) << S(output);
    EXPECT_FALSE(QFileInfo::exists(PictureFile(output, SourcePictures + 1))) << S(output);
  }
  ASSERT_TRUE(QFileInfo::exists(probed)) << S(probed);
  const QJsonObject probe = Probe(probed);
  const QJsonObject format = probe.value("format").toObject();
  EXPECT_EQ(S(format.value("format_name").toString()), expected.Format);
  if (!expected.Pictures) {
    // A whole 2 s of output: nothing cut short. (Dropped formats report a
    // little less; muxers with B-frame delay a little more.)
    const double duration = format.value("duration").toString().toDouble();
    EXPECT_GT(duration, 1.8);
    EXPECT_LT(duration, 2.3);
  }

  const QList<QJsonObject> video = StreamsOf(probe, "video");
  const QList<QJsonObject> audio = StreamsOf(probe, "audio");
  if (*expected.VideoCodec) {
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(S(video[0].value("codec_name").toString()), expected.VideoCodec);
    EXPECT_EQ(video[0].value("width").toInt(), expected.Width);
    EXPECT_EQ(video[0].value("height").toInt(), expected.Height);
    if (*expected.PixelFormat) {
      EXPECT_EQ(S(video[0].value("pix_fmt").toString()), expected.PixelFormat);
    }
  } else {
    EXPECT_TRUE(video.isEmpty());
  }
  if (*expected.AudioCodec) {
    // DV50 carries its sound in two stream pairs; the first says it all.
    ASSERT_FALSE(audio.isEmpty());
    EXPECT_EQ(S(audio[0].value("codec_name").toString()), expected.AudioCodec);
    EXPECT_EQ(audio[0].value("sample_rate").toString().toInt(), expected.SampleRate);
    EXPECT_EQ(audio[0].value("channels").toInt(), expected.Channels);
  } else {
    EXPECT_TRUE(audio.isEmpty());
  }
}

// One test per category of the wizard, plus one for the profiles it does not
// offer: a failing group stands alone, the runner can spread the groups over
// the processors, and the source clip is made once per group.
const char *const Groups[] = {"",     "Images", "Video",  "Audio", "IPad", "IPhone",         "IPod",
                              "Zune", "PSP",    "Mobile", "PS3",   "Xbox", "Windows Mobile", "Apple TV"};

class TProfileConversion : public testing::TestWithParam<const char *> {};

TEST_P(TProfileConversion, ConvertsTheClip) {
  const QString group = QLatin1String(GetParam());
  const QString folder = TestDir(QStringLiteral("every-profile"));
  const QString source = MakeSource(folder);
  TAVProfileList list;
  CreateBuiltInProfiles(list);
  ASSERT_EQ(list.Count(), static_cast<int>(std::size(Expected)));
  int converted = 0;
  for (int i = 0; i < list.Count(); ++i) {
    TAVProfile &profile = *list.Items(i);
    const int category = list.CategoryIndexOf(profile);
    if (category < 0 ? !group.isEmpty() : list.Categories()[category] != group)
      continue;
    ++converted;
    const TExpectedOutput &expected = Expected[i];
    SCOPED_TRACE(S(profile.GetDescription()));
    ASSERT_EQ(S(profile.objectName()), expected.Name);
    const QString output = OutputPath(folder + QLatin1Char('/') + profile.objectName(), profile);
    const TRun run = ConvertWithProfile(profile, source, output);
    EXPECT_TRUE(run.ErrorText.isEmpty()) << S(run.ErrorText);
    EXPECT_TRUE(run.Completed);
    EXPECT_FALSE(run.Stopped);
    // No box, not even the one a GUI user would click away on every run.
    EXPECT_EQ(S(run.Boxes.join(" | ")), "");
    // Every option line of a built-in profile means something here.
    for (const QString &line : run.Log)
      EXPECT_FALSE(line.startsWith(QLatin1String("Codec option"))) << S(line);
    CheckOutput(expected, output);
  }
  EXPECT_GT(converted, 0) << "no profile in " << S(group);
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, TProfileConversion, testing::ValuesIn(Groups),
                         [](const testing::TestParamInfo<const char *> &info) {
                           std::string name;
                           for (const char *c = info.param; *c; ++c)
                             if (*c != ' ')
                               name += *c;
                           return name.empty() ? std::string("NotOffered") : name;
                         });

// ---- Frame rates and sizes of real sources ---------------------------------------

TAVProfile *BuiltInProfile(TAVProfileList &list, const char *name) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i)->objectName() == QLatin1String(name))
      return list.Items(i);
  ADD_FAILURE() << "no built-in profile " << name;
  return nullptr;
}

// A profile's 25 frames/s is a rate asked for, not "as the source": sources
// at other rates come out at 25, and DV takes a 30 frames/s source.
TEST(BuiltInProfileConversion, PalProfilesWriteTwentyFiveFramesWhateverTheSource) {
  const QString folder = TestDir(QStringLiteral("pal-rates"));
  TAVProfileList list;
  CreateBuiltInProfiles(list);
  for (const int rate : {20, 24, 30}) {
    const QString source = folder + QStringLiteral("/src%1.avi").arg(rate);
    MakeClip(source,
             {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=320x240:rate=%1:duration=1").arg(rate), "-f",
              "lavfi", "-i", "sine=sample_rate=44100:duration=1", "-ac", "2", "-c:v", "mpeg4", "-c:a",
              "pcm_s16le"});
    for (const char *name : {"pfVcd", "pfDvd_old", "pfDv", "pfIPad_H264_HQ"}) {
      SCOPED_TRACE(std::string(name) + " from " + std::to_string(rate) + " frames/s");
      TAVProfile *profile = BuiltInProfile(list, name);
      ASSERT_NE(profile, nullptr);
      const QString output =
          folder + QStringLiteral("/%1-%2%3").arg(QLatin1String(name)).arg(rate).arg(profile->GetExtension());
      const TRun run = ConvertWithProfile(*profile, source, output);
      EXPECT_TRUE(run.ErrorText.isEmpty()) << S(run.ErrorText);
      const QJsonObject probe = Probe(output);
      const QList<QJsonObject> video = StreamsOf(probe, "video");
      ASSERT_EQ(video.size(), 1);
      EXPECT_EQ(S(video[0].value("r_frame_rate").toString()), "25/1");
      EXPECT_EQ(S(video[0].value("avg_frame_rate").toString()), "25/1");
      const double duration = probe.value("format").toObject().value("duration").toString().toDouble();
      EXPECT_GT(duration, 0.85);
      EXPECT_LT(duration, 1.3);
    }
  }
}

// A source of odd height (a 16:9 picture 720 wide) meets encoders that take
// whole chroma samples only: the size is rounded by a pixel, before the
// task's filters when they keep the size, after them when they turn it.
TEST(BuiltInProfileConversion, OddSizesAreRoundedForSubsampledPictures) {
  const QString folder = TestDir(QStringLiteral("odd-size"));
  const QString source = folder + QStringLiteral("/street.mp4");
  MakeClip(source, {"-f", "lavfi", "-i", "testsrc=size=720x405:rate=25:duration=0.4", "-f", "lavfi", "-i",
                    "sine=sample_rate=48000:duration=0.4", "-c:v", "mpeg4", "-c:a", "aac"});
  TAVProfileList list;
  CreateBuiltInProfiles(list);
  TAVProfile *mkv = BuiltInProfile(list, "pfMKV");
  ASSERT_NE(mkv, nullptr);
  const struct {
    const char *Filters;
    int Width, Height;
    const char *Logged;
  } cases[] = {
      {"", 720, 404, "Picture size 720x405 rounded to 720x404 for the encoder's yuv420p pictures"},
      {"vflip", 720, 404, "Picture size 720x405 rounded to 720x404 for the encoder's yuv420p pictures"},
      {"rotate=90", 404, 720, "Picture size 405x720 rounded to 404x720 for the encoder's yuv420p pictures"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Filters);
    const QString output = folder + QStringLiteral("/out%1.mkv").arg(n++);
    TAVConverter converter;
    converter.SetInputFiles({source});
    converter.SetOutputFiles({output});
    ASSERT_TRUE(mkv->ApplyTo(converter));
    converter.GetConvertOptions()->GetFilterOptions()->SetVideoFilters(QLatin1String(c.Filters));
    const TRun run = ::Run(converter);
    EXPECT_TRUE(run.ErrorText.isEmpty()) << S(run.ErrorText);
    EXPECT_TRUE(run.Log.contains(QLatin1String(c.Logged))) << S(run.Log.join('\n'));
    const QList<QJsonObject> video = StreamsOf(Probe(output), "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0].value("width").toInt(), c.Width);
    EXPECT_EQ(video[0].value("height").toInt(), c.Height);
  }
}

// ---- Option lines in the old form ---------------------------------------------

// The option summary libx264 writes into its stream ("cabac=1 ref=3 ..."): a
// record of what the encoder really used, read from the file's bytes.
QMap<QString, QString> X264Settings(const QString &path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << S(path);
  const QByteArray data = file.readAll();
  const qsizetype start = data.indexOf("options: ");
  QMap<QString, QString> settings;
  if (start < 0)
    return settings;
  const qsizetype end = data.indexOf('\0', start);
  const QString text = QString::fromLatin1(data.mid(start + 9, end < 0 ? -1 : end - start - 9));
  for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    settings.insert(item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1));
  return settings;
}

TRun ConvertVideoOnly(const QString &source, const QString &output, const QString &encoder,
                      const QStringList &lines) {
  TAVConverter converter;
  converter.SetInputFiles({source});
  converter.SetOutputFiles({output});
  TAVConvertOptions &options = *converter.GetConvertOptions();
  options.GetAudioOptions()->SetAudioDisable(true);
  options.GetVideoOptions()->SetEncoderVideoCodecName(encoder);
  options.GetVideoOptions()->SetBitrate(800000);
  options.SetCodecOptions(lines);
  return Run(converter);
}

// Lines that switch libx264's choices away from its defaults, so that each
// one shows in what the encoder reports it used.
TEST(LegacyOptionLines, X264LinesKeepTheirMeaning) {
  const QString folder = TestDir(QStringLiteral("legacy-x264"));
  const QString source = MakeSource(folder);
  const QString output = folder + QStringLiteral("/x264.mp4");
  const TRun run = ConvertVideoOnly(source, output, QStringLiteral("libx264"),
                                    {"coder=0", "partitions=+parti4x4+partp8x8-parti8x8", "me_method=umh",
                                     "directpred=2", "b_strategy=2", "sc_threshold=0",
                                     "flags2=-mixed_refs-wpred-dct8x8-fastpskip-mbtree", "refs=2"});
  EXPECT_TRUE(run.ErrorText.isEmpty()) << S(run.ErrorText);
  EXPECT_EQ(S(run.Boxes.join(" | ")), "");
  for (const QString &line : run.Log)
    EXPECT_FALSE(line.startsWith(QLatin1String("Codec option"))) << S(line);
  const QMap<QString, QString> used = X264Settings(output);
  ASSERT_FALSE(used.isEmpty()) << "no libx264 option summary in the output";
  const QMap<QString, QString> expected{
      {"cabac", "0"},          // coder=0
      {"analyse", "0x1:0x11"}, // i4x4 | p8x8 (no 8x8 transform, so no i8x8)
      {"me", "umh"},           {"direct", "2"}, {"b_adapt", "2"},    {"scenecut", "0"}, {"mixed_ref", "0"},
      {"weightb", "0"},        {"8x8dct", "0"}, {"fast_pskip", "0"}, {"mbtree", "0"},   {"ref", "2"},
  };
  for (auto it = expected.begin(); it != expected.end(); ++it)
    EXPECT_EQ(S(used.value(it.key())), S(it.value())) << S(it.key());
}

TEST(LegacyOptionLines, OtherEncodersAndWhatNothingUnderstands) {
  const QString folder = TestDir(QStringLiteral("legacy-other"));
  const QString source = MakeSource(folder);
  struct TCase {
    const char *Encoder;
    const char *Extension;
    QStringList Lines;
    QStringList Boxes;      // what the user sees
    const char *Warning;    // a log line that must come, or ""
    QByteArray MustContain; // bytes the output must hold, or empty
  };
  const TCase cases[] = {
      // SVCD's scan-offset user data (start code 0x1B2) in every picture; the
      // kept bit stays a shared flag.
      {"mpeg2video", ".mpg", {"flags=+bitexact+scan_offset"}, {}, "", QByteArray("\x00\x00\x01\xB2", 4)},
      // An x264 bit under another encoder: logged and skipped, no box.
      {"mpeg4", ".mp4", {"flags2=+mixed_refs", "me_method=epzs"}, {}, "Codec option flags2=mixed_refs", {}},
      // A bit no encoder knows any more.
      {"libx264", ".mp4", {"flags2=+brdo+mbtree"}, {}, "Codec option flags2=brdo", {}},
      // A value the encoder's own option refuses is still the user's mistake.
      {"libx264", ".mp4", {"directpred=sideways"}, {"Invalid value for Option!"}, "", {}},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(S(c.Lines.join(' ')));
    const QString output = folder + QStringLiteral("/case%1").arg(n++) + QLatin1String(c.Extension);
    const TRun run = ConvertVideoOnly(source, output, QLatin1String(c.Encoder), c.Lines);
    EXPECT_TRUE(run.ErrorText.isEmpty()) << S(run.ErrorText);
    EXPECT_TRUE(run.Completed);
    EXPECT_EQ(S(run.Boxes.join(" | ")), S(c.Boxes.join(" | ")));
    if (*c.Warning) {
      bool logged = false;
      for (const QString &line : run.Log)
        logged |= line.startsWith(QLatin1String(c.Warning));
      EXPECT_TRUE(logged) << S(run.Log.join('\n'));
    }
    if (!c.MustContain.isEmpty()) {
      QFile file(output);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_TRUE(file.readAll().contains(c.MustContain));
    }
    const QJsonObject probe = Probe(output);
    ASSERT_EQ(StreamsOf(probe, "video").size(), 1);
    EXPECT_EQ(S(StreamsOf(probe, "video")[0].value("codec_name").toString()),
              c.Encoder == QByteArray("libx264") ? "h264" : c.Encoder);
  }
}

// ---- JPEG colours ---------------------------------------------------------------

// A picture of one colour comes out of "JPEG Sequence" in that colour, as the
// ffmpeg program decodes it, and in the full range that JPEG viewers expect.
TEST(BuiltInProfileConversion, JpegPicturesKeepTheirColours) {
  const QString folder = TestDir(QStringLiteral("jpeg-colours"));
  const QString source = folder + QStringLiteral("/colour.avi");
  MakeClip(source, {"-f", "lavfi", "-i", "color=c=0xC83C28:size=64x64:rate=25:duration=0.2", "-c:v", "ffv1",
                    "-pix_fmt", "yuv420p"});
  TAVProfileList list;
  CreateBuiltInProfiles(list);
  TAVProfile *jpeg = nullptr;
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i)->objectName() == QLatin1String("pfJpeg"))
      jpeg = list.Items(i);
  ASSERT_NE(jpeg, nullptr);
  const QString output = OutputPath(folder, *jpeg);
  const TRun run = ConvertWithProfile(*jpeg, source, output);
  ASSERT_TRUE(run.ErrorText.isEmpty()) << S(run.ErrorText);
  EXPECT_EQ(S(run.Boxes.join(" | ")), "");

  // Limited-range pictures carry a comment that only FFmpeg's own decoder
  // reads; every other viewer would show them washed out.
  QFile picture(output);
  ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
  EXPECT_FALSE(picture.readAll().contains("CS=ITU601"));

  const QString rgb = folder + QStringLiteral("/picture.rgb");
  ASSERT_EQ(
      RunProgram("ffmpeg", {"-v", "error", "-y", "-i", output, "-f", "rawvideo", "-pix_fmt", "rgb24", rgb}),
      0);
  QFile file(rgb);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray pixels = file.readAll();
  ASSERT_EQ(pixels.size(), 64 * 64 * 3);
  const int centre = (32 * 64 + 32) * 3;
  const int want[3] = {0xC8, 0x3C, 0x28};
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(static_cast<unsigned char>(pixels[centre + c]), want[c], 5) << "channel " << c;
}

} // namespace
