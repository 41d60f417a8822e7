#include "AVPtr.h"

#include "AVException.h"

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
