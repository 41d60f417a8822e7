#include "VideoRenderer.h"

#include <cstdlib>

TVideoRenderer::TVideoRenderer(IVideoSink *sink, const QString &name) : TBCBaseRenderer(name), FSink(sink) {}

void TVideoRenderer::SetSink(IVideoSink *sink) {
  std::lock_guard sinkLock(FSinkLock);
  FSink = sink;
}

HRESULT TVideoRenderer::CheckMediaType(const TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  if (mt->MajorType != MEDIATYPE_Video)
    return VFW_E_TYPE_NOT_ACCEPTED;
  const TVideoInfoHeader *info = mt->VideoInfo();
  if (!info)
    return VFW_E_TYPE_NOT_ACCEPTED;
  const TBitmapInfoHeader &header = info->Header;
  if (header.Width <= 0 || header.Height == 0)
    return VFW_E_TYPE_NOT_ACCEPTED;
  if (mt->SubType == MEDIASUBTYPE_YV12) {
    // Chroma planes are half size: an odd picture comes in a buffer rounded
    // up to even sizes, with a source rectangle of its own size.
    if (header.Compression != FOURCC_YV12 || header.BitCount != 12 || header.Width % 2 || header.Height % 2)
      return VFW_E_TYPE_NOT_ACCEPTED;
  } else if (mt->SubType == MEDIASUBTYPE_RGB32) {
    if (header.Compression != BI_RGB || header.BitCount != 32)
      return VFW_E_TYPE_NOT_ACCEPTED;
  } else {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The picture must lie inside the buffer the header describes.
  const TRect &src = info->Source;
  if (!src.IsEmpty() &&
      (src.Left < 0 || src.Top < 0 || src.Right > header.Width || src.Bottom > std::abs(header.Height)))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT TVideoRenderer::SetMediaType(const TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  TLock lock(FRenderLock);
  FFormat = *mt;
  return S_OK;
}

void TVideoRenderer::OnStateChanged(TFilterState oldState, TFilterState newState) {
  if (newState == TFilterState::Stopped || oldState == TFilterState::Stopped)
    FPosterShown = false;
}

HRESULT TVideoRenderer::DoRenderSample(TLock &lock, const IMediaSamplePtr &sample) {
  // A type attached to the sample applies from this sample on.
  if (const TMediaType *attached = sample->GetMediaType()) {
    if (CheckMediaType(attached) != S_OK)
      return VFW_E_TYPE_NOT_ACCEPTED;
    FFormat = *attached;
  }
  // The format the sample was made for: a renegotiation while it waits for
  // its time applies to the samples after it.
  const TMediaType format = FFormat;
  bool shown = false;
  if (FRenderState == TFilterState::Paused && !FPosterShown) {
    FPosterShown = true;
    shown = true;
    Present(lock, *sample, format, true);
  }
  TReferenceTime start = 0;
  const bool timed = sample->GetTime(&start, nullptr) != VFW_E_SAMPLE_TIME_NOT_SET;
  for (;;) {
    if (FFlushing)
      return S_FALSE;
    if (FRenderState == TFilterState::Stopped)
      return VFW_E_WRONG_STATE;
    if (FRenderState == TFilterState::Paused) {
      WaitBriefly(lock, MAX_TIME);
      continue;
    }
    if (!timed)
      break;
    const TReferenceTime now = StreamTimeLocked();
    if (now >= start)
      break;
    WaitBriefly(lock, start - now);
  }
  if (!shown)
    Present(lock, *sample, format, false);
  return S_OK;
}

bool TVideoRenderer::Present(TLock &lock, TMediaSample &sample, const TMediaType &format, bool poster) {
  const TVideoInfoHeader *info = format.VideoInfo();
  if (!info)
    return false;
  const TBitmapInfoHeader &header = info->Header;
  TVideoFrame frame;
  frame.SubType = format.SubType;
  frame.Stride = GetBitmapStride(header);
  frame.Width = info->Source.IsEmpty() ? header.Width : info->Source.Right - info->Source.Left;
  frame.Height = info->Source.IsEmpty() ? std::abs(header.Height) : info->Source.Bottom - info->Source.Top;
  frame.BottomUp = format.SubType == MEDIASUBTYPE_RGB32 && header.Height > 0;
  frame.Data = sample.GetPointer();
  frame.Length = sample.GetActualDataLength();
  frame.HasTime = sample.GetTime(&frame.Start, &frame.Stop) != VFW_E_SAMPLE_TIME_NOT_SET;
  frame.StreamTime = poster ? 0 : StreamTimeLocked();
  frame.Poster = poster;
  frame.Sample = &sample;
  // Never let the sink read past the data: a sample filled for an older,
  // smaller format is dropped.
  if (frame.Length < static_cast<int>(GetBitmapSize(header))) {
    ++FDropped;
    return false;
  }
  ++FRendered;
  // The sink may take its time (a copy for the screen); state changes and
  // flushes need not wait for it.
  lock.unlock();
  {
    std::lock_guard sinkLock(FSinkLock);
    if (FSink)
      FSink->PresentFrame(frame);
  }
  lock.lock();
  return true;
}
