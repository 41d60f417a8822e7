// The video renderer: shows each picture when its time comes.
//
// A sample is due at run start + its start time on the reference clock. While
// paused, the first picture that arrives is shown at once (so a paused,
// freshly sought graph shows where it stands) and held until the graph runs.
// Pictures go to an IVideoSink (the video widget, or a recorder in tests).
#pragma once

#include "BaseRenderer.h"

// One picture for the sink. Data holds the planes one after the other: for
// YV12 the Y plane (Stride x Height), then V and U (Stride/2 x Height/2 each);
// for RGB32 Height rows of Stride bytes, the bottom row first when BottomUp.
struct TVideoFrame {
  const std::uint8_t *Data = nullptr;
  int Length = 0;
  TMediaGuid SubType = GUID_NULL;
  int Width = 0;
  int Height = 0;
  // Bytes per row of the first plane. YV12 planes follow each other with
  // RoundUpToEven(Height) rows of Y and half as many of V and U at half the
  // stride (an odd picture lies in a buffer of even sizes).
  int Stride = 0;
  bool BottomUp = false;
  bool HasTime = false;
  TReferenceTime Start = 0; // stream time of the sample
  TReferenceTime Stop = 0;
  TReferenceTime StreamTime = 0; // stream time when it was shown (0 for a poster)
  bool Poster = false;           // shown while paused
  // The sample whose buffer Data points into. The sink is its last reader
  // and may take the buffer (TMediaSample::ExchangeBuffer) instead of
  // copying it; null when the frame lies in memory of its own.
  TMediaSample *Sample = nullptr;
};

class IVideoSink {
public:
  virtual ~IVideoSink() = default;
  // Called on the streaming thread; the data is valid during the call only.
  // Must not call back into the graph.
  virtual void PresentFrame(const TVideoFrame &frame) = 0;
};

class TVideoRenderer : public TBCBaseRenderer {
public:
  explicit TVideoRenderer(IVideoSink *sink, const QString &name = QStringLiteral("Video Renderer"));

  // The sink may be changed at any time; nullptr drops pictures. Returns
  // after any call to the previous sink has finished, so the caller may
  // destroy it then.
  void SetSink(IVideoSink *sink);

  // Uncompressed YV12 or RGB32 pictures with a video-info block whose header
  // agrees with the subtype; any width at least 1 and a non-zero height.
  HRESULT CheckMediaType(const TMediaType *mt) override;
  HRESULT SetMediaType(const TMediaType *mt) override;

protected:
  HRESULT DoRenderSample(TLock &lock, const IMediaSamplePtr &sample) override;
  void OnStateChanged(TFilterState oldState, TFilterState newState) override;
  void OnBeginFlush() override { FPosterShown = false; }

private:
  bool Present(TLock &lock, TMediaSample &sample, const TMediaType &format, bool poster);

  std::mutex FSinkLock; // held while the sink runs; taken without the render lock
  IVideoSink *FSink;
  TMediaType FFormat; // under the render lock
  bool FPosterShown = false;
};
