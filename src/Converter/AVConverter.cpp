#include "AVConverter.h"

#include "AVException.h"
#include "AVLegacyOptions.h"
#include "Rounding.h"
#include "UiServices.h"
#include "avlib.h"
#include "wavcap.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>

#include <pthread.h>

namespace {

const QString ModuleName = QStringLiteral("Converter/AVConverter");

// How long a paused worker sleeps between two visits to the UI thread.
constexpr std::chrono::milliseconds PausePollInterval{50};
// How long an owner waiting on the UI thread sleeps between two runs of the
// pending hand-offs.
constexpr std::chrono::milliseconds WaitPollInterval{20};

int ClampToInt(double x) {
  if (!std::isfinite(x))
    return 0;
  if (x >= std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  if (x <= std::numeric_limits<int>::min())
    return std::numeric_limits<int>::min();
  return static_cast<int>(x);
}

int StrToInt(const QString &text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  if (!ok)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return value;
}

// Option names whose meaning the current libraries widened. The bit rate
// option once had two names, "b" for video and "ab" for audio; today "b"
// covers every media type and "ab" is gone. Without this table a "b" after an
// "ab" would overwrite the audio bit rate with the video one.
struct TLegacyOption {
  const char *Name;   // as written in CodecOptions and recorded
  const char *Option; // the library option it sets
  int MediaFlags;     // the media types it addresses
};
constexpr TLegacyOption LegacyOptions[] = {
    {"ab", "b", AV_OPT_FLAG_AUDIO_PARAM},
    {"b", "b", AV_OPT_FLAG_VIDEO_PARAM},
};

const TLegacyOption *FindLegacyOption(const QByteArray &name) {
  for (const TLegacyOption &legacy : LegacyOptions)
    if (name == legacy.Name)
      return &legacy;
  return nullptr;
}

int OptionFlags(const AVOption *option, const TLegacyOption *legacy) {
  constexpr int mediaFlags = AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_SUBTITLE_PARAM;
  return legacy ? (option->flags & ~mediaFlags) | legacy->MediaFlags : option->flags;
}

// Marks the current thread as running one of the converter's UI hand-offs.
class THandOffMark {
public:
  explicit THandOffMark(std::atomic<std::thread::id> &slot) : FSlot(slot) {
    FSlot = std::this_thread::get_id();
  }
  ~THandOffMark() { FSlot = std::thread::id(); }

private:
  std::atomic<std::thread::id> &FSlot;
};

} // namespace

struct TAVConverter::TProgressRelay {
  std::atomic<TAVConverter *> Owner;
  // A notification is waiting for the UI thread.
  std::atomic<bool> Pending{false};

  explicit TProgressRelay(TAVConverter *owner) : Owner(owner) {}

  // On the UI thread. Cleared first: the handler reads figures at least as
  // new as the post, and anything later gets a notification of its own.
  void Deliver() {
    Pending = false;
    if (TAVConverter *owner = Owner)
      owner->RunHandOff([owner] { owner->DoProgress(); });
  }
};

// TAVConvertThread

TAVConvertThread::TAVConvertThread(TAVConverter &converter, const QString &firstInput)
    : FConverter(converter), FName(ThreadName(firstInput)) {}

void TAVConvertThread::Start() {
  FThread = std::thread([this] { Execute(); });
}

TAVConvertThread::~TAVConvertThread() {
  Join();
}

QByteArray TAVConvertThread::ThreadName(const QString &firstInput) {
  constexpr qsizetype maxBytes = 15; // Linux keeps 16 bytes with the terminator
  QByteArray name = (QStringLiteral("Converting ") + firstInput).toUtf8();
  if (name.size() > maxBytes) {
    qsizetype cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
      --cut;
    name.truncate(cut);
  }
  return name;
}

bool TAVConvertThread::Finished() const {
  std::lock_guard lock(FLock);
  return FFinished;
}

bool TAVConvertThread::WaitFinished(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(FLock);
  const auto finished = [this] { return FFinished; };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    FFinishedChanged.wait(lock, finished);
    return true;
  }
  return FFinishedChanged.wait_until(lock, deadline, finished);
}

void TAVConvertThread::Join() {
  if (FThread.joinable())
    FThread.join();
}

void TAVConvertThread::Execute() {
  FWorkerId = std::this_thread::get_id();
  pthread_setname_np(pthread_self(), FName.constData());
  {
    // The entry must go on every path, or the log bridge would keep a
    // pointer to a converter that may be destroyed.
    struct TRegistration {
      pid_t Id;
      TRegistration(pid_t id, IAVLogTarget *target) : Id(id) { ConvertThreads().Add(id, target); }
      ~TRegistration() { ConvertThreads().Remove(Id); }
    } registration(CurrentThreadId(), &FConverter);
    try {
      FConverter.Run(*this);
    } catch (...) {
      // Run handles what it can; nothing may leave the thread function.
    }
    MarkRunEnded();
  }
  {
    std::lock_guard lock(FLock);
    FFinished = true;
  }
  FFinishedChanged.notify_all();
}

// TAVConverter

TAVConverter::TAVConverter(QObject *parent)
    : QObject(parent), FConvertOptions(new TAVConvertOptions(this)),
      FProgressRelay(std::make_shared<TProgressRelay>(this)) {
  LoadAVLibraries();
  // A file-size limit (ulimit -f) would otherwise kill the whole program at
  // the first write past it; ignored, the write fails with EFBIG and the run
  // ends with that message like any other write error.
  static std::once_flag fileSizeSignal;
  std::call_once(fileSizeSignal, [] { std::signal(SIGXFSZ, SIG_IGN); });
  AV.av_log_set_callback(AVLogCallback);
  for (int type = 0; type < AVMEDIA_TYPE_NB; ++type) {
    FDefaultCodecContexts[type].reset(AV.avcodec_alloc_context3(nullptr));
    if (!FDefaultCodecContexts[type])
      throw EAVError(QStringLiteral("Out of memory"));
    FDefaultCodecContexts[type]->codec_type = static_cast<AVMediaType>(type);
  }
  FDefaultFormatContext.reset(AV.avformat_alloc_context());
  const int scalerFlags = FConvertOptions->EngineSettings().ScalerFlags;
  FDefaultScalerContext.reset(AV.sws_getContext(16, 16, static_cast<AVPixelFormat>(0), 16, 16,
                                                static_cast<AVPixelFormat>(0), scalerFlags, nullptr, nullptr,
                                                nullptr));
  if (!FDefaultFormatContext || !FDefaultScalerContext)
    throw EAVError(QStringLiteral("Out of memory"));
  FState = cnvIdle;
}

TAVConverter::~TAVConverter() {
  Shutdown();
  // Notifications still queued for the UI thread find nobody.
  FProgressRelay->Owner = nullptr;
}

QString TAVConverter::GetLastLog() const {
  std::lock_guard lock(FTextLock);
  return FLastLog;
}

QString TAVConverter::GetErrorText() const {
  std::lock_guard lock(FTextLock);
  return FErrorText;
}

void TAVConverter::SetErrorText(const QString &text) {
  std::lock_guard lock(FTextLock);
  FErrorText = text;
}

void TAVConverter::SetState(TAVConvertState state) {
  {
    std::lock_guard lock(FPauseLock);
    FState = state;
  }
  FPauseChanged.notify_all();
}

int TAVConverter::GetProgress() const {
  const double startTime = static_cast<double>(FConvertOptions->GetStartTime());
  const qint64 recordingTime = FConvertOptions->GetRecordingTime();
  const double duration = FDuration;
  const double converted = FConvertedDuration;
  if (startTime <= 0 && duration * 1000000.0 <= static_cast<double>(recordingTime))
    return duration > 0 ? ClampToInt(RoundHalfEven(converted / duration * 100.0)) : 0;
  const double span =
      std::min(static_cast<double>(recordingTime), RoundHalfEven(duration * 1000000.0) - startTime);
  // A start time at or past the end leaves nothing to measure against.
  if (span <= 0)
    return 0;
  return ClampToInt(RoundHalfEven(converted * 100.0 * 1000000.0 / span));
}

bool TAVConverter::Start() {
  if (FTerminating || (FThread && !FThread->RunEnded()))
    return false;
  if (FThread) {
    // The previous worker has nothing left to do but raise OnComplete and
    // return. From its own completion handler it cannot be waited for; the
    // next Start or the destructor joins it.
    if (CalledFromOwnRun()) {
      JoinWorker(FRetiredThread);
      FRetiredThread = std::move(FThread);
    } else {
      JoinWorker(FThread);
    }
  }
  SetErrorText(QString());
  FDiscard = false;
  FThread = std::make_unique<TAVConvertThread>(*this, FInputFiles.value(0));
  FThread->Start();
  return true;
}

void TAVConverter::Pause() {
  std::lock_guard lock(FPauseLock);
  if (FState == cnvRunning)
    FState = cnvPaused;
}

void TAVConverter::Resume() {
  {
    std::lock_guard lock(FPauseLock);
    if (FState != cnvPaused)
      return;
    FState = cnvRunning;
  }
  FPauseChanged.notify_all();
}

void TAVConverter::Stop() {
  {
    std::lock_guard lock(FPauseLock);
    if (FState != cnvRunning && FState != cnvPaused)
      return;
    FState = cnvStopped;
  }
  FPauseChanged.notify_all();
}

void TAVConverter::Discard() {
  FDiscard = true;
  Stop();
}

bool TAVConverter::IsRunning() const {
  return FThread && !FThread->RunEnded();
}

bool TAVConverter::WorkerEnded() const {
  return (!FThread || FThread->Finished()) && (!FRetiredThread || FRetiredThread->Finished());
}

bool TAVConverter::CalledFromOwnRun() const {
  return (FThread && FThread->IsCurrentThread()) || (FRetiredThread && FRetiredThread->IsCurrentThread()) ||
         FHandOffThread.load() == std::this_thread::get_id();
}

bool TAVConverter::JoinWorker(std::unique_ptr<TAVConvertThread> &worker,
                              std::chrono::steady_clock::time_point deadline) {
  if (!worker)
    return true;
  // On the UI thread the worker may be blocked in a hand-off to this very
  // thread, so keep running those while waiting. Any other thread sleeps
  // until the worker is done: waking up every few milliseconds for nothing
  // would hand the processor to other programs each time, which a busy
  // machine makes the conversion pay for.
  const bool uiThread = UiDispatcher().IsUiThread();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const bool sliced = uiThread && deadline - now > WaitPollInterval;
    if (worker->WaitFinished(sliced ? now + WaitPollInterval : deadline))
      break;
    if (!uiThread)
      return false; // the deadline has passed
    UiDispatcher().RunPendingCalls();
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
  }
  worker.reset();
  return true;
}

bool TAVConverter::WaitForWorker(std::chrono::steady_clock::time_point deadline) {
  return JoinWorker(FRetiredThread, deadline) && JoinWorker(FThread, deadline);
}

void TAVConverter::WaitFor() {
  if (CalledFromOwnRun())
    throw EAssertionFailed(QStringLiteral("WaitFor called from the converter's own run"), ModuleName);
  WaitForWorker();
}

bool TAVConverter::WaitFor(std::chrono::milliseconds timeout) {
  if (CalledFromOwnRun())
    throw EAssertionFailed(QStringLiteral("WaitFor called from the converter's own run"), ModuleName);
  return WaitForWorker(std::chrono::steady_clock::now() + timeout);
}

void TAVConverter::Shutdown() {
  FTerminating = true;
  if (!FThread && !FRetiredThread)
    return;
  if (CalledFromOwnRun())
    qFatal("TAVConverter destroyed from its own event handler; use deleteLater()");
  Stop();
  WaitForWorker();
}

int64_t TAVConverter::GetElapsedTime() const {
  return (FLastTime - FStartTime) / 1000000;
}

int64_t TAVConverter::GetRemainingTime() const {
  const int progress = GetProgress();
  if (progress <= 0)
    return 362439;
  return GetElapsedTime() * (100 - progress) / progress;
}

int64_t TAVConverter::GetInputFileSize(int index) const {
  if (index < 0 || index >= static_cast<int>(FInputContexts.size()) || !FInputContexts[index] ||
      !FInputContexts[index]->pb)
    return 0;
  return AV.avio_size(FInputContexts[index]->pb);
}

// Generic option setter

TAVConverter::TOptionResult TAVConverter::ApplyOption(const QByteArray &nameText,
                                                      const QByteArray &valueText) {
  const TLegacyOption *legacy = FindLegacyOption(nameText);
  const char *optionName = legacy ? legacy->Option : nameText.constData();

  const AVOption *found = nullptr;
  int result = 0;
  // 1. Codec options, on every media type whose flags the option carries.
  constexpr int typeMasks[AVMEDIA_TYPE_NB] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                              AV_OPT_FLAG_SUBTITLE_PARAM, 0};
  if (const AVOption *option =
          AV.av_opt_find(FDefaultCodecContexts[AVMEDIA_TYPE_VIDEO].get(), optionName, nullptr, 0, 0)) {
    for (int type = 0; type < AVMEDIA_TYPE_NB && result >= 0; ++type)
      if ((OptionFlags(option, legacy) & typeMasks[type]) == typeMasks[type]) {
        found = option;
        result = AV.av_opt_set(FDefaultCodecContexts[type].get(), optionName, valueText.constData(), 0);
      }
  }
  // 2. Format, then scaler options.
  for (void *context :
       {static_cast<void *>(FDefaultFormatContext.get()), static_cast<void *>(FDefaultScalerContext.get())}) {
    if (found)
      break;
    if ((found = AV.av_opt_find(context, optionName, nullptr, 0, 0)))
      result = AV.av_opt_set(context, optionName, valueText.constData(), 0);
  }
  // 3. A media-type prefix.
  if (!found && nameText.size() > 1) {
    AVCodecContext *context = nullptr;
    switch (nameText[0]) {
    case 'a':
      context = FDefaultCodecContexts[AVMEDIA_TYPE_AUDIO].get();
      break;
    case 'v':
      context = FDefaultCodecContexts[AVMEDIA_TYPE_VIDEO].get();
      break;
    case 's':
      context = FDefaultCodecContexts[AVMEDIA_TYPE_SUBTITLE].get();
      break;
    default:
      break;
    }
    const char *rest = nameText.constData() + 1;
    if (context && (found = AV.av_opt_find(context, rest, nullptr, 0, 0)))
      result = AV.av_opt_set(context, rest, valueText.constData(), 0);
  }
  if (!found)
    return ApplyPrivateOption(nameText, valueText);
  if (result < 0)
    return TOptionResult::Refused;
  std::lock_guard lock(FOptionNamesLock);
  FOptionNames << QString::fromUtf8(legacy ? legacy->Name : found->name);
  return TOptionResult::Applied;
}

TAVConverter::TOptionResult TAVConverter::ApplyPrivateOption(const QByteArray &name,
                                                             const QByteArray &value) {
  // Much of what every encoder once shared is now an option of the encoders
  // that use it. Those of this conversion's encoders are asked; the value is
  // tried on a fresh context of each, so that a bad one is reported now, as
  // for a shared option, and not when the encoder opens.
  const QString encoders[] = {FConvertOptions->GetVideoOptions()->GetEncoderVideoCodecName(),
                              FConvertOptions->GetAudioOptions()->GetEncoderAudioCodecName(),
                              FConvertOptions->GetSubtitleOptions()->GetSubtitleCodecName()};
  bool found = false;
  for (const QString &encoder : encoders) {
    if (encoder.isEmpty())
      continue;
    const AVCodec *codec = AV.avcodec_find_encoder_by_name(encoder.toUtf8().constData());
    if (!codec || !codec->priv_class)
      continue;
    void *privateClass = const_cast<AVClass **>(&codec->priv_class);
    if (!AV.av_opt_find(privateClass, name.constData(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
      continue;
    found = true;
    TCodecContextPtr scratch(AV.avcodec_alloc_context3(codec));
    if (!scratch || !scratch->priv_data ||
        AV.av_opt_set(scratch->priv_data, name.constData(), value.constData(), 0) < 0)
      return TOptionResult::Refused;
  }
  if (!found)
    return TOptionResult::NotFound;
  std::lock_guard lock(FOptionNamesLock);
  FOptionNames << QString::fromUtf8(name);
  FPrivateOptions.push_back({name, value});
  return TOptionResult::Applied;
}

int TAVConverter::SetOption(const QString &name, const QString &value) {
  const QByteArray nameText = name.toUtf8();
  const QByteArray valueText = value.toUtf8();
  const TOptionTranslation translation = TranslateLegacyOption(nameText, valueText);
  bool applied = false;
  bool refused = false;
  if (!translation.Translated) {
    const TOptionResult outcome = ApplyOption(nameText, valueText);
    if (outcome == TOptionResult::NotFound)
      return -1;
    applied = outcome == TOptionResult::Applied;
    refused = outcome == TOptionResult::Refused;
  } else {
    // A line in the old form: each part goes where it lives today, and a part
    // nothing here understands any more is left out with a warning, not a box:
    // the user cannot do anything about it.
    QList<QByteArray> skipped = translation.Skipped;
    for (const TOptionSetting &setting : translation.Settings) {
      TOptionResult outcome = TOptionResult::NotFound;
      for (const TOptionCandidate &candidate : setting.Candidates) {
        outcome = ApplyOption(candidate.Name, candidate.Value);
        if (outcome != TOptionResult::NotFound)
          break;
      }
      applied |= outcome == TOptionResult::Applied;
      refused |= outcome == TOptionResult::Refused;
      if (outcome == TOptionResult::NotFound)
        skipped << setting.Legacy;
    }
    for (const QByteArray &part : skipped)
      DoLog(AV_LOG_WARNING,
            QStringLiteral("Codec option %1 means nothing to the encoders of this conversion; skipped")
                .arg(QString::fromUtf8(part)));
  }
  if (refused) {
    ShowError(QStringLiteral("Invalid value for Option!"));
    return -1;
  }
  return applied ? 0 : -1;
}

void TAVConverter::CopyContextOptions(void *target, void *source, int flags) const {
  for (const QString &name : GetOptionNames()) {
    const QByteArray nameText = name.toUtf8();
    const TLegacyOption *legacy = FindLegacyOption(nameText);
    const char *optionName = legacy ? legacy->Option : nameText.constData();
    const AVOption *option = AV.av_opt_find(source, optionName, nullptr, 0, 0);
    if (!option || (OptionFlags(option, legacy) & flags) != flags)
      continue;
    uint8_t *text = nullptr;
    if (AV.av_opt_get(source, optionName, 0, &text) < 0 || !text)
      continue;
    TAVMemoryPtr<uint8_t> textOwner(text);
    AV.av_opt_set(target, optionName, reinterpret_cast<const char *>(text), 0);
  }
  // Encoder options: only a run's encoder has them, and only an encoder that
  // knows the option takes it.
  if (!target || *static_cast<const AVClass *const *>(target) != AV.avcodec_get_class())
    return;
  void *privateData = static_cast<AVCodecContext *>(target)->priv_data;
  if (!privateData)
    return;
  std::lock_guard lock(FOptionNamesLock);
  for (const TPrivateOption &option : FPrivateOptions) {
    const AVOption *found = AV.av_opt_find(privateData, option.Name.constData(), nullptr, 0, 0);
    if (found && (found->flags & flags) == flags)
      AV.av_opt_set(privateData, option.Name.constData(), option.Value.constData(), 0);
  }
}

QStringList TAVConverter::GetOptionNames() const {
  std::lock_guard lock(FOptionNamesLock);
  return FOptionNames;
}

// Events

void TAVConverter::LogMessage(int level, const QString &text) {
  if (FTerminating)
    return;
  {
    std::lock_guard lock(FTextLock);
    FLastLog = text;
  }
  DoLog(level, text);
}

void TAVConverter::DoLog(int level, const QString &text) {
  if (FOnLog)
    FOnLog(this, level, text);
}

void TAVConverter::DoStopped() {
  if (FOnStopped)
    FOnStopped(this);
}

void TAVConverter::DoError() {
  ShowError(QStringLiteral("%1:%2").arg(GetErrorText(), GetLastLog()));
}

void TAVConverter::DoComplete() {
  UiDispatcher().ProcessMessages();
  try {
    if (FOnComplete)
      FOnComplete(this);
  } catch (...) {
    // The run is over; a failing handler has nothing left to stop.
  }
}

void TAVConverter::DoProgress() {
  if (!FOnProgress)
    return;
  try {
    FOnProgress(this);
  } catch (const EAVError &error) {
    ShowError(error.Message());
  } catch (...) {
    // Nothing waits for this call that could take the exception.
  }
}

void TAVConverter::RunHandOff(const std::function<void()> &call) {
  if (FTerminating)
    return;
  THandOffMark mark(FHandOffThread);
  call();
}

void TAVConverter::HandOff(const std::function<void()> &call) {
  UiDispatcher().Invoke([&] { RunHandOff(call); });
}

void TAVConverter::PostProgress() {
  const auto now = std::chrono::steady_clock::now();
  if (FProgressPosted && now - FLastProgressPost < FProgressInterval)
    return;
  if (FProgressRelay->Pending.exchange(true))
    return; // the UI thread has not taken the last one yet
  FProgressPosted = true;
  FLastProgressPost = now;
  UiDispatcher().Post([relay = FProgressRelay] { relay->Deliver(); });
}

bool TAVConverter::WaitWhilePaused() {
  while (FState == cnvPaused) {
    HandOff([] { UiDispatcher().ProcessMessages(); });
    std::unique_lock lock(FPauseLock);
    FPauseChanged.wait_for(lock, PausePollInterval, [this] { return FState != cnvPaused; });
  }
  return FState != cnvStopped;
}

bool TAVConverter::ProgressHandOff() {
  PostProgress();
  if (WaitWhilePaused())
    return true;
  HandOff([this] { DoStopped(); });
  return false;
}

void TAVConverter::UpdateStatistics(bool final) {
  if (!final) {
    const int64_t now = AV.av_gettime();
    if (FLastTime == 0) {
      FLastTime = now;
      return;
    }
    if (now - FLastTime < 500000)
      return;
    FLastTime = now;
  }
  int64_t outputSize = 0;
  if (!FOutputContexts.empty() && FOutputContexts[0] && FOutputContexts[0]->pb) {
    AVIOContext *pb = FOutputContexts[0]->pb;
    outputSize = AV.avio_size(pb);
    if (outputSize < 0)
      outputSize = AV.avio_seek(pb, 0, SEEK_CUR);
  }
  FOutputSize = outputSize;
  FInputSize = GetInputFileSize(0);
  double time = SmallestOutputTime();
  if (time < 0.01)
    time = 0.01;
  FBitrate = static_cast<double>(outputSize) * 8.0 / time / 1000.0;
}

// The run

void TAVConverter::ParseStreamMaps() {
  FStreamMapTable.clear();
  for (const QString &line : FConvertOptions->GetStreamMaps()) {
    TAVStreamMap map;
    map.FileIndex = StrToInt(NameOfLine(line));
    map.StreamIndex = StrToInt(ValueOfLine(line));
    map.SyncFileIndex = map.FileIndex;
    map.SyncStreamIndex = map.StreamIndex;
    FStreamMapTable.push_back(map);
  }
}

void TAVConverter::ApplyCodecOptions() {
  if (const int bitrate = FConvertOptions->GetAudioOptions()->GetBitrate())
    SetOption(QStringLiteral("ab"), QString::number(bitrate));
  if (const int bitrate = FConvertOptions->GetVideoOptions()->GetBitrate())
    SetOption(QStringLiteral("b"), QString::number(bitrate));
  // After the bit rates, so that a line may override them.
  for (const QString &line : FConvertOptions->GetCodecOptions())
    SetOption(NameOfLine(line), ValueOfLine(line));
}

void TAVConverter::ResolveForcedFormats() {
  FForcedInputFormat = nullptr;
  FWaveCapture = false;
  FForcedOutputFormat = nullptr;
  const QString inputFormat = FConvertOptions->GetInputFormat();
  const QString outputFormat = FConvertOptions->GetOutputFormat();
  if (inputFormat.isEmpty() && outputFormat.isEmpty())
    return;
  FWaveCapture = inputFormat == WaveCaptureFormatName;
  if (!inputFormat.isEmpty() && !FWaveCapture)
    FForcedInputFormat = FindInputFormat(inputFormat);
  if (!outputFormat.isEmpty())
    FForcedOutputFormat = FindOutputFormat(outputFormat);
  if (!FForcedInputFormat && !FWaveCapture && !FForcedOutputFormat)
    throw EAVError(QStringLiteral("Unknown input %1 or Output format %2").arg(inputFormat, outputFormat));
}

void TAVConverter::RunTranscode() {
  FProgressPosted = false;
  FStartTime = 0;
  FLastTime = 0;
  FConvertedDuration = 0;
  SetState(cnvRunning);
  // A stop requested by the destructor while the run was still setting up
  // (when Stop had nothing to stop) must still end it.
  if (FTerminating)
    SetState(cnvStopped);
  QString error;
  try {
    Transcode();
    return;
  } catch (const EAVError &e) {
    error = e.Message();
  } catch (const std::exception &e) {
    error = QString::fromUtf8(e.what());
  }
  SetErrorText(error);
  HandOff([this] { DoError(); });
}

void TAVConverter::Run(TAVConvertThread &worker) {
  FNothingConverted = false;
  try {
    ParseStreamMaps();
    ApplyCodecOptions();
    ResolveForcedFormats();
    OpenInputFiles();
    ApplyInputTimestampScales();
    CreateOutputFiles();
  } catch (const EAVError &e) {
    // No event for a run that never reached its packet loop; the message is
    // kept for whoever asks.
    SetErrorText(e.Message());
    CloseFiles();
    return;
  } catch (...) {
    CloseFiles();
    return;
  }
  try {
    RunTranscode();
  } catch (...) {
    // Anything else still winds down, so that the owner hears OnComplete.
  }
  CloseFiles();
  SetState(cnvIdle);
  // Nothing of the run may follow this: OnComplete may start the next one.
  worker.MarkRunEnded();
  // The run's last figures, then the end.
  HandOff([this] {
    DoProgress();
    DoComplete();
  });
}

std::mutex &CodecLock() {
  static std::mutex lock;
  return lock;
}

std::mutex &SinkLock() {
  static std::mutex lock;
  return lock;
}
