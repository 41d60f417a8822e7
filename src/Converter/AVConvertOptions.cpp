/*
 * Copies and checks the conversion option objects, and splits the "name=value" lines that several
 * options hold. Each typed Assign copies field by field through the target's own setters, so any
 * setter that rejects or ignores a value does the same during a copy. Each QObject overload first
 * checks the source's runtime class through SameClass, then forwards to the typed Assign.
 * TAVConvertOptions::Assign copies each of its six owned sub-objects in place, then its own list,
 * string and number fields.
 */
#include "AVConvertOptions.h"

#include "AVException.h"
#include "UiServices.h"

namespace {

// Assign from an object of another class is a programming error in the
// caller, reported the way a failed conversion is.
template <typename T> const T &SameClass(const QObject *source, const T *target) {
  // qobject_cast gives null both for a null source and for an object of another class, so both
  // cases reach the throw; a null source is named "nil" in the message.
  if (const T *typed = qobject_cast<const T *>(source))
    return *typed;
  const QString sourceName =
      source ? QString::fromLatin1(source->metaObject()->className()) : QStringLiteral("nil");
  // The message names both runtime classes, for example "Cannot assign a TAudioOptions to a
  // TVideoOptions".
  throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2")
                          .arg(sourceName, QString::fromLatin1(target->metaObject()->className())));
}

} // namespace

QString NameOfLine(const QString &line) {
  // Only the first '=' splits the line: "flags=+a=b" gives the name "flags" and the value "+a=b".
  const qsizetype pos = line.indexOf(QLatin1Char('='));
  return pos < 0 ? line : line.left(pos);
}

QString ValueOfLine(const QString &line) {
  const qsizetype pos = line.indexOf(QLatin1Char('='));
  // Without '=' the value is a null QString: "threads" gives an empty value, and so does
  // "threads=".
  return pos < 0 ? QString() : line.mid(pos + 1);
}

// TRational

void TRational::Assign(const TRational &source) {
  // Numerator and denominator are copied as they are, without any check; a zero denominator is
  // copied too.
  SetNum(source.GetNum());
  SetDen(source.GetDen());
}

void TRational::Assign(const QObject *source) {
  Assign(SameClass(source, this));
}

// TAudioOptions

void TAudioOptions::SetAudioSampleFmt(TAVAudioSampleFormat value) {
  if (value != sfAuto)
    FAudioSampleFmt = value;
}

void TAudioOptions::Assign(const TAudioOptions &source) {
  SetAudioDisable(source.GetAudioDisable());
  SetAudioChannels(source.GetAudioChannels());
  SetAudioVolume(source.GetAudioVolume());
  SetAudioSyncMethod(source.GetAudioSyncMethod());
  SetAudioSampleFmt(source.GetAudioSampleFmt());
  SetAudioSampleRate(source.GetAudioSampleRate());
  SetAudioStreamCopy(source.GetAudioStreamCopy());
  SetEncoderAudioCodecName(source.GetEncoderAudioCodecName());
  SetDecoderAudioCodecName(source.GetDecoderAudioCodecName());
  SetAudioCodecTag(source.GetAudioCodecTag());
  SetAudioLanguage(source.GetAudioLanguage());
  SetAudioQScale(source.GetAudioQScale());
  SetAudioDriftThreshold(source.GetAudioDriftThreshold());
  SetBitrate(source.GetBitrate());
  SetMaxFrames(source.GetMaxFrames());
}

void TAudioOptions::Assign(const QObject *source) {
  Assign(SameClass(source, this));
}

// TSubtitleOptions

void TSubtitleOptions::Assign(const TSubtitleOptions &source) {
  SetSubtitleLanguage(source.GetSubtitleLanguage());
  SetSubtitleCodecName(source.GetSubtitleCodecName());
  SetSubtitleDisable(source.GetSubtitleDisable());
  SetSubtitleStreamCopy(source.GetSubtitleStreamCopy());
  SetSubtitleCodecTag(source.GetSubtitleCodecTag());
}

void TSubtitleOptions::Assign(const QObject *source) {
  Assign(SameClass(source, this));
}

// TVideoOptions

TVideoOptions::TVideoOptions(QObject *parent) : QObject(parent), FFrameRate(new TRational(this)) {}

void TVideoOptions::SetFrameWidth(int value) {
  if (value != FFrameWidth)
    FFrameWidth = value;
}

void TVideoOptions::SetFrameHeight(int value) {
  if (value != FFrameHeight)
    FFrameHeight = value;
}

void TVideoOptions::SetFrameRate(int num, int den) {
  // Storing the flag explicitly matters: SetFrameRate(25, 1) reports FrameRateSet true, whereas
  // the derived rule would report false for 25/1.
  FFrameRate->SetNum(num);
  FFrameRate->SetDen(den);
  FFrameRateSet = true;
}

bool TVideoOptions::GetFrameRateSet() const {
  // A stored flag always wins; otherwise 30000/1001 gives true, 25/1 false, and 0/1 or 24/0 false.
  if (FFrameRateSet)
    return *FFrameRateSet;
  return FFrameRate->GetNum() > 0 && FFrameRate->GetDen() > 0 &&
         !(FFrameRate->GetNum() == 25 && FFrameRate->GetDen() == 1);
}

void TVideoOptions::SetPass(int value) {
  // On a rejected value FPass keeps its previous value; nothing is thrown.
  if (value < 0 || value > 2) {
    ShowError(QStringLiteral("pass number can be only 0, 1 or 2"));
    return;
  }
  FPass = value;
}

bool TVideoOptions::ParseMatrix(const QStringList &lines, TAVMatrix &matrix) {
  // The setters never pass an empty list here, so an empty list can never reach this error.
  if (lines.size() != 64) {
    ShowError(QStringLiteral("matrix element count should be equal 64"));
    return false;
  }
  TAVMatrix parsed{};
  for (qsizetype i = 0; i < lines.size(); ++i) {
    bool ok = false;
    // An element that contains '.' leaves ok false and is rejected. Any other element is trimmed
    // and read in base 10: " 16 " gives 16, while "1.5" and "x" are rejected.
    const int value = lines[i].contains(QLatin1Char('.')) ? 0 : lines[i].trimmed().toInt(&ok, 10);
    if (!ok) {
      ShowError(QStringLiteral("Invalid matrix element"));
      return false;
    }
    // The value is cast without a range check: 70000 is stored as 4464 and -1 as 65535.
    parsed[static_cast<size_t>(i)] = static_cast<uint16_t>(value);
  }
  // Parsing into a local array means a failure at, say, element 40 leaves the target matrix
  // exactly as it was.
  matrix = parsed;
  return true;
}

void TVideoOptions::SetIntraMatrix(const QStringList &value) {
  // An empty list clears the custom matrix without parsing. FIntraValues keeps its old numbers,
  // but IntraMatrixValues returns nullptr while the list is empty.
  if (value.isEmpty() || ParseMatrix(value, FIntraValues))
    FIntraMatrix = value;
}

void TVideoOptions::SetInterMatrix(const QStringList &value) {
  if (value.isEmpty() || ParseMatrix(value, FInterValues))
    FInterMatrix = value;
}

void TVideoOptions::Assign(const TVideoOptions &source) {
  SetFrameWidth(source.GetFrameWidth());
  SetFrameHeight(source.GetFrameHeight());
  SetEncoderVideoCodecName(source.GetEncoderVideoCodecName());
  SetDecoderVideoCodecName(source.GetDecoderVideoCodecName());
  SetVideoDisable(source.GetVideoDisable());
  SetVideoStreamCopy(source.GetVideoStreamCopy());
  SetVideoCodecTag(source.GetVideoCodecTag());
  SetVideoLanguage(source.GetVideoLanguage());
  SetVideoGlobalHeader(source.GetVideoGlobalHeader());
  SetIntraOnly(source.GetIntraOnly());
  SetVideoQscale(source.GetVideoQscale());
  SetSameQuality(source.GetSameQuality());
  SetVideoRcOverrideString(source.GetVideoRcOverrideString());
  SetIntraDcPrecision(source.GetIntraDcPrecision());
  SetVideoSyncMethod(source.GetVideoSyncMethod());
  SetTopFieldFirst(source.GetTopFieldFirst());
  SetForceFPS(source.GetForceFPS());
  SetIntraMatrix(source.GetIntraMatrix());
  SetInterMatrix(source.GetInterMatrix());
  // The rate is copied into this object's own TRational; the pointer itself never changes.
  FFrameRate->Assign(*source.GetFrameRate());
  // The source's getter resolves its derived value, so the copy always ends up with an explicit
  // flag, even when the source never had one set.
  SetFrameRateSet(source.GetFrameRateSet());
  SetFrameAspectRatio(source.GetFrameAspectRatio());
  SetMeThreshold(source.GetMeThreshold());
  SetDeinterlace(source.GetDeinterlace());
  SetPass(source.GetPass());
  SetMaxFrames(source.GetMaxFrames());
  SetBitrate(source.GetBitrate());
  SetForceKeyFrames(source.GetForceKeyFrames());
  // FramePixelFormat is copied although it is not a property; VideoDiscard is not copied.
  SetFramePixelFormat(source.GetFramePixelFormat());
}

void TVideoOptions::Assign(const QObject *source) {
  Assign(SameClass(source, this));
}

// TMuxerOptions

void TMuxerOptions::Assign(const TMuxerOptions &source) {
  SetMuxPreload(source.GetMuxPreload());
  SetMuxMaxDelay(source.GetMuxMaxDelay());
  SetAudioBitstreamFilters(source.GetAudioBitstreamFilters());
  SetSubtitleBitstreamFilters(source.GetSubtitleBitstreamFilters());
  SetVideoBitstreamFilters(source.GetVideoBitstreamFilters());
}

void TMuxerOptions::Assign(const QObject *source) {
  Assign(SameClass(source, this));
}

// TGrabOptions

void TGrabOptions::Assign(const TGrabOptions &source) {
  SetVideoChannel(source.GetVideoChannel());
  SetVideoStandard(source.GetVideoStandard());
  SetInputSync(source.GetInputSync());
}

void TGrabOptions::Assign(const QObject *source) {
  Assign(SameClass(source, this));
}

// TFilterOptions

void TFilterOptions::Assign(const TFilterOptions &source) {
  SetVideoFilters(source.GetVideoFilters());
}

void TFilterOptions::Assign(const QObject *source) {
  Assign(SameClass(source, this));
}

// TAVConvertOptions

TAVConvertOptions::TAVConvertOptions(QObject *parent)
    : QObject(parent), FAudioOptions(new TAudioOptions(this)), FSubtitleOptions(new TSubtitleOptions(this)),
      FVideoOptions(new TVideoOptions(this)), FMuxerOptions(new TMuxerOptions(this)),
      FGrabOptions(new TGrabOptions(this)), FFilterOptions(new TFilterOptions(this)) {}

void TAVConvertOptions::Assign(const TAVConvertOptions &source) {
  if (&source == this)
    return;
  // Each sub-object is copied into the existing child, so pointers obtained earlier from
  // GetAudioOptions and the other getters stay valid.
  FAudioOptions->Assign(*source.GetAudioOptions());
  FSubtitleOptions->Assign(*source.GetSubtitleOptions());
  FVideoOptions->Assign(*source.GetVideoOptions());
  FMuxerOptions->Assign(*source.GetMuxerOptions());
  FGrabOptions->Assign(*source.GetGrabOptions());
  FFilterOptions->Assign(*source.GetFilterOptions());
  SetMetaData(source.GetMetaData());
  SetCodecOptions(source.GetCodecOptions());
  SetInputFormat(source.GetInputFormat());
  SetOutputFormat(source.GetOutputFormat());
  SetStartTime(source.GetStartTime());
  SetRecordingTime(source.GetRecordingTime());
  SetThreadCount(source.GetThreadCount());
  SetStreamMaps(source.GetStreamMaps());
}

void TAVConvertOptions::Assign(const QObject *source) {
  Assign(SameClass(source, this));
}

void TAVConvertOptions::SetCodecOption(const QString &name, const QString &value) {
  for (QString &line : FCodecOptions)
    if (NameOfLine(line) == name && line.contains(QLatin1Char('='))) {
      line = name + QLatin1Char('=') + value;
      return;
    }
  // An empty value appends "name=", which reads back as the name with an empty value.
  FCodecOptions << name + QLatin1Char('=') + value;
}
