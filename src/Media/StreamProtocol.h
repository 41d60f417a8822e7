// In-process byte streams behind "stream:N.ext" paths.
//
// A program that holds media in memory (or anywhere else that is no file)
// registers a byte-stream object under a number; a conversion, a probe or a
// preview then reads or writes it as "stream:N.ext", where the extension picks
// the container as it would for a file. FFmpeg 5.1 offers no public way to
// add a URL protocol, so the libraries reach the object through a custom
// AVIOContext instead: MediaPath's openers build one for such paths, and the
// owning wrappers of AVPtr.h release it again.
#pragma once

#include "avlib.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// One byte stream. Its methods are called on the thread that reads or writes
// the media, one call at a time per opened URL.
class IByteStream {
public:
  virtual ~IByteStream() = default;
  // Up to size bytes from the current position; the count read, 0 at the
  // end, or a negative AVERROR code.
  virtual int Read(uint8_t *buffer, int size) = 0;
  // Writes size bytes at the current position; the count written or a
  // negative AVERROR code.
  virtual int Write(const uint8_t *buffer, int size) = 0;
  // whence is SEEK_SET, SEEK_CUR or SEEK_END; the new position or a negative
  // AVERROR code.
  virtual int64_t Seek(int64_t offset, int whence) = 0;
  // The stream's size in bytes, or a negative AVERROR code when unknown.
  virtual int64_t Size() = 0;
};

// Number -> byte stream. The registering side owns the object; an opened URL
// holds a reference of its own, so unregistering while a conversion still
// reads only stops new opens. Thread-safe.
class TByteStreamRegistry {
public:
  // Registers stream under number, replacing what was there.
  void Register(int64_t number, std::shared_ptr<IByteStream> stream);
  // Registers stream under the lowest positive number not in use and returns
  // that number.
  int64_t Add(std::shared_ptr<IByteStream> stream);
  void Unregister(int64_t number);
  std::shared_ptr<IByteStream> Find(int64_t number) const;

private:
  mutable std::mutex FLock;
  std::map<int64_t, std::shared_ptr<IByteStream>> FStreams;
};

TByteStreamRegistry &ByteStreams();

// "stream:1234.avi" -> 1234: the text after "stream:" without its extension,
// a non-negative decimal number. Empty for anything else.
std::optional<int64_t> StreamNumber(const QString &url);

// The object a "stream:" URL names. Throws EAVError saying what is wrong when
// the URL holds no number or nothing is registered under it.
std::shared_ptr<IByteStream> FindByteStream(const QString &url);

// An AVIOContext reading, or writing, the stream the URL names. Returns 0 or
// a negative AVERROR code (an unknown number logs why at error level). Its
// seeks pass SEEK_SET, SEEK_CUR and SEEK_END on to the stream and answer the
// size query (AVSEEK_SIZE) with Size(); any other whence is refused with
// AVERROR(EINVAL).
int OpenStreamIo(AVIOContext **pb, const QByteArray &url, bool write);

// True for a context OpenStreamIo made.
bool IsStreamIo(const AVIOContext *pb);

// Flushes what a writing context still buffers, releases the context and its
// reference to the stream and empties *pb. Returns the first write error, if
// any. Does nothing for an empty *pb.
int CloseStreamIo(AVIOContext **pb);
