// The complete option set of one conversion, apart from the file names.
//
// Profiles fill these objects, a task's settings record streams them to XML
// and back through their Qt properties, and the converter copies them into its
// own instance before each run. Hence the rules every class here follows:
// - every stored value is a Q_PROPERTY with READ and WRITE, declared in the
//   stored order (base class first); the property name is the stored name;
// - owned sub-objects are created in the constructor and never replaced: their
//   pointer properties copy into the owned object (Assign);
// - Assign copies through the setters, so loading and copying apply the same
//   validation as a user's edit.
// Option validation never throws: a rejected value is reported through
// ShowError and the stored value stays.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Video frame rate.
class TRational : public QObject {
  Q_OBJECT
  Q_PROPERTY(int num READ GetNum WRITE SetNum)
  Q_PROPERTY(int den READ GetDen WRITE SetDen)
public:
  explicit TRational(QObject *parent = nullptr) : QObject(parent) {}
  int GetNum() const { return FNum; }
  void SetNum(int value) { FNum = value; }
  int GetDen() const { return FDen; }
  void SetDen(int value) { FDen = value; }
  void Assign(const TRational &source);
  // For generic callers: throws EConvertError unless source is a TRational.
  void Assign(const QObject *source);

private:
  int FNum = 25;
  int FDen = 1;
};

class TAudioOptions : public QObject {
  Q_OBJECT
public:
  // Output sample format; the codec library's value is the ordinal minus 1.
  // sfAuto keeps the input's format.
  enum TAVAudioSampleFormat { sfAuto, sfU8, sfS16, sfS32, sfFLT, sfDBL };
  Q_ENUM(TAVAudioSampleFormat)

private:
  Q_PROPERTY(int AudioChannels READ GetAudioChannels WRITE SetAudioChannels)
  Q_PROPERTY(int AudioSampleRate READ GetAudioSampleRate WRITE SetAudioSampleRate)
  Q_PROPERTY(int AudioVolume READ GetAudioVolume WRITE SetAudioVolume)
  Q_PROPERTY(int AudioSyncMethod READ GetAudioSyncMethod WRITE SetAudioSyncMethod)
  Q_PROPERTY(bool AudioDisable READ GetAudioDisable WRITE SetAudioDisable)
  Q_PROPERTY(TAVAudioSampleFormat AudioSampleFmt READ GetAudioSampleFmt WRITE SetAudioSampleFmt)
  Q_PROPERTY(bool AudioStreamCopy READ GetAudioStreamCopy WRITE SetAudioStreamCopy)
  Q_PROPERTY(QString EncoderAudioCodecName READ GetEncoderAudioCodecName WRITE SetEncoderAudioCodecName)
  Q_PROPERTY(QString DecoderAudioCodecName READ GetDecoderAudioCodecName WRITE SetDecoderAudioCodecName)
  Q_PROPERTY(int AudioCodecTag READ GetAudioCodecTag WRITE SetAudioCodecTag)
  Q_PROPERTY(QString AudioLanguage READ GetAudioLanguage WRITE SetAudioLanguage)
  Q_PROPERTY(float AudioQScale READ GetAudioQScale WRITE SetAudioQScale)
  Q_PROPERTY(float AudioDriftThreshold READ GetAudioDriftThreshold WRITE SetAudioDriftThreshold)
  Q_PROPERTY(int Bitrate READ GetBitrate WRITE SetBitrate)
  Q_PROPERTY(int MaxFrames READ GetMaxFrames WRITE SetMaxFrames)

public:
  explicit TAudioOptions(QObject *parent = nullptr) : QObject(parent) {}
  void Assign(const TAudioOptions &source);
  void Assign(const QObject *source);

  int GetAudioChannels() const { return FAudioChannels; }
  void SetAudioChannels(int value) { FAudioChannels = value; }
  int GetAudioSampleRate() const { return FAudioSampleRate; }
  void SetAudioSampleRate(int value) { FAudioSampleRate = value; }
  int GetAudioVolume() const { return FAudioVolume; }
  void SetAudioVolume(int value) { FAudioVolume = value; }
  int GetAudioSyncMethod() const { return FAudioSyncMethod; }
  void SetAudioSyncMethod(int value) { FAudioSyncMethod = value; }
  bool GetAudioDisable() const { return FAudioDisable; }
  void SetAudioDisable(bool value) { FAudioDisable = value; }
  TAVAudioSampleFormat GetAudioSampleFmt() const { return FAudioSampleFmt; }
  // sfAuto is ignored: only a concrete format replaces the stored one, so that
  // options copied from an "auto" source keep a format chosen earlier.
  void SetAudioSampleFmt(TAVAudioSampleFormat value);
  bool GetAudioStreamCopy() const { return FAudioStreamCopy; }
  void SetAudioStreamCopy(bool value) { FAudioStreamCopy = value; }
  QString GetEncoderAudioCodecName() const { return FEncoderAudioCodecName; }
  void SetEncoderAudioCodecName(const QString &value) { FEncoderAudioCodecName = value; }
  QString GetDecoderAudioCodecName() const { return FDecoderAudioCodecName; }
  void SetDecoderAudioCodecName(const QString &value) { FDecoderAudioCodecName = value; }
  int GetAudioCodecTag() const { return FAudioCodecTag; }
  void SetAudioCodecTag(int value) { FAudioCodecTag = value; }
  QString GetAudioLanguage() const { return FAudioLanguage; }
  void SetAudioLanguage(const QString &value) { FAudioLanguage = value; }
  // -99999 means no fixed quality.
  float GetAudioQScale() const { return FAudioQScale; }
  void SetAudioQScale(float value) { FAudioQScale = value; }
  float GetAudioDriftThreshold() const { return FAudioDriftThreshold; }
  void SetAudioDriftThreshold(float value) { FAudioDriftThreshold = value; }
  int GetBitrate() const { return FBitrate; }
  void SetBitrate(int value) { FBitrate = value; }
  int GetMaxFrames() const { return FMaxFrames; }
  void SetMaxFrames(int value) { FMaxFrames = value; }

private:
  int FAudioChannels = 0;
  int FAudioSampleRate = 0;
  int FAudioVolume = 256;
  int FAudioSyncMethod = 0;
  bool FAudioDisable = false;
  TAVAudioSampleFormat FAudioSampleFmt = sfAuto;
  bool FAudioStreamCopy = false;
  QString FEncoderAudioCodecName;
  QString FDecoderAudioCodecName;
  int FAudioCodecTag = 0;
  QString FAudioLanguage;
  float FAudioQScale = -99999;
  float FAudioDriftThreshold = 0.1f;
  int FBitrate = 0;
  int FMaxFrames = 2147483647;
};

using TAVAudioSampleFormat = TAudioOptions::TAVAudioSampleFormat;
inline constexpr TAVAudioSampleFormat sfAuto = TAudioOptions::sfAuto;
inline constexpr TAVAudioSampleFormat sfU8 = TAudioOptions::sfU8;
inline constexpr TAVAudioSampleFormat sfS16 = TAudioOptions::sfS16;
inline constexpr TAVAudioSampleFormat sfS32 = TAudioOptions::sfS32;
inline constexpr TAVAudioSampleFormat sfFLT = TAudioOptions::sfFLT;
inline constexpr TAVAudioSampleFormat sfDBL = TAudioOptions::sfDBL;

// The codec library's sample-format number of a concrete format (-1 for sfAuto).
inline int AVSampleFormatValue(TAVAudioSampleFormat format) {
  return static_cast<int>(format) - 1;
}

class TSubtitleOptions : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString SubtitleLanguage READ GetSubtitleLanguage WRITE SetSubtitleLanguage)
  Q_PROPERTY(QString SubtitleCodecName READ GetSubtitleCodecName WRITE SetSubtitleCodecName)
  Q_PROPERTY(bool SubtitleDisable READ GetSubtitleDisable WRITE SetSubtitleDisable)
  Q_PROPERTY(bool SubtitleStreamCopy READ GetSubtitleStreamCopy WRITE SetSubtitleStreamCopy)
  Q_PROPERTY(int SubtitleCodecTag READ GetSubtitleCodecTag WRITE SetSubtitleCodecTag)
public:
  explicit TSubtitleOptions(QObject *parent = nullptr) : QObject(parent) {}
  void Assign(const TSubtitleOptions &source);
  void Assign(const QObject *source);

  QString GetSubtitleLanguage() const { return FSubtitleLanguage; }
  void SetSubtitleLanguage(const QString &value) { FSubtitleLanguage = value; }
  QString GetSubtitleCodecName() const { return FSubtitleCodecName; }
  void SetSubtitleCodecName(const QString &value) { FSubtitleCodecName = value; }
  bool GetSubtitleDisable() const { return FSubtitleDisable; }
  void SetSubtitleDisable(bool value) { FSubtitleDisable = value; }
  bool GetSubtitleStreamCopy() const { return FSubtitleStreamCopy; }
  void SetSubtitleStreamCopy(bool value) { FSubtitleStreamCopy = value; }
  int GetSubtitleCodecTag() const { return FSubtitleCodecTag; }
  void SetSubtitleCodecTag(int value) { FSubtitleCodecTag = value; }

private:
  QString FSubtitleLanguage;
  QString FSubtitleCodecName;
  bool FSubtitleDisable = false;
  bool FSubtitleStreamCopy = false;
  int FSubtitleCodecTag = 0;
};

// A parsed quantiser matrix as the encoder takes it.
using TAVMatrix = std::array<uint16_t, 64>;

class TVideoOptions : public QObject {
  Q_OBJECT
  Q_PROPERTY(int FrameWidth READ GetFrameWidth WRITE SetFrameWidth)
  Q_PROPERTY(int FrameHeight READ GetFrameHeight WRITE SetFrameHeight)
  Q_PROPERTY(QString EncoderVideoCodecName READ GetEncoderVideoCodecName WRITE SetEncoderVideoCodecName)
  Q_PROPERTY(QString DecoderVideoCodecName READ GetDecoderVideoCodecName WRITE SetDecoderVideoCodecName)
  Q_PROPERTY(bool VideoDisable READ GetVideoDisable WRITE SetVideoDisable)
  Q_PROPERTY(bool VideoStreamCopy READ GetVideoStreamCopy WRITE SetVideoStreamCopy)
  Q_PROPERTY(int VideoCodecTag READ GetVideoCodecTag WRITE SetVideoCodecTag)
  Q_PROPERTY(QString VideoLanguage READ GetVideoLanguage WRITE SetVideoLanguage)
  Q_PROPERTY(int VideoGlobalHeader READ GetVideoGlobalHeader WRITE SetVideoGlobalHeader)
  Q_PROPERTY(bool IntraOnly READ GetIntraOnly WRITE SetIntraOnly)
  Q_PROPERTY(float VideoQscale READ GetVideoQscale WRITE SetVideoQscale)
  Q_PROPERTY(bool SameQuality READ GetSameQuality WRITE SetSameQuality)
  Q_PROPERTY(QString VideoRcOverrideString READ GetVideoRcOverrideString WRITE SetVideoRcOverrideString)
  Q_PROPERTY(int IntraDcPrecision READ GetIntraDcPrecision WRITE SetIntraDcPrecision)
  Q_PROPERTY(int VideoSyncMethod READ GetVideoSyncMethod WRITE SetVideoSyncMethod)
  Q_PROPERTY(int TopFieldFirst READ GetTopFieldFirst WRITE SetTopFieldFirst)
  Q_PROPERTY(bool ForceFPS READ GetForceFPS WRITE SetForceFPS)
  Q_PROPERTY(QStringList IntraMatrix READ GetIntraMatrix WRITE SetIntraMatrix)
  Q_PROPERTY(QStringList InterMatrix READ GetInterMatrix WRITE SetInterMatrix)
  Q_PROPERTY(TRational *FrameRate READ GetFrameRate WRITE SetFrameRate)
  Q_PROPERTY(bool FrameRateSet READ GetFrameRateSet WRITE SetFrameRateSet)
  Q_PROPERTY(float FrameAspectRatio READ GetFrameAspectRatio WRITE SetFrameAspectRatio)
  Q_PROPERTY(int MeThreshold READ GetMeThreshold WRITE SetMeThreshold)
  Q_PROPERTY(bool Deinterlace READ GetDeinterlace WRITE SetDeinterlace)
  Q_PROPERTY(int Pass READ GetPass WRITE SetPass)
  Q_PROPERTY(int MaxFrames READ GetMaxFrames WRITE SetMaxFrames)
  Q_PROPERTY(int Bitrate READ GetBitrate WRITE SetBitrate)
  Q_PROPERTY(QStringList ForceKeyFrames READ GetForceKeyFrames WRITE SetForceKeyFrames)
public:
  explicit TVideoOptions(QObject *parent = nullptr);
  // Copies every stored property and FramePixelFormat; the matrices go
  // through their validating setters.
  void Assign(const TVideoOptions &source);
  void Assign(const QObject *source);

  int GetFrameWidth() const { return FFrameWidth; }
  void SetFrameWidth(int value);
  int GetFrameHeight() const { return FFrameHeight; }
  void SetFrameHeight(int value);
  QString GetEncoderVideoCodecName() const { return FEncoderVideoCodecName; }
  void SetEncoderVideoCodecName(const QString &value) { FEncoderVideoCodecName = value; }
  QString GetDecoderVideoCodecName() const { return FDecoderVideoCodecName; }
  void SetDecoderVideoCodecName(const QString &value) { FDecoderVideoCodecName = value; }
  bool GetVideoDisable() const { return FVideoDisable; }
  void SetVideoDisable(bool value) { FVideoDisable = value; }
  bool GetVideoStreamCopy() const { return FVideoStreamCopy; }
  void SetVideoStreamCopy(bool value) { FVideoStreamCopy = value; }
  int GetVideoCodecTag() const { return FVideoCodecTag; }
  void SetVideoCodecTag(int value) { FVideoCodecTag = value; }
  QString GetVideoLanguage() const { return FVideoLanguage; }
  void SetVideoLanguage(const QString &value) { FVideoLanguage = value; }
  // Bit 0: global header; bit 1: local header; 0: as the output format wants.
  int GetVideoGlobalHeader() const { return FVideoGlobalHeader; }
  void SetVideoGlobalHeader(int value) { FVideoGlobalHeader = value; }
  bool GetIntraOnly() const { return FIntraOnly; }
  void SetIntraOnly(bool value) { FIntraOnly = value; }
  float GetVideoQscale() const { return FVideoQscale; }
  void SetVideoQscale(float value) { FVideoQscale = value; }
  bool GetSameQuality() const { return FSameQuality; }
  void SetSameQuality(bool value) { FSameQuality = value; }
  // Carried and copied; the engine does not apply it.
  QString GetVideoRcOverrideString() const { return FVideoRcOverrideString; }
  void SetVideoRcOverrideString(const QString &value) { FVideoRcOverrideString = value; }
  int GetIntraDcPrecision() const { return FIntraDcPrecision; }
  void SetIntraDcPrecision(int value) { FIntraDcPrecision = value; }
  int GetVideoSyncMethod() const { return FVideoSyncMethod; }
  void SetVideoSyncMethod(int value) { FVideoSyncMethod = value; }
  int GetTopFieldFirst() const { return FTopFieldFirst; }
  void SetTopFieldFirst(int value) { FTopFieldFirst = value; }
  bool GetForceFPS() const { return FForceFPS; }
  void SetForceFPS(bool value) { FForceFPS = value; }
  // 64 whole numbers, or empty for no custom matrix. A list that fails the
  // check is reported ("matrix element count should be equal 64", "Invalid
  // matrix element") and leaves list and parsed matrix unchanged.
  QStringList GetIntraMatrix() const { return FIntraMatrix; }
  void SetIntraMatrix(const QStringList &value);
  QStringList GetInterMatrix() const { return FInterMatrix; }
  void SetInterMatrix(const QStringList &value);
  // The parsed matrices for the encoder; nullptr when none is set.
  const uint16_t *IntraMatrixValues() const { return FIntraMatrix.isEmpty() ? nullptr : FIntraValues.data(); }
  const uint16_t *InterMatrixValues() const { return FInterMatrix.isEmpty() ? nullptr : FInterValues.data(); }
  // The output frame rate when FrameRateSet; a run replaces it by the
  // input's rate when it opens the input.
  TRational *GetFrameRate() const { return FFrameRate; }
  void SetFrameRate(const TRational *value) { FFrameRate->Assign(value); }
  // Sets FrameRate and FrameRateSet: the output takes this rate.
  void SetFrameRate(int num, int den);
  // Whether a profile, the task or the command line asked for FrameRate
  // (true), or the output keeps the input's rate (false). Always stored. Until
  // someone sets it (a new object, a record stored before the flag existed)
  // it follows the rate, as those versions did: set unless 25/1, the default.
  bool GetFrameRateSet() const;
  void SetFrameRateSet(bool value) { FFrameRateSet = value; }
  float GetFrameAspectRatio() const { return FFrameAspectRatio; }
  void SetFrameAspectRatio(float value) { FFrameAspectRatio = value; }
  int GetMeThreshold() const { return FMeThreshold; }
  void SetMeThreshold(int value) { FMeThreshold = value; }
  bool GetDeinterlace() const { return FDeinterlace; }
  void SetDeinterlace(bool value) { FDeinterlace = value; }
  // 0 none, 1 first pass, 2 second pass; anything else is reported and ignored.
  int GetPass() const { return FPass; }
  void SetPass(int value);
  int GetMaxFrames() const { return FMaxFrames; }
  void SetMaxFrames(int value) { FMaxFrames = value; }
  int GetBitrate() const { return FBitrate; }
  void SetBitrate(int value) { FBitrate = value; }
  // Carried and copied; the engine only looks at the line count.
  QStringList GetForceKeyFrames() const { return FForceKeyFrames; }
  void SetForceKeyFrames(const QStringList &value) { FForceKeyFrames = value; }

  // Not stored. The codec library's pixel format number, -1 for none.
  int GetFramePixelFormat() const { return FFramePixelFormat; }
  void SetFramePixelFormat(int value) { FFramePixelFormat = value; }
  // Not stored. When its low byte is not 0 it becomes the discard setting of
  // every video stream of the inputs.
  int GetVideoDiscard() const { return FVideoDiscard; }
  void SetVideoDiscard(int value) { FVideoDiscard = value; }

private:
  static bool ParseMatrix(const QStringList &lines, TAVMatrix &matrix);

  int FFrameWidth = 0;
  int FFrameHeight = 0;
  QString FEncoderVideoCodecName;
  QString FDecoderVideoCodecName;
  bool FVideoDisable = false;
  bool FVideoStreamCopy = false;
  int FVideoCodecTag = 0;
  QString FVideoLanguage;
  int FVideoGlobalHeader = 0;
  bool FIntraOnly = false;
  float FVideoQscale = 0;
  bool FSameQuality = false;
  QString FVideoRcOverrideString;
  int FIntraDcPrecision = 8;
  int FVideoSyncMethod = -1;
  int FTopFieldFirst = -1;
  bool FForceFPS = false;
  QStringList FIntraMatrix;
  QStringList FInterMatrix;
  TAVMatrix FIntraValues{};
  TAVMatrix FInterValues{};
  TRational *FFrameRate; // owned (child)
  std::optional<bool> FFrameRateSet;
  float FFrameAspectRatio = 0;
  int FMeThreshold = 0;
  bool FDeinterlace = false;
  int FPass = 0;
  int FMaxFrames = 2147483647;
  int FBitrate = 0;
  QStringList FForceKeyFrames;
  int FFramePixelFormat = -1;
  int FVideoDiscard = 0;
};

class TMuxerOptions : public QObject {
  Q_OBJECT
  Q_PROPERTY(float MuxPreload READ GetMuxPreload WRITE SetMuxPreload)
  Q_PROPERTY(float MuxMaxDelay READ GetMuxMaxDelay WRITE SetMuxMaxDelay)
  Q_PROPERTY(QStringList AudioBitstreamFilters READ GetAudioBitstreamFilters WRITE SetAudioBitstreamFilters)
  Q_PROPERTY(
      QStringList SubtitleBitstreamFilters READ GetSubtitleBitstreamFilters WRITE SetSubtitleBitstreamFilters)
  Q_PROPERTY(QStringList VideoBitstreamFilters READ GetVideoBitstreamFilters WRITE SetVideoBitstreamFilters)
public:
  explicit TMuxerOptions(QObject *parent = nullptr) : QObject(parent) {}
  void Assign(const TMuxerOptions &source);
  void Assign(const QObject *source);

  // Seconds.
  float GetMuxPreload() const { return FMuxPreload; }
  void SetMuxPreload(float value) { FMuxPreload = value; }
  float GetMuxMaxDelay() const { return FMuxMaxDelay; }
  void SetMuxMaxDelay(float value) { FMuxMaxDelay = value; }
  // One bitstream-filter name per line, applied in line order.
  QStringList GetAudioBitstreamFilters() const { return FAudioBitstreamFilters; }
  void SetAudioBitstreamFilters(const QStringList &value) { FAudioBitstreamFilters = value; }
  QStringList GetSubtitleBitstreamFilters() const { return FSubtitleBitstreamFilters; }
  void SetSubtitleBitstreamFilters(const QStringList &value) { FSubtitleBitstreamFilters = value; }
  QStringList GetVideoBitstreamFilters() const { return FVideoBitstreamFilters; }
  void SetVideoBitstreamFilters(const QStringList &value) { FVideoBitstreamFilters = value; }

private:
  float FMuxPreload = 0.5f;
  float FMuxMaxDelay = 0.7f;
  QStringList FAudioBitstreamFilters;
  QStringList FSubtitleBitstreamFilters;
  QStringList FVideoBitstreamFilters;
};

// Carried for capture inputs and passed to the input format parameters.
class TGrabOptions : public QObject {
  Q_OBJECT
  Q_PROPERTY(int VideoChannel READ GetVideoChannel WRITE SetVideoChannel)
  Q_PROPERTY(QString VideoStandard READ GetVideoStandard WRITE SetVideoStandard)
  Q_PROPERTY(bool InputSync READ GetInputSync WRITE SetInputSync)
public:
  explicit TGrabOptions(QObject *parent = nullptr) : QObject(parent) {}
  void Assign(const TGrabOptions &source);
  void Assign(const QObject *source);

  int GetVideoChannel() const { return FVideoChannel; }
  void SetVideoChannel(int value) { FVideoChannel = value; }
  QString GetVideoStandard() const { return FVideoStandard; }
  void SetVideoStandard(const QString &value) { FVideoStandard = value; }
  bool GetInputSync() const { return FInputSync; }
  void SetInputSync(bool value) { FInputSync = value; }

private:
  int FVideoChannel = 0;
  QString FVideoStandard;
  bool FInputSync = false;
};

class TFilterOptions : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString VideoFilters READ GetVideoFilters WRITE SetVideoFilters)
public:
  explicit TFilterOptions(QObject *parent = nullptr) : QObject(parent) {}
  void Assign(const TFilterOptions &source);
  void Assign(const QObject *source);

  // The filter-chain text placed between the decoder's frame source and the
  // encoder's sink.
  QString GetVideoFilters() const { return FVideoFilters; }
  void SetVideoFilters(const QString &value) { FVideoFilters = value; }

private:
  QString FVideoFilters;
};

// Engine settings that nothing sets: every run uses these values. Kept in one
// place so that the engine reads them by name instead of scattering literals.
struct TAVEngineSettings {
  int ProgramId = 0;          // no program selection
  bool LoopInput = false;     // inputs are read once
  int LoopOutput = -1;        // no looping written
  bool RateEmulation = false; // inputs read as fast as possible
  bool DoPSNR = false;
  double DtsDeltaThreshold = 50.0; // seconds of tolerated timestamp jump
  int ScalerFlags = 4;             // bicubic
  bool StopAtShortest = false;
  int64_t LimitFileSize = 0; // none
  int64_t InputTsOffset = 0;
  bool CopyInitialNonKeyframes = false;
  bool CopyTimestamps = false;
  int64_t RecordingTimestamp = 0;
  int SubtitleMaxFrames = 2147483647;
  std::vector<double> InputTsScales; // per input stream; never filled
};

class TAVConvertOptions : public QObject {
  Q_OBJECT
  Q_PROPERTY(TAudioOptions *AudioOptions READ GetAudioOptions WRITE SetAudioOptions)
  Q_PROPERTY(TSubtitleOptions *SubtitleOptions READ GetSubtitleOptions WRITE SetSubtitleOptions)
  Q_PROPERTY(TVideoOptions *VideoOptions READ GetVideoOptions WRITE SetVideoOptions)
  Q_PROPERTY(TMuxerOptions *MuxerOptions READ GetMuxerOptions WRITE SetMuxerOptions)
  Q_PROPERTY(TGrabOptions *GrabOptions READ GetGrabOptions WRITE SetGrabOptions)
  Q_PROPERTY(TFilterOptions *FilterOptions READ GetFilterOptions WRITE SetFilterOptions)
  Q_PROPERTY(QStringList MetaData READ GetMetaData WRITE SetMetaData)
  Q_PROPERTY(QStringList CodecOptions READ GetCodecOptions WRITE SetCodecOptions)
  Q_PROPERTY(QString OutputFormat READ GetOutputFormat WRITE SetOutputFormat)
  Q_PROPERTY(QString InputFormat READ GetInputFormat WRITE SetInputFormat)
  Q_PROPERTY(qint64 StartTime READ GetStartTime WRITE SetStartTime)
  Q_PROPERTY(qint64 RecordingTime READ GetRecordingTime WRITE SetRecordingTime)
  Q_PROPERTY(int ThreadCount READ GetThreadCount WRITE SetThreadCount)
  Q_PROPERTY(QStringList StreamMaps READ GetStreamMaps WRITE SetStreamMaps)
public:
  explicit TAVConvertOptions(QObject *parent = nullptr);
  // Copies the six sub-objects, then MetaData, CodecOptions, InputFormat,
  // OutputFormat, StartTime, RecordingTime, ThreadCount and StreamMaps. The
  // engine settings and the byte counters stay.
  void Assign(const TAVConvertOptions &source);
  void Assign(const QObject *source);

  TAudioOptions *GetAudioOptions() const { return FAudioOptions; }
  void SetAudioOptions(const TAudioOptions *value) { FAudioOptions->Assign(value); }
  TSubtitleOptions *GetSubtitleOptions() const { return FSubtitleOptions; }
  void SetSubtitleOptions(const TSubtitleOptions *value) { FSubtitleOptions->Assign(value); }
  TVideoOptions *GetVideoOptions() const { return FVideoOptions; }
  void SetVideoOptions(const TVideoOptions *value) { FVideoOptions->Assign(value); }
  TMuxerOptions *GetMuxerOptions() const { return FMuxerOptions; }
  void SetMuxerOptions(const TMuxerOptions *value) { FMuxerOptions->Assign(value); }
  TGrabOptions *GetGrabOptions() const { return FGrabOptions; }
  void SetGrabOptions(const TGrabOptions *value) { FGrabOptions->Assign(value); }
  TFilterOptions *GetFilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(const TFilterOptions *value) { FFilterOptions->Assign(value); }

  // "key=value" lines written as the output file's metadata.
  QStringList GetMetaData() const { return FMetaData; }
  void SetMetaData(const QStringList &value) { FMetaData = value; }
  // "name=value" lines for the generic option setter; a name may carry an
  // "a", "v" or "s" prefix to address one media type only.
  QStringList GetCodecOptions() const { return FCodecOptions; }
  void SetCodecOptions(const QStringList &value) { FCodecOptions = value; }
  // Sets one CodecOptions line: replaces the value of the first line with that
  // name (names compare exactly, as the codec library's do), else appends.
  void SetCodecOption(const QString &name, const QString &value);
  // Muxer short name; empty = guess from the output file name.
  QString GetOutputFormat() const { return FOutputFormat; }
  void SetOutputFormat(const QString &value) { FOutputFormat = value; }
  // Demuxer short name; empty = probe.
  QString GetInputFormat() const { return FInputFormat; }
  void SetInputFormat(const QString &value) { FInputFormat = value; }
  // Microseconds.
  qint64 GetStartTime() const { return FStartTime; }
  void SetStartTime(qint64 value) { FStartTime = value; }
  qint64 GetRecordingTime() const { return FRecordingTime; }
  void SetRecordingTime(qint64 value) { FRecordingTime = value; }
  // Threads of each encoder; 0 lets the libraries choose. Decoders always
  // take the libraries' choice.
  int GetThreadCount() const { return FThreadCount; }
  void SetThreadCount(int value) { FThreadCount = value; }
  // "inputFile=inputStream" per output stream, in output-stream order.
  QStringList GetStreamMaps() const { return FStreamMaps; }
  void SetStreamMaps(const QStringList &value) { FStreamMaps = value; }

  const TAVEngineSettings &EngineSettings() const { return FEngineSettings; }

  // Running totals written by the engine; not reset between runs.
  int64_t GetAudioBytesEncoded() const { return FAudioBytesEncoded; }
  void AddAudioBytesEncoded(int64_t bytes) { FAudioBytesEncoded += bytes; }
  int64_t GetVideoBytesEncoded() const { return FVideoBytesEncoded; }
  void AddVideoBytesEncoded(int64_t bytes) { FVideoBytesEncoded += bytes; }

private:
  TAudioOptions *FAudioOptions; // owned children, never replaced
  TSubtitleOptions *FSubtitleOptions;
  TVideoOptions *FVideoOptions;
  TMuxerOptions *FMuxerOptions;
  TGrabOptions *FGrabOptions;
  TFilterOptions *FFilterOptions;
  QStringList FMetaData;
  QStringList FCodecOptions;
  QString FOutputFormat;
  QString FInputFormat;
  qint64 FStartTime = 0;
  qint64 FRecordingTime = INT64_MAX;
  int FThreadCount = 1;
  QStringList FStreamMaps;
  TAVEngineSettings FEngineSettings;
  int64_t FAudioBytesEncoded = 0;
  int64_t FVideoBytesEncoded = 0;
};

// Splits a "name=value" line at its first equals sign; a line without one is
// all name with an empty value.
QString NameOfLine(const QString &line);
QString ValueOfLine(const QString &line);
