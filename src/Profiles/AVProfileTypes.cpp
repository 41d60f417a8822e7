/*
 * Looks up each profile enumeration in constant tables indexed by the value's ordinal. The tables
 * hold the encoder and format names given to the converter, the names the wizard shows, whether a
 * video encoder needs one thread, frame-rate fractions and named frame sizes. Row i of each table
 * serves the enumerator whose ordinal is i, so rows must keep the enumerations' order. Every
 * lookup first checks the ordinal against the table's count. A value outside the enumeration, as a
 * hand-edited file can give, yields an empty string, false, 0 or the first size row instead of
 * reading past a table.
 */
#include "AVProfileTypes.h"

#include <QLocale>

namespace {

// Gives the enumerator's underlying number, which is the row index into the tables below.
template <typename E> int Ordinal(E value) {
  return static_cast<int>(value);
}

// Encoder is the name passed to the converter, Display the wizard's text; OneThread marks video
// encoders that must run with a single thread.
struct TEncoderRow {
  const char *Encoder;
  const char *Display;
  bool OneThread;
};

// clang-format off
const TEncoderRow AudioEncoders[AudioEncoderCount] = {
    {"libfaac", "AAC", false},      {"wmav2", "WMAV2", false},       {"ac3", "AC3", false},
    {"mp2", "MP2", false},          {"libmp3lame", "MP3", false},    {"pcm_s16le", "PCM_S16LE", false},
    {"real_144", "RA1", false},     {"libopencore_amrnb", "AMR_NB", false},
};
// clang-format on

// clang-format off
const TEncoderRow VideoEncoders[VideoEncoderCount] = {
    {"h263", "H263", true},     {"libx264", "H264", false},           {"mpeg4", "MPEG4", false},
    {"wmv2", "WMV2", true},     {"mpeg2video", "MPEG2VIDEO", false},  {"msmpeg4", "MSMPEGV3", false},
    {"rv20", "RV20", true},     {"libxvid", "XVID", false},           {"flv", "FLV", true},
};
// clang-format on

struct TFormatRow {
  const char *Format;
  const char *Display;
};
// clang-format off
const TFormatRow Formats[AVFormatCount] = {
    {"", "NONE"},       {"rm", "RM"},     {"mp4", "MP4"},   {"asf", "ASF"},   {"avi", "AVI"},
    {"3gp", "3GP"},     {"3g2", "3GP2"},  {"flv", "FLV"},   {"mov", "MOV"},   {"psp", "PSP"},
    {"ipod", "IPOD"},   {"svcd", "SVCD"}, {"vcd", "VCD"},   {"vob", "VOB"},   {"dvd", "DVD"},
    {"webm", "WEBM"},   {"ac3", "AC3"},   {"matroska", "MKV"},
};
// clang-format on

struct TRateRow {
  // Frame rate as the fraction Num/Den; the Original row holds 0/0 and is never handed out as a
  // fraction.
  int Num;
  int Den;
  const char *Display;
};
// clang-format off
const TRateRow Rates[FrameRateCount] = {
    {0, 0, "Original"},       {15000, 1001, "14.99"}, {20, 1, "20"}, {24000, 1001, "23.97"},
    {24, 1, "24"},            {25, 1, "25"},          {30000, 1001, "29.97"}, {30, 1, "30"},
};
// clang-format on

struct TSizeRow {
  // Width and Height in pixels; the Original row's 0x0 matches a profile that keeps the source
  // size.
  const char *Display;
  int Width;
  int Height;
};
// The names stand as users have always seen them, "240x240)" and the
// 1366x768 entry called "wxga(1366x678)" included.
// clang-format off
const TSizeRow Sizes[FrameSizeCount] = {
    {"Original", 0, 0},
    {"ntsc(720x480)", 720, 480},
    {"pal(720x576)", 720, 576},
    {"352x240", 352, 240},
    {"240x240)", 240, 240},
    {"368x208", 368, 208},
    {"spal(768x576)", 768, 576},
    {"720x406", 720, 406},
    {"480x320", 480, 320},
    {"sqcif(128x96)", 128, 96},
    {"qcif(176x144)", 176, 144},
    {"cif(352x288)", 352, 288},
    {"4cif(704x576)", 704, 576},
    {"16cif(1408x1152)", 1408, 1152},
    {"qqvga(160x120)", 160, 120},
    {"qvga(320x240)", 320, 240},
    {"vga(640x480)", 640, 480},
    {"svga(800x600)", 800, 600},
    {"xga(1024x768)", 1024, 768},
    {"uxga(1600x1200)", 1600, 1200},
    {"qxga(2048x1536)", 2048, 1536},
    {"sxga(1280x1024)", 1280, 1024},
    {"qsxga(2560x2048)", 2560, 2048},
    {"hsxga(5120x4096)", 5120, 4096},
    {"wvga(852x480)", 852, 480},
    {"wxga(1366x678)", 1366, 768},
    {"wsxga(1600x1024)", 1600, 1024},
    {"wuxga(1920x1200)", 1920, 1200},
    {"woxga(2560x1600)", 2560, 1600},
    {"wqsxga(3200x2048)", 3200, 2048},
    {"wquxga(3840x2400)", 3840, 2400},
    {"whsxga(6400x4096)", 6400, 4096},
    {"whuxga(7680x4800)", 7680, 4800},
    {"cga(320x200)", 320, 200},
    {"ega(640x350)", 640, 350},
    {"hd480(852x480)", 852, 480},
    {"hd720(1280x720)", 1280, 720},
    {"hd1080(1920x1080)", 1920, 1080},
    {"1440x1080", 1440, 1080},
};
// clang-format on

bool InRange(int ordinal, int count) {
  // Guards every table read; a negative or too-large ordinal counts as out of range.
  return ordinal >= 0 && ordinal < count;
}

} // namespace

QString AudioEncoderName(TCustomAudioEncoder encoder) {
  const int i = Ordinal(encoder);
  return InRange(i, AudioEncoderCount) ? QString::fromLatin1(AudioEncoders[i].Encoder) : QString();
}

QString VideoEncoderName(TCustomVideoEncoder encoder) {
  const int i = Ordinal(encoder);
  return InRange(i, VideoEncoderCount) ? QString::fromLatin1(VideoEncoders[i].Encoder) : QString();
}

// Out-of-range values answer false, so no thread limit is asked for.
bool VideoEncoderNeedsOneThread(TCustomVideoEncoder encoder) {
  const int i = Ordinal(encoder);
  return InRange(i, VideoEncoderCount) && VideoEncoders[i].OneThread;
}

// Turns a table encoder name into the name used by this build: "libfaac" becomes "aac", and any
// other name comes back unchanged.
QString EncoderNameForThisBuild(const QString &tableName) {
  static const struct {
    const char *TableName;
    const char *ThisBuild;
  } substitutes[] = {
      {"libfaac", "aac"},
  };
  for (const auto &s : substitutes)
    if (tableName == QLatin1String(s.TableName))
      return QString::fromLatin1(s.ThisBuild);
  return tableName;
}

QString AVFormatName(TCustomAVFormat format) {
  const int i = Ordinal(format);
  return InRange(i, AVFormatCount) ? QString::fromLatin1(Formats[i].Format) : QString();
}

// Fills num and den only on success; for Original or an out-of-range value it returns false and
// leaves both untouched. For example, the 29.97 row gives num 30000 and den 1001.
bool FrameRateFraction(TCustomFrameRate rate, int *num, int *den) {
  const int i = Ordinal(rate);
  if (!InRange(i, FrameRateCount) || rate == TCustomFrameRate::rOriginal)
    return false;
  *num = Rates[i].Num;
  *den = Rates[i].Den;
  return true;
}

// Parses the display text with the C locale, so "29.97" reads as 29.97 whatever the user's decimal
// separator. The result is the rounded shown value, not 30000/1001. Original and out-of-range
// values give 0.
double FrameRateValue(TCustomFrameRate rate) {
  const int i = Ordinal(rate);
  if (!InRange(i, FrameRateCount) || rate == TCustomFrameRate::rOriginal)
    return 0;
  return QLocale::c().toDouble(QLatin1String(Rates[i].Display));
}

// An out-of-range size falls back to row 0, so the result is "Original" with width and height 0.
TFrameSizeInfo FrameSizeInfo(TAVFrameSize size) {
  int i = Ordinal(size);
  if (!InRange(i, FrameSizeCount))
    i = 0;
  return {QString::fromLatin1(Sizes[i].Display), Sizes[i].Width, Sizes[i].Height};
}

// The first matching row wins. 852x480 appears both as wvga and as hd480, so it maps to the wvga
// entry. A width and height found in no row give fsOriginal.
TAVFrameSize FrameSizeOf(int width, int height) {
  for (int i = 0; i < FrameSizeCount; ++i)
    if (Sizes[i].Width == width && Sizes[i].Height == height)
      return static_cast<TAVFrameSize>(i);
  return TAVFrameSize::fsOriginal;
}

QString AudioEncoderDisplayName(TCustomAudioEncoder encoder) {
  const int i = Ordinal(encoder);
  return InRange(i, AudioEncoderCount) ? QString::fromLatin1(AudioEncoders[i].Display) : QString();
}

QString VideoEncoderDisplayName(TCustomVideoEncoder encoder) {
  const int i = Ordinal(encoder);
  return InRange(i, VideoEncoderCount) ? QString::fromLatin1(VideoEncoders[i].Display) : QString();
}

QString AVFormatDisplayName(TCustomAVFormat format) {
  const int i = Ordinal(format);
  return InRange(i, AVFormatCount) ? QString::fromLatin1(Formats[i].Display) : QString();
}

// Unlike FrameRateValue, this also names the Original row.
QString FrameRateDisplayName(TCustomFrameRate rate) {
  const int i = Ordinal(rate);
  return InRange(i, FrameRateCount) ? QString::fromLatin1(Rates[i].Display) : QString();
}

// A channel value that is neither enumerator falls through the switch to the empty string.
QString AudioChannelsDisplayName(TCustomAudioChannels channels) {
  switch (channels) {
  case TCustomAudioChannels::mono1:
    return QStringLiteral("mono");
  case TCustomAudioChannels::stereo2:
    return QStringLiteral("stereo");
  }
  return {};
}
