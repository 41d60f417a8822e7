// Media samples: one buffer of stream data on its way from a source pin to a
// renderer.
//
// A sample belongs to the allocator that made it. It is handed out as a
// shared pointer; when the last holder lets go it goes back to its allocator
// (or is freed if the allocator has been decommitted meanwhile), which wakes a
// thread waiting for a free buffer.
#pragma once

#include "MediaType.h"

#include <memory>
#include <optional>
#include <vector>

class TMemAllocator;

class TMediaSample {
public:
  explicit TMediaSample(int size);
  TMediaSample(const TMediaSample &) = delete;
  TMediaSample &operator=(const TMediaSample &) = delete;

  // The data buffer and its capacity in bytes.
  std::uint8_t *GetPointer() { return FBuffer.data(); }
  const std::uint8_t *GetPointer() const { return FBuffer.data(); }
  int GetSize() const { return static_cast<int>(FBuffer.size()); }
  // Hands the buffer, data and all, to the sample's last reader in exchange
  // for `other` of the same size, instead of the reader copying the data out
  // (the sample keeps its size; its data are then other's). False, and
  // nothing exchanged, for another size.
  bool ExchangeBuffer(std::vector<std::uint8_t> &other);

  // Bytes of valid data; the whole buffer until the producer sets it. A length beyond the capacity is
  // refused with VFW_E_BUFFER_OVERFLOW, a negative one with E_INVALIDARG.
  int GetActualDataLength() const { return FActualLength; }
  HRESULT SetActualDataLength(int length);

  // Stream times (100 ns, relative to the current segment). SetTime(nullptr,
  // ...) removes both; a start without a stop is allowed. GetTime returns
  // VFW_E_SAMPLE_TIME_NOT_SET without a start time, and then fills nothing.
  HRESULT SetTime(const TReferenceTime *start, const TReferenceTime *stop);
  HRESULT GetTime(TReferenceTime *start, TReferenceTime *stop) const;
  bool HasTime() const { return FTimeValid; }

  // Media times (for PCM: a running count of delivered duration).
  HRESULT SetMediaTime(const TReferenceTime *start, const TReferenceTime *stop);
  HRESULT GetMediaTime(TReferenceTime *start, TReferenceTime *stop) const;

  bool IsSyncPoint() const { return FSyncPoint; }
  void SetSyncPoint(bool value) { FSyncPoint = value; }
  bool IsDiscontinuity() const { return FDiscontinuity; }
  void SetDiscontinuity(bool value) { FDiscontinuity = value; }

  // A media type attached to this sample: the format changes from this sample
  // on. nullptr when none is attached.
  const TMediaType *GetMediaType() const { return FMediaType ? &*FMediaType : nullptr; }
  void SetMediaType(const TMediaType *mt);

private:
  friend class TMemAllocator;
  void ResetProperties();

  std::vector<std::uint8_t> FBuffer;
  int FActualLength = 0;
  bool FTimeValid = false;
  bool FStopValid = false;
  TReferenceTime FStart = 0, FStop = 0;
  bool FMediaTimeValid = false;
  TReferenceTime FMediaStart = 0, FMediaStop = 0;
  bool FSyncPoint = false;
  bool FDiscontinuity = false;
  std::optional<TMediaType> FMediaType;
  unsigned FGeneration = 0;
};

using IMediaSamplePtr = std::shared_ptr<TMediaSample>;
