// The push source: a source filter that plays any file FFmpeg can open.
//
// One decoding thread (DecodeLoop) reads packets, decodes video, audio and
// bitmap subtitles, runs every picture through the filter chain of
// VideoFilters (TFilterChain) and queues the results on the two output pins,
// a short time ahead per pin and, for pictures, a few megabytes at most.
// Each pin's own streaming thread takes from its queue, stamps the sample
// relative to the current segment and delivers it (video: pin 0, YV12 or
// BGRA; audio: pin 1, 16-bit PCM through a ring buffer into fixed-size
// buffers). A queued picture is a reference to the chain's frame, copied
// once, by the pin, into the renderer's buffer; sound blocks come from a
// buffer pool and go back to it when the pin is done.
//
// Lock order (left before right, never the reverse):
//   seek lock or stream lock -> pin lock -> filter state lock (media-graph
//   order). The pins hold the seek lock and then their pin lock for a whole
//   fill (including OnBuffer / OnAudioBuffer); the decoding thread holds the
//   stream lock for one packet and takes a pin lock only to append. The
//   request flags are atomics set under the seek lock and polled without it.
//   Releasing a picture or a sound block (on either thread) takes only the
//   libraries' own buffer-pool locks, which take no lock of ours.
#pragma once

#include "AVVideoPathPlan.h"
#include "CircularBuffer.h"
#include "FilterChain.h"
#include "MediaGraph.h"

#include "AVPtr.h"
#include "AVTimestamps.h"
#include "MediaPath.h"
#include "PendingPackets.h"

#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

enum class TAVShowMode { smYv12, smRgb32 };

class TFFPushSource;

// Picture event: (source, picture data, width, height); the handler may change
// the picture (YV12 planes of RoundUpToEven sizes, see MakeVideoType). Raised on the video pin's streaming
// thread with the source's seek lock and pin lock held: it must not call back into the source.
using TFFOnBufferEvent =
    std::function<void(TFFPushSource *sender, void *buf, int videoWidth, int videoHeight)>;
// Audio event: (source, PCM data, byte count); same thread rules.
using TFFOnAudioBufferEvent = std::function<void(TFFPushSource *sender, void *buf, int cbData)>;

// One decoded video picture or audio block, queued from the decoding thread
// to a pin. Neither is copied on the way: a picture is the filter chain's own
// frame (YUV420P or BGRA), held by reference; a block is 16-bit PCM in a
// buffer of the source's pool, which takes it back when the sample goes.
struct TFFSample {
  TFFSample(TFramePtr aPicture, double aPTS, double aNextPTS);
  // aSize bytes of PCM at the start of aData.
  TFFSample(TBufferRefPtr aData, int aSize, double aPTS, double aNextPTS);
  TFramePtr Picture;
  TBufferRefPtr Data;
  double PTS;         // seconds, with the loop offset
  double NextPTS;     // seconds, just after the last byte
  int Size = 0;       // PCM bytes in Data
  int CurrentPos = 0; // PCM: the first byte not yet taken
};

// One decoded bitmap subtitle; owns Sub (avsubtitle_free).
struct TFFSubtitle {
  TFFSubtitle();
  ~TFFSubtitle();
  TFFSubtitle(const TFFSubtitle &) = delete;
  TFFSubtitle &operator=(const TFFSubtitle &) = delete;
  AVSubtitle Sub;
  double PTS = 0;
};

// The push source's configuration (also reached through the player component).
class IAVConfig {
public:
  virtual ~IAVConfig() = default;
  virtual bool GetHasVideo() = 0;
  virtual bool GetHasAudio() = 0;
  virtual bool GetHasSubtitle() = 0;
  virtual void SetVideoFilters(const QString &text) = 0;
  virtual void SetDisableAudio(bool value) = 0;
  virtual void SetOnBuffer(const TFFOnBufferEvent &handler) = 0;
  virtual void SetLoopCount(int value) = 0;
  virtual void SetOnAudioBuffer(const TFFOnAudioBufferEvent &handler) = 0;
  virtual int GetAudioStreamCount() = 0;
  virtual int GetVideoStreamCount() = 0;
  virtual int GetSubtitleStreamCount() = 0;
  virtual int GetVideoWidth() = 0;
  virtual int GetVideoHeight() = 0;
  virtual void SetAudioIndex(int index) = 0;
  virtual void SetVideoIndex(int index) = 0;
  virtual void SetSubtitleIndex(int index) = 0;
  virtual void SetShowMode(TAVShowMode mode) = 0;
};

// FillBuffer's "nothing decoded yet": the stream's loop asks again shortly.
constexpr HRESULT PUSH_NOTHING_YET = S_NOTHING_YET;

class TBCPushPin : public TBCSourceStream {
public:
  TBCPushPin(HRESULT &result, TFFPushSource *filter);
  ~TBCPushPin() override;

  void ClearSamples();
  void ClearSubtitles();
  // Renegotiates a connected pin (new picture size, new stream).
  HRESULT ChangeMediaType(const TMediaType &mt);

  // Appends from the decoding thread (takes the pin lock).
  void AddSample(std::unique_ptr<TFFSample> sample);
  void AddSubtitle(std::unique_ptr<TFFSubtitle> subtitle);
  int QueuedSamples();
  int QueuedSubtitles();
  // Whether the decoding thread should queue more: the queue holds fewer
  // than two samples, or less than `seconds` of material in fewer than
  // `bytes` bytes (a picture counts its buffers).
  bool WantsMore(double seconds, std::size_t bytes);
  void SetFirstSample(bool value);

  HRESULT OnThreadStartPlay() override;

protected:
  // Under the pin lock (the fills hold the seek lock too, so reading the
  // source's start from here keeps the lock order).
  TReferenceTime SegmentStartLocked();

  TFFPushSource *FSource;
  std::mutex FPinLock;
  double FSegmentStart = 0;
  bool FSegmentAnnounced = false; // OnThreadStartPlay announced FAnnouncedStart
  TReferenceTime FAnnouncedStart = 0;
  std::deque<std::unique_ptr<TFFSample>> FSamples;
  std::deque<std::unique_ptr<TFFSubtitle>> FSubtitles;
  std::unique_ptr<TCircularBuffer> FRing;
  bool FFirstSample = true;
};

class TBCPushPinBitmap : public TBCPushPin {
public:
  TBCPushPinBitmap(HRESULT &result, TFFPushSource *filter);
  HRESULT CheckMediaType(const TMediaType *mt) override;
  HRESULT SetMediaType(const TMediaType *mt) override;
  HRESULT GetMediaType(int position, TMediaType *mt) override;
  HRESULT DecideBufferSize(TMemAllocator *allocator, TAllocatorProperties *request) override;
  HRESULT FillBuffer(TMediaSample *sample) override;

private:
  void DrawDueSubtitles(std::uint8_t *picture, int width, int height, int stride, double pts);

  int FDestStride = 0; // bytes per row of the sample buffer's first plane
  // The picture with the frame's own row length, for a connection with other
  // strides (or too small a buffer): subtitles and OnBuffer see that layout.
  std::vector<std::uint8_t> FScratch;
};

class TBCPushPinWav : public TBCPushPin {
public:
  TBCPushPinWav(HRESULT &result, TFFPushSource *filter);
  using TBCSourceStream::GetMediaType;
  HRESULT GetMediaType(TMediaType *mt) override;
  HRESULT DecideBufferSize(TMemAllocator *allocator, TAllocatorProperties *request) override;
  HRESULT FillBuffer(TMediaSample *sample) override;

  // Written by the source when it opens an audio stream.
  std::atomic<int> Channels{0}, BitsPerSample{16}, SampleRate{0};

private:
  double FBlockStart = 0, FBlockEnd = 0;
  TReferenceTime FMediaTime = 0;
};

// The seekable base: positions, rate and capabilities under the seek lock.
class TBCSourceSeeking : public TBCSource, public IMediaSeeking {
public:
  explicit TBCSourceSeeking(const QString &name);

  HRESULT GetCapabilities(std::uint32_t *capabilities) override;
  HRESULT CheckCapabilities(std::uint32_t *capabilities) override;
  HRESULT IsFormatSupported(const TTimeFormat *format) override;
  HRESULT QueryPreferredFormat(TTimeFormat *format) override;
  HRESULT GetTimeFormat(TTimeFormat *format) override;
  HRESULT IsUsingTimeFormat(const TTimeFormat *format) override;
  HRESULT SetTimeFormat(const TTimeFormat *format) override;
  HRESULT GetDuration(TReferenceTime *duration) override;
  HRESULT GetStopPosition(TReferenceTime *stop) override;
  HRESULT GetCurrentPosition(TReferenceTime *current) override;
  HRESULT ConvertTimeFormat(TReferenceTime *target, const TTimeFormat *targetFormat, TReferenceTime source,
                            const TTimeFormat *sourceFormat) override;
  HRESULT SetPositions(TReferenceTime *current, std::uint32_t currentFlags, TReferenceTime *stop,
                       std::uint32_t stopFlags) override;
  HRESULT GetPositions(TReferenceTime *current, TReferenceTime *stop) override;
  HRESULT GetAvailable(TReferenceTime *earliest, TReferenceTime *latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double *rate) override;
  HRESULT GetPreroll(TReferenceTime *preroll) override;

  std::recursive_mutex &SeekLock() { return FSeekLock; }
  TReferenceTime StartPosition();
  TReferenceTime StopPosition();

protected:
  virtual HRESULT ChangeStart() = 0;
  virtual HRESULT ChangeStop() = 0;
  virtual HRESULT ChangeRate() = 0;

  std::recursive_mutex FSeekLock;
  TReferenceTime FDuration = MAX_TIME;
  TReferenceTime FPassLength = 0;
  TReferenceTime FStartPos = 0;
  TReferenceTime FStopPos = MAX_TIME;
  double FRate = 1.0;
  std::uint32_t FCapabilities = 0x37;
  TMediaType FFileMediaType;
};

// The seek window for a target position (microseconds, container start time
// included): the key frame at or before the target, from which the decoding
// thread decodes and drops up to the target. A window that also allowed later
// key frames would show, after a seek into a long group of pictures, the next
// key frame instead of the picture of the target time.
struct TSeekWindow {
  int64_t Min, Target, Max;
};
TSeekWindow ComputeSeekWindow(TReferenceTime position, int64_t containerStart);

class TFFPushSource : public TBCSourceSeeking, public IAVConfig, public IFileSourceFilter {
public:
  // Loads the media libraries (their exception leaves the constructor).
  explicit TFFPushSource(const QString &name = QStringLiteral("FFMPEG Source Filter"));
  ~TFFPushSource() override;

  // IFileSourceFilter. E_POINTER without a name, E_INVALIDARG for a name of
  // more than 259 characters (the longest path the source keeps) or one that
  // is no local file (a folder, a FIFO, a pipe, a network address), E_FAIL
  // when the file cannot be opened or has neither video nor audio.
  HRESULT Load(const QString *fileName, const TMediaType *mt) override;
  HRESULT GetCurFile(QString *fileName, TMediaType *mt) override;

  // IAVConfig.
  bool GetHasVideo() override;
  bool GetHasAudio() override;
  bool GetHasSubtitle() override;
  void SetVideoFilters(const QString &text) override;
  void SetDisableAudio(bool value) override;
  void SetOnBuffer(const TFFOnBufferEvent &handler) override;
  void SetLoopCount(int value) override;
  void SetOnAudioBuffer(const TFFOnAudioBufferEvent &handler) override;
  int GetAudioStreamCount() override;
  int GetVideoStreamCount() override;
  int GetSubtitleStreamCount() override;
  int GetVideoWidth() override;
  int GetVideoHeight() override;
  void SetAudioIndex(int index) override;
  void SetVideoIndex(int index) override;
  void SetSubtitleIndex(int index) override;
  void SetShowMode(TAVShowMode mode) override;

  // Threads per decoder for sources made from now on (1 by default: the
  // decoding thread is one of several playback threads; benchmarks raise it).
  static void SetDecoderThreads(int count);

  QString GetVideoFilters();
  // The whole picture path: the filters of plan.Filters on pictures scaled,
  // marked and rounded as a conversion by the same plan does (the preview of
  // a task). Rebuilt live, as SetVideoFilters is; SetVideoFilters changes
  // only the plan's filters.
  void SetVideoPath(const TVideoPathPlan &plan);
  TVideoPathPlan VideoPath();
  // The decoded pictures the chain takes (size, format, aspect); zero size
  // before the first picture of a file with video.
  TPictureParams InputPicture();
  TAVShowMode ShowMode() const { return FShowMode; }
  bool EndOfInput() const { return FEndOfInput; }
  // The decoding thread's end-of-input mark; tests set it on a source that
  // has no decoding thread.
  void SetEndOfInput(bool value) { FEndOfInput = value; }
  int LoopCount() const { return FLoopCount; }
  // The last error that ended the decoding thread (empty while none).
  QString DecodeError();
  // Why the last Load failed, in the libraries' words where they gave the
  // reason ("Invalid data found when processing input"); empty after a
  // successful one.
  QString OpenError();
  // Where the data read since the last seek ends (seconds, loop offset
  // included; -1 before any), and whether the input ended before the last
  // seek's target: a file cut short of the duration its container states.
  double ReadEnd() const { return FReadEnd; }
  bool EndedBeforeSeekTarget() const { return FEndedBeforeTarget; }

  TBCPushPinBitmap *VideoPin() { return FVideoPin.get(); }
  TBCPushPinWav *AudioPin() { return FAudioPin.get(); }
  const TFFOnBufferEvent &OnBuffer() const { return FOnBuffer; }
  const TFFOnAudioBufferEvent &OnAudioBuffer() const { return FOnAudioBuffer; }

  // Picture size offered on the video pin for the queued frames (set when the
  // chain is built); 0 without video.
  int PictureWidth() const { return FPictureWidth; }
  int PictureHeight() const { return FPictureHeight; }
  // Width against height of one picture pixel as the chain hands pictures
  // on (their sample aspect ratio); 1 for square or unknown pixels.
  double PixelAspect() const { return FPixelAspect; }
  // The detection score (WatermarkCorrelationMetadataKey) of the last picture
  // handed to the renderer; NaN when that picture carried none (no detecting
  // stage in the chain, or no picture yet).
  double ShownCorrelation() const { return FShownCorrelation; }
  void SetShownCorrelation(double value) { FShownCorrelation = value; }

protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return S_OK; }
  virtual int DecodeLoop();

private:
  bool OpenInput(const TMediaLocation &location);
  void OpenVideoDecoder();
  void OpenAudioDecoder();
  void OpenSubtitleDecoder();
  TCodecContextPtr OpenDecoder(AVStream *stream);
  void BuildFilterGraph();
  void PerformSeek();
  void SeekInput();
  int64_t StartPts() const;
  double StreamSeconds(int64_t pts, AVStream *stream) const;
  void HandleVideoPacket(AVPacket *packet, double loopOffset);
  // Decodes the oldest packet kept back for the pictures.
  void DecodePendingVideo();
  void HandleVideoFrame(AVFrame *frame, double loopOffset);
  // Seconds one picture of the video stream lasts, by its frame rate.
  double FrameDuration() const;
  // Whether a video picture stamped pts, lasting `pictures` picture
  // durations, ends before the pending seek's target (false without one).
  bool EndsBeforeSeekTarget(int64_t pts, double loopOffset, int pictures) const;
  void QueuePicture(AVFrame *picture, double loopOffset);
  void NoteReadEnd(const AVPacket *packet, double loopOffset);
  void QueueSound(AVFrame *frame, double loopOffset);
  void HandleAudioPacket(AVPacket *packet, double loopOffset);
  void HandleSubtitlePacket(AVPacket *packet, double loopOffset);
  void RenegotiateVideo();
  void RenegotiateAudio();
  void ThreadMain();

  std::vector<int> FVideoStreams, FAudioStreams, FSubtitleStreams;
  std::recursive_mutex FStreamLock;
  // Calls from other threads take the stream lock through ControlLock(). The
  // decoding thread lets go of it between packets but would take it straight
  // back (a mutex is not fair), keeping such a call waiting for as long as it
  // has pictures to queue; while one waits, it steps aside.
  std::unique_lock<std::recursive_mutex> ControlLock();
  std::atomic<int> FControlWaiting{0};
  TTimestampCorrection FPtsCorrection;
  std::unique_ptr<TFilterChain> FChain;
  TPictureParams FChainInput;
  std::unique_ptr<TBCPushPinBitmap> FVideoPin;
  std::unique_ptr<TBCPushPinWav> FAudioPin;
  std::atomic<bool> FSeekRequested{false}, FTerminateRequested{false}, FEndOfInput{false};
  // Video packets read for the sound's sake; the end of the input is handled
  // once they are decoded (FReadExhausted: nothing more to read meanwhile).
  TPendingPackets FPendingVideo;
  bool FReadExhausted = false;
  std::thread FDecodingThread;
  std::atomic<bool> FThreadRunning{false};
  QString FFileName;
  TInputFormatPtr FFormatContext;
  TCodecContextPtr FVideoDecoder, FAudioDecoder, FSubtitleDecoder;
  TSwrPtr FAudioConverter;
  int FAudioOutChannels = 0;
  TFramePtr FDecodedPicture, FFilteredPicture, FDecodedSound;
  TAVBufferPool FSoundBlocks;
  AVStream *FVideoStream = nullptr, *FAudioStream = nullptr, *FSubtitleStream = nullptr;
  double FVideoClock = 0, FAudioClock = 0;
  TVideoPathPlan FVideoPath; // its Filters are VideoFilters
  int FScalerFlags = 4;
  std::atomic<bool> FDisableAudio{false};
  std::atomic<TAVShowMode> FShowMode{TAVShowMode::smYv12};
  TFFOnBufferEvent FOnBuffer;
  TFFOnAudioBufferEvent FOnAudioBuffer;
  int FCurrentAudio = -1, FCurrentVideo = -1, FCurrentSubtitle = -1;
  std::atomic<int> FLoopCount{1};
  int FCurrentPass = 0;
  std::atomic<int> FPictureWidth{0}, FPictureHeight{0};
  std::atomic<double> FPixelAspect{1.0};
  std::atomic<double> FShownCorrelation{std::numeric_limits<double>::quiet_NaN()};
  // After a seek: material that ends before this time (seconds, loop offset
  // included) is dropped, so the first picture shown is the one of the target.
  double FSkipUntil = -1;
  std::atomic<double> FReadEnd{-1};
  std::atomic<bool> FEndedBeforeTarget{false};
  static int FDecoderThreads;
  void SetOpenError(const QString &text);
  std::mutex FErrorLock;
  QString FDecodeError, FOpenError;
};

// Subtitle drawing, exposed for tests: one rectangle into a picture of width
// x height whose planes start at picture (Y, V, U for YV12 with half strides;
// BGRA rows for RGB32), rows of stride bytes. The rectangle is clipped.
void DrawSubtitleRect(TAVShowMode mode, std::uint8_t *picture, int width, int height, int stride,
                      const AVSubtitleRect &rect);
// RGBA palette entry to YUVA (BT.601 limited range), as the YV12 pictures need.
std::uint32_t PaletteRgbaToYuva(std::uint32_t rgba);
