// Test filters and recorders for the media-graph tests: a synthetic picture
// source, a synthetic PCM source, a sink that records what the video renderer
// shows, a listener that records graph events, and a renderer that keeps
// every sample it gets (so its source runs out of buffers).
#pragma once

#include "MediaGraph.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// Waits until pred() holds, re-checking on every notification and at least
// every few milliseconds; false after a generous safety limit (a hang is a
// failure, not a timing measurement).
bool WaitUntil(const std::function<bool()> &pred);

constexpr TReferenceTime Ms = 10000; // one millisecond in 100 ns units

class TTestSource;

// Delivers FrameCount YV12 pictures, frame i lasting [i, i+1) x FrameDuration;
// every byte of frame i is i & 0xFF. FailAt >= 0 makes that frame's fill fail.
class TTestVideoPin : public TBCSourceStream {
public:
  TTestVideoPin(HRESULT &result, TTestSource *filter);

  int FrameCount = 5;
  TReferenceTime FrameDuration = 40 * Ms;
  int Buffers = 1;
  int FailAt = -1;

  HRESULT GetMediaType(TMediaType *mt) override;
  HRESULT SetMediaType(const TMediaType *mt) override;
  HRESULT DecideBufferSize(TMemAllocator *allocator, TAllocatorProperties *request) override;
  HRESULT FillBuffer(TMediaSample *sample) override;

  // Offers this type while stopped (for connection tests).
  void SetOfferedType(const TMediaType &mt);
  // Renegotiation while connected, the way a source changes picture size:
  // the renderer accepts the type, the pin adopts it and resizes the buffers.
  HRESULT ChangeMediaType(const TMediaType &mt);

  int Filled() const { return FNext; }

  // Seeking: the next frame is the one at `start`, and times count from it.
  HRESULT OnThreadStartPlay() override;
  void SeekTo(TReferenceTime start);

private:
  mutable std::mutex FLock;
  TMediaType FType;
  std::atomic<int> FNext{0};
  std::atomic<TReferenceTime> FSegmentStart{0};
};

class TTestSource : public TBCSource {
public:
  TTestSource();
  ~TTestSource() override;
  TTestVideoPin *Pin() { return FPin.get(); }

private:
  std::unique_ptr<TTestVideoPin> FPin;
};

// The picture source with absolute seeking the way a push source does it:
// flush downstream, restart the pin's thread, start a new segment.
class TSeekableTestSource : public TTestSource, public IMediaSeeking {
public:
  HRESULT GetCapabilities(std::uint32_t *) override { return E_NOTIMPL; }
  HRESULT CheckCapabilities(std::uint32_t *) override { return E_NOTIMPL; }
  HRESULT IsFormatSupported(const TTimeFormat *) override { return E_NOTIMPL; }
  HRESULT QueryPreferredFormat(TTimeFormat *) override { return E_NOTIMPL; }
  HRESULT GetTimeFormat(TTimeFormat *) override { return E_NOTIMPL; }
  HRESULT IsUsingTimeFormat(const TTimeFormat *) override { return E_NOTIMPL; }
  HRESULT SetTimeFormat(const TTimeFormat *) override { return E_NOTIMPL; }
  HRESULT GetDuration(TReferenceTime *duration) override;
  HRESULT GetStopPosition(TReferenceTime *) override { return E_NOTIMPL; }
  HRESULT GetCurrentPosition(TReferenceTime *) override { return E_NOTIMPL; }
  HRESULT ConvertTimeFormat(TReferenceTime *, const TTimeFormat *, TReferenceTime,
                            const TTimeFormat *) override {
    return E_NOTIMPL;
  }
  HRESULT SetPositions(TReferenceTime *current, std::uint32_t currentFlags, TReferenceTime *stop,
                       std::uint32_t stopFlags) override;
  HRESULT GetPositions(TReferenceTime *current, TReferenceTime *stop) override;
  HRESULT GetAvailable(TReferenceTime *, TReferenceTime *) override { return E_NOTIMPL; }
  HRESULT SetRate(double) override { return E_NOTIMPL; }
  HRESULT GetRate(double *) override { return E_NOTIMPL; }
  HRESULT GetPreroll(TReferenceTime *) override { return E_NOTIMPL; }

private:
  std::atomic<TReferenceTime> FStart{0};
};

// 16-bit PCM in buffers of BufferBytes; stops (code 99, nothing yet) while the
// gate holds it back, ends after Total buffers.
class TTestAudioSource;
class TTestAudioPin : public TBCSourceStream {
public:
  TTestAudioPin(HRESULT &result, TTestAudioSource *filter);

  int Channels = 2;
  int SampleRate = 48000;
  int BufferBytes = 16384;
  int Total = 8;

  // Buffers FillBuffer may produce so far (all by default).
  void SetGate(int buffers) { FGate = buffers; }
  int Filled() const { return FNext; }

  HRESULT GetMediaType(TMediaType *mt) override;
  HRESULT DecideBufferSize(TMemAllocator *allocator, TAllocatorProperties *request) override;
  HRESULT FillBuffer(TMediaSample *sample) override;
  HRESULT DoBufferProcessingLoop() override;

private:
  std::atomic<int> FGate{1 << 30};
  std::atomic<int> FNext{0};
};

class TTestAudioSource : public TBCSource {
public:
  TTestAudioSource();
  ~TTestAudioSource() override;
  TTestAudioPin *Pin() { return FPin.get(); }

private:
  std::unique_ptr<TTestAudioPin> FPin;
};

struct TShownFrame {
  int Index; // the first data byte
  int Width, Height, Stride;
  TReferenceTime Start;
  TReferenceTime StreamTime;
  bool Poster;
};

class TRecordingSink : public IVideoSink {
public:
  void PresentFrame(const TVideoFrame &frame) override;
  std::vector<TShownFrame> Frames() const;
  std::size_t Count() const;
  // Waits until at least n frames were shown; false on the safety limit.
  bool WaitForCount(std::size_t n) const;

private:
  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  std::vector<TShownFrame> FFrames;
};

class TRecordingListener : public IGraphEventListener {
public:
  struct TEvent {
    long Code;
    std::intptr_t Param1;
  };
  void OnGraphEvent(long code, std::intptr_t param1, std::intptr_t param2) override;
  std::vector<TEvent> Events() const;
  bool WaitFor(long code) const;
  int CountOf(long code) const;

private:
  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  std::vector<TEvent> FEvents;
};

// Accepts any video type and keeps every sample until Release().
class THoldingRenderer : public TBCBaseRenderer {
public:
  THoldingRenderer() : TBCBaseRenderer(QStringLiteral("Holding Renderer")) {}
  HRESULT CheckMediaType(const TMediaType *mt) override;
  HRESULT SetMediaType(const TMediaType *) override { return S_OK; }
  std::size_t Held() const;
  void Release();

protected:
  HRESULT DoRenderSample(TLock &lock, const IMediaSamplePtr &sample) override;

private:
  std::vector<IMediaSamplePtr> FHeld; // under FRenderLock
};
