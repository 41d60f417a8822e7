#include "MediaSample.h"

TMediaSample::TMediaSample(int size)
    : FBuffer(static_cast<std::size_t>(size > 0 ? size : 0), 0), FActualLength(GetSize()) {}

HRESULT TMediaSample::SetActualDataLength(int length) {
  if (length < 0)
    return E_INVALIDARG;
  if (length > GetSize())
    return VFW_E_BUFFER_OVERFLOW;
  FActualLength = length;
  return S_OK;
}

HRESULT TMediaSample::SetTime(const TReferenceTime *start, const TReferenceTime *stop) {
  if (!start) {
    FTimeValid = FStopValid = false;
    return S_OK;
  }
  FTimeValid = true;
  FStart = *start;
  FStopValid = stop != nullptr;
  FStop = stop ? *stop : 0;
  return S_OK;
}

HRESULT TMediaSample::GetTime(TReferenceTime *start, TReferenceTime *stop) const {
  if (!FTimeValid)
    return VFW_E_SAMPLE_TIME_NOT_SET;
  if (start)
    *start = FStart;
  if (stop)
    *stop = FStopValid ? FStop : FStart + 1;
  // A start without a stop: the stop reads as start + 1 and the result says so.
  return FStopValid ? S_OK : S_FALSE;
}

HRESULT TMediaSample::SetMediaTime(const TReferenceTime *start, const TReferenceTime *stop) {
  if (!start || !stop) {
    FMediaTimeValid = false;
    return S_OK;
  }
  FMediaTimeValid = true;
  FMediaStart = *start;
  FMediaStop = *stop;
  return S_OK;
}

HRESULT TMediaSample::GetMediaTime(TReferenceTime *start, TReferenceTime *stop) const {
  if (!FMediaTimeValid)
    return VFW_E_SAMPLE_TIME_NOT_SET;
  if (start)
    *start = FMediaStart;
  if (stop)
    *stop = FMediaStop;
  return S_OK;
}

void TMediaSample::SetMediaType(const TMediaType *mt) {
  if (mt)
    FMediaType = *mt;
  else
    FMediaType.reset();
}

bool TMediaSample::ExchangeBuffer(std::vector<std::uint8_t> &other) {
  if (other.size() != FBuffer.size())
    return false;
  FBuffer.swap(other);
  return true;
}

void TMediaSample::ResetProperties() {
  // A fresh buffer counts as full until the producer says otherwise, so a
  // producer that fills whole buffers need not set the length.
  FActualLength = GetSize();
  FTimeValid = FStopValid = FMediaTimeValid = false;
  FSyncPoint = FDiscontinuity = false;
  FMediaType.reset();
}
