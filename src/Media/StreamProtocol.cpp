/*
 * Maps numbers to IByteStream objects in a mutex-guarded registry, and exposes a registered stream
 * to the libraries as an AVIOContext. StreamNumber parses the URL, FindByteStream looks the number
 * up, and OpenStreamIo builds a context whose opaque is a heap TStreamIo holding its own stream
 * reference. The callbacks turn stream results and exceptions into AVERROR codes. The TStreamIo is
 * deleted only in CloseStreamIo, which also flushes and frees the buffer and the context.
 * IsStreamIo tells such contexts apart by their seek callback.
 */
#include "StreamProtocol.h"

#include "AVException.h"

#include <QRegularExpression>

#include <cstdio>

namespace {

// The size of the buffer between the libraries and the stream.
constexpr int IoBufferSize = 32768;

// What an opened context holds: its own reference to the stream.
struct TStreamIo {
  // This reference keeps the stream alive after Unregister until CloseStreamIo deletes the holder.
  std::shared_ptr<IByteStream> Stream;
};

IByteStream &StreamOf(void *opaque) {
  return *static_cast<TStreamIo *>(opaque)->Stream;
}

// The callbacks run inside the libraries: nothing may unwind through them.
int StreamIoRead(void *opaque, uint8_t *buffer, int size) {
  try {
    const int result = StreamOf(opaque).Read(buffer, size);
    // The stream reports its end as 0, which is mapped to AVERROR_EOF here. Negative codes pass
    // through unchanged.
    return result == 0 ? AVERROR_EOF : result;
  } catch (...) {
    return AVERROR(EIO);
  }
}

int StreamIoWrite(void *opaque, uint8_t *buffer, int size) {
  try {
    return StreamOf(opaque).Write(buffer, size);
  } catch (...) {
    return AVERROR(EIO);
  }
}

int64_t StreamIoSeek(void *opaque, int64_t offset, int whence) {
  try {
    switch (whence) {
    case SEEK_SET:
    case SEEK_CUR:
    case SEEK_END:
      return StreamOf(opaque).Seek(offset, whence);
    case AVSEEK_SIZE:
      return StreamOf(opaque).Size();
    default:
      AV.av_log(nullptr, AV_LOG_ERROR, "stream: seek mode %d is not supported\n", whence);
      return AVERROR(EINVAL);
    }
  } catch (...) {
    return AVERROR(EIO);
  }
}

} // namespace

void TByteStreamRegistry::Register(int64_t number, std::shared_ptr<IByteStream> stream) {
  std::lock_guard lock(FLock);
  // An entry already under this number is replaced. Contexts opened on it keep their own
  // reference.
  FStreams[number] = std::move(stream);
}

int64_t TByteStreamRegistry::Add(std::shared_ptr<IByteStream> stream) {
  std::lock_guard lock(FLock);
  int64_t number = 1; // the lowest number not in use
  // The map is sorted, so walking from 1 while the keys stay consecutive finds the first gap. With
  // {1, 2, 4} the number goes 1, 2, 3 and stops at key 4, so 3 is returned. Keys at or below 0 are
  // never counted.
  for (auto it = FStreams.lower_bound(number); it != FStreams.end() && it->first == number; ++it)
    ++number;
  FStreams[number] = std::move(stream);
  return number;
}

void TByteStreamRegistry::Unregister(int64_t number) {
  std::lock_guard lock(FLock);
  FStreams.erase(number);
}

std::shared_ptr<IByteStream> TByteStreamRegistry::Find(int64_t number) const {
  std::lock_guard lock(FLock);
  auto it = FStreams.find(number);
  // The reference is copied while the lock is held, so a later Unregister cannot take it from the
  // caller.
  return it == FStreams.end() ? nullptr : it->second;
}

TByteStreamRegistry &ByteStreams() {
  static TByteStreamRegistry registry;
  return registry;
}

std::optional<int64_t> StreamNumber(const QString &url) {
  // At most 18 digits always fits int64_t. The extension may hold no '.' or '/', so "stream:1.mkv"
  // matches and "stream:1.tar.gz" does not. "stream:007.mkv" gives 7.
  static const QRegularExpression pattern(QStringLiteral("^stream:([0-9]{1,18})(\\.[^./]*)?$"));
  const QRegularExpressionMatch match = pattern.match(url);
  if (!match.hasMatch())
    return std::nullopt;
  return match.captured(1).toLongLong();
}

std::shared_ptr<IByteStream> FindByteStream(const QString &url) {
  const std::optional<int64_t> number = StreamNumber(url);
  if (!number)
    throw EAVError(QStringLiteral("%1 names no byte stream: write stream:NUMBER.EXTENSION, for example "
                                  "stream:1.mkv")
                       .arg(url));
  std::shared_ptr<IByteStream> stream = ByteStreams().Find(*number);
  if (!stream)
    throw EAVError(QStringLiteral("%1: no byte stream is registered under number %2").arg(url).arg(*number));
  return stream;
}

int OpenStreamIo(AVIOContext **pb, const QByteArray &url, bool write) {
  *pb = nullptr;
  std::unique_ptr<TStreamIo> io;
  try {
    io = std::make_unique<TStreamIo>(TStreamIo{FindByteStream(QString::fromUtf8(url))});
  } catch (const EAVError &error) {
    AV.av_log(nullptr, AV_LOG_ERROR, "%s\n", error.what());
    return AVERROR(ENOENT);
  }
  // The buffer comes from av_malloc because the libraries may replace or free it.
  auto *buffer = static_cast<unsigned char *>(AV.av_malloc(IoBufferSize));
  if (!buffer)
    return AVERROR(ENOMEM);
  *pb = AV.avio_alloc_context(buffer, IoBufferSize, write ? 1 : 0, io.get(), write ? nullptr : StreamIoRead,
                              write ? StreamIoWrite : nullptr, StreamIoSeek);
  if (!*pb) {
    AV.av_free(buffer);
    return AVERROR(ENOMEM);
  }
  // Ownership passes only after success, so the earlier returns free the holder through the
  // unique_ptr.
  io.release(); // the context's opaque now
  return 0;
}

bool IsStreamIo(const AVIOContext *pb) {
  // Reading and writing contexts both get StreamIoSeek, so this one pointer identifies either
  // kind.
  return pb && pb->seek == StreamIoSeek;
}

int CloseStreamIo(AVIOContext **pb) {
  if (!*pb)
    return 0;
  AVIOContext *context = *pb;
  *pb = nullptr;
  // The flush comes before error is read, so failed writes during the flush are still reported.
  if (context->write_flag)
    AV.avio_flush(context);
  const int result = context->error;
  delete static_cast<TStreamIo *>(context->opaque);
  // The libraries may have replaced the buffer given at the start.
  AV.av_freep(&context->buffer);
  AV.avio_context_free(&context);
  return result;
}
