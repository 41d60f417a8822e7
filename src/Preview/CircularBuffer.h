// A byte ring buffer: the audio pin repacks decoded blocks of any size into
// the fixed-size buffers of its connection through it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class TCircularBuffer {
public:
  // Storage of capacity bytes; at most capacity - 1 are ever held (equal
  // read and write positions mean empty). The storage is not filled: the
  // system gives it memory only where bytes are written, and since the
  // positions go back to the start whenever the buffer runs empty, a buffer
  // that is emptied as it is filled keeps only its first pages in memory.
  explicit TCircularBuffer(int capacity);

  void Clear();
  // Bytes stored / bytes that could be stored; the mutex only when lock is true.
  int DataSize(bool lock);
  int FreeSpace(bool lock);
  // Copies n bytes out; false, moving nothing, when fewer are stored.
  bool Read(void *destination, int n);
  // Stores n bytes; false, storing nothing, unless n < FreeSpace (so a write
  // of exactly the free space fails and the buffer never looks empty when full).
  bool Write(const void *source, int n);
  int Capacity() const { return FCapacity; }

private:
  std::mutex FLock;
  std::unique_ptr<std::uint8_t[]> FStorage;
  int FCapacity;
  int FWritePos = 0;
  int FReadPos = 0;
};
