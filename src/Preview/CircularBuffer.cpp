/*
 * One mutex guards both positions. Read and Write take it once and call DataSize and FreeSpace
 * with lock false, because std::mutex is not recursive and locking it again would deadlock. A Read
 * that empties the buffer moves both positions back to zero.
 */
#include "CircularBuffer.h"

#include <cstring>

TCircularBuffer::TCircularBuffer(int capacity)
    : FStorage(new std::uint8_t[static_cast<std::size_t>(capacity)]), FCapacity(capacity) {}

void TCircularBuffer::Clear() {
  std::lock_guard lock(FLock);
  FWritePos = FReadPos = 0;
}

int TCircularBuffer::DataSize(bool lock) {
  std::unique_lock guard(FLock, std::defer_lock);
  if (lock)
    guard.lock();
  if (FWritePos == FReadPos)
    return 0;
  // The write position is ahead of the read position, or behind it after wrapping. With capacity
  // 10, write 2 and read 7 give 2 - 7 + 10 = 5 stored bytes.
  int size = FWritePos - FReadPos;
  if (size <= 0)
    size += FCapacity;
  return size;
}

int TCircularBuffer::FreeSpace(bool lock) {
  std::unique_lock guard(FLock, std::defer_lock);
  if (lock)
    guard.lock();
  if (FWritePos == FReadPos)
    return FCapacity;
  int size = FReadPos - FWritePos;
  if (size <= 0)
    size += FCapacity;
  return size;
}

bool TCircularBuffer::Read(void *destination, int n) {
  std::lock_guard lock(FLock);
  if (n < 0 || DataSize(false) < n)
    return false;
  auto *out = static_cast<std::uint8_t *>(destination);
  // A read that passes the end takes the tail first, then the rest from the start of the storage.
  if (FReadPos + n > FCapacity) {
    const int first = FCapacity - FReadPos;
    std::memcpy(out, FStorage.get() + FReadPos, static_cast<std::size_t>(first));
    std::memcpy(out + first, FStorage.get(), static_cast<std::size_t>(n - first));
    FReadPos = n - first;
  } else {
    std::memcpy(out, FStorage.get() + FReadPos, static_cast<std::size_t>(n));
    FReadPos += n;
    if (FReadPos == FCapacity)
      FReadPos = 0;
  }
  if (FReadPos == FWritePos)
    FReadPos = FWritePos = 0;
  return true;
}

bool TCircularBuffer::Write(const void *source, int n) {
  std::lock_guard lock(FLock);
  if (n < 0 || n >= FreeSpace(false))
    return false;
  const auto *in = static_cast<const std::uint8_t *>(source);
  // When FWritePos + n equals the capacity, the second copy moves zero bytes and the write
  // position wraps to 0.
  if (FWritePos + n >= FCapacity) {
    const int first = FCapacity - FWritePos;
    std::memcpy(FStorage.get() + FWritePos, in, static_cast<std::size_t>(first));
    std::memcpy(FStorage.get(), in + first, static_cast<std::size_t>(n - first));
    FWritePos = n - first;
  } else {
    std::memcpy(FStorage.get() + FWritePos, in, static_cast<std::size_t>(n));
    FWritePos += n;
  }
  return true;
}
