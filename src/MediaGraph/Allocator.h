// Sample allocators: a fixed set of equal buffers shared by an output pin and
// the input pin it delivers to.
//
// The pins agree on the properties (count and size) while connecting; Commit
// makes the buffers, GetBuffer hands one out and blocks while none is free,
// and Decommit frees the free buffers at once and every outstanding one when
// its holder lets go. Decommit also wakes every thread waiting in GetBuffer,
// which then fails with VFW_E_NOT_COMMITTED: this is how a streaming thread
// stuck on a full allocator is released when the graph stops.
#pragma once

#include "MediaSample.h"

#include <condition_variable>
#include <mutex>

struct TAllocatorProperties {
  int Buffers = 0;    // number of buffers
  int BufferSize = 0; // bytes per buffer
  int Align = 1;      // buffer alignment, a power of two
  int Prefix = 0;     // bytes in front of the data (kept for negotiation only)
};

class TMemAllocator : public std::enable_shared_from_this<TMemAllocator> {
public:
  static std::shared_ptr<TMemAllocator> Create();

  // Sets count and size for the next Commit and returns what was granted.
  // Refused with VFW_E_ALREADY_COMMITTED while committed, E_INVALIDARG for a
  // negative count or size and VFW_E_BADALIGN for an alignment that is not a
  // power of two. Buffers still held from an earlier commit do not block a
  // change: they are freed when they come back.
  HRESULT SetProperties(const TAllocatorProperties &request, TAllocatorProperties &actual);
  HRESULT GetProperties(TAllocatorProperties &props) const;

  // Makes the buffers. VFW_E_SIZENOTSET when count or size is 0; E_OUTOFMEMORY
  // when they cannot be made. Committing twice does nothing.
  HRESULT Commit();
  // Frees the free buffers and wakes every waiter; always S_OK.
  HRESULT Decommit();
  bool IsCommitted() const;

  // Hands out a free buffer with cleared properties. With wait, blocks until
  // one is free or the allocator is decommitted; without, returns S_FALSE and
  // no sample when none is free. VFW_E_NOT_COMMITTED when not committed (or
  // decommitted while waiting).
  HRESULT GetBuffer(IMediaSamplePtr &sample, bool wait = true);

  // Samples that exist (free or handed out) and samples handed out; for
  // diagnostics and tests.
  int AllocatedCount() const;
  int OutstandingCount() const;

private:
  TMemAllocator() = default;
  void ReleaseBuffer(TMediaSample *sample);

  mutable std::mutex FLock;
  std::condition_variable FFreed;
  TAllocatorProperties FProps;
  bool FCommitted = false;
  unsigned FGeneration = 0;
  std::vector<std::unique_ptr<TMediaSample>> FFree;
  int FAllocated = 0;
  int FOutstanding = 0;
};
