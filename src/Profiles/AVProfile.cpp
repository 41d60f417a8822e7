/*
 * Writes conversion settings into TAVConvertOptions from profiles, and keeps those profiles in
 * lists and in ini sections. The fixed targets (VCD, SVCD, DVD, DV, DV50) set picture size, rates
 * and codec lines from constant tables and end with the PAL, NTSC or film frame rate. The custom
 * audio and video profiles persist under keys that carry the profile's index. The video profile
 * builds on the audio profile's save, load and apply steps, then turns video back on and adds its
 * own settings. A profile enters and leaves its list's FItems through SetProfileList and its
 * destructor, and the list deletes what it holds.
 */
#include "AVProfile.h"

#include "AVConvertOptions.h"
#include "AVConverter.h"
#include "AVException.h"
#include "IniFile.h"

#include <QLocale>

#include <cmath>

namespace {

// Module name carried by every EAssertionFailed raised here.
const QString AssertModule = QStringLiteral("Profiles/AVProfile");

// Ini key for one profile's value: the name with the index appended, so Key("SampleRate", 3) gives
// "SampleRate3" and many profiles share ProfileIniSection.
QString Key(const char *name, int index) {
  return QLatin1String(name) + QString::number(index);
}

// The current value is also the default, so a missing key leaves the field unchanged.
template <typename E> E ReadEnum(const TIniFile &ini, const char *name, int index, E current) {
  // Loaded as it is, even outside the enumeration: applying such a profile
  // stops with an assertion, which names the broken file's value.
  return static_cast<E>(ini.ReadInteger(ProfileIniSection, Key(name, index), static_cast<int>(current)));
}

// Bit rates are stored in kbit/s and applied in bit/s as 32-bit integers: a
// stored rate beyond this could never be applied and keeps the default.
constexpr int MaxKbitRate = INT32_MAX / 1000;

// "1000000", "4096k", "1.5M" in bit/s; -1 when it is no such number.
double BitRateOfText(const QString &text) {
  // Worked cases: "4096k" sets scale 1000 and parses 4096, giving 4096000; "1.5M" gives 1500000.
  // Only the 'k' suffix ignores case, so "1.5m" keeps its letter, fails to parse and gives -1.
  QString number = text.trimmed();
  double scale = 1;
  if (number.endsWith(QLatin1Char('k'), Qt::CaseInsensitive))
    scale = 1000;
  else if (number.endsWith(QLatin1Char('M')))
    scale = 1000000;
  // The suffix letter is dropped only when one was recognised, so a plain "1000000" is parsed
  // whole.
  if (scale != 1)
    number.chop(1);
  bool ok = false;
  // The C locale always reads '.' as the decimal point, whatever the user's locale.
  const double value = QLocale::c().toDouble(number, &ok);
  return ok ? value * scale : -1;
}

// Encoders refuse a peak rate (a "maxrate" line) below the average bit rate
// and the conversion would fail at its start. The bit rate is what the
// profile shows, so the peak is raised to it.
void RaiseMaxrateToBitrate(TAVConvertOptions &options, int bitrate) {
  // Each codec line is checked and rewritten in place; the list is written back only if some line
  // changed. For example, "maxrate=2M" with a bit rate of 3000000 becomes "maxrate=3000000".
  QStringList lines = options.GetCodecOptions();
  bool changed = false;
  for (QString &line : lines) {
    if (NameOfLine(line) != QLatin1String("maxrate") || !line.contains(QLatin1Char('=')))
      continue;
    const double maxrate = BitRateOfText(ValueOfLine(line));
    // A value that does not parse (-1) or is zero is left alone, as is a peak already at or above
    // the bit rate.
    if (maxrate > 0 && maxrate < bitrate) {
      line = QStringLiteral("maxrate=%1").arg(bitrate);
      changed = true;
    }
  }
  if (changed)
    options.SetCodecOptions(lines);
}

// An empty name means the enumeration value has no name. It raises e.g. "format 9 out of range"
// rather than handing an empty name to the options.
QString RequiredName(const QString &name, const char *what, int ordinal) {
  if (name.isEmpty())
    throw EAssertionFailed(QStringLiteral("%1 %2 out of range").arg(QLatin1String(what)).arg(ordinal),
                           AssertModule);
  return name;
}

} // namespace

// ---- TAVProfile ---------------------------------------------------------------

TAVProfile::~TAVProfile() {
  // Taking itself out of the owning list keeps the list from holding a deleted pointer; the list's
  // destructor loop depends on this.
  if (FProfileList)
    FProfileList->FItems.removeOne(this);
}

// Returning early on the same list stops a profile from being appended to FItems twice. setParent
// also hands QObject ownership to the list.
void TAVProfile::SetProfileList(TAVProfileList *list) {
  if (FProfileList == list)
    return;
  if (FProfileList)
    FProfileList->FItems.removeOne(this);
  FProfileList = list;
  setParent(list);
  if (list)
    list->FItems.append(this);
}

int TAVProfile::GetIndex() const {
  return FProfileList ? FProfileList->IndexOf(this) : -1;
}

// Does nothing without a list. The target is clamped to 0..count-1, so index 10 in a list of four
// moves the profile to the end (3), and -2 moves it to the front.
void TAVProfile::SetIndex(int index) {
  if (!FProfileList)
    return;
  QList<TAVProfile *> &items = FProfileList->FItems;
  const int from = static_cast<int>(items.indexOf(this));
  items.move(from, qBound(0, index, static_cast<int>(items.size()) - 1));
}

// Only the fields every profile shares; subclasses write theirs after calling this.
void TAVProfile::SaveToIni(TIniFile &ini, int index) const {
  ini.WriteString(ProfileIniSection, Key("Description", index), FDescription);
  ini.WriteString(ProfileIniSection, Key("Extension", index), GetExtension());
  ini.WriteString(ProfileIniSection, Key("Category", index), FCategory);
}

// Each read passes the current value as default, so keys missing from the file keep what the
// profile already had.
void TAVProfile::LoadFromIni(const TIniFile &ini, int index) {
  FDescription = ini.ReadString(ProfileIniSection, Key("Description", index), FDescription);
  SetExtension(ini.ReadString(ProfileIniSection, Key("Extension", index), GetExtension()));
  FCategory = ini.ReadString(ProfileIniSection, Key("Category", index), FCategory);
}

// Applies the profile to the converter's own options object.
bool TAVProfile::ApplyTo(TAVConverter &converter) {
  return ApplyTo(*converter.GetConvertOptions());
}

// ---- Target profiles ----------------------------------------------------------

void TAVTargetProfile::ApplyTargetFrameRate(TAVConvertOptions &options) const {
  // PAL gives 25/1, NTSC 30000/1001 and film 24000/1001. Each case returns, so reaching the throw
  // means FTarget holds a value outside the three.
  TVideoOptions &video = *options.GetVideoOptions();
  switch (FTarget) {
  case TAVTarget::pal:
    video.SetFrameRate(25, 1);
    return;
  case TAVTarget::ntsc:
    video.SetFrameRate(30000, 1001);
    return;
  case TAVTarget::film:
    video.SetFrameRate(24000, 1001);
    return;
  }
  throw EAssertionFailed(QStringLiteral("target %1 out of range").arg(static_cast<int>(FTarget)),
                         AssertModule);
}

namespace {

// One fixed MPEG target: encoder and container names, picture sizes for PAL and NTSC, bit rates in
// bit/s, extra codec options and the audio sample rate.
struct TMpegTarget {
  const char *VideoEncoder;
  const char *AudioEncoder;
  const char *Format;
  int PalWidth, PalHeight, NtscWidth, NtscHeight;
  int VideoBitrate, AudioBitrate;
  QList<QPair<const char *, const char *>> CodecOptions;
  int SampleRate;
};

// The GOP line (g=15 for PAL, g=18 for NTSC) is appended to the options' existing codec lines and
// stored before the table's own options are set one by one. Only the audio encoder name passes
// through EncoderNameForThisBuild.
void ApplyMpegTarget(const TMpegTarget &t, bool pal, TAVConvertOptions &options) {
  TVideoOptions &video = *options.GetVideoOptions();
  TAudioOptions &audio = *options.GetAudioOptions();
  video.SetEncoderVideoCodecName(QLatin1String(t.VideoEncoder));
  audio.SetEncoderAudioCodecName(EncoderNameForThisBuild(QLatin1String(t.AudioEncoder)));
  options.SetOutputFormat(QLatin1String(t.Format));
  QStringList lines = options.GetCodecOptions();
  if (pal) {
    video.SetFrameWidth(t.PalWidth);
    video.SetFrameHeight(t.PalHeight);
    lines << QStringLiteral("g=15");
  } else {
    video.SetFrameWidth(t.NtscWidth);
    video.SetFrameHeight(t.NtscHeight);
    lines << QStringLiteral("g=18");
  }
  options.SetCodecOptions(lines);
  video.SetBitrate(t.VideoBitrate);
  audio.SetBitrate(t.AudioBitrate);
  for (const auto &[name, value] : t.CodecOptions)
    options.SetCodecOption(QLatin1String(name), QLatin1String(value));
  audio.SetAudioSampleRate(t.SampleRate);
}

} // namespace

TAVVcdProfile::TAVVcdProfile(QObject *parent) : TAVTargetProfile(parent) {
  SetDescription(QStringLiteral("VCD"));
  SetExtension(QStringLiteral(".mpg"));
}

bool TAVVcdProfile::ApplyTo(TAVConvertOptions &options) {
  // Static, so the table is built once on first use and shared by all VCD profiles.
  static const TMpegTarget vcd{"mpeg1video",
                               "mp2",
                               "vcd",
                               352,
                               288,
                               352,
                               240,
                               1150000,
                               224000,
                               {{"maxrate", "1150000"},
                                {"minrate", "1150000"},
                                {"bufsize", "327680"},
                                {"packetsize", "2324"},
                                {"muxrate", "1411200"}},
                               44100};
  ApplyMpegTarget(vcd, IsPal(), options);
  // Besides the table, VCD fixes stereo audio and a mux preload. The frame rate comes last, after
  // the table's settings.
  options.GetAudioOptions()->SetAudioChannels(2);
  options.GetMuxerOptions()->SetMuxPreload(0.44f);
  ApplyTargetFrameRate(options);
  return true;
}

TAVSVcdProfile::TAVSVcdProfile(QObject *parent) : TAVTargetProfile(parent) {
  SetDescription(QStringLiteral("SVCD"));
  SetExtension(QStringLiteral(".mpg"));
}

// SVCD uses the same table path as VCD, with no extra channel or preload settings.
bool TAVSVcdProfile::ApplyTo(TAVConvertOptions &options) {
  static const TMpegTarget svcd{"mpeg2video",
                                "mp2",
                                "svcd",
                                480,
                                576,
                                480,
                                480,
                                2040000,
                                224000,
                                {{"maxrate", "2516000"},
                                 {"minrate", "0"},
                                 {"bufsize", "1835008"},
                                 {"flags", "+scan_offset"},
                                 {"packetsize", "2324"}},
                                44100};
  ApplyMpegTarget(svcd, IsPal(), options);
  ApplyTargetFrameRate(options);
  return true;
}

TAVDvdProfile::TAVDvdProfile(QObject *parent) : TAVTargetProfile(parent) {
  SetDescription(QStringLiteral("DVD"));
  SetExtension(QStringLiteral(".vob"));
}

// DVD uses the same table path, with AC-3 audio at 48000 Hz and the .vob extension.
bool TAVDvdProfile::ApplyTo(TAVConvertOptions &options) {
  static const TMpegTarget dvd{"mpeg2video",
                               "ac3",
                               "dvd",
                               720,
                               576,
                               720,
                               480,
                               6000000,
                               448000,
                               {{"maxrate", "9000000"},
                                {"minrate", "0"},
                                {"bufsize", "1835008"},
                                {"packetsize", "2048"},
                                {"muxrate", "10080000"}},
                               48000};
  ApplyMpegTarget(dvd, IsPal(), options);
  ApplyTargetFrameRate(options);
  return true;
}

TAVDvProfile::TAVDvProfile(QObject *parent) : TAVTargetProfile(parent) {
  SetDescription(QStringLiteral("DV"));
  SetExtension(QStringLiteral(".dv"));
}

bool TAVDvProfile::ApplyTo(TAVConvertOptions &options) {
  // No encoder named: the container's default (dvvideo, pcm) is used.
  TVideoOptions &video = *options.GetVideoOptions();
  // Only the container is named, and the picture format depends on PAL or NTSC.
  options.SetOutputFormat(QStringLiteral("dv"));
  if (IsPal()) {
    video.SetFrameWidth(720);
    video.SetFrameHeight(576);
    video.SetFramePixelFormat(0); // yuv420p
  } else {
    video.SetFrameWidth(720);
    video.SetFrameHeight(480);
    video.SetFramePixelFormat(7); // yuv411p
  }
  // Both standards get 48000 Hz stereo audio.
  options.GetAudioOptions()->SetAudioSampleRate(48000);
  options.GetAudioOptions()->SetAudioChannels(2);
  ApplyTargetFrameRate(options);
  return true;
}

TAVDv50Profile::TAVDv50Profile(QObject *parent) : TAVTargetProfile(parent) {
  SetDescription(QStringLiteral("DV50"));
  SetExtension(QStringLiteral(".dv"));
}

bool TAVDv50Profile::ApplyTo(TAVConvertOptions &options) {
  // DV50 exists only at the standard's picture size and the DV audio rate;
  // the encoder and the muxer refuse anything else, so a source of another
  // size or rate is brought to them as the DV profile does.
  TVideoOptions &video = *options.GetVideoOptions();
  // No output format is set here, only picture format, size, audio rate and channels.
  video.SetFramePixelFormat(4); // yuv422p
  video.SetFrameWidth(720);
  video.SetFrameHeight(IsPal() ? 576 : 480);
  options.GetAudioOptions()->SetAudioSampleRate(48000);
  options.GetAudioOptions()->SetAudioChannels(2);
  ApplyTargetFrameRate(options);
  return true;
}

// ---- Pictures and x264 ----------------------------------------------------------

TAVImageProfile::TAVImageProfile(QObject *parent) : TAVProfile(parent) {
  SetDescription(QStringLiteral("Image Sequence Profile"));
}

// Only the thread count is touched; all other options stay as the caller left them.
bool TAVImageProfile::ApplyTo(TAVConvertOptions &options) {
  options.SetThreadCount(1);
  return true;
}

TAVX264Profile::TAVX264Profile(QObject *parent) : TAVProfile(parent) {
  SetDescription(QStringLiteral("H264 Profile"));
  SetExtension(QStringLiteral(".mp4"));
}

// Each pair is set through SetCodecOption in table order. Custom video profiles with the H264
// encoder apply this same preset.
bool TAVX264Profile::ApplyTo(TAVConvertOptions &options) {
  static const QPair<const char *, const char *> basic[] = {
      {"coder", "1"},
      {"flags", "+loop"},
      {"cmp", "+chroma"},
      {"partitions", "+parti8x8+parti4x4+partp8x8+partb8x8"},
      {"me_method", "hex"},
      {"subq", "7"},
      {"me_range", "16"},
      {"g", "250"},
      {"keyint_min", "25"},
      {"sc_threshold", "40"},
      {"i_qfactor", "0.71"},
      {"b_strategy", "1"},
      {"qcomp", "0.6"},
      {"qmin", "10"},
      {"qmax", "51"},
      {"qdiff", "4"},
      {"bf", "3"},
      {"refs", "3"},
      {"directpred", "1"},
      {"trellis", "1"},
      {"flags2", "+mixed_refs+wpred+dct8x8+fastpskip+mbtree"},
  };
  for (const auto &[name, value] : basic)
    options.SetCodecOption(QLatin1String(name), QLatin1String(value));
  return true;
}

// ---- Custom audio --------------------------------------------------------------

void TAVCustomAudioProfile::SaveToIni(TIniFile &ini, int index) const {
  // IsVideo is "0" here; the video subclass rewrites the same key. Enumerations are stored as
  // integers, the audio bit rate as a float in kbit/s and the option lines as one comma text.
  TAVProfile::SaveToIni(ini, index);
  ini.WriteString(ProfileIniSection, Key("IsVideo", index), QStringLiteral("0"));
  ini.WriteInteger(ProfileIniSection, Key("SampleRate", index), FSampleRate);
  ini.WriteInteger(ProfileIniSection, Key("AudioEncoder", index), static_cast<int>(FAudioEncoder));
  ini.WriteInteger(ProfileIniSection, Key("AudioChannels", index), static_cast<int>(FAudioChannels));
  ini.WriteFloat(ProfileIniSection, Key("AudioBitrate", index), FAudioBitrate);
  ini.WriteInteger(ProfileIniSection, Key("Format", index), static_cast<int>(FFormat));
  ini.WriteString(ProfileIniSection, Key("Options", index), JoinCommaText(FOptions));
}

void TAVCustomAudioProfile::LoadFromIni(const TIniFile &ini, int index) {
  TAVProfile::LoadFromIni(ini, index);
  FSampleRate = ini.ReadInteger(ProfileIniSection, Key("SampleRate", index), FSampleRate);
  FAudioEncoder = ReadEnum(ini, "AudioEncoder", index, FAudioEncoder);
  FAudioChannels = ReadEnum(ini, "AudioChannels", index, FAudioChannels);
  // Accepts only a finite rate within ±MaxKbitRate (2147483 kbit/s). NaN, infinity or 3000000 keep
  // the current value, so the bit/s product at the apply step fits in an int.
  if (const double bitrate = ini.ReadFloat(ProfileIniSection, Key("AudioBitrate", index), FAudioBitrate);
      std::isfinite(bitrate) && std::fabs(bitrate) <= MaxKbitRate)
    FAudioBitrate = bitrate;
  FFormat = ReadEnum(ini, "Format", index, FFormat);
  // The current options, joined, are the default, so a missing key leaves the list intact.
  FOptions =
      SplitCommaText(ini.ReadString(ProfileIniSection, Key("Options", index), JoinCommaText(FOptions)));
}

// The encoder name must exist for FAudioEncoder, or RequiredName throws.
void TAVCustomAudioProfile::ApplyAudioEncoding(TAVConvertOptions &options) const {
  TAudioOptions &audio = *options.GetAudioOptions();
  audio.SetEncoderAudioCodecName(EncoderNameForThisBuild(
      RequiredName(AudioEncoderName(FAudioEncoder), "audio encoder", static_cast<int>(FAudioEncoder))));
  // kbit/s to bit/s, halves to even (12.2 gives 12200).
  audio.SetBitrate(static_cast<int>(std::nearbyint(FAudioBitrate * 1000)));
  audio.SetAudioSampleRate(FSampleRate);
  // mono1 gives one channel; every other value gives two.
  audio.SetAudioChannels(FAudioChannels == TCustomAudioChannels::mono1 ? 1 : 2);
}

// F_NONE leaves whatever output format the options already had. Each stored line is split into
// name and value and set as one codec option.
void TAVCustomAudioProfile::ApplyFormatAndOptions(TAVConvertOptions &options) const {
  if (FFormat != TCustomAVFormat::F_NONE)
    options.SetOutputFormat(RequiredName(AVFormatName(FFormat), "format", static_cast<int>(FFormat)));
  for (const QString &line : FOptions)
    options.SetCodecOption(NameOfLine(line), ValueOfLine(line));
}

// Video and subtitles are always disabled. With audio stream copy, neither the encoder nor the
// format and option lines are applied.
bool TAVCustomAudioProfile::ApplyTo(TAVConvertOptions &options) {
  options.GetVideoOptions()->SetVideoDisable(true);
  options.GetSubtitleOptions()->SetSubtitleDisable(true);
  if (options.GetAudioOptions()->GetAudioStreamCopy())
    return true;
  ApplyAudioEncoding(options);
  ApplyFormatAndOptions(options);
  return true;
}

// ---- Custom video --------------------------------------------------------------

void TAVCustomVideoProfile::SaveToIni(TIniFile &ini, int index) const {
  // The base call writes IsVideo "0" and this line overwrites it with "1"; the order matters.
  TAVCustomAudioProfile::SaveToIni(ini, index);
  ini.WriteString(ProfileIniSection, Key("IsVideo", index), QStringLiteral("1"));
  ini.WriteInteger(ProfileIniSection, Key("FrameWidth", index), FFrameWidth);
  ini.WriteInteger(ProfileIniSection, Key("FrameHeight", index), FFrameHeight);
  ini.WriteInteger(ProfileIniSection, Key("VideoEncoder", index), static_cast<int>(FVideoEncoder));
  ini.WriteInteger(ProfileIniSection, Key("FrameRate", index), static_cast<int>(FFrameRate));
  ini.WriteInteger(ProfileIniSection, Key("VideoBitrate", index), FVideoBitrate);
}

void TAVCustomVideoProfile::LoadFromIni(const TIniFile &ini, int index) {
  TAVCustomAudioProfile::LoadFromIni(ini, index);
  FFrameWidth = ini.ReadInteger(ProfileIniSection, Key("FrameWidth", index), FFrameWidth);
  FFrameHeight = ini.ReadInteger(ProfileIniSection, Key("FrameHeight", index), FFrameHeight);
  FVideoEncoder = ReadEnum(ini, "VideoEncoder", index, FVideoEncoder);
  FFrameRate = ReadEnum(ini, "FrameRate", index, FFrameRate);
  // The same ±MaxKbitRate bound as the audio rate keeps FVideoBitrate * 1000 within an int later
  // on.
  if (const int bitrate = ini.ReadInteger(ProfileIniSection, Key("VideoBitrate", index), FVideoBitrate);
      bitrate >= -MaxKbitRate && bitrate <= MaxKbitRate)
    FVideoBitrate = bitrate;
}

bool TAVCustomVideoProfile::ApplyTo(TAVConvertOptions &options) {
  // With stream copy, only format and options are applied here; the audio ApplyTo would skip them
  // in that case.
  if (options.GetAudioOptions()->GetAudioStreamCopy()) {
    // Copying the audio stream must not cost the video: only the audio
    // encoder's settings are left out.
    options.GetVideoOptions()->SetVideoDisable(true);
    options.GetSubtitleOptions()->SetSubtitleDisable(true);
    ApplyFormatAndOptions(options);
  } else {
    TAVCustomAudioProfile::ApplyTo(options);
  }
  TVideoOptions &video = *options.GetVideoOptions();
  // Both branches disabled video above, so it must be turned back on here, after them.
  video.SetVideoDisable(false);
  video.SetEncoderVideoCodecName(EncoderNameForThisBuild(
      RequiredName(VideoEncoderName(FVideoEncoder), "video encoder", static_cast<int>(FVideoEncoder))));
  if (VideoEncoderNeedsOneThread(FVideoEncoder))
    options.SetThreadCount(1);
  // A temporary x264 profile applies the preset, and then mbd and level are set after it, so these
  // two take precedence if the preset held them.
  if (FVideoEncoder == TCustomVideoEncoder::H264) {
    TAVX264Profile x264;
    x264.ApplyTo(options);
    options.SetCodecOption(QStringLiteral("mbd"), QStringLiteral("rd"));
    options.SetCodecOption(QStringLiteral("level"), QStringLiteral("41"));
  }
  // Only positive sizes are written; zero or less leaves the options' sizes untouched.
  if (FFrameWidth > 0)
    video.SetFrameWidth(FFrameWidth);
  if (FFrameHeight > 0)
    video.SetFrameHeight(FFrameHeight);
  // kbit/s to bit/s. The maxrate raise runs after every codec line (custom options, x264 preset)
  // is in place, so a peak coming from any of them is caught.
  video.SetBitrate(FVideoBitrate * 1000);
  RaiseMaxrateToBitrate(options, FVideoBitrate * 1000);
  // Only AR4_3 sets an aspect ratio; any other value leaves the options' aspect as it was.
  if (FFrameAspectRatio == TAVAspectRatio::AR4_3)
    video.SetFrameAspectRatio(4.0f / 3.0f);
  video.SetPass(FPass);
  // rOriginal keeps the source rate. Any other value must map to a fraction, or the profile stops
  // with an assertion.
  if (FFrameRate != TCustomFrameRate::rOriginal) {
    int num = 0, den = 0;
    if (!FrameRateFraction(FFrameRate, &num, &den))
      throw EAssertionFailed(QStringLiteral("frame rate %1 out of range").arg(static_cast<int>(FFrameRate)),
                             AssertModule);
    video.SetFrameRate(num, den);
  }
  return true;
}

// ---- TAVProfileList ---------------------------------------------------------------

TAVProfileList::~TAVProfileList() {
  // A while loop is needed because each delete shrinks FItems through the profile's destructor;
  // deleting the last item avoids shifting the rest.
  while (!FItems.isEmpty())
    delete FItems.last(); // the profile's destructor takes it out of the list
}

// Position of the profile's category in FCategories, compared without case; -1 for an empty or
// unknown category.
int TAVProfileList::CategoryIndexOf(const TAVProfile &profile) const {
  const QString category = profile.GetCategory();
  if (category.isEmpty())
    return -1;
  for (int i = 0; i < FCategories.size(); ++i)
    if (FCategories[i].compare(category, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Profiles in list order whose category matches without case; an empty category gives an empty
// list even if some profiles have none.
QList<TAVProfile *> TAVProfileList::ProfilesOfCategory(const QString &category) const {
  QList<TAVProfile *> result;
  if (category.isEmpty())
    return result;
  for (TAVProfile *profile : FItems)
    if (profile->GetCategory().compare(category, Qt::CaseInsensitive) == 0)
      result << profile;
  return result;
}

// Walks backwards because each delete takes the profile out of FItems. qobject_cast also matches
// the custom video profiles, which derive from the custom audio profile.
void TAVProfileList::RemoveCustomProfiles() {
  for (int i = Count() - 1; i >= 0; --i)
    if (qobject_cast<TAVCustomAudioProfile *>(FItems[i]))
      delete FItems[i];
}
