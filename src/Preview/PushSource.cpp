/*
 * Opens a media file with the FFmpeg libraries and runs one decoding thread that reads packets,
 * decodes video, sound and bitmap subtitles, and hands timed samples to a video pin and an audio
 * pin. TBCSourceSeeking keeps start, stop, duration and rate under FSeekLock and answers the
 * seeking interface in media time. A new start reaches TFFPushSource through ChangeStart, which
 * stops the pins, raises FSeekRequested and waits for the thread to run PerformSeek. Load must
 * come first: it opens the input, picks the first stream of each kind and starts the thread. The
 * thread fills each pin's queue up to a read-ahead limit, repeats the file FLoopCount times by
 * adding a per-pass time offset, and drops output that ends before a seek target.
 */
#include "PushSource.h"

#include "AVException.h"
#include "AVTimestamps.h"
#include "FilterChainText.h"
#include "UiServices.h"
#include "avlib.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include <pthread.h>

namespace {

// Read-ahead per pin. Enough to ride out a slow picture or a busy processor,
// small enough that the decoder's picture pool stays a handful of pictures:
// a full-size picture is several megabytes, a second of sound a few hundred
// kilobytes.
constexpr double VideoAheadSeconds = 0.5;
// Passed with VideoAheadSeconds to the video pin's WantsMore in DecodeLoop; 10u << 20 is 10 MiB.
constexpr std::size_t VideoAheadBytes = 10u << 20;
// The sound pin's read-ahead in seconds, checked in DecodeLoop with AudioAheadBytes.
constexpr double AudioAheadSeconds = 0.5;
// 2u << 20 is 2 MiB.
constexpr std::size_t AudioAheadBytes = 2u << 20;
// Compressed video kept back while the sound reads ahead: far more than an
// interleaved file needs; past it (sound stored far from its pictures) the
// pictures are decoded as they come, as the reading order has them.
constexpr std::size_t PendingVideoBytes = 32u << 20;
// Load rejects a name of 260 characters or more and accepts one of exactly 259.
constexpr int MaxFileNameLength = 259; // a 260-character buffer with its terminator

// Used for the decoding thread's idle polls and for ChangeStart's wait for a seek to finish.
void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// Samples ---------------------------------------------------------------------

TFFSample::TFFSample(TFramePtr aPicture, double aPTS, double aNextPTS)
    : Picture(std::move(aPicture)), PTS(aPTS), NextPTS(aNextPTS) {}

// Size counts the valid bytes in Data, which can be larger: QueueSound asks for a block sized for
// the converter's capacity and passes only the bytes it actually converted.
TFFSample::TFFSample(TBufferRefPtr aData, int aSize, double aPTS, double aNextPTS)
    : Data(std::move(aData)), PTS(aPTS), NextPTS(aNextPTS), Size(aSize) {}

// Zeroed so that the destructor can free Sub even when decoding fails and fills nothing in.
TFFSubtitle::TFFSubtitle() {
  std::memset(&Sub, 0, sizeof(Sub));
}

// Frees the rectangles and bitmaps that avcodec_decode_subtitle2 allocated into Sub.
TFFSubtitle::~TFFSubtitle() {
  AV.avsubtitle_free(&Sub);
}

// Seeking base -------------------------------------------------------------------

TBCSourceSeeking::TBCSourceSeeking(const QString &name) : TBCSource(name) {}

// Read under FSeekLock because the decoding thread rewrites FStartPos at the start of each pass.
TReferenceTime TBCSourceSeeking::StartPosition() {
  std::lock_guard lock(FSeekLock);
  return FStartPos;
}

TReferenceTime TBCSourceSeeking::StopPosition() {
  std::lock_guard lock(FSeekLock);
  return FStopPos;
}

HRESULT TBCSourceSeeking::GetCapabilities(std::uint32_t *capabilities) {
  if (!capabilities)
    return E_POINTER;
  *capabilities = FCapabilities;
  return S_OK;
}

// S_OK only when every requested bit is among FCapabilities: asking for 0b101 with capabilities
// 0b001 gives S_FALSE. The caller's set is not reduced to the supported bits.
HRESULT TBCSourceSeeking::CheckCapabilities(std::uint32_t *capabilities) {
  if (!capabilities)
    return E_POINTER;
  return (*capabilities & ~FCapabilities) == 0 ? S_OK : S_FALSE;
}

// Media time is the only format; positions are kept in units that ComputeSeekWindow divides by 10
// to get microseconds.
HRESULT TBCSourceSeeking::IsFormatSupported(const TTimeFormat *format) {
  if (!format)
    return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT TBCSourceSeeking::QueryPreferredFormat(TTimeFormat *format) {
  if (!format)
    return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT TBCSourceSeeking::GetTimeFormat(TTimeFormat *format) {
  return QueryPreferredFormat(format);
}

HRESULT TBCSourceSeeking::IsUsingTimeFormat(const TTimeFormat *format) {
  return IsFormatSupported(format);
}

// Unlike IsFormatSupported, an unsupported format here is an error (E_INVALIDARG), not S_FALSE.
HRESULT TBCSourceSeeking::SetTimeFormat(const TTimeFormat *format) {
  if (!format)
    return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

// FDuration is MAX_TIME when the file states no length (see OpenInput).
HRESULT TBCSourceSeeking::GetDuration(TReferenceTime *duration) {
  if (!duration)
    return E_POINTER;
  std::lock_guard lock(FSeekLock);
  *duration = FDuration;
  return S_OK;
}

HRESULT TBCSourceSeeking::GetStopPosition(TReferenceTime *stop) {
  if (!stop)
    return E_POINTER;
  std::lock_guard lock(FSeekLock);
  *stop = FStopPos;
  return S_OK;
}

HRESULT TBCSourceSeeking::GetCurrentPosition(TReferenceTime *) {
  return E_NOTIMPL;
}

// A null format counts as media time, so the only conversion is the identity: the source value is
// copied unchanged.
HRESULT TBCSourceSeeking::ConvertTimeFormat(TReferenceTime *target, const TTimeFormat *targetFormat,
                                            TReferenceTime source, const TTimeFormat *sourceFormat) {
  if (!target)
    return E_POINTER;
  if ((targetFormat && *targetFormat != TIME_FORMAT_MEDIA_TIME) ||
      (sourceFormat && *sourceFormat != TIME_FORMAT_MEDIA_TIME))
    return E_INVALIDARG;
  *target = source;
  return S_OK;
}

// Stop flags may carry only positioning bits. Current flags, when nonzero, must have absolute or
// relative positioning, so incremental or bare extra bits fail. Incremental stop counts from the
// new start: absolute start 50,000,000 with incremental stop 10,000,000 gives stop 60,000,000.
HRESULT TBCSourceSeeking::SetPositions(TReferenceTime *current, std::uint32_t currentFlags,
                                       TReferenceTime *stop, std::uint32_t stopFlags) {
  const std::uint32_t stopBits = stopFlags & AM_SEEKING_PositioningBitsMask;
  const std::uint32_t currentBits = currentFlags & AM_SEEKING_PositioningBitsMask;
  if (stopFlags & ~AM_SEEKING_PositioningBitsMask)
    return E_INVALIDARG;
  if (currentFlags != 0 && currentBits != AM_SEEKING_AbsolutePositioning &&
      currentBits != AM_SEEKING_RelativePositioning)
    return E_INVALIDARG;
  if ((currentBits && !current) || (stopBits && !stop))
    return E_POINTER;
  {
    std::lock_guard lock(FSeekLock);
    if (currentBits == AM_SEEKING_AbsolutePositioning) {
      FStartPos = *current;
    } else if (currentBits == AM_SEEKING_RelativePositioning) {
      FStartPos += *current;
    }
    if (stopBits == AM_SEEKING_AbsolutePositioning)
      FStopPos = *stop;
    else if (stopBits == AM_SEEKING_RelativePositioning)
      FStopPos += *stop;
    else if (stopBits == AM_SEEKING_IncrementalPositioning)
      FStopPos = FStartPos + *stop;
  }
  // ChangeStop runs before ChangeStart; when both run, ChangeStart's result is the one returned.
  HRESULT hr = S_OK;
  if (stopBits)
    hr = ChangeStop();
  if (currentBits)
    hr = ChangeStart();
  return hr;
}

// Reports FStartPos, the last requested start, not the position playing now.
HRESULT TBCSourceSeeking::GetPositions(TReferenceTime *current, TReferenceTime *stop) {
  std::lock_guard lock(FSeekLock);
  if (current)
    *current = FStartPos;
  if (stop)
    *stop = FStopPos;
  return S_OK;
}

// The whole file is always available: from 0 to FDuration.
HRESULT TBCSourceSeeking::GetAvailable(TReferenceTime *earliest, TReferenceTime *latest) {
  if (earliest)
    *earliest = 0;
  if (latest) {
    std::lock_guard lock(FSeekLock);
    *latest = FDuration;
  }
  return S_OK;
}

// Any rate is stored; whether it is honoured is left to ChangeRate.
HRESULT TBCSourceSeeking::SetRate(double rate) {
  {
    std::lock_guard lock(FSeekLock);
    FRate = rate;
  }
  return ChangeRate();
}

HRESULT TBCSourceSeeking::GetRate(double *rate) {
  if (!rate)
    return E_POINTER;
  std::lock_guard lock(FSeekLock);
  *rate = FRate;
  return S_OK;
}

HRESULT TBCSourceSeeking::GetPreroll(TReferenceTime *preroll) {
  if (!preroll)
    return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// Converts units to microseconds and adds the container's start. Example: position 25,000,000 with
// containerStart 1,000,000 gives target 2,500,000 + 1,000,000 = 3,500,000. Max equals the target
// and min is the lowest value, so the seek lands on a key frame at or before the target.
TSeekWindow ComputeSeekWindow(TReferenceTime position, int64_t containerStart) {
  const int64_t target = position / 10 + containerStart;
  return {std::numeric_limits<int64_t>::min(), target, target};
}

// Push source ----------------------------------------------------------------------

int TFFPushSource::FDecoderThreads = 1;

// Clamped to at least 1; OpenDecoder reads it, so it affects only decoders opened afterwards.
void TFFPushSource::SetDecoderThreads(int count) {
  FDecoderThreads = count < 1 ? 1 : count;
}

// The libraries are loaded before anything calls through AV, and both pins exist from
// construction, before Load.
TFFPushSource::TFFPushSource(const QString &name) : TBCSourceSeeking(name) {
  FScalerFlags = 4;
  LoadAVLibraries();
  HRESULT hr = S_OK;
  FVideoPin = std::make_unique<TBCPushPinBitmap>(hr, this);
  FAudioPin = std::make_unique<TBCPushPinWav>(hr, this);
}

// The terminate flag is raised under FSeekLock and the thread joined before any member it uses is
// released.
TFFPushSource::~TFFPushSource() {
  if (FDecodingThread.joinable()) {
    {
      std::lock_guard lock(FSeekLock);
      FTerminateRequested = true;
    }
    FDecodingThread.join();
  }
  // The pins' threads end with the pins, before anything they read goes.
  FAudioPin.reset();
  FVideoPin.reset();
  FChain.reset();
  FAudioConverter.reset();
  FAudioDecoder.reset();
  FSubtitleDecoder.reset();
  FVideoDecoder.reset();
  FFormatContext.reset();
}

// Clears the previous open error first, so OpenError reflects only this call. FFileName is set
// before OpenInput and cleared on every failure path, including an exception from OpenInput.
HRESULT TFFPushSource::Load(const QString *fileName, const TMediaType *mt) {
  if (!fileName)
    return E_POINTER;
  SetOpenError(QString());
  if (fileName->size() > MaxFileNameLength) {
    SetOpenError(QStringLiteral("The name is longer than %1 characters").arg(MaxFileNameLength));
    return E_INVALIDARG;
  }
  // A location that cannot be resolved gives E_INVALIDARG, with the error's message kept for
  // OpenError.
  TMediaLocation location;
  try {
    location = ResolveMediaLocation(*fileName, TMediaAccess::Read);
  } catch (const EAVError &error) {
    SetOpenError(error.Message());
    return E_INVALIDARG;
  }
  std::lock_guard lock(FSeekLock);
  if (FDecodingThread.joinable())
    return E_UNEXPECTED; // one file per source; the player makes a new one
  TMediaType recorded;
  if (mt)
    recorded = *mt;
  else
    recorded.MajorType = MEDIATYPE_Stream;
  FFileName = *fileName;
  bool opened = false;
  try {
    opened = OpenInput(location);
  } catch (...) {
    FFileName.clear();
    throw;
  }
  if (!opened) {
    FFileName.clear();
    return E_FAIL;
  }
  try {
    // Set before the thread starts: set after, a thread that ended at once would clear it first
    // and the late assignment would leave it true for good.
    FThreadRunning = true;
    FDecodingThread = std::thread([this] { ThreadMain(); });
  } catch (const std::system_error &error) {
    FThreadRunning = false;
    FFileName.clear();
    return HResultFromErrno(error.code().value());
  }
  // The media type is recorded only when the thread is running; with no type given it is a plain
  // stream type.
  recorded.TemporalCompression = true;
  recorded.SampleSize = 1;
  FFileMediaType = recorded;
  return S_OK;
}

HRESULT TFFPushSource::GetCurFile(QString *fileName, TMediaType *mt) {
  std::lock_guard lock(FSeekLock);
  if (fileName)
    *fileName = FFileName;
  if (mt)
    *mt = FFileMediaType;
  return S_OK;
}

// Fills the per-kind stream lists, opens a decoder for the first of each kind, and works out the
// pass length, duration and stop. Returns false with an open error set and the context released
// when opening, probing or finding any video or sound fails.
bool TFFPushSource::OpenInput(const TMediaLocation &location) {
  AVFormatContext *ctx = nullptr;
  if (const int opened = OpenMediaInput(&ctx, location, nullptr, nullptr); opened < 0) {
    SetOpenError(AVErrorText(opened));
    return false;
  }
  FFormatContext.reset(ctx);
  // Header-less formats get ten times the probe size and analysis time before their streams are
  // looked for.
  if (ctx->ctx_flags & AVFMTCTX_NOHEADER) {
    ctx->probesize *= 10;
    ctx->max_analyze_duration *= 10;
  }
  if (const int found = AV.avformat_find_stream_info(ctx, nullptr); found < 0) {
    SetOpenError(AVErrorText(found));
    FFormatContext.reset();
    return false;
  }
  // The end flag is cleared after probing, so the first read after it does not find it already
  // set.
  if (ctx->pb)
    ctx->pb->eof_reached = 0;
  // These are indexes into the per-kind lists, not stream numbers; -1 means the file has none of
  // that kind.
  FCurrentAudio = FCurrentVideo = FCurrentSubtitle = -1;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    switch (ctx->streams[i]->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      // Cover pictures of audio files are not a video stream.
      if (!(ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        FVideoStreams.push_back(static_cast<int>(i));
      break;
    case AVMEDIA_TYPE_AUDIO:
      // With audio disabled, sound streams are never listed, so the file plays as video only and
      // reports no sound streams.
      if (!FDisableAudio)
        FAudioStreams.push_back(static_cast<int>(i));
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      FSubtitleStreams.push_back(static_cast<int>(i));
      break;
    default:
      break;
    }
  }
  if (!FVideoStreams.empty())
    FCurrentVideo = 0;
  if (!FAudioStreams.empty())
    FCurrentAudio = 0;
  if (!FSubtitleStreams.empty())
    FCurrentSubtitle = 0;
  if (FVideoStreams.empty() && FAudioStreams.empty()) {
    SetOpenError(FDisableAudio ? QStringLiteral("The file has no video")
                               : QStringLiteral("The file has neither video nor sound"));
    FFormatContext.reset();
    FSubtitleStreams.clear();
    FCurrentSubtitle = -1;
    return false;
  }
  // Subtitles are decoded only when there is video, because they go to the video pin.
  if (!FVideoStreams.empty()) {
    OpenVideoDecoder();
    if (!FSubtitleStreams.empty())
      OpenSubtitleDecoder();
  }
  if (!FAudioStreams.empty())
    OpenAudioDecoder();
  // Files without a known length play once; positions are then taken as they
  // are (no pass arithmetic) and the duration stays unknown.
  const int64_t us = ctx->duration;
  FPassLength = us > 0 && us != AV_NOPTS_VALUE ? MicrosecondsToUnits(us) : 0;
  FDuration = FPassLength > 0 ? FPassLength * FLoopCount : MAX_TIME;
  FStopPos = FPassLength > 0 ? FStartPos + FDuration : MAX_TIME;
  return true;
}

// Returns null when no decoder exists for the codec, the context cannot be made or filled, or
// opening fails; callers check for null. pkt_timebase lets the decoder read packet times in the
// stream's time base, and the stream's discard is set back to default so its packets are
// delivered.
TCodecContextPtr TFFPushSource::OpenDecoder(AVStream *stream) {
  const AVCodec *codec = AV.avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec)
    return nullptr;
  TCodecContextPtr dec(AV.avcodec_alloc_context3(codec));
  if (!dec || AV.avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0)
    return nullptr;
  dec->pkt_timebase = stream->time_base;
  dec->workaround_bugs = 1;
  dec->idct_algo = 0;
  dec->err_recognition = AV_EF_CRCCHECK;
  dec->error_concealment = 3;
  dec->thread_count = FDecoderThreads;
  if (AV.avcodec_open2(dec.get(), codec, nullptr) < 0)
    return nullptr;
  stream->discard = AVDISCARD_DEFAULT;
  return dec;
}

void TFFPushSource::OpenVideoDecoder() {
  // FVideoStream is set even when the decoder fails, so StartPts and StreamSeconds still measure
  // from it.
  FVideoStream = FFormatContext->streams[FVideoStreams[static_cast<std::size_t>(FCurrentVideo)]];
  FVideoDecoder = OpenDecoder(FVideoStream);
  FPtsCorrection.Reset();
  if (!FVideoDecoder)
    return;
  // The two picture frames are made once and reused across stream switches.
  if (!FDecodedPicture)
    FDecodedPicture = MakeFrame();
  if (!FFilteredPicture)
    FFilteredPicture = MakeFrame();
  FChainInput = TPictureParams();
  FChainInput.Width = FVideoDecoder->width;
  FChainInput.Height = FVideoDecoder->height;
  FChainInput.Format = FVideoDecoder->pix_fmt;
  // A decoder that does not yet know its size or format leaves the chain unbuilt; HandleVideoFrame
  // builds it from the first picture.
  BuildFilterGraph();
}

void TFFPushSource::OpenAudioDecoder() {
  FAudioStream = FFormatContext->streams[FAudioStreams[static_cast<std::size_t>(FCurrentAudio)]];
  // The converter's input format belongs to the old decoder; QueueSound builds a new one from the
  // next frame.
  FAudioConverter.reset();
  FAudioDecoder = OpenDecoder(FAudioStream);
  if (!FAudioDecoder)
    return;
  if (!FDecodedSound)
    FDecodedSound = MakeFrame();
  const int channels = FAudioDecoder->ch_layout.nb_channels;
  // Mono and stereo are kept as they are; any other count becomes 2, so a 6-channel track is mixed
  // to stereo.
  FAudioOutChannels = channels == 1 || channels == 2 ? channels : 2;
  FAudioPin->Channels = FAudioOutChannels;
  FAudioPin->BitsPerSample = 16;
  FAudioPin->SampleRate = FAudioDecoder->sample_rate;
}

void TFFPushSource::OpenSubtitleDecoder() {
  FSubtitleStream = FFormatContext->streams[FSubtitleStreams[static_cast<std::size_t>(FCurrentSubtitle)]];
  FSubtitleDecoder = OpenDecoder(FSubtitleStream);
}

// Needs a decoder and a known size and format. The chain is built into a local and replaces FChain
// only on success; on failure FChain is emptied and EAVError carries the filter text. It is caught
// by ThreadMain on the decoding thread and reaches the caller from SetVideoPath.
void TFFPushSource::BuildFilterGraph() {
  if (!FVideoDecoder || FChainInput.Width <= 0 || FChainInput.Height <= 0 ||
      FChainInput.Format == AV_PIX_FMT_NONE)
    return; // built with the first decoded picture
  FChainInput.TimeBase = FVideoStream->time_base;
  // The container's aspect first (a Matroska display size), then the codec's.
  const AVRational sar = AV.av_guess_sample_aspect_ratio(FFormatContext.get(), FVideoStream, nullptr);
  // An unset or invalid aspect is passed as 0/1, which marks it unknown.
  FChainInput.SampleAspectRatio = sar.num > 0 && sar.den > 0 ? sar : AVRational{0, 1};
  FChainInput.FrameRate = FVideoStream->avg_frame_rate;
  // The chain's output follows the show mode: BGRA for RGB32, planar 4:2:0 otherwise.
  const AVPixelFormat output = FShowMode == TAVShowMode::smRgb32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
  auto chain = std::make_unique<TFilterChain>();
  TPictureParams shown;
  try {
    shown = FVideoPath.Configure(*chain, FChainInput, output);
  } catch (const EFilterChainError &error) {
    FChain.reset();
    throw EAVError(QStringLiteral("Parse Graph Failed with Filter %1").arg(FVideoPath.Filters));
  }
  FChain = std::move(chain);
  FPictureWidth = shown.Width;
  FPictureHeight = shown.Height;
  const AVRational marked = shown.SampleAspectRatio;
  // Example: an output aspect of 64/45 gives about 1.422; an unknown 0/1 gives 1.0.
  FPixelAspect = marked.num > 0 && marked.den > 0 ? av_q2d(marked) : 1.0;
}

// Start of the video stream, else the sound stream, else the container, in that source's time
// base; an unset start counts as 0.
int64_t TFFPushSource::StartPts() const {
  const AVStream *stream = FVideoStream ? FVideoStream : FAudioStream;
  const int64_t start = stream ? stream->start_time : FFormatContext->start_time;
  return start == AV_NOPTS_VALUE ? 0 : start;
}

// Video and sound are both measured from the main stream's start, rescaled into each stream's time
// base, so they share one zero. Example: video 1/90000 starting at 90000 (1 s) and sound at
// 1/48000 give a sound start of 48000, so sound pts 96000 is (96000 − 48000) / 48000 = 1.0 s.
// Other streams count from their own start.
double TFFPushSource::StreamSeconds(int64_t pts, AVStream *stream) const {
  int64_t start = stream->start_time;
  if (stream == FVideoStream || stream == FAudioStream) {
    const AVStream *main = FVideoStream ? FVideoStream : FAudioStream;
    start = AV.av_rescale_q(StartPts(), main->time_base, stream->time_base);
  } else if (start == AV_NOPTS_VALUE) {
    start = 0;
  }
  return static_cast<double>(pts - start) * av_q2d(stream->time_base);
}

// The counter is raised before blocking, so DecodeLoop sees a waiting caller and yields instead of
// taking FStreamLock again. The mutex is recursive, so the holding thread can lock it again.
std::unique_lock<std::recursive_mutex> TFFPushSource::ControlLock() {
  ++FControlWaiting;
  std::unique_lock lock(FStreamLock);
  --FControlWaiting;
  return lock;
}

// Decoding thread ------------------------------------------------------------------

void TFFPushSource::ThreadMain() {
  pthread_setname_np(pthread_self(), "vx-decode");
  // An exception's message is kept for DecodeError and shown. FThreadRunning is cleared on every
  // exit the catch covers, which also ends ChangeStart's wait.
  try {
    DecodeLoop();
  } catch (const std::exception &error) {
    const QString message = QString::fromUtf8(error.what());
    {
      std::lock_guard lock(FErrorLock);
      FDecodeError = message;
    }
    // The pins end their streams instead of waiting for pictures that will
    // never come.
    FEndOfInput = true;
    ShowError(message);
  }
  FThreadRunning = false;
}

QString TFFPushSource::DecodeError() {
  std::lock_guard lock(FErrorLock);
  return FDecodeError;
}

// Each turn takes the first step that applies: stop, seek, idle after the end, idle without a
// listener or a want, yield to a control call, decode held-back pictures, then read one packet.
int TFFPushSource::DecodeLoop() {
  {
    std::lock_guard lock(FStreamLock);
    if (FVideoStream)
      FPtsCorrection.Reset();
  }
  TPacketPtr packet = MakePacket();
  while (!FTerminateRequested) {
    // A seek is handled even after the end of input, so seeking back after playback ended restarts
    // reading.
    if (FSeekRequested) {
      PerformSeek();
      continue;
    }
    // After the last pass only a seek or termination has work to do; polled every 50 ms.
    if (FEndOfInput) {
      SleepMs(50);
      continue;
    }
    if (!FVideoPin->IsConnected() && !FAudioPin->IsConnected()) {
      SleepMs(10);
      continue;
    }
    const bool videoWants =
        FVideoDecoder && FVideoPin->IsConnected() && FVideoPin->WantsMore(VideoAheadSeconds, VideoAheadBytes);
    const bool audioWants =
        FAudioDecoder && FAudioPin->IsConnected() && FAudioPin->WantsMore(AudioAheadSeconds, AudioAheadBytes);
    if (!videoWants && !audioWants) {
      SleepMs(10);
      continue;
    }
    if (FControlWaiting > 0) {
      std::this_thread::yield();
      continue;
    }
    // Held for this step's decoding and released when the turn ends.
    std::unique_lock lock(FStreamLock);
    // Pictures read while only the sound wanted data are decoded before any new packet is read.
    if (videoWants && !FPendingVideo.Empty()) {
      DecodePendingVideo();
      continue;
    }
    // Only the sound wants more, the whole file is read, and the pictures
    // read last still wait for their turn.
    if (FReadExhausted && !videoWants) {
      lock.unlock();
      SleepMs(10);
      continue;
    }
    // Seconds of all earlier passes: a 10 s pass in pass 2 adds 20 s to every time in it.
    const double loopOffset = UnitsToSeconds(FPassLength * FCurrentPass);
    // At the end, held-back pictures must be decoded first; FReadExhausted stays true so no more
    // reads happen until the queue is empty.
    if (FReadExhausted || AV.av_read_frame(FFormatContext.get(), packet.get()) < 0) {
      if (!FPendingVideo.Empty()) {
        FReadExhausted = true;
        continue;
      }
      // A null packet drains each decoder; flushing afterwards lets the next pass start with an
      // empty decoder.
      FReadExhausted = false;
      // Pictures and sound the decoders still hold belong to this pass.
      if (FVideoDecoder) {
        HandleVideoPacket(nullptr, loopOffset);
        AV.avcodec_flush_buffers(FVideoDecoder.get());
      }
      if (FAudioDecoder) {
        HandleAudioPacket(nullptr, loopOffset);
        AV.avcodec_flush_buffers(FAudioDecoder.get());
      }
      // For the next pass the start becomes that pass's beginning, so SeekInput recomputes the
      // same pass number and seeks to position 0 in it.
      ++FCurrentPass;
      if (FCurrentPass < FLoopCount && FPassLength > 0) {
        {
          std::lock_guard seek(FSeekLock);
          FStartPos = FPassLength * FCurrentPass;
        }
        SeekInput();
        FPtsCorrection.Reset();
      } else {
        // A seek beyond the data (a file cut short of the duration its
        // container states) finds nothing to show: the host says so.
        FEndedBeforeTarget = FSkipUntil >= 0 && FReadEnd < FSkipUntil;
        FEndOfInput = true;
      }
      continue;
    }
    // The packet is released on every path out of this turn.
    TUnrefOnExit unref(packet.get());
    const int index = packet->stream_index;
    // Counted before routing, so packets for unlistened pins still move FReadEnd.
    NoteReadEnd(packet.get(), loopOffset);
    // A pin nobody listens to gets nothing (its queue would only grow).
    if (FVideoStream && index == FVideoStream->index && FVideoDecoder && FVideoPin->IsConnected()) {
      if (videoWants) {
        HandleVideoPacket(packet.get(), loopOffset);
      } else {
        // At 32 MiB of held-back packets, one queued packet is decoded before this one is added,
        // so the queue stops growing past the cap.
        if (FPendingVideo.Bytes() >= PendingVideoBytes)
          DecodePendingVideo();
        FPendingVideo.Push(packet.get(), loopOffset);
      }
    } else if (FSubtitleStream && index == FSubtitleStream->index && FSubtitleDecoder &&
               FVideoPin->IsConnected())
      HandleSubtitlePacket(packet.get(), loopOffset);
    else if (FAudioStream && index == FAudioStream->index && FAudioDecoder && FAudioPin->IsConnected())
      HandleAudioPacket(packet.get(), loopOffset);
  }
  return 0;
}

// A null packet drains the decoder. A real packet the decoder refuses is dropped, while a refused
// drain still collects the pictures left inside. Every received picture is released after
// HandleVideoFrame.
void TFFPushSource::HandleVideoPacket(AVPacket *packet, double loopOffset) {
  // On the way to a seek's target only the pictures others are predicted
  // from need decoding; the decoder leaves out the rest (B-frames nobody
  // refers to) while the packet's own time shows that it ends a whole
  // picture before the target. A third less decoding for a far target.
  FVideoDecoder->skip_frame =
      packet && EndsBeforeSeekTarget(packet->pts, loopOffset, 2) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
  if (AV.avcodec_send_packet(FVideoDecoder.get(), packet) < 0 && packet)
    return; // a packet that fails to decode is dropped
  AVFrame *frame = FDecodedPicture.get();
  while (AV.avcodec_receive_frame(FVideoDecoder.get(), frame) == 0) {
    TUnrefOnExit unref(frame);
    HandleVideoFrame(frame, loopOffset);
  }
}

// Each held-back packet keeps the pass offset from when it was read, so a packet decoded after the
// pass advanced keeps its old times.
void TFFPushSource::DecodePendingVideo() {
  double loopOffset = 0;
  TPacketPtr packet = FPendingVideo.Pop(loopOffset);
  HandleVideoPacket(packet.get(), loopOffset);
}

void TFFPushSource::HandleVideoFrame(AVFrame *frame, double loopOffset) {
  // The corrected time is written back, so the chain and QueuePicture see it instead of the raw
  // pts.
  int64_t pts = FPtsCorrection.Correct(frame->pts, frame->pkt_dts);
  frame->pts = pts;
  // Example: a stream switching from 1920×1080 to 1280×720 rebuilds the chain; the pin is
  // renegotiated only if the chain's output size changes too.
  if (frame->width != FChainInput.Width || frame->height != FChainInput.Height ||
      frame->format != FChainInput.Format || !FChain) {
    // First picture of a codec that reports its format late, or a size change
    // midway: the chain and the pin follow the pictures.
    FChainInput.Width = frame->width;
    FChainInput.Height = frame->height;
    FChainInput.Format = static_cast<AVPixelFormat>(frame->format);
    const int oldWidth = FPictureWidth, oldHeight = FPictureHeight;
    BuildFilterGraph();
    if (FPictureWidth != oldWidth || FPictureHeight != oldHeight)
      RenegotiateVideo();
  }
  // Still empty when the frame's size or format is unusable.
  if (!FChain)
    return;
  // A picture that ends before a seek's target is dropped after the chain;
  // filtering it first would only make the seek slower.
  if (EndsBeforeSeekTarget(pts, loopOffset, 1))
    return;
  // Handed over: a picture the decoder no longer needs is drawn on in place.
  FChain->TakeFrame(frame);
  AVFrame *filtered = FFilteredPicture.get();
  while (FChain->PullFrame(filtered) == 0) {
    TUnrefOnExit unref(filtered);
    QueuePicture(filtered, loopOffset);
  }
}

// Tracks the furthest end time read on the main video or sound stream, counting the packet's
// duration with a negative one taken as 0. PerformSeek resets it to -1.
void TFFPushSource::NoteReadEnd(const AVPacket *packet, double loopOffset) {
  AVStream *stream = FVideoStream && packet->stream_index == FVideoStream->index   ? FVideoStream
                     : FAudioStream && packet->stream_index == FAudioStream->index ? FAudioStream
                                                                                   : nullptr;
  if (!stream || packet->pts == AV_NOPTS_VALUE)
    return;
  const double end = StreamSeconds(packet->pts + std::max<int64_t>(packet->duration, 0), stream) + loopOffset;
  if (end > FReadEnd)
    FReadEnd = end;
}

bool TFFPushSource::EndsBeforeSeekTarget(int64_t pts, double loopOffset, int pictures) const {
  return FSkipUntil >= 0 && pts != AV_NOPTS_VALUE &&
         StreamSeconds(pts, FVideoStream) + pictures * FrameDuration() + loopOffset <= FSkipUntil + 1e-6;
}

double TFFPushSource::FrameDuration() const {
  const AVRational rate = StreamFrameRate(FVideoStream);
  // Example: 30000/1001 gives about 0.03337 s; an unknown rate falls back to 0.04.
  return rate.num ? av_q2d(av_inv_q(rate)) : 0.04;
}

void TFFPushSource::QueuePicture(AVFrame *picture, double loopOffset) {
  int64_t pts = picture->pts;
  if (pts != AV_NOPTS_VALUE) {
    // The chain may change the time base; times are rescaled back to the stream's so StreamSeconds
    // reads them.
    const AVRational chainBase = FChain->Output().TimeBase;
    if (av_cmp_q(chainBase, FVideoStream->time_base) != 0)
      pts = AV.av_rescale_q(pts, chainBase, FVideoStream->time_base);
  }
  double frameTime;
  // A picture with no time continues from the last one; FVideoClock then moves on one frame,
  // becoming this picture's end.
  if (pts == AV_NOPTS_VALUE) {
    frameTime = FVideoClock;
  } else {
    frameTime = StreamSeconds(pts, FVideoStream);
    FVideoClock = frameTime;
  }
  FVideoClock += FrameDuration();
  if (FSkipUntil >= 0 && FVideoClock + loopOffset <= FSkipUntil + 1e-6)
    return; // before the seek target
  // The pin copies the picture into the renderer's buffer: the queue holds
  // the chain's frame itself.
  TFramePtr held = MakeFrame();
  // The chain's reusable frame is left empty and the sample owns the picture.
  AV.av_frame_move_ref(held.get(), picture);
  FVideoPin->AddSample(
      std::make_unique<TFFSample>(std::move(held), frameTime + loopOffset, FVideoClock + loopOffset));
}

// Same send and receive loop as video, without the skipping of unreferenced pictures.
void TFFPushSource::HandleAudioPacket(AVPacket *packet, double loopOffset) {
  if (AV.avcodec_send_packet(FAudioDecoder.get(), packet) < 0 && packet)
    return;
  AVFrame *frame = FDecodedSound.get();
  while (AV.avcodec_receive_frame(FAudioDecoder.get(), frame) == 0) {
    TUnrefOnExit unref(frame);
    if (frame->nb_samples > 0)
      QueueSound(frame, loopOffset);
  }
}

// The converter is built from the first frame: the same rate and interleaved 16-bit samples with
// FAudioOutChannels channels. If building fails the frame is dropped and the next one tries again.
void TFFPushSource::QueueSound(AVFrame *frame, double loopOffset) {
  if (!FAudioConverter) {
    AVChannelLayout out;
    AV.av_channel_layout_default(&out, FAudioOutChannels);
    SwrContext *swr = nullptr;
    if (AV.swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                               static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                               nullptr) < 0)
      return;
    FAudioConverter.reset(swr);
    if (AV.swr_init(swr) < 0) {
      FAudioConverter.reset();
      return;
    }
  }
  const int channels = FAudioOutChannels;
  const int rate = FAudioPin->SampleRate;
  const int capacity = AV.swr_get_out_samples(FAudioConverter.get(), frame->nb_samples);
  if (capacity <= 0 || rate <= 0)
    return;
  // Two bytes per sample per channel, sized for the most the converter can return.
  TBufferRefPtr block = FSoundBlocks.Get(capacity * channels * 2);
  std::uint8_t *out = block->data;
  const int converted =
      AV.swr_convert(FAudioConverter.get(), &out, capacity,
                     const_cast<const std::uint8_t **>(frame->extended_data), frame->nb_samples);
  if (converted <= 0)
    return;
  const int bytes = converted * channels * 2;
  if (frame->pts != AV_NOPTS_VALUE)
    FAudioClock = StreamSeconds(frame->pts, FAudioStream);
  double blockTime = FAudioClock;
  // Example: 1024 stereo samples at 48 kHz are 4096 bytes and move the clock by 4096 / (4 × 48000)
  // ≈ 0.0213 s.
  FAudioClock += static_cast<double>(bytes) / (channels * 2.0 * rate);
  int skipped = 0;
  // Example: target 10.0 with the block at 9.99 cuts 0.01 s: 480 sample frames, so 1920 bytes are
  // skipped and the block starts at 10.0.
  if (FSkipUntil >= 0 && blockTime + loopOffset < FSkipUntil) {
    // Sound before the seek target is cut off at whole sample frames.
    const double cut = FSkipUntil - (blockTime + loopOffset);
    const int frames = static_cast<int>(cut * rate);
    skipped = frames * channels * 2;
    if (skipped >= bytes)
      return;
    blockTime += static_cast<double>(frames) / rate;
  }
  auto sample =
      std::make_unique<TFFSample>(std::move(block), bytes, blockTime + loopOffset, FAudioClock + loopOffset);
  // The pin starts reading the block at the skipped offset.
  sample->CurrentPos = skipped;
  FAudioPin->AddSample(std::move(sample));
}

void TFFPushSource::HandleSubtitlePacket(AVPacket *packet, double loopOffset) {
  // The time comes from the packet before decoding; a packet without one is placed at 0.
  const double frameTime = packet->pts != AV_NOPTS_VALUE ? StreamSeconds(packet->pts, FSubtitleStream) : 0;
  auto subtitle = std::make_unique<TFFSubtitle>();
  int got = 0;
  if (AV.avcodec_decode_subtitle2(FSubtitleDecoder.get(), &subtitle->Sub, &got, packet) < 0 || !got)
    return;
  if (subtitle->Sub.format != 0)
    return; // only bitmap subtitles are drawn
  // In YV12 mode the pictures are YUV, so each palette is converted in place to YUVA; RGB32 keeps
  // RGBA.
  if (FShowMode == TAVShowMode::smYv12)
    for (unsigned i = 0; i < subtitle->Sub.num_rects; ++i) {
      AVSubtitleRect *rect = subtitle->Sub.rects[i];
      auto *palette = reinterpret_cast<std::uint32_t *>(rect->data[1]);
      for (int c = 0; palette && c < rect->nb_colors; ++c)
        palette[c] = PaletteRgbaToYuva(palette[c]);
    }
  subtitle->PTS = frameTime + loopOffset;
  FVideoPin->AddSubtitle(std::move(subtitle));
}

// Seeking ------------------------------------------------------------------------

HRESULT TFFPushSource::ChangeStart() {
  {
    std::lock_guard lock(FSeekLock);
    // Without a decoding thread (nothing loaded, or the load failed) nobody
    // would ever answer the request.
    if (!FThreadRunning)
      return S_OK;
  }
  // The pins stop before the seek and start again after it. A pin thread
  // left running across the seek takes pictures while the queues are being
  // emptied and refilled: one taken just before could be stamped against the
  // new start, and the first one of the new position could be swallowed by
  // the flush, so the new segment would not begin with the picture of its
  // time. Stopped, a pin holds nothing in flight (it answers Stop only
  // between buffers), and its restart announces the new segment.
  std::vector<TBCPushPin *> stopped;
  // Only pins whose threads exist are stopped, and only they are restarted afterwards.
  for (TBCPushPin *pin :
       {static_cast<TBCPushPin *>(FVideoPin.get()), static_cast<TBCPushPin *>(FAudioPin.get())}) {
    if (!pin->ThreadExists())
      continue;
    pin->DeliverBeginFlush(); // releases a renderer that holds the thread
    pin->Stop();
    stopped.push_back(pin);
  }
  {
    // Raised under FSeekLock, which DecodeLoop checks at the top of each turn.
    std::lock_guard lock(FSeekLock);
    FSeekRequested = true;
  }
  // Also ends if the thread has stopped, so a failed thread cannot leave this call waiting for
  // good.
  while (FSeekRequested && FThreadRunning)
    SleepMs(10);
  // The flush ends only after PerformSeek has emptied the queues and reset the decoders.
  for (TBCPushPin *pin : stopped) {
    pin->DeliverEndFlush();
    pin->Run();
  }
  return S_OK;
}

// Runs on the decoding thread with FStreamLock held. SeekInput takes FSeekLock by itself, so it
// runs before this function takes that lock.
void TFFPushSource::PerformSeek() {
  std::lock_guard stream(FStreamLock);
  SeekInput();
  std::lock_guard lock(FSeekLock);
  FVideoPin->ClearSamples();
  FAudioPin->ClearSamples();
  FVideoPin->ClearSubtitles();
  FPendingVideo.Clear();
  FReadExhausted = false;
  if (FVideoDecoder)
    AV.avcodec_flush_buffers(FVideoDecoder.get());
  if (FAudioDecoder)
    AV.avcodec_flush_buffers(FAudioDecoder.get());
  if (FSubtitleDecoder)
    AV.avcodec_flush_buffers(FSubtitleDecoder.get());
  FPtsCorrection.Reset();
  // Only a chain that was already configured is rebuilt.
  if (FChain && FChain->Configured())
    BuildFilterGraph(); // drops pictures still inside the chain
  // The target is in seconds of the whole timeline, passes included, to match times that carry the
  // pass offset.
  FSkipUntil = UnitsToSeconds(FStartPos);
  FReadEnd = -1;
  FEndedBeforeTarget = false;
  FVideoPin->SetFirstSample(true);
  FAudioPin->SetFirstSample(true);
  FEndOfInput = false;
  // Cleared last: ChangeStart resumes the pins only after every reset above is done.
  FSeekRequested = false;
}

// Splits FStartPos into a pass number and a position in that pass. Example: a 100 s pass with a
// start of 250 s gives pass 2 and position 50 s. With no known length the whole start is the
// position and the pass is 0.
void TFFPushSource::SeekInput() {
  TReferenceTime start;
  {
    std::lock_guard lock(FSeekLock);
    start = FStartPos;
  }
  TReferenceTime position = start;
  if (FPassLength > 0) {
    FCurrentPass = static_cast<int>(start / FPassLength);
    position = start % FPassLength;
  } else {
    FCurrentPass = 0;
  }
  const int64_t containerStart =
      FFormatContext->start_time == AV_NOPTS_VALUE ? 0 : FFormatContext->start_time;
  // Stream index -1 means the window is in microseconds.
  const TSeekWindow window = ComputeSeekWindow(position, containerStart);
  // No key frame at or before the target (a target ahead of the first index
  // entry): any key frame near it is better than staying where we are.
  if (AV.avformat_seek_file(FFormatContext.get(), -1, window.Min, window.Target, window.Max, 0) < 0)
    AV.avformat_seek_file(FFormatContext.get(), -1, std::numeric_limits<int64_t>::min(), window.Target,
                          std::numeric_limits<int64_t>::max(), 0);
}

// Configuration ------------------------------------------------------------------

bool TFFPushSource::GetHasVideo() {
  return !FVideoStreams.empty();
}

bool TFFPushSource::GetHasAudio() {
  // Also false when audio is disabled after Load.
  return !FAudioStreams.empty() && !FDisableAudio;
}

bool TFFPushSource::GetHasSubtitle() {
  return !FSubtitleStreams.empty();
}

QString TFFPushSource::GetVideoFilters() {
  // FVideoPath is replaced under the same lock in SetVideoPath.
  const auto lock = ControlLock();
  return FVideoPath.Filters;
}

TVideoPathPlan TFFPushSource::VideoPath() {
  const auto lock = ControlLock();
  return FVideoPath;
}

QString TFFPushSource::OpenError() {
  std::lock_guard lock(FErrorLock);
  return FOpenError;
}

void TFFPushSource::SetOpenError(const QString &text) {
  std::lock_guard lock(FErrorLock);
  FOpenError = text;
}

// FChainInput is rewritten by the decoding thread while it holds FStreamLock.
TPictureParams TFFPushSource::InputPicture() {
  const auto lock = ControlLock();
  return FChainInput;
}

void TFFPushSource::RenegotiateVideo() {
  // Asks the pin for its first offered type, now based on the new picture, and switches to it;
  // nothing happens when the pin is not connected.
  TMediaType mt;
  if (FVideoPin->IsConnected() && FVideoPin->GetMediaType(0, &mt) == S_OK)
    FVideoPin->ChangeMediaType(mt);
}

void TFFPushSource::RenegotiateAudio() {
  TMediaType mt;
  if (FAudioPin->IsConnected() && FAudioPin->GetMediaType(0, &mt) == S_OK)
    FAudioPin->ChangeMediaType(mt);
}

// Keeps the rest of the current plan and replaces only its filter text.
void TFFPushSource::SetVideoFilters(const QString &text) {
  TVideoPathPlan plan = VideoPath();
  plan.Filters = text;
  SetVideoPath(plan);
}

// The plan is stored even before Load, and BuildFilterGraph uses it when the file opens. While
// playing, queued pictures from the old chain are dropped and the chain is rebuilt; bad filter
// text throws EAVError here and leaves FChain empty.
void TFFPushSource::SetVideoPath(const TVideoPathPlan &plan) {
  const auto lock = ControlLock();
  FVideoPath = plan;
  if (!FThreadRunning || FVideoStreams.empty())
    return;
  FVideoPin->ClearSamples();
  BuildFilterGraph();
  RenegotiateVideo();
}

void TFFPushSource::SetDisableAudio(bool value) {
  // Read when Load lists the streams, and by GetHasAudio.
  FDisableAudio = value;
}

void TFFPushSource::SetOnBuffer(const TFFOnBufferEvent &handler) {
  // Stored under FSeekLock, the lock the other seek-side settings share.
  std::lock_guard lock(FSeekLock);
  FOnBuffer = handler;
}

void TFFPushSource::SetOnAudioBuffer(const TFFOnAudioBufferEvent &handler) {
  std::lock_guard lock(FSeekLock);
  FOnAudioBuffer = handler;
}

// Read by OpenInput for the duration, so it must be set before Load to change FDuration.
// DecodeLoop reads it at the end of each pass.
void TFFPushSource::SetLoopCount(int value) {
  if (value <= 0)
    throw EAVError(QStringLiteral("Loop count must be larger than 0"));
  std::lock_guard lock(FSeekLock);
  FLoopCount = value;
}

int TFFPushSource::GetAudioStreamCount() {
  return static_cast<int>(FAudioStreams.size());
}

int TFFPushSource::GetVideoStreamCount() {
  return static_cast<int>(FVideoStreams.size());
}

int TFFPushSource::GetSubtitleStreamCount() {
  return static_cast<int>(FSubtitleStreams.size());
}

int TFFPushSource::GetVideoWidth() {
  // The chain's output size, which can differ from the decoded size.
  return FVideoStreams.empty() ? 0 : FPictureWidth.load();
}

int TFFPushSource::GetVideoHeight() {
  return FVideoStreams.empty() ? 0 : FPictureHeight.load();
}

// Does nothing before Load, without video, or for the current index. Under ControlLock the
// decoding thread cannot be using the old decoder or chain while they are replaced; queued
// pictures and held-back packets of the old stream go with them.
void TFFPushSource::SetVideoIndex(int index) {
  const auto lock = ControlLock();
  if (!FThreadRunning || FVideoStreams.empty() || index == FCurrentVideo)
    return;
  if (index < 0 || index >= static_cast<int>(FVideoStreams.size()))
    throw EAVError(QStringLiteral("Video stream index %1 out of range").arg(index));
  FCurrentVideo = index;
  FVideoPin->ClearSamples();
  FPendingVideo.Clear();
  FChain.reset();
  FVideoDecoder.reset();
  OpenVideoDecoder();
  RenegotiateVideo();
}

void TFFPushSource::SetAudioIndex(int index) {
  const auto lock = ControlLock();
  // Also does nothing for a file with no video stream.
  if (!FThreadRunning || FVideoStreams.empty() || FAudioStreams.empty() || index == FCurrentAudio)
    return;
  if (index < 0 || index >= static_cast<int>(FAudioStreams.size()))
    throw EAVError(QStringLiteral("Audio stream index %1 out of range").arg(index));
  FCurrentAudio = index;
  FAudioPin->ClearSamples();
  FAudioConverter.reset();
  FAudioDecoder.reset();
  OpenAudioDecoder();
  RenegotiateAudio();
}

void TFFPushSource::SetSubtitleIndex(int index) {
  const auto lock = ControlLock();
  if (!FThreadRunning || FVideoStreams.empty() || FSubtitleStreams.empty() || index == FCurrentSubtitle)
    return;
  if (index < 0 || index >= static_cast<int>(FSubtitleStreams.size()))
    throw EAVError(QStringLiteral("Subtitle stream index %1 out of range").arg(index));
  FCurrentSubtitle = index;
  // Queued subtitles of the old stream are dropped before the new decoder opens.
  FVideoPin->ClearSubtitles();
  FSubtitleDecoder.reset();
  OpenSubtitleDecoder();
}

void TFFPushSource::SetShowMode(TAVShowMode mode) {
  // Read by BuildFilterGraph and HandleSubtitlePacket, so it takes effect at the next chain build
  // and subtitle.
  FShowMode = mode;
}
