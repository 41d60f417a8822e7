/*
 * Checks every built-in profile against a hand-written table of what ApplyTo writes into
 * TAVConvertOptions. It then covers edge cases of the profile classes, the enum display and value
 * helpers, and the bookkeeping in TAVProfileList. Expected lists the 56 built-ins in the order
 * CreateBuiltInProfiles adds them, and the first test pairs row i with list item i, so the rows
 * must stay in list order. Codec options are kept as comma-separated text and split by Lines into
 * the QStringList form that GetCodecOptions returns. One test runs the ffmpeg found at run time to
 * confirm every encoder and muxer named here exists in that build.
 */
#include "AVConvertOptions.h"
#include "AVConverter.h"
#include "AVException.h"
#include "AVProfile.h"
#include "BuiltInProfiles.h"
#include "TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

std::string S(const QString &s) {
  return s.toStdString();
}

// Splits at commas and drops empty parts, so an empty string gives an empty list, which matches a
// profile that sets no codec options. An entry can therefore never contain a comma itself.
QStringList Lines(const char *commaSeparated) {
  return QString::fromLatin1(commaSeparated).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// The x264 set, then mbd and level: what every H264 profile leaves.
const char *const X264 =
    "coder=1,flags=+loop,cmp=+chroma,partitions=+parti8x8+parti4x4+partp8x8+partb8x8,"
    "me_method=hex,subq=7,me_range=16,g=250,keyint_min=25,sc_threshold=40,i_qfactor=0.71,"
    "b_strategy=1,qcomp=0.6,qmin=10,qmax=51,qdiff=4,bf=3,refs=3,directpred=1,trellis=1,"
    "flags2=+mixed_refs+wpred+dct8x8+fastpskip+mbtree,mbd=rd,level=41";
// maxrate equals the profile's own video bit rate in the table, 1000000 here.
const char *const IPhoneMpeg4 = "maxrate=1000000,qmin=3,qmax=5,bufsize=4096k,g=300";
// The same lines under a higher bit rate: the peak rate may not be lower.
const char *const IPhoneMpeg4Tele = "maxrate=1800000,qmin=3,qmax=5,bufsize=4096k,g=300";
// Wide: a maxrate of 1500000 against its video bit rate of 1500000.
const char *const IPhoneMpeg4Wide = "maxrate=1500000,qmin=3,qmax=5,bufsize=4096k,g=300";

// One row per built-in profile. The first fields are read from the profile itself and the rest
// from the options ApplyTo leaves behind.
struct TExpected {
  const char *Name;
  // The Qt meta-object class name, so each row also checks which profile class was created.
  const char *Class;
  const char *Description;
  const char *Extension;
  const char *Category;
  // What ApplyTo leaves in options prepared with ThreadCount 4.
  const char *VideoEncoder;
  const char *AudioEncoder;
  const char *Format;
  // Frame size, then the frame rate as numerator over denominator, for example 30000/1001.
  int Width, Height, Num, Den;
  // Audio and video bit rates in bit/s; 0 where the profile writes none.
  int SampleRate, Channels, AudioBitrate, VideoBitrate;
  const char *CodecOptions;
  // PixelFormat stays -1 unless the profile sets one. Threads is 4, the value the test prepares,
  // except in rows where the profile replaces it with 1.
  int PixelFormat, Threads;
  // 0 where no aspect ratio is set; 4/3 only in the listed iPhone and iPod rows.
  float Aspect;
  // True only in the audio-only rows.
  bool VideoDisabled;
};

// Straight from the profile tables; "aac" where the tables say libfaac.
// clang-format off
const TExpected Expected[] = {
    {"pfVcd", "TAVVcdProfile", "VCD", ".mpg", "", "mpeg1video", "mp2", "vcd", 352, 288, 25, 1, 44100, 2, 224000, 1150000, "g=15,maxrate=1150000,minrate=1150000,bufsize=327680,packetsize=2324,muxrate=1411200", -1, 4, 0, false},
    {"pfDv", "TAVDvProfile", "DV", ".dv", "", "", "", "dv", 720, 576, 25, 1, 48000, 2, 0, 0, "", 0, 4, 0, false},
    {"pfDv50", "TAVDv50Profile", "DV50", ".dv", "", "", "", "", 720, 576, 25, 1, 48000, 2, 0, 0, "", 4, 4, 0, false},
    {"pfDvd_old", "TAVDvdProfile", "DVD", ".vob", "", "mpeg2video", "ac3", "dvd", 720, 576, 25, 1, 48000, 0, 448000, 6000000, "g=15,maxrate=9000000,minrate=0,bufsize=1835008,packetsize=2048,muxrate=10080000", -1, 4, 0, false},
    {"pfSVcd", "TAVSVcdProfile", "SVCD", ".mpg", "", "mpeg2video", "mp2", "svcd", 480, 576, 25, 1, 44100, 0, 224000, 2040000, "g=15,maxrate=2516000,minrate=0,bufsize=1835008,flags=+scan_offset,packetsize=2324", -1, 4, 0, false},
    {"pfImage", "TAVImageProfile", "Image Sequence Profile", ".bmp", "", "", "", "", 0, 0, 25, 1, 0, 0, 0, 0, "", -1, 1, 0, false},
    {"pfAAC", "TAVCustomAudioProfile", "AAC Audio", ".mp4", "Audio", "", "aac", "", 0, 0, 25, 1, 48000, 2, 128000, 0, "", -1, 4, 0, true},
    {"pfMp3", "TAVCustomAudioProfile", "MP3 Audio", ".mp3", "Audio", "", "libmp3lame", "", 0, 0, 25, 1, 48000, 2, 192000, 0, "", -1, 4, 0, true},
    {"pfTV264_320", "TAVCustomVideoProfile", "Apple TV H264 Video(320x240)", ".mp4", "Apple TV", "libx264", "aac", "", 320, 240, 30000, 1001, 48000, 2, 64000, 1500000, X264, -1, 4, 0, false},
    {"pfTV264_480", "TAVCustomVideoProfile", "Apple TV H264 video(640x480)", ".mp4", "Apple TV", "libx264", "aac", "", 640, 480, 30000, 1001, 48000, 2, 64000, 2000000, X264, -1, 4, 0, false},
    {"pfTV264_720", "TAVCustomVideoProfile", "Apple TV H264 video(1280x720)", ".mp4", "Apple TV", "libx264", "aac", "", 1280, 720, 30000, 1001, 48000, 2, 64000, 2500000, X264, -1, 4, 0, false},
    {"pfTVMP4_480", "TAVCustomVideoProfile", "Apple TV MPEG-4 high quality video(640x480)", ".mp4", "Apple TV", "mpeg4", "aac", "", 640, 480, 30000, 1001, 44100, 2, 128000, 1500000, "", -1, 4, 0, false},
    {"pfTVMP4_480_hq", "TAVCustomVideoProfile", "Apple TV MPEG-4 video(640x480)", ".mp4", "Apple TV", "mpeg4", "aac", "", 640, 480, 30000, 1001, 44100, 2, 96000, 1200000, "", -1, 4, 0, false},
    {"pfTVMP4_480_lq", "TAVCustomVideoProfile", "Apple TV MPEG-4 low quality video(640x480)", ".mp4", "Apple TV", "mpeg4", "aac", "", 640, 480, 30000, 1001, 44100, 2, 64000, 768000, "", -1, 4, 0, false},
    {"pfZuneMP4", "TAVCustomVideoProfile", "Zune MPEG4 Video(320x240)", ".mp4", "Zune", "mpeg4", "aac", "", 320, 240, 25, 1, 44100, 2, 64000, 768000, "", -1, 4, 0, false},
    {"pfZuneAVC", "TAVCustomVideoProfile", "Zune H264 Video(320x240)", ".mp4", "Zune", "libx264", "aac", "", 320, 240, 25, 1, 44100, 2, 64000, 768000, X264, -1, 4, 0, false},
    {"pfZuneWMV", "TAVCustomVideoProfile", "Zune Windows Media WMV(320x240)", ".wmv", "Zune", "wmv2", "wmav2", "", 320, 240, 25, 1, 48000, 2, 128000, 1500000, "", -1, 1, 0, false},
    {"pfWMX51", "TAVCustomVideoProfile", "Dell Axim X51 Video", ".wmv", "Windows Mobile", "wmv2", "wmav2", "", 320, 240, 25, 1, 32000, 2, 128000, 768000, "", -1, 1, 0, false},
    {"pfWMX51v", "TAVCustomVideoProfile", "Dell Axim X51v Video", ".wmv", "Windows Mobile", "wmv2", "wmav2", "", 320, 240, 25, 1, 48000, 2, 128000, 1000000, "", -1, 1, 0, false},
    {"pfWMPocketPC", "TAVCustomVideoProfile", "General Pocket PC Video", ".wmv", "Windows Mobile", "wmv2", "wmav2", "", 320, 240, 25, 1, 32000, 2, 128000, 768000, "", -1, 1, 0, false},
    {"pfWMPocketPC_lq", "TAVCustomVideoProfile", "General Pocket PC Video(Low Quality)", ".wmv", "Windows Mobile", "wmv2", "wmav2", "", 176, 144, 25, 1, 32000, 2, 128000, 384000, "", -1, 1, 0, false},
    {"pfWMHP_hw6500", "TAVCustomVideoProfile", "HP iPAQ hw6500", ".wmv", "Windows Mobile", "wmv2", "wmav2", "", 240, 240, 25, 1, 32000, 2, 128000, 384000, "", -1, 1, 0, false},
    {"pfWMHP_hx2000", "TAVCustomVideoProfile", "HP iPAQ hx2000/rx3000/rx1900", ".wmv", "Windows Mobile", "wmv2", "wmav2", "", 320, 240, 25, 1, 32000, 2, 128000, 768000, "", -1, 1, 0, false},
    {"pfWMHP_hx4700", "TAVCustomVideoProfile", "HP iPAQ hx4700", ".wmv", "Windows Mobile", "wmv2", "wmav2", "", 640, 480, 25, 1, 48000, 2, 128000, 1200000, "", -1, 1, 0, false},
    {"pfPS3_hd", "TAVCustomVideoProfile", "PS3 1080 HD Video", ".mp4", "PS3", "libx264", "aac", "", 1920, 1080, 30000, 1001, 48000, 2, 128000, 35000000, X264, -1, 4, 0, false},
    {"pfPS3_720", "TAVCustomVideoProfile", "PS3 720p Video", ".mp4", "PS3", "libx264", "aac", "", 1280, 720, 30000, 1001, 48000, 2, 128000, 15000000, X264, -1, 4, 0, false},
    {"pfPS3_480", "TAVCustomVideoProfile", "PS3 480p Video", ".mp4", "PS3", "libx264", "aac", "", 720, 480, 30000, 1001, 48000, 2, 80000, 5000000, X264, -1, 4, 0, false},
    {"pfPSP_Mpeg4", "TAVCustomVideoProfile", "PSP MPEG4 Video", ".mp4", "PSP", "libxvid", "aac", "psp", 368, 208, 30000, 1001, 48000, 2, 64000, 512000, "", -1, 4, 0, false},
    {"pfPSP_AVC", "TAVCustomVideoProfile", "PSP AVC Video", ".mp4", "PSP", "libx264", "aac", "psp", 368, 208, 30000, 1001, 48000, 2, 64000, 512000, X264, -1, 4, 0, false},
    {"pfPSP_HQ", "TAVCustomVideoProfile", "PSP 480p Video", ".mp4", "PSP", "libx264", "aac", "psp", 368, 208, 30000, 1001, 48000, 2, 80000, 1200000, X264, -1, 4, 0, false},
    {"pfIPhone_264", "TAVCustomVideoProfile", "IPhone H264 Video", ".mp4", "IPhone", "libx264", "aac", "mp4", 480, 320, 30000, 1001, 48000, 2, 128000, 1000000, X264, -1, 4, 4.0f / 3, false},
    {"pfIPhone_264_tele", "TAVCustomVideoProfile", "IPhone H264 Television Video", ".mp4", "IPhone", "libx264", "aac", "mp4", 640, 480, 30000, 1001, 48000, 2, 128000, 1800000, X264, -1, 4, 0, false},
    {"pfIPhone_mpeg4", "TAVCustomVideoProfile", "IPhone MPEG4 Video", ".mp4", "IPhone", "mpeg4", "aac", "mp4", 480, 320, 30000, 1001, 48000, 2, 128000, 1000000, IPhoneMpeg4, -1, 4, 4.0f / 3, false},
    {"pfIPhone_mpeg4_tele", "TAVCustomVideoProfile", "IPhone MPEG4 Television Video", ".mp4", "IPhone", "mpeg4", "aac", "mp4", 640, 480, 30000, 1001, 48000, 2, 128000, 1800000, IPhoneMpeg4Tele, -1, 4, 0, false},
    {"pfIPhone_mpeg4_wide", "TAVCustomVideoProfile", "IPhone MPEG4 Wide Screen Video", ".mp4", "IPhone", "libxvid", "aac", "mp4", 720, 406, 30000, 1001, 44100, 2, 128000, 1500000, IPhoneMpeg4Wide, -1, 4, 0, false},
    {"pfIPod", "TAVCustomVideoProfile", "IPod 320x240 Video", ".mp4", "IPod", "libxvid", "aac", "ipod", 320, 240, 30000, 1001, 48000, 2, 128000, 768000, "", -1, 4, 4.0f / 3, false},
    {"pfIPod_HQ", "TAVCustomVideoProfile", "IPod 320x240 High Quality Video", ".mp4", "IPod", "libxvid", "aac", "ipod", 320, 240, 30000, 1001, 48000, 2, 192000, 1000000, "", -1, 4, 4.0f / 3, false},
    {"pfIPod_LQ", "TAVCustomVideoProfile", "IPod 320x240 Low Quality Video", ".mp4", "IPod", "libxvid", "aac", "ipod", 320, 240, 30000, 1001, 48000, 2, 64000, 512000, "", -1, 4, 4.0f / 3, false},
    {"pf3gp", "TAVCustomVideoProfile", "3GPP", ".3gp", "Mobile", "h263", "libopencore_amrnb", "3gp", 176, 144, 25, 1, 8000, 1, 12200, 128000, "", -1, 1, 0, false},
    {"pfAC3", "TAVCustomAudioProfile", "AC3 Dolby Audio", ".ac3", "Audio", "", "ac3", "ac3", 0, 0, 25, 1, 48000, 2, 192000, 0, "", -1, 4, 0, true},
    {"pf3gp2", "TAVCustomVideoProfile", "3GPP2", ".3g2", "Mobile", "mpeg4", "aac", "3g2", 176, 144, 15000, 1001, 16000, 2, 32000, 192000, "flags=bitexact", -1, 4, 0, false},
    {"pf3gp2_hq", "TAVCustomVideoProfile", "3GPP2 High Quality", ".3g2", "Mobile", "mpeg4", "aac", "3g2", 320, 240, 15000, 1001, 16000, 2, 32000, 384000, "flags=bitexact", -1, 4, 0, false},
    {"pfIPad_H264", "TAVCustomVideoProfile", "IPad H264 Video", ".mp4", "IPad", "libx264", "aac", "", 720, 576, 25, 1, 44100, 2, 128000, 1800000, X264, -1, 4, 0, false},
    {"pfIPad_H264_HQ", "TAVCustomVideoProfile", "IPad H264 Hiqh Quality", ".mp4", "IPad", "libx264", "aac", "", 1280, 720, 25, 1, 48000, 2, 160000, 4000000, X264, -1, 4, 0, false},
    {"pfXb_H264_HD", "TAVCustomVideoProfile", "Xbox360 HD H264 Video", ".mp4", "XBox", "libx264", "aac", "", 640, 480, 30000, 1001, 48000, 2, 128000, 1500000, X264, -1, 4, 0, false},
    {"pfXb_MPEG_MCE", "TAVCustomVideoProfile", "Xbox360 MCE HD MPEG2 Video", ".mpg", "Xbox", "mpeg2video", "ac3", "", 1440, 1080, 30, 1, 48000, 2, 224000, 8000000, "", -1, 4, 0, false},
    {"pfMKV", "TAVCustomVideoProfile", "Matroska Video", ".mkv", "Video", "libx264", "libmp3lame", "", 0, 0, 25, 1, 48000, 2, 128000, 1200000, X264, -1, 4, 0, false},
    {"pfDVD_PAL", "TAVCustomVideoProfile", "DVD MPEG TS(PAL)", ".vob", "Video", "mpeg2video", "ac3", "dvd", 720, 576, 25, 1, 48000, 2, 448000, 6000000, "", -1, 4, 0, false},
    {"pfDVD_NTSC", "TAVCustomVideoProfile", "DVD MPEG2 PS(NTSC)", ".vob", "Video", "mpeg2video", "ac3", "dvd", 720, 480, 30000, 1001, 48000, 2, 448000, 6000000, "", -1, 4, 0, false},
    {"pfFlash", "TAVCustomVideoProfile", "Flash Video", ".flv", "Video", "flv", "libmp3lame", "flv", 0, 0, 15000, 1001, 44100, 2, 64000, 384000, "", -1, 1, 0, false},
    {"pfMOV", "TAVCustomVideoProfile", "Apple Quicktime Video", ".mov", "Video", "mpeg4", "aac", "mov", 352, 288, 25, 1, 44100, 2, 192000, 2000000, "", -1, 4, 0, false},
    {"pfJpeg", "TAVImageProfile", "JPEG Sequence", "1.jpg", "Images", "", "", "", 0, 0, 25, 1, 0, 0, 0, 0, "", -1, 1, 0, false},
    {"pfGif", "TAVImageProfile", "GIF Sequence", "1.gif", "Images", "", "", "", 0, 0, 25, 1, 0, 0, 0, 0, "", -1, 1, 0, false},
    {"pfPng", "TAVImageProfile", "PNG Sequence", "1.png", "Images", "", "", "", 0, 0, 25, 1, 0, 0, 0, 0, "", -1, 1, 0, false},
    {"pfBmp", "TAVImageProfile", "BMP Sequence", "1.bmp", "Images", "", "", "", 0, 0, 25, 1, 0, 0, 0, 0, "", -1, 1, 0, false},
    {"pfTiff", "TAVImageProfile", "TIFF Sequence", "1.tif", "Images", "", "", "", 0, 0, 25, 1, 0, 0, 0, 0, "", -1, 1, 0, false},
};
// clang-format on

TEST(BuiltInProfiles, EveryProfileWritesItsRecipe) {
  // Applies each profile to fresh options prepared with ThreadCount 4 and compares every field
  // with its row; SCOPED_TRACE names the profile that fails.
  TAVProfileList list;
  CreateBuiltInProfiles(list);
  ASSERT_EQ(list.Count(), 56);
  // Keeps the row-to-item pairing honest: adding or removing a built-in profile requires the same
  // change in the table.
  ASSERT_EQ(std::size(Expected), 56u);
  for (int i = 0; i < list.Count(); ++i) {
    const TExpected &e = Expected[i];
    TAVProfile &p = *list.Items(i);
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(S(p.objectName()), e.Name);
    EXPECT_STREQ(p.metaObject()->className(), e.Class);
    EXPECT_EQ(S(p.GetDescription()), e.Description);
    EXPECT_EQ(S(p.GetExtension()), e.Extension);
    EXPECT_EQ(S(p.GetCategory()), e.Category);
    if (auto *video = qobject_cast<TAVCustomVideoProfile *>(&p)) {
      // Built-in video profiles start with pass 0.
      EXPECT_EQ(video->GetPass(), 0);
    }

    TAVConvertOptions o;
    o.SetThreadCount(4);
    // ApplyTo reports success for every built-in.
    EXPECT_TRUE(p.ApplyTo(o));
    const TVideoOptions &v = *o.GetVideoOptions();
    const TAudioOptions &a = *o.GetAudioOptions();
    EXPECT_EQ(S(v.GetEncoderVideoCodecName()), e.VideoEncoder);
    EXPECT_EQ(S(a.GetEncoderAudioCodecName()), e.AudioEncoder);
    EXPECT_EQ(S(o.GetOutputFormat()), e.Format);
    EXPECT_EQ(v.GetFrameWidth(), e.Width);
    EXPECT_EQ(v.GetFrameHeight(), e.Height);
    EXPECT_EQ(v.GetFrameRate()->GetNum(), e.Num);
    EXPECT_EQ(v.GetFrameRate()->GetDen(), e.Den);
    EXPECT_EQ(a.GetAudioSampleRate(), e.SampleRate);
    EXPECT_EQ(a.GetAudioChannels(), e.Channels);
    EXPECT_EQ(a.GetBitrate(), e.AudioBitrate);
    EXPECT_EQ(v.GetBitrate(), e.VideoBitrate);
    EXPECT_EQ(o.GetCodecOptions(), Lines(e.CodecOptions));
    EXPECT_EQ(v.GetFramePixelFormat(), e.PixelFormat);
    EXPECT_EQ(o.GetThreadCount(), e.Threads);
    EXPECT_EQ(v.GetFrameAspectRatio(), e.Aspect);
    EXPECT_EQ(v.GetVideoDisable(), e.VideoDisabled);
    // TAVCustomVideoProfile also casts to TAVCustomAudioProfile, so custom is true for every audio
    // and video custom profile, and only those switch subtitles off.
    const bool custom = qobject_cast<TAVCustomAudioProfile *>(&p) != nullptr;
    EXPECT_EQ(o.GetSubtitleOptions()->GetSubtitleDisable(), custom);
    EXPECT_EQ(v.GetPass(), 0);
    // Only VCD uses a mux preload of 0.44; every other built-in leaves 0.5.
    EXPECT_EQ(o.GetMuxerOptions()->GetMuxPreload(), std::string(e.Name) == "pfVcd" ? 0.44f : 0.5f);
  }
}

TEST(BuiltInProfiles, EveryEncoderAndFormatExistsInThisFFmpeg) {
  QString encoders, muxers;
  // The test stops unless both ffmpeg runs exit with 0; their output tables are captured for the
  // lookups below.
  ASSERT_EQ(RunProgram(QStringLiteral("ffmpeg"),
                       {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, &encoders),
            0);
  ASSERT_EQ(RunProgram(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-muxers")},
                       &muxers),
            0);
  // A name counts as listed when it is the second word of a line once whitespace is collapsed,
  // since in ffmpeg's tables the first word is the capability flag column.
  auto listed = [](const QString &table, const QString &name) {
    for (const QString &line : table.split(QLatin1Char('\n'))) {
      const QStringList words = line.simplified().split(QLatin1Char(' '));
      if (words.size() >= 2 && words[1] == name)
        return true;
    }
    return false;
  };
  for (const TExpected &e : Expected) {
    for (const char *encoder : {e.VideoEncoder, e.AudioEncoder}) {
      // An empty name means the profile leaves that encoder or format unset, so there is nothing
      // to look up.
      if (*encoder) {
        EXPECT_TRUE(listed(encoders, QLatin1String(encoder))) << e.Name << ": " << encoder;
      }
    }
    if (*e.Format) {
      EXPECT_TRUE(listed(muxers, QLatin1String(e.Format))) << e.Name << ": " << e.Format;
    }
  }
  // And every encoder an edited profile can choose.
  for (int i = 0; i < AudioEncoderCount; ++i) {
    // Walks every enum ordinal from 0 to AudioEncoderCount - 1, turning the profile's encoder name
    // into the name this build uses before the lookup.
    const QString name = EncoderNameForThisBuild(AudioEncoderName(static_cast<TCustomAudioEncoder>(i)));
    EXPECT_TRUE(listed(encoders, name)) << S(name);
  }
  for (int i = 0; i < VideoEncoderCount; ++i) {
    const QString name = EncoderNameForThisBuild(VideoEncoderName(static_cast<TCustomVideoEncoder>(i)));
    EXPECT_TRUE(listed(encoders, name)) << S(name);
  }
}

TEST(Profiles, TargetBranchesAndAppendedGroupSize) {
  TAVVcdProfile vcd;
  // The ntsc target gives 240 lines, a numerator of 30000 and a group size of 18, where the PAL
  // row in the table uses 288 lines and 15.
  vcd.SetTarget(TAVTarget::ntsc);
  TAVConvertOptions o;
  vcd.ApplyTo(o);
  // Applied twice on purpose, so the result shows which settings pile up across calls.
  vcd.ApplyTo(o);
  EXPECT_EQ(o.GetVideoOptions()->GetFrameHeight(), 240);
  EXPECT_EQ(o.GetVideoOptions()->GetFrameRate()->GetNum(), 30000);
  // The group size is appended each time; the codec options are replaced.
  EXPECT_EQ(
      o.GetCodecOptions(),
      Lines("g=18,maxrate=1150000,minrate=1150000,bufsize=327680,packetsize=2324,muxrate=1411200,g=18"));

  // Into a converter's own options.
  TAVConverter converter;
  // The TAVConverter overload writes into the converter's own options.
  vcd.ApplyTo(converter);
  EXPECT_EQ(S(converter.GetConvertOptions()->GetOutputFormat()), "vcd");

  TAVDvProfile dv;
  dv.SetTarget(TAVTarget::film);
  TAVConvertOptions d;
  dv.ApplyTo(d);
  // The film target sets pixel format 7, 480 lines and a rate of 24000/1001.
  EXPECT_EQ(d.GetVideoOptions()->GetFramePixelFormat(), 7);
  EXPECT_EQ(d.GetVideoOptions()->GetFrameHeight(), 480);
  EXPECT_EQ(d.GetVideoOptions()->GetFrameRate()->GetNum(), 24000);
  EXPECT_EQ(d.GetVideoOptions()->GetFrameRate()->GetDen(), 1001);
}

TEST(Profiles, CustomVideoEdgeCases) {
  // H264 twice: one line per name; a profile's own "flags" is replaced by the
  // x264 set that follows it.
  TAVCustomVideoProfile h264;
  h264.SetVideoEncoder(TCustomVideoEncoder::H264);
  h264.SetOptions({QStringLiteral("flags=+bitexact"), QStringLiteral("x=a b")});
  TAVConvertOptions o;
  h264.ApplyTo(o);
  h264.ApplyTo(o);
  QStringList expected{QStringLiteral("flags=+loop"), QStringLiteral("x=a b")};
  expected << Lines(X264);
  // expected is flags=+loop, then x=a b, then the X264 set. Index 3 holds the set's own
  // flags=+loop, which already took the slot of the profile's flags line, so it is removed. Two
  // ApplyTo calls leave no duplicate lines.
  expected.removeAt(3); // the set's own flags line is the first one
  EXPECT_EQ(o.GetCodecOptions(), expected);

  // Size 0x0 and the original rate keep the source's.
  TAVCustomVideoProfile keep;
  TAVConvertOptions k;
  // Source values set beforehand. A default custom video profile has size 0x0 and the original
  // frame rate, so 111 and 50 must survive.
  k.GetVideoOptions()->SetFrameWidth(111);
  k.GetVideoOptions()->GetFrameRate()->SetNum(50);
  keep.ApplyTo(k);
  EXPECT_EQ(k.GetVideoOptions()->GetFrameWidth(), 111);
  EXPECT_EQ(k.GetVideoOptions()->GetFrameRate()->GetNum(), 50);
  EXPECT_FALSE(k.GetVideoOptions()->GetVideoDisable());
  // Subtitles are switched off even though video stays on.
  EXPECT_TRUE(k.GetSubtitleOptions()->GetSubtitleDisable());

  // Audio stream copy: an audio profile only switches video and subtitles
  // off; a video profile still sets up its video and container.
  TAVCustomAudioProfile audio;
  audio.SetAudioEncoder(TCustomAudioEncoder::MP3);
  audio.SetFormat(TCustomAVFormat::F_AC3);
  TAVConvertOptions c;
  c.GetAudioOptions()->SetAudioStreamCopy(true);
  audio.ApplyTo(c);
  EXPECT_TRUE(c.GetVideoOptions()->GetVideoDisable());
  EXPECT_TRUE(c.GetSubtitleOptions()->GetSubtitleDisable());
  // Under stream copy, the audio profile's MP3 encoder and AC3 format are not applied.
  EXPECT_TRUE(c.GetAudioOptions()->GetEncoderAudioCodecName().isEmpty());
  EXPECT_TRUE(c.GetOutputFormat().isEmpty());

  TAVCustomVideoProfile video;
  video.SetVideoEncoder(TCustomVideoEncoder::MPEG4);
  video.SetFormat(TCustomAVFormat::F_MKV);
  video.SetVideoBitrate(900);
  video.SetSampleRate(44100);
  TAVConvertOptions cv;
  cv.GetAudioOptions()->SetAudioStreamCopy(true);
  video.ApplyTo(cv);
  EXPECT_FALSE(cv.GetVideoOptions()->GetVideoDisable());
  EXPECT_EQ(S(cv.GetVideoOptions()->GetEncoderVideoCodecName()), "mpeg4");
  // A bit rate of 900 is written as 900000 bit/s, and F_MKV as the muxer name matroska.
  EXPECT_EQ(cv.GetVideoOptions()->GetBitrate(), 900000);
  EXPECT_EQ(S(cv.GetOutputFormat()), "matroska");
  EXPECT_TRUE(cv.GetAudioOptions()->GetEncoderAudioCodecName().isEmpty());
  // The profile's 44100 sample rate is not applied under stream copy; the options keep 0.
  EXPECT_EQ(cv.GetAudioOptions()->GetAudioSampleRate(), 0);
}

TEST(Profiles, OutOfRangeValuesStopWithAnAssertion) {
  TAVCustomVideoProfile p;
  // Ordinal 9, ordinal -1 and format 18 each make ApplyTo throw EAssertionFailed.
  p.SetVideoEncoder(static_cast<TCustomVideoEncoder>(9));
  TAVConvertOptions o;
  EXPECT_THROW(p.ApplyTo(o), EAssertionFailed);
  TAVCustomAudioProfile a;
  a.SetAudioEncoder(static_cast<TCustomAudioEncoder>(-1));
  EXPECT_THROW(a.ApplyTo(o), EAssertionFailed);
  a.SetAudioEncoder(TCustomAudioEncoder::AAC);
  a.SetFormat(static_cast<TCustomAVFormat>(18));
  try {
    a.ApplyTo(o);
    ADD_FAILURE() << "accepted";
  } catch (const EAssertionFailed &e) {
    // The assertion message carries the source path, checked here through its Profiles/AVProfile
    // part.
    EXPECT_TRUE(e.Message().contains(QStringLiteral("Profiles/AVProfile"))) << S(e.Message());
  }
}

TEST(Profiles, FrameSizesAndDisplayValues) {
  // Width and height select a named frame size, and a pair that matches none, such as 1000x1000,
  // gives fsOriginal. Display names are compared exactly as stored.
  struct Case {
    int w, h;
    TAVFrameSize size;
    const char *display;
  } cases[] = {{852, 480, TAVFrameSize::fsWvga, "wvga(852x480)"},
               {1366, 768, TAVFrameSize::fsWxga, "wxga(1366x678)"},
               {240, 240, TAVFrameSize::fsIPaq, "240x240)"},
               {1000, 1000, TAVFrameSize::fsOriginal, "Original"},
               {1440, 1080, TAVFrameSize::fsMceHd, "1440x1080"}};
  for (const Case &c : cases) {
    TAVCustomVideoProfile p;
    p.SetFrameWidth(c.w);
    p.SetFrameHeight(c.h);
    EXPECT_EQ(p.GetFrameSize(), c.size) << c.w << "x" << c.h;
    EXPECT_EQ(S(FrameSizeInfo(c.size).DisplayName), c.display);
  }
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // Computed under a German default locale, to show that the value does not depend on the decimal
  // separator.
  const double rate = FrameRateValue(TCustomFrameRate::r2997);
  QLocale::setDefault(saved);
  EXPECT_EQ(rate, 29.97);
  // rOriginal has no rate of its own and yields 0.
  EXPECT_EQ(FrameRateValue(TCustomFrameRate::rOriginal), 0.0);
  EXPECT_EQ(FrameRateValue(TCustomFrameRate::r1499), 14.99);
  EXPECT_EQ(S(AudioEncoderDisplayName(TCustomAudioEncoder::AAC)), "AAC");
  EXPECT_EQ(S(VideoEncoderDisplayName(TCustomVideoEncoder::MSMPEGV3)), "MSMPEGV3");
  EXPECT_EQ(S(AVFormatDisplayName(TCustomAVFormat::F_3GP2)), "3GP2");
  EXPECT_EQ(S(AVFormatDisplayName(TCustomAVFormat::F_NONE)), "NONE");
  EXPECT_EQ(S(FrameRateDisplayName(TCustomFrameRate::r2397)), "23.97");
  EXPECT_EQ(S(AudioChannelsDisplayName(TCustomAudioChannels::mono1)), "mono");
  // An encoder ordinal past the enum gives an empty display name rather than throwing.
  EXPECT_TRUE(AudioEncoderDisplayName(static_cast<TCustomAudioEncoder>(8)).isEmpty());
}

TEST(ProfileList, MembershipCategoriesAndRemoval) {
  TAVProfileList list;
  CreateBuiltInProfiles(list);
  // Category lookup ignores case. The profile's XBox is found under Xbox, and Xbox holds both
  // Xbox360 profiles, one spelt XBox and one Xbox.
  const int xbox = static_cast<int>(list.Categories().indexOf(QStringLiteral("Xbox")));
  TAVProfile *hd = list.Items(44);
  ASSERT_EQ(S(hd->objectName()), "pfXb_H264_HD");
  EXPECT_EQ(S(hd->GetCategory()), "XBox");
  EXPECT_EQ(list.CategoryIndexOf(*hd), xbox);
  const QList<TAVProfile *> xboxProfiles = list.ProfilesOfCategory(QStringLiteral("Xbox"));
  ASSERT_EQ(xboxProfiles.size(), 2);
  EXPECT_EQ(xboxProfiles[0], hd);
  // The six profiles with an empty category (VCD, DV, DV50, the old DVD, SVCD and pfImage) give
  // -1.
  EXPECT_EQ(list.CategoryIndexOf(*list.Items(0)), -1); // VCD: no category, not offered
  int offered = 0;
  for (const QString &category : list.Categories())
    offered += static_cast<int>(list.ProfilesOfCategory(category).size());
  // 56 profiles minus the 6 with an empty category gives 50.
  EXPECT_EQ(offered, 50);

  // Moving clamps to the list's range; a destroyed profile leaves the list.
  hd->SetIndex(1000);
  EXPECT_EQ(list.IndexOf(hd), 55);
  hd->SetIndex(-5);
  EXPECT_EQ(list.IndexOf(hd), 0);
  // Deleting the profile takes it out of its list, and the items behind it move up, so pfVcd is
  // back at index 0.
  delete hd;
  EXPECT_EQ(list.Count(), 55);
  EXPECT_EQ(S(list.Items(0)->objectName()), "pfVcd");

  TAVProfileList other;
  TAVProfile *vcd = list.Items(0);
  // SetProfileList moves the profile: it leaves the old list and is added to the new one.
  vcd->SetProfileList(&other);
  EXPECT_EQ(list.Count(), 54);
  EXPECT_EQ(other.Items(0), vcd);

  list.RemoveCustomProfiles();
  // 54 minus the 44 remaining custom profiles gives 10: the eleven fixed ones without pfVcd, which
  // now belongs to the other list.
  ASSERT_EQ(list.Count(), 10);
  QStringList names;
  for (int i = 0; i < list.Count(); ++i)
    names << list.Items(i)->objectName();
  EXPECT_EQ(names.join(QLatin1Char(',')).toStdString(),
            "pfDv,pfDv50,pfDvd_old,pfSVcd,pfImage,pfJpeg,pfGif,pfPng,pfBmp,pfTiff");
}

} // namespace
