// A byte stream held in memory, registered for "stream:N.ext" paths.
#pragma once

#include "StreamProtocol.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

class TMemoryByteStream : public IByteStream {
public:
  explicit TMemoryByteStream(QByteArray data = {}) : Data(std::move(data)) {}

  int Read(uint8_t *buffer, int size) override {
    // The count is what is left after Position, kept between 0 and size: with 10 bytes and
    // Position 8, a read of 4 copies 2, and at or past the end it copies 0.
    const int count = static_cast<int>(std::clamp<int64_t>(Data.size() - Position, 0, size));
    std::memcpy(buffer, Data.constData() + Position, static_cast<size_t>(count));
    Position += count;
    return count;
  }
  int Write(const uint8_t *buffer, int size) override {
    // Writing past the end grows Data to hold the new bytes, so a write after a seek beyond the
    // end also extends it.
    if (Position + size > Data.size())
      Data.resize(Position + size);
    std::memcpy(Data.data() + Position, buffer, static_cast<size_t>(size));
    Position += size;
    return size;
  }
  int64_t Seek(int64_t offset, int whence) override {
    // SEEK_SET counts from 0, SEEK_CUR from Position and any other whence from the end; a target
    // before 0 is refused and leaves Position unchanged, while one past the end is allowed.
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? Position : Data.size();
    if (base + offset < 0)
      return AVERROR(EINVAL);
    Position = base + offset;
    return Position;
  }
  int64_t Size() override { return Data.size(); }

  QByteArray Data;
  int64_t Position = 0;
};
