/*
 * Fills a profile list with the application's fixed profiles in a set order: five target profiles,
 * a bitmap image profile, the audio and video profiles, then five image sequence profiles. Each
 * video profile comes from one row of two constant tables, so adding or changing a built-in video
 * profile means editing a row rather than code. The anonymous helpers all go through AddNamed,
 * which hands a new profile to the list and gives it its object name. CreateBuiltInProfiles sets
 * the category names first and then appends the profiles in the order the list positions in the
 * table comments count.
 */
#include "BuiltInProfiles.h"

#include "AVProfile.h"

namespace {

using E = TCustomAudioEncoder;
using V = TCustomVideoEncoder;
using F = TCustomAVFormat;
using R = TCustomFrameRate;
using C = TCustomAudioChannels;
using A = TAVAspectRatio;

// One built-in video profile. AddVideo copies it field by field into a TAVCustomVideoProfile and
// sets nothing else but pass 0.
struct TVideoRow {
  // Becomes the profile's object name, for example "pfTV264_320".
  const char *Name;
  const char *Description;
  const char *Extension;
  // Copied as the category string. It does not have to be one of the names CreateBuiltInProfiles
  // puts in Categories.
  const char *Category;
  E AudioEncoder;
  // A double, not an int, so that a rate such as pf3gp's 12.2 can be given.
  double AudioKbps;
  int SampleRate;
  C Channels;
  F Format;
  V VideoEncoder;
  // Given to SetFrameWidth and SetFrameHeight as they stand. pfMKV and pfFlash give 0 for both.
  int Width, Height;
  R Rate;
  int VideoKbps;
  A Aspect;
  // Extra encoder options as "key=value" strings. Most rows leave this empty.
  QStringList Options;
};

// Shared by the three IPhone MPEG4 rows. It must stay above VideoRowsA, because objects at
// namespace scope in one file are initialised in order and the rows copy this list.
const QStringList IPhoneMpeg4Options{QStringLiteral("maxrate=1000000"), QStringLiteral("qmin=3"),
                                     QStringLiteral("qmax=5"), QStringLiteral("bufsize=4096k"),
                                     QStringLiteral("g=300")};
// Used by the two 3GPP2 rows. Like IPhoneMpeg4Options, it must be defined before the table that
// copies it.
const QStringList BitExact{QStringLiteral("flags=bitexact")};

// List positions 9 to 39.
// clang-format off
const TVideoRow VideoRowsA[] = {
    {"pfTV264_320", "Apple TV H264 Video(320x240)", ".mp4", "Apple TV", E::AAC, 64, 48000, C::stereo2, F::F_NONE, V::H264, 320, 240, R::r2997, 1500, A::AR_NONE, {}},
    {"pfTV264_480", "Apple TV H264 video(640x480)", ".mp4", "Apple TV", E::AAC, 64, 48000, C::stereo2, F::F_NONE, V::H264, 640, 480, R::r2997, 2000, A::AR_NONE, {}},
    {"pfTV264_720", "Apple TV H264 video(1280x720)", ".mp4", "Apple TV", E::AAC, 64, 48000, C::stereo2, F::F_NONE, V::H264, 1280, 720, R::r2997, 2500, A::AR_NONE, {}},
    {"pfTVMP4_480", "Apple TV MPEG-4 high quality video(640x480)", ".mp4", "Apple TV", E::AAC, 128, 44100, C::stereo2, F::F_NONE, V::MPEG4, 640, 480, R::r2997, 1500, A::AR_NONE, {}},
    {"pfTVMP4_480_hq", "Apple TV MPEG-4 video(640x480)", ".mp4", "Apple TV", E::AAC, 96, 44100, C::stereo2, F::F_NONE, V::MPEG4, 640, 480, R::r2997, 1200, A::AR_NONE, {}},
    {"pfTVMP4_480_lq", "Apple TV MPEG-4 low quality video(640x480)", ".mp4", "Apple TV", E::AAC, 64, 44100, C::stereo2, F::F_NONE, V::MPEG4, 640, 480, R::r2997, 768, A::AR_NONE, {}},
    {"pfZuneMP4", "Zune MPEG4 Video(320x240)", ".mp4", "Zune", E::AAC, 64, 44100, C::stereo2, F::F_NONE, V::MPEG4, 320, 240, R::r25, 768, A::AR_NONE, {}},
    {"pfZuneAVC", "Zune H264 Video(320x240)", ".mp4", "Zune", E::AAC, 64, 44100, C::stereo2, F::F_NONE, V::H264, 320, 240, R::r25, 768, A::AR_NONE, {}},
    {"pfZuneWMV", "Zune Windows Media WMV(320x240)", ".wmv", "Zune", E::WMAV2, 128, 48000, C::stereo2, F::F_NONE, V::WMV2, 320, 240, R::r25, 1500, A::AR_NONE, {}},
    {"pfWMX51", "Dell Axim X51 Video", ".wmv", "Windows Mobile", E::WMAV2, 128, 32000, C::stereo2, F::F_NONE, V::WMV2, 320, 240, R::r25, 768, A::AR_NONE, {}},
    {"pfWMX51v", "Dell Axim X51v Video", ".wmv", "Windows Mobile", E::WMAV2, 128, 48000, C::stereo2, F::F_NONE, V::WMV2, 320, 240, R::r25, 1000, A::AR_NONE, {}},
    {"pfWMPocketPC", "General Pocket PC Video", ".wmv", "Windows Mobile", E::WMAV2, 128, 32000, C::stereo2, F::F_NONE, V::WMV2, 320, 240, R::r25, 768, A::AR_NONE, {}},
    {"pfWMPocketPC_lq", "General Pocket PC Video(Low Quality)", ".wmv", "Windows Mobile", E::WMAV2, 128, 32000, C::stereo2, F::F_NONE, V::WMV2, 176, 144, R::r25, 384, A::AR_NONE, {}},
    {"pfWMHP_hw6500", "HP iPAQ hw6500", ".wmv", "Windows Mobile", E::WMAV2, 128, 32000, C::stereo2, F::F_NONE, V::WMV2, 240, 240, R::r25, 384, A::AR_NONE, {}},
    {"pfWMHP_hx2000", "HP iPAQ hx2000/rx3000/rx1900", ".wmv", "Windows Mobile", E::WMAV2, 128, 32000, C::stereo2, F::F_NONE, V::WMV2, 320, 240, R::r25, 768, A::AR_NONE, {}},
    {"pfWMHP_hx4700", "HP iPAQ hx4700", ".wmv", "Windows Mobile", E::WMAV2, 128, 48000, C::stereo2, F::F_NONE, V::WMV2, 640, 480, R::r25, 1200, A::AR_NONE, {}},
    {"pfPS3_hd", "PS3 1080 HD Video", ".mp4", "PS3", E::AAC, 128, 48000, C::stereo2, F::F_NONE, V::H264, 1920, 1080, R::r2997, 35000, A::AR_NONE, {}},
    {"pfPS3_720", "PS3 720p Video", ".mp4", "PS3", E::AAC, 128, 48000, C::stereo2, F::F_NONE, V::H264, 1280, 720, R::r2997, 15000, A::AR_NONE, {}},
    {"pfPS3_480", "PS3 480p Video", ".mp4", "PS3", E::AAC, 80, 48000, C::stereo2, F::F_NONE, V::H264, 720, 480, R::r2997, 5000, A::AR_NONE, {}},
    {"pfPSP_Mpeg4", "PSP MPEG4 Video", ".mp4", "PSP", E::AAC, 64, 48000, C::stereo2, F::F_PSP, V::XVID, 368, 208, R::r2997, 512, A::AR_NONE, {}},
    {"pfPSP_AVC", "PSP AVC Video", ".mp4", "PSP", E::AAC, 64, 48000, C::stereo2, F::F_PSP, V::H264, 368, 208, R::r2997, 512, A::AR_NONE, {}},
    {"pfPSP_HQ", "PSP 480p Video", ".mp4", "PSP", E::AAC, 80, 48000, C::stereo2, F::F_PSP, V::H264, 368, 208, R::r2997, 1200, A::AR_NONE, {}},
    {"pfIPhone_264", "IPhone H264 Video", ".mp4", "IPhone", E::AAC, 128, 48000, C::stereo2, F::F_MP4, V::H264, 480, 320, R::r2997, 1000, A::AR4_3, {}},
    {"pfIPhone_264_tele", "IPhone H264 Television Video", ".mp4", "IPhone", E::AAC, 128, 48000, C::stereo2, F::F_MP4, V::H264, 640, 480, R::r2997, 1800, A::AR_NONE, {}},
    {"pfIPhone_mpeg4", "IPhone MPEG4 Video", ".mp4", "IPhone", E::AAC, 128, 48000, C::stereo2, F::F_MP4, V::MPEG4, 480, 320, R::r2997, 1000, A::AR4_3, IPhoneMpeg4Options},
    {"pfIPhone_mpeg4_tele", "IPhone MPEG4 Television Video", ".mp4", "IPhone", E::AAC, 128, 48000, C::stereo2, F::F_MP4, V::MPEG4, 640, 480, R::r2997, 1800, A::AR_NONE, IPhoneMpeg4Options},
    {"pfIPhone_mpeg4_wide", "IPhone MPEG4 Wide Screen Video", ".mp4", "IPhone", E::AAC, 128, 44100, C::stereo2, F::F_MP4, V::XVID, 720, 406, R::r2997, 1500, A::AR_NONE, IPhoneMpeg4Options},
    {"pfIPod", "IPod 320x240 Video", ".mp4", "IPod", E::AAC, 128, 48000, C::stereo2, F::F_IPOD, V::XVID, 320, 240, R::r2997, 768, A::AR4_3, {}},
    {"pfIPod_HQ", "IPod 320x240 High Quality Video", ".mp4", "IPod", E::AAC, 192, 48000, C::stereo2, F::F_IPOD, V::XVID, 320, 240, R::r2997, 1000, A::AR4_3, {}},
    {"pfIPod_LQ", "IPod 320x240 Low Quality Video", ".mp4", "IPod", E::AAC, 64, 48000, C::stereo2, F::F_IPOD, V::XVID, 320, 240, R::r2997, 512, A::AR4_3, {}},
    {"pf3gp", "3GPP", ".3gp", "Mobile", E::AMR_NB, 12.2, 8000, C::mono1, F::F_3GP, V::H263, 176, 144, R::rOriginal, 128, A::AR_NONE, {}},
};
// clang-format on

// List positions 41 to 51.
// clang-format off
const TVideoRow VideoRowsB[] = {
    {"pf3gp2", "3GPP2", ".3g2", "Mobile", E::AAC, 32, 16000, C::stereo2, F::F_3GP2, V::MPEG4, 176, 144, R::r1499, 192, A::AR_NONE, BitExact},
    {"pf3gp2_hq", "3GPP2 High Quality", ".3g2", "Mobile", E::AAC, 32, 16000, C::stereo2, F::F_3GP2, V::MPEG4, 320, 240, R::r1499, 384, A::AR_NONE, BitExact},
    {"pfIPad_H264", "IPad H264 Video", ".mp4", "IPad", E::AAC, 128, 44100, C::stereo2, F::F_NONE, V::H264, 720, 576, R::r25, 1800, A::AR_NONE, {}},
    {"pfIPad_H264_HQ", "IPad H264 Hiqh Quality", ".mp4", "IPad", E::AAC, 160, 48000, C::stereo2, F::F_NONE, V::H264, 1280, 720, R::r25, 4000, A::AR_NONE, {}},
    {"pfXb_H264_HD", "Xbox360 HD H264 Video", ".mp4", "XBox", E::AAC, 128, 48000, C::stereo2, F::F_NONE, V::H264, 640, 480, R::r2997, 1500, A::AR_NONE, {}},
    {"pfXb_MPEG_MCE", "Xbox360 MCE HD MPEG2 Video", ".mpg", "Xbox", E::AC3, 224, 48000, C::stereo2, F::F_NONE, V::MPEG2VIDEO, 1440, 1080, R::r30, 8000, A::AR_NONE, {}},
    {"pfMKV", "Matroska Video", ".mkv", "Video", E::MP3, 128, 48000, C::stereo2, F::F_NONE, V::H264, 0, 0, R::r25, 1200, A::AR_NONE, {}},
    {"pfDVD_PAL", "DVD MPEG TS(PAL)", ".vob", "Video", E::AC3, 448, 48000, C::stereo2, F::F_DVD, V::MPEG2VIDEO, 720, 576, R::r25, 6000, A::AR_NONE, {}},
    {"pfDVD_NTSC", "DVD MPEG2 PS(NTSC)", ".vob", "Video", E::AC3, 448, 48000, C::stereo2, F::F_DVD, V::MPEG2VIDEO, 720, 480, R::r2997, 6000, A::AR_NONE, {}},
    {"pfFlash", "Flash Video", ".flv", "Video", E::MP3, 64, 44100, C::stereo2, F::F_FLV, V::FLV, 0, 0, R::r1499, 384, A::AR_NONE, {}},
    {"pfMOV", "Apple Quicktime Video", ".mov", "Video", E::AAC, 192, 44100, C::stereo2, F::F_MOV, V::MPEG4, 352, 288, R::r25, 2000, A::AR_NONE, {}},
};
// clang-format on

template <typename T> T *AddNamed(TAVProfileList &list, const char *name) {
  // The list takes the new profile and returns a pointer to it, which the callers then use to set
  // fields.
  T *profile = list.Add(std::make_unique<T>());
  // The object name is the profile's identifier, such as "pfVcd" or "pfJpeg".
  profile->setObjectName(QLatin1String(name));
  return profile;
}

// Only the object name and the PAL target are set, so every other field keeps the defaults of the
// type T.
template <typename T> void AddTarget(TAVProfileList &list, const char *name) {
  // All five target profiles start on PAL.
  AddNamed<T>(list, name)->SetTarget(TAVTarget::pal);
}

// Audio profiles differ only in name, description, extension, encoder, bitrate and format. Each
// one is put in "Audio" at 48000 Hz stereo.
void AddAudio(TAVProfileList &list, const char *name, const char *description, const char *extension,
              E encoder, double kbps, F format) {
  auto *p = AddNamed<TAVCustomAudioProfile>(list, name);
  p->SetDescription(QString::fromUtf8(description));
  p->SetExtension(QLatin1String(extension));
  p->SetCategory(QStringLiteral("Audio"));
  p->SetSampleRate(48000);
  p->SetAudioChannels(C::stereo2);
  p->SetAudioEncoder(encoder);
  p->SetAudioBitrate(kbps);
  p->SetFormat(format);
}

// Copies every field of the row, including the options, which may be empty. A row's Format of
// F_NONE is passed on as it is.
void AddVideo(TAVProfileList &list, const TVideoRow &row) {
  auto *p = AddNamed<TAVCustomVideoProfile>(list, row.Name);
  p->SetDescription(QString::fromUtf8(row.Description));
  p->SetExtension(QLatin1String(row.Extension));
  p->SetCategory(QString::fromUtf8(row.Category));
  p->SetAudioEncoder(row.AudioEncoder);
  // A value such as 12.2 goes straight in, with no rounding to kbps.
  p->SetAudioBitrate(row.AudioKbps);
  p->SetSampleRate(row.SampleRate);
  p->SetAudioChannels(row.Channels);
  p->SetFormat(row.Format);
  p->SetVideoEncoder(row.VideoEncoder);
  p->SetFrameWidth(row.Width);
  p->SetFrameHeight(row.Height);
  p->SetFrameRate(row.Rate);
  p->SetVideoBitrate(row.VideoKbps);
  p->SetFrameAspectRatio(row.Aspect);
  p->SetOptions(row.Options);
  // Every built-in video profile starts at pass 0.
  p->SetPass(0);
}

// A null description or category leaves that field at the image profile's default. pfImage passes
// null for both.
void AddImage(TAVProfileList &list, const char *name, const char *description, const char *extension,
              TAVImageType type, const char *category) {
  auto *p = AddNamed<TAVImageProfile>(list, name);
  // Read as Latin-1, while the audio and video descriptions are read as UTF-8.
  if (description)
    p->SetDescription(QLatin1String(description));
  p->SetExtension(QLatin1String(extension));
  p->SetImageType(type);
  // Skipped for pfImage, so only the five sequence profiles are given "Images" here.
  if (category)
    p->SetCategory(QLatin1String(category));
}

} // namespace

// Appends 56 profiles in this order. Targets and pfImage take positions 1 to 6, pfAAC and pfMp3
// take 7 and 8, VideoRowsA takes 9 to 39, pfAC3 takes 40, VideoRowsB takes 41 to 51, and the image
// sequences take 52 to 56.
void CreateBuiltInProfiles(TAVProfileList &list) {
  // Replaces the list's categories as a whole, before any profile is added.
  list.Categories() = {QStringLiteral("Images"),  QStringLiteral("Video"),  QStringLiteral("Audio"),
                       QStringLiteral("IPad"),    QStringLiteral("IPhone"), QStringLiteral("IPod"),
                       QStringLiteral("Zune"),    QStringLiteral("PSP"),    QStringLiteral("Mobile"),
                       QStringLiteral("PS3"),     QStringLiteral("Xbox"),   QStringLiteral("Windows Mobile"),
                       QStringLiteral("Apple TV")};

  // The target profiles come first, each with its own class rather than a table row.
  AddTarget<TAVVcdProfile>(list, "pfVcd");
  AddTarget<TAVDvProfile>(list, "pfDv");
  AddTarget<TAVDv50Profile>(list, "pfDv50");
  AddTarget<TAVDvdProfile>(list, "pfDvd_old");
  AddTarget<TAVSVcdProfile>(list, "pfSVcd");
  // A bitmap profile with neither description nor category, kept apart from pfBmp, which is added
  // at the end.
  AddImage(list, "pfImage", nullptr, ".bmp", TAVImageType::bitmap, nullptr);

  // Both stay on F_NONE and so carry no muxer name of their own.
  AddAudio(list, "pfAAC", "AAC Audio", ".mp4", E::AAC, 128, F::F_NONE);
  AddAudio(list, "pfMp3", "MP3 Audio", ".mp3", E::MP3, 192, F::F_NONE);
  for (const TVideoRow &row : VideoRowsA)
    AddVideo(list, row);
  // Placed between the two video tables, which is why VideoRowsB starts at position 41.
  AddAudio(list, "pfAC3", "AC3 Dolby Audio", ".ac3", E::AC3, 192, F::F_AC3);
  for (const TVideoRow &row : VideoRowsB)
    AddVideo(list, row);

  // Each extension here begins with "1" before its suffix, unlike the audio and video extensions,
  // which begin with a point.
  AddImage(list, "pfJpeg", "JPEG Sequence", "1.jpg", TAVImageType::jpeg, "Images");
  AddImage(list, "pfGif", "GIF Sequence", "1.gif", TAVImageType::gif, "Images");
  AddImage(list, "pfPng", "PNG Sequence", "1.png", TAVImageType::png, "Images");
  AddImage(list, "pfBmp", "BMP Sequence", "1.bmp", TAVImageType::bitmap, "Images");
  AddImage(list, "pfTiff", "TIFF Sequence", "1.tif", TAVImageType::tiff, "Images");
}
