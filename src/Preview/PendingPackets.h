#pragma once

#include "AVPtr.h"

#include <cstddef>
#include <deque>

// Compressed packets of one stream, read ahead of their decoding. The source
// reads the file in its own order: when only the sound needs more, the
// pictures read on the way wait here as packets (kilobytes) instead of as
// decoded pictures (megabytes each at 1080p), and are decoded in order once
// the picture queue wants them.
class TPendingPackets {
public:
  // Takes over what packet refers to (the packet is left blank).
  void Push(AVPacket *packet, double loopOffset);
  // The oldest packet and the loop offset it was read with.
  TPacketPtr Pop(double &loopOffset);
  void Clear();
  bool Empty() const { return FPackets.empty(); }
  std::size_t Bytes() const { return FBytes; }

private:
  struct TEntry {
    TPacketPtr Packet;
    double LoopOffset = 0;
  };
  std::deque<TEntry> FPackets;
  std::size_t FBytes = 0;
};
