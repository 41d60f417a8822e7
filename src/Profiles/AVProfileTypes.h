// The enumerations of the profile classes and their tables: the encoder,
// format and rate each value stands for, and the names shown to users.
#pragma once

#include <QObject>
#include <QString>

namespace AVProfileTypes {
Q_NAMESPACE

enum class TAVTarget { pal, ntsc, film };
Q_ENUM_NS(TAVTarget)
enum class TAVImageType { bitmap, jpeg, png, gif, tiff };
Q_ENUM_NS(TAVImageType)
enum class TPreset {
  basic,
  FastFirstPass,
  SlowFirstPass,
  Common,
  HighQuality,
  Best,
  LosslessFast,
  LosslessMedium,
  LosslessSlow,
  LosslessSlower,
  LosslessMax
};
Q_ENUM_NS(TPreset)
enum class TCustomAudioChannels { mono1, stereo2 };
Q_ENUM_NS(TCustomAudioChannels)
enum class TAVAspectRatio { AR_NONE, AR4_3 };
Q_ENUM_NS(TAVAspectRatio)
enum class TCustomAudioEncoder { AAC, WMAV2, AC3, MP2, MP3, PCM_S16LE, RA1, AMR_NB };
Q_ENUM_NS(TCustomAudioEncoder)
enum class TCustomVideoEncoder { H263, H264, MPEG4, WMV2, MPEG2VIDEO, MSMPEGV3, RV20, XVID, FLV };
Q_ENUM_NS(TCustomVideoEncoder)
enum class TCustomAVFormat {
  F_NONE,
  F_RM,
  F_MP4,
  F_ASF,
  F_AVI,
  F_3GP,
  F_3GP2,
  F_FLV,
  F_MOV,
  F_PSP,
  F_IPOD,
  F_SVCD,
  F_VCD,
  F_VOB,
  F_DVD,
  F_WEBM,
  F_AC3,
  F_MKV
};
Q_ENUM_NS(TCustomAVFormat)
enum class TCustomFrameRate { rOriginal, r1499, r20, r2397, r24, r25, r2997, r30 };
Q_ENUM_NS(TCustomFrameRate)
enum class TAVFrameSize {
  fsOriginal,
  fsNtsc,
  fsPal,
  fsQntsc,
  fsIPaq,
  fsPsp,
  fsSpal,
  fsIPhoneWide,
  fsIPhone,
  fsSqcif,
  fsQcif,
  fsCif,
  fs4cif,
  fs16cif,
  fsQqvga,
  fsQvga,
  fsVga,
  fsSvga,
  fsXga,
  fsUxga,
  fsQxga,
  fsSxga,
  fsQsxga,
  fsHsxga,
  fsWvga,
  fsWxga,
  fsWsxga,
  fsWuxga,
  fsWoxga,
  fsWqsxga,
  fsWquxga,
  fsWhsxga,
  fsWhuxga,
  fsCga,
  fsEga,
  fsHd480,
  fsHd720,
  fsHd1080,
  fsMceHd
};
Q_ENUM_NS(TAVFrameSize)

} // namespace AVProfileTypes

using AVProfileTypes::TAVAspectRatio;
using AVProfileTypes::TAVFrameSize;
using AVProfileTypes::TAVImageType;
using AVProfileTypes::TAVTarget;
using AVProfileTypes::TCustomAudioChannels;
using AVProfileTypes::TCustomAudioEncoder;
using AVProfileTypes::TCustomAVFormat;
using AVProfileTypes::TCustomFrameRate;
using AVProfileTypes::TCustomVideoEncoder;
using AVProfileTypes::TPreset;

// Number of values of each enumeration (values read from a hand-edited file
// may lie outside).
inline constexpr int AudioEncoderCount = 8;
inline constexpr int VideoEncoderCount = 9;
inline constexpr int AVFormatCount = 18;
inline constexpr int FrameRateCount = 8;
inline constexpr int FrameSizeCount = 39;

// The encoder names as the profile tables give them ("libfaac" for AAC).
// Empty for a value outside the enumeration.
QString AudioEncoderName(TCustomAudioEncoder encoder);
QString VideoEncoderName(TCustomVideoEncoder encoder);
// Encoders that write their stream single-threaded only.
bool VideoEncoderNeedsOneThread(TCustomVideoEncoder encoder);

// The encoder this FFmpeg build offers for a table name: the tables were made
// for a build with libfaac, which Debian's lacks; its native encoder writes
// the same format. Every encoder name a profile writes goes through here.
QString EncoderNameForThisBuild(const QString &tableName);

// The muxer short name; empty for F_NONE (the converter then chooses by the
// file name) and for values outside the enumeration.
QString AVFormatName(TCustomAVFormat format);

// Rate as numerator/denominator; false for rOriginal and values outside.
bool FrameRateFraction(TCustomFrameRate rate, int *num, int *den);
// The rate written in its display name ("29.97" is 29.97), read with a point
// whatever the locale; 0 for rOriginal.
double FrameRateValue(TCustomFrameRate rate);

struct TFrameSizeInfo {
  QString DisplayName;
  int Width;
  int Height;
};
// The table entry; fsOriginal's for a value outside.
TFrameSizeInfo FrameSizeInfo(TAVFrameSize size);
// The first size in table order with exactly this width and height;
// fsOriginal when there is none.
TAVFrameSize FrameSizeOf(int width, int height);

// Names shown by the information panel and the profile editor; empty for a
// value outside the enumeration.
QString AudioEncoderDisplayName(TCustomAudioEncoder encoder);
QString VideoEncoderDisplayName(TCustomVideoEncoder encoder);
QString AVFormatDisplayName(TCustomAVFormat format);
QString FrameRateDisplayName(TCustomFrameRate rate);
QString AudioChannelsDisplayName(TCustomAudioChannels channels);
