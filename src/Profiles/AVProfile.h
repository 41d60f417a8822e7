// Target profiles: named recipes for an output (container, encoders, sizes,
// rates, bit rates, extra encoder options) and what each writes into a
// conversion's options. The user never edits conversion options directly:
// the wizard applies a profile to the converter's options.
//
// ApplyTo writes only what its class lists, in order, into options the caller
// has prepared; it checks nothing (wrong combinations surface when the
// encoders open). A "codec option" goes through SetCodecOption (an existing
// line of that name gets the new value); the target profiles' group-size
// line is appended without looking.
#pragma once

#include "AVProfileTypes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class TAVConvertOptions;
class TAVConverter;
class TAVProfileList;
class TIniFile;

class TAVProfile : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Description READ GetDescription WRITE SetDescription)
  Q_PROPERTY(QString Extension READ GetExtension WRITE SetExtension)
  Q_PROPERTY(QString Category READ GetCategory WRITE SetCategory)

public:
  explicit TAVProfile(QObject *parent = nullptr) : QObject(parent) {}
  // Leaves its list.
  ~TAVProfile() override;

  // The name shown to the user.
  QString GetDescription() const { return FDescription; }
  void SetDescription(const QString &value) { FDescription = value; }
  // File name ending of the output, normally with its dot (".mp4"); picture
  // sequences use forms such as "1.jpg".
  virtual QString GetExtension() const { return FExtension; }
  virtual void SetExtension(const QString &value) { FExtension = value; }
  // The category the wizard lists it under, matched without regard to case;
  // may be empty.
  QString GetCategory() const { return FCategory; }
  void SetCategory(const QString &value) { FCategory = value; }

  // The list the profile is an entry of, or nullptr. Setting a list leaves the
  // previous one and appends the profile at the end; the list then owns it.
  TAVProfileList *GetProfileList() const { return FProfileList; }
  void SetProfileList(TAVProfileList *list);
  // Position in its list (-1 without one); setting it moves the profile,
  // clamped to the list's range.
  int GetIndex() const;
  void SetIndex(int index);

  // Profiles.ini keys of index n in section "Profile" (Description<n>, ...).
  virtual void SaveToIni(TIniFile &ini, int index) const;
  // Reads the keys with the current values as defaults for a missing or
  // unreadable key.
  virtual void LoadFromIni(const TIniFile &ini, int index);
  // Writes the recipe into the options; always true. An encoder, format or
  // rate value outside its enumeration (possible from a hand-edited file)
  // throws EAssertionFailed.
  virtual bool ApplyTo(TAVConvertOptions &options) = 0;
  // The same, into the converter's ConvertOptions.
  bool ApplyTo(TAVConverter &converter);

private:
  friend class TAVProfileList;
  QString FDescription;
  QString FExtension;
  QString FCategory;
  TAVProfileList *FProfileList = nullptr;
};

// The section of Profiles.ini.
inline const QString ProfileIniSection = QStringLiteral("Profile");

class TAVTargetProfile : public TAVProfile {
  Q_OBJECT
  Q_PROPERTY(AVProfileTypes::TAVTarget Target READ GetTarget WRITE SetTarget)
public:
  using TAVProfile::TAVProfile;
  TAVTarget GetTarget() const { return FTarget; }
  void SetTarget(TAVTarget value) { FTarget = value; }

protected:
  // pal 25/1, ntsc 30000/1001, film 24000/1001.
  void ApplyTargetFrameRate(TAVConvertOptions &options) const;
  bool IsPal() const { return FTarget == TAVTarget::pal; }

private:
  TAVTarget FTarget = TAVTarget::pal;
};

class TAVVcdProfile : public TAVTargetProfile {
  Q_OBJECT
public:
  explicit TAVVcdProfile(QObject *parent = nullptr);
  using TAVProfile::ApplyTo;
  bool ApplyTo(TAVConvertOptions &options) override;
};

class TAVSVcdProfile : public TAVTargetProfile {
  Q_OBJECT
public:
  explicit TAVSVcdProfile(QObject *parent = nullptr);
  using TAVProfile::ApplyTo;
  bool ApplyTo(TAVConvertOptions &options) override;
};

class TAVDvdProfile : public TAVTargetProfile {
  Q_OBJECT
public:
  explicit TAVDvdProfile(QObject *parent = nullptr);
  using TAVProfile::ApplyTo;
  bool ApplyTo(TAVConvertOptions &options) override;
};

class TAVDvProfile : public TAVTargetProfile {
  Q_OBJECT
public:
  explicit TAVDvProfile(QObject *parent = nullptr);
  using TAVProfile::ApplyTo;
  bool ApplyTo(TAVConvertOptions &options) override;
};

class TAVDv50Profile : public TAVTargetProfile {
  Q_OBJECT
public:
  explicit TAVDv50Profile(QObject *parent = nullptr);
  using TAVProfile::ApplyTo;
  bool ApplyTo(TAVConvertOptions &options) override;
};

// Picture sequences: the picture format follows from the output file's
// extension; ImageType is descriptive only.
class TAVImageProfile : public TAVProfile {
  Q_OBJECT
  Q_PROPERTY(AVProfileTypes::TAVImageType ImageType READ GetImageType WRITE SetImageType)
public:
  explicit TAVImageProfile(QObject *parent = nullptr);
  TAVImageType GetImageType() const { return FImageType; }
  void SetImageType(TAVImageType value) { FImageType = value; }
  using TAVProfile::ApplyTo;
  bool ApplyTo(TAVConvertOptions &options) override;

private:
  TAVImageType FImageType = TAVImageType::bitmap;
};

// The x264 option set of the H264 video profiles. Only the basic preset is
// defined; the others apply it too.
class TAVX264Profile : public TAVProfile {
  Q_OBJECT
  Q_PROPERTY(AVProfileTypes::TPreset preset READ GetPreset WRITE SetPreset)
public:
  explicit TAVX264Profile(QObject *parent = nullptr);
  TPreset GetPreset() const { return FPreset; }
  void SetPreset(TPreset value) { FPreset = value; }
  using TAVProfile::ApplyTo;
  bool ApplyTo(TAVConvertOptions &options) override;

private:
  TPreset FPreset = TPreset::basic;
};

class TAVCustomAudioProfile : public TAVProfile {
  Q_OBJECT
  Q_PROPERTY(int SampleRate READ GetSampleRate WRITE SetSampleRate)
  Q_PROPERTY(AVProfileTypes::TCustomAudioEncoder AudioEncoder READ GetAudioEncoder WRITE SetAudioEncoder)
  Q_PROPERTY(AVProfileTypes::TCustomAudioChannels AudioChannels READ GetAudioChannels WRITE SetAudioChannels)
  Q_PROPERTY(double AudioBitrate READ GetAudioBitrate WRITE SetAudioBitrate)
  Q_PROPERTY(AVProfileTypes::TCustomAVFormat Format READ GetFormat WRITE SetFormat)
  Q_PROPERTY(QStringList Options READ GetOptions WRITE SetOptions)

public:
  using TAVProfile::TAVProfile;

  // Hz.
  int GetSampleRate() const { return FSampleRate; }
  void SetSampleRate(int value) { FSampleRate = value; }
  TCustomAudioEncoder GetAudioEncoder() const { return FAudioEncoder; }
  void SetAudioEncoder(TCustomAudioEncoder value) { FAudioEncoder = value; }
  TCustomAudioChannels GetAudioChannels() const { return FAudioChannels; }
  void SetAudioChannels(TCustomAudioChannels value) { FAudioChannels = value; }
  // kbit/s, may have a fraction (12.2).
  double GetAudioBitrate() const { return FAudioBitrate; }
  void SetAudioBitrate(double value) { FAudioBitrate = value; }
  TCustomAVFormat GetFormat() const { return FFormat; }
  void SetFormat(TCustomAVFormat value) { FFormat = value; }
  // "name=value" lines given to the encoders as codec options.
  QStringList GetOptions() const { return FOptions; }
  void SetOptions(const QStringList &value) { FOptions = value; }

  void SaveToIni(TIniFile &ini, int index) const override;
  void LoadFromIni(const TIniFile &ini, int index) override;
  // Disables video and subtitles; unless the options copy the audio stream:
  // audio encoder, output format (F_NONE leaves it), bit rate, sample rate,
  // channels, then each Options line as a codec option.
  using TAVProfile::ApplyTo;
  bool ApplyTo(TAVConvertOptions &options) override;

protected:
  // The audio encoder's settings (encoder, bit rate, sample rate, channels).
  void ApplyAudioEncoding(TAVConvertOptions &options) const;
  // Output format and the Options lines.
  void ApplyFormatAndOptions(TAVConvertOptions &options) const;

private:
  int FSampleRate = 0;
  TCustomAudioEncoder FAudioEncoder = TCustomAudioEncoder::AAC;
  TCustomAudioChannels FAudioChannels = TCustomAudioChannels::mono1;
  double FAudioBitrate = 0;
  TCustomAVFormat FFormat = TCustomAVFormat::F_NONE;
  QStringList FOptions;
};

class TAVCustomVideoProfile : public TAVCustomAudioProfile {
  Q_OBJECT
  Q_PROPERTY(int FrameWidth READ GetFrameWidth WRITE SetFrameWidth)
  Q_PROPERTY(int FrameHeight READ GetFrameHeight WRITE SetFrameHeight)
  Q_PROPERTY(AVProfileTypes::TCustomVideoEncoder VideoEncoder READ GetVideoEncoder WRITE SetVideoEncoder)
  Q_PROPERTY(AVProfileTypes::TCustomFrameRate FrameRate READ GetFrameRate WRITE SetFrameRate)
  Q_PROPERTY(int VideoBitrate READ GetVideoBitrate WRITE SetVideoBitrate)
  Q_PROPERTY(int Pass READ GetPass WRITE SetPass)
  Q_PROPERTY(
      AVProfileTypes::TAVAspectRatio FrameAspectRatio READ GetFrameAspectRatio WRITE SetFrameAspectRatio)
  Q_PROPERTY(AVProfileTypes::TAVFrameSize FrameSize READ GetFrameSize STORED false)

public:
  using TAVCustomAudioProfile::TAVCustomAudioProfile;

  // Pixels; 0 keeps the source's.
  int GetFrameWidth() const { return FFrameWidth; }
  void SetFrameWidth(int value) { FFrameWidth = value; }
  int GetFrameHeight() const { return FFrameHeight; }
  void SetFrameHeight(int value) { FFrameHeight = value; }
  TCustomVideoEncoder GetVideoEncoder() const { return FVideoEncoder; }
  void SetVideoEncoder(TCustomVideoEncoder value) { FVideoEncoder = value; }
  TCustomFrameRate GetFrameRate() const { return FFrameRate; }
  void SetFrameRate(TCustomFrameRate value) { FFrameRate = value; }
  // kbit/s.
  int GetVideoBitrate() const { return FVideoBitrate; }
  void SetVideoBitrate(int value) { FVideoBitrate = value; }
  // Two-pass number given to the video options (0 none).
  int GetPass() const { return FPass; }
  void SetPass(int value) { FPass = value; }
  TAVAspectRatio GetFrameAspectRatio() const { return FFrameAspectRatio; }
  void SetFrameAspectRatio(TAVAspectRatio value) { FFrameAspectRatio = value; }
  // The named size with this width and height, fsOriginal when none.
  TAVFrameSize GetFrameSize() const { return FrameSizeOf(FFrameWidth, FFrameHeight); }

  void SaveToIni(TIniFile &ini, int index) const override;
  void LoadFromIni(const TIniFile &ini, int index) override;
  // The audio profile's steps, then: video enabled, video encoder (one
  // thread for the encoders that need it; the x264 set, mbd=rd and level=41
  // for H264), size when set, bit rate, 4:3 aspect when chosen, pass, frame
  // rate unless original. When the options copy the audio stream, only the
  // audio encoder's settings are skipped: the video part is always applied.
  using TAVProfile::ApplyTo;
  bool ApplyTo(TAVConvertOptions &options) override;

private:
  int FFrameWidth = 0;
  int FFrameHeight = 0;
  TCustomVideoEncoder FVideoEncoder = TCustomVideoEncoder::H263;
  TCustomFrameRate FFrameRate = TCustomFrameRate::rOriginal;
  int FVideoBitrate = 0;
  int FPass = 0;
  TAVAspectRatio FFrameAspectRatio = TAVAspectRatio::AR_NONE;
};

// The ordered profiles of the application and the category names the wizard
// offers. Owns the profiles in it.
class TAVProfileList : public QObject {
  Q_OBJECT
public:
  explicit TAVProfileList(QObject *parent = nullptr) : QObject(parent) {}
  // Frees every profile still in the list, last one first.
  ~TAVProfileList() override;

  int Count() const { return static_cast<int>(FItems.size()); }
  TAVProfile *Items(int index) const { return FItems.at(index); }
  int IndexOf(const TAVProfile *profile) const { return static_cast<int>(FItems.indexOf(profile)); }

  // Appends the profile; the list owns it from now on.
  template <typename T> T *Add(std::unique_ptr<T> profile) {
    T *raw = profile.release();
    raw->SetProfileList(this);
    return raw;
  }

  QStringList &Categories() { return FCategories; }
  const QStringList &Categories() const { return FCategories; }
  // The entry of Categories that equals the profile's category ignoring case,
  // -1 for an empty or unknown category (the wizard does not offer those).
  int CategoryIndexOf(const TAVProfile &profile) const;
  // The profiles of a category (matched ignoring case), in list order.
  QList<TAVProfile *> ProfilesOfCategory(const QString &category) const;

  // Removes and frees every custom audio or video profile, from the last entry
  // to the first.
  void RemoveCustomProfiles();

private:
  friend class TAVProfile;
  QList<TAVProfile *> FItems;
  QStringList FCategories;
};
