#include "AVPtr.h"

#include "AVException.h"
#include "MediaPath.h"
#include "StreamProtocol.h"

#include <algorithm>

namespace avptr {

void InputFormatDeleter::operator()(AVFormatContext *p) const {
  // The library leaves an I/O context of our own to us.
  AVIOContext *streamIo = IsStreamIo(p->pb) ? p->pb : nullptr;
  AV.avformat_close_input(&p);
  CloseStreamIo(&streamIo);
}

void OutputFormatDeleter::operator()(AVFormatContext *p) const {
  if (p->pb && p->oformat && !(p->oformat->flags & AVFMT_NOFILE))
    CloseMediaIo(&p->pb);
  AV.avformat_free_context(p);
}

} // namespace avptr

TFramePtr MakeFrame() {
  TFramePtr frame(AV.av_frame_alloc());
  if (!frame)
    throw EAVError(QStringLiteral("Out of memory"));
  return frame;
}

TPacketPtr MakePacket() {
  TPacketPtr packet(AV.av_packet_alloc());
  if (!packet)
    throw EAVError(QStringLiteral("Out of memory"));
  return packet;
}

TBufferRefPtr TAVBufferPool::Get(int size) {
  if (size > FSize || !FPool) {
    // Room for a little growth, so that blocks a few bytes longer than the
    // first ones do not start a new pool each.
    const int grown = std::max(size + size / 4, 4096);
    FPool.reset(AV.av_buffer_pool_init(static_cast<std::size_t>(grown), nullptr));
    if (!FPool)
      throw EAVError(QStringLiteral("Out of memory"));
    FSize = grown;
  }
  TBufferRefPtr buffer(AV.av_buffer_pool_get(FPool.get()));
  if (!buffer)
    throw EAVError(QStringLiteral("Out of memory"));
  return buffer;
}
