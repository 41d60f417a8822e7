// The subtitle path: re-encoding one decoded subtitle. DVB subtitles go out
// as two packets, one that shows the subtitle and one that clears it.
#include "AVTranscode.h"

#include "AVException.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr AVRational MicrosecondBase{1, 1000000};
constexpr AVRational MillisecondBase{1, 1000};
constexpr AVRational DvbTicks{1, 90000};
constexpr int SubtitleBufferSize = 1024 * 1024;

} // namespace

void TAVRunState::DoSubtitleOut(TAVOutputStream &ost, TAVInputStream &ist, AVSubtitle *subtitle,
                                int64_t pts) {
  if (pts == NoTimestamp)
    throw EAVError(QStringLiteral("Subtitle packets must have a pts"));
  subtitle->pts = AV.av_rescale_q(pts, ist.Stream->time_base, MicrosecondBase) +
                  static_cast<int64_t>(subtitle->start_display_time) * 1000;
  subtitle->end_display_time -= subtitle->start_display_time;
  subtitle->start_display_time = 0;
  const AVRational outTb = ost.Stream->time_base;
  const int64_t shown = AV.av_rescale_q(subtitle->pts, MicrosecondBase, outTb);
  const int64_t duration = AV.av_rescale_q(subtitle->end_display_time, MillisecondBase, outTb);
  // A subtitle without rectangles is the input's own clearing page (DVB sends
  // one at the end of every cue), not a cue: encoded as one it would become an
  // empty cue of its own.
  const bool empty = subtitle->num_rects == 0;

  if (ost.Encoder->codec_id != AV_CODEC_ID_DVB_SUBTITLE) {
    if (!empty)
      WriteSubtitle(ost, subtitle, shown, duration);
    return;
  }
  // DVB: the clearing packet goes the end display time after the page. That
  // time comes from the page time-out, which is only an upper bound (encoders
  // commonly write 30 s and clear the page earlier with an empty one); written
  // at once it could lie past the next page and the muxer's rising timestamps
  // would push that page late. So it waits for the next page: an empty page
  // clears at its own time if that is earlier, a new cue replaces the page on
  // screen if it comes first.
  if (empty || shown > ost.PendingClear)
    FlushSubtitles(ost, shown);
  ost.PendingClear = NoTimestamp;
  if (empty)
    return;
  WriteSubtitle(ost, subtitle, shown, duration);
  ost.PendingClear = shown + AV.av_rescale_q(90LL * subtitle->end_display_time, DvbTicks, outTb);
}

void TAVRunState::FlushSubtitles(TAVOutputStream &ost, int64_t notAfter) {
  if (ost.PendingClear == NoTimestamp)
    return;
  const int64_t due = std::min(ost.PendingClear, notAfter);
  ost.PendingClear = NoTimestamp;
  AVSubtitle clear{};
  WriteSubtitle(ost, &clear, due, 0);
}

void TAVRunState::WriteSubtitle(TAVOutputStream &ost, AVSubtitle *subtitle, int64_t pts, int64_t duration) {
  if (!SubtitleBuffer) {
    SubtitleBuffer.reset(static_cast<uint8_t *>(AV.av_malloc(SubtitleBufferSize)));
    if (!SubtitleBuffer)
      throw EAVError(QStringLiteral("Out of memory"));
  }
  const int size =
      AV.avcodec_encode_subtitle(ost.Encoder.get(), SubtitleBuffer.get(), SubtitleBufferSize, subtitle);
  if (size < 0)
    throw EAVError(QStringLiteral("Subtitle encoding failed"));
  AVPacket *packet = OutPacket.get();
  AV.av_packet_unref(packet);
  if (AV.av_new_packet(packet, size) < 0)
    throw EAVError(QStringLiteral("Out of memory"));
  struct TUnref {
    AVPacket *P;
    ~TUnref() { AV.av_packet_unref(P); }
  } unref{packet};
  std::memcpy(packet->data, SubtitleBuffer.get(), size);
  packet->pts = pts;
  packet->dts = pts;
  packet->duration = duration;
  ++ost.FrameNumber;
  WriteFrame(ost, packet);
}
