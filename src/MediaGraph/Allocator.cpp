/*
 * Hands out a fixed pool of samples under one mutex, counting those that exist and those handed
 * out. Each sample records the generation it was made in, and Decommit advances the generation.
 * Samples returned after that are deleted instead of rejoining the pool, even after a new Commit.
 * Each handed-out sample holds a shared_ptr to the allocator through its deleter.
 */
#include "Allocator.h"

#include <new>

std::shared_ptr<TMemAllocator> TMemAllocator::Create() {
  return std::shared_ptr<TMemAllocator>(new TMemAllocator());
}

HRESULT TMemAllocator::SetProperties(const TAllocatorProperties &request, TAllocatorProperties &actual) {
  std::lock_guard lock(FLock);
  if (FCommitted)
    return VFW_E_ALREADY_COMMITTED;
  if (request.Buffers < 0 || request.BufferSize < 0 || request.Prefix < 0)
    return E_INVALIDARG;
  // An alignment of 0 is taken as 1. A power of two has exactly one bit set, so 16 & 15 is 0 and
  // passes, while 12 & 11 is 8 and fails.
  const int align = request.Align == 0 ? 1 : request.Align;
  if (align < 0 || (align & (align - 1)) != 0)
    return VFW_E_BADALIGN;
  FProps = request;
  FProps.Align = align;
  actual = FProps;
  return S_OK;
}

HRESULT TMemAllocator::GetProperties(TAllocatorProperties &props) const {
  std::lock_guard lock(FLock);
  props = FProps;
  return S_OK;
}

HRESULT TMemAllocator::Commit() {
  std::lock_guard lock(FLock);
  if (FCommitted)
    return S_OK;
  if (FProps.Buffers <= 0 || FProps.BufferSize <= 0)
    return VFW_E_SIZENOTSET;
  try {
    FFree.reserve(static_cast<std::size_t>(FProps.Buffers));
    for (int i = 0; i < FProps.Buffers; ++i) {
      auto sample = std::make_unique<TMediaSample>(FProps.BufferSize);
      sample->FGeneration = FGeneration;
      FFree.push_back(std::move(sample));
      ++FAllocated;
    }
  } catch (const std::bad_alloc &) {
    // Samples made before the failure are dropped again, so FAllocated counts only samples that
    // still exist.
    FAllocated -= static_cast<int>(FFree.size());
    FFree.clear();
    return E_OUTOFMEMORY;
  }
  FCommitted = true;
  return S_OK;
}

HRESULT TMemAllocator::Decommit() {
  {
    std::lock_guard lock(FLock);
    if (!FCommitted)
      return S_OK;
    FCommitted = false;
    // Outstanding samples of this generation are freed when they come back.
    ++FGeneration;
    // Only the free samples are subtracted here; handed-out ones are subtracted one by one in
    // ReleaseBuffer.
    FAllocated -= static_cast<int>(FFree.size());
    FFree.clear();
  }
  FFreed.notify_all();
  return S_OK;
}

bool TMemAllocator::IsCommitted() const {
  std::lock_guard lock(FLock);
  return FCommitted;
}

HRESULT TMemAllocator::GetBuffer(IMediaSamplePtr &sample, bool wait) {
  sample.reset();
  std::unique_lock lock(FLock);
  for (;;) {
    if (!FCommitted)
      return VFW_E_NOT_COMMITTED;
    if (!FFree.empty())
      break;
    if (!wait)
      return S_FALSE;
    // This loops because a woken waiter may find the pool empty again or the allocator
    // decommitted.
    FFreed.wait(lock);
  }
  TMediaSample *raw = FFree.back().release();
  FFree.pop_back();
  ++FOutstanding;
  lock.unlock();
  raw->ResetProperties();
  // The deleter keeps the allocator alive until every sample has come back.
  auto self = shared_from_this();
  sample = IMediaSamplePtr(raw, [self](TMediaSample *s) { self->ReleaseBuffer(s); });
  return S_OK;
}

void TMemAllocator::ReleaseBuffer(TMediaSample *sample) {
  std::unique_ptr<TMediaSample> owned(sample);
  {
    std::lock_guard lock(FLock);
    --FOutstanding;
    // A sample from an older generation, or one returned while decommitted, stays in owned and is
    // deleted after the lock is released.
    if (FCommitted && sample->FGeneration == FGeneration) {
      FFree.push_back(std::move(owned));
    } else {
      --FAllocated;
    }
  }
  FFreed.notify_one();
  // owned (if still set) frees the stale sample outside the lock.
}

int TMemAllocator::AllocatedCount() const {
  std::lock_guard lock(FLock);
  return FAllocated;
}

int TMemAllocator::OutstandingCount() const {
  std::lock_guard lock(FLock);
  return FOutstanding;
}
