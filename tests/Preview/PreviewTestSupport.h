// Helpers for the playback tests: clips made with the ffmpeg program, and a
// renderer that keeps what it receives at once, without waiting for a clock.
#pragma once

#include "AVPlayer.h"
#include "TestSupport.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

constexpr TReferenceTime Ms = 10000;

bool WaitUntil(const std::function<bool()> &pred);

struct TReceived {
  TReferenceTime Start = 0, Stop = 0;
  bool HasTime = false;
  bool Discontinuity = false;
  int Length = 0;
  int FirstByte = 0;
  double MeanLuma = 0; // video: mean of the Y plane
};

// Accepts any PCM or picture type; records every sample and the end of the
// stream. No clock: the source runs as fast as it can decode.
class TCollectingRenderer : public TBCBaseRenderer {
public:
  explicit TCollectingRenderer(TMediaGuid major)
      : TBCBaseRenderer(QStringLiteral("Collector")), FMajor(major) {}
  HRESULT CheckMediaType(const TMediaType *mt) override;
  HRESULT SetMediaType(const TMediaType *mt) override;
  std::vector<TReceived> Samples() const;
  std::size_t Count() const;
  bool Ended() const;
  TMediaType Format() const;
  void ClearSamples();
  // While held, a sample waits in the renderer (the stream backs up).
  void Hold(bool held);

protected:
  HRESULT DoRenderSample(TLock &lock, const IMediaSamplePtr &sample) override;

private:
  TMediaGuid FMajor;
  mutable std::mutex FLock;
  std::vector<TReceived> FSamples;
  TMediaType FFormat;
  std::atomic<bool> FHeld{false};
};

// A graph with the source connected straight to collectors.
struct TCollectGraph {
  explicit TCollectGraph(std::shared_ptr<TFFPushSource> source);
  ~TCollectGraph();
  TFilterGraph Graph;
  std::shared_ptr<TFFPushSource> Source;
  std::shared_ptr<TCollectingRenderer> Video, Audio;
  bool VideoEnded() const { return !Video || Video->Ended(); }
  bool AudioEnded() const { return !Audio || Audio->Ended(); }
};

// Test clips (made once per process in the test home).
QString ClipPath(const QString &name);
// 2 s, 64x48, 25 fps mpeg4 all-intra, luma of frame n = 16 + 4n; stereo 44.1 kHz sine.
QString AvClip();
QString VideoOnlyClip();
QString AudioOnlyClip();
