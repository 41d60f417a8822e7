/*
 * Holds a first-in, first-out queue of owned packets with a running byte total of their payloads,
 * a negative size counting as zero. Callers check Empty before Pop.
 */
#include "PendingPackets.h"

#include "avlib.h"

#include <algorithm>

void TPendingPackets::Push(AVPacket *packet, double loopOffset) {
  TPacketPtr held = MakePacket();
  AV.av_packet_move_ref(held.get(), packet);
  FBytes += static_cast<std::size_t>(std::max(0, held->size));
  FPackets.push_back({std::move(held), loopOffset});
}

TPacketPtr TPendingPackets::Pop(double &loopOffset) {
  TEntry entry = std::move(FPackets.front());
  FPackets.pop_front();
  FBytes -= static_cast<std::size_t>(std::max(0, entry.Packet->size));
  loopOffset = entry.LoopOffset;
  return std::move(entry.Packet);
}

void TPendingPackets::Clear() {
  FPackets.clear();
  FBytes = 0;
}
