// The subtitle path: re-encoding one decoded subtitle. DVB subtitles go out
// as two packets, one that shows the subtitle and one that clears it.
#include "AVTranscode.h"

#include "AVException.h"

namespace {

constexpr AVRational MicrosecondBase{1, 1000000};
constexpr int SubtitleBufferSize = 1024 * 1024;

} // namespace

void TAVRunState::DoSubtitleOut(TAVOutputStream &ost, TAVInputStream &ist, AVSubtitle *subtitle,
                                int64_t pts) {
  if (pts == NoTimestamp)
    throw EAVError(QStringLiteral("Subtitle packets must have a pts"));
  // A subtitle without rectangles is the input's own clearing page (DVB sends
  // one at the end of every cue). It is no cue: encoding it would write a
  // second, empty cue whose own clearing packet lies past the next real cue,
  // and the muxer's rising timestamps would then push that cue late. The
  // clearing packet written for the cue itself already ends it.
  if (subtitle->num_rects == 0)
    return;
  if (!SubtitleBuffer) {
    SubtitleBuffer.reset(static_cast<uint8_t *>(AV.av_malloc(SubtitleBufferSize)));
    if (!SubtitleBuffer)
      throw EAVError(QStringLiteral("Out of memory"));
  }
  AVCodecContext *enc = ost.Encoder.get();
  const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  const int count = dvb ? 2 : 1;
  const AVRational outTb = ost.Stream->time_base;
  for (int i = 0; i < count; ++i) {
    subtitle->pts = AV.av_rescale_q(pts, ist.Stream->time_base, MicrosecondBase) +
                    static_cast<int64_t>(subtitle->start_display_time) * 1000;
    subtitle->end_display_time -= subtitle->start_display_time;
    subtitle->start_display_time = 0;
    // The DVB clearing packet carries no rectangles.
    const unsigned rects = subtitle->num_rects;
    if (dvb && i == 1)
      subtitle->num_rects = 0;
    const int size = AV.avcodec_encode_subtitle(enc, SubtitleBuffer.get(), SubtitleBufferSize, subtitle);
    subtitle->num_rects = rects;
    if (size < 0)
      throw EAVError(QStringLiteral("Subtitle encoding failed"));
    AVPacket *packet = OutPacket.get();
    AV.av_packet_unref(packet);
    if (AV.av_new_packet(packet, size) < 0)
      throw EAVError(QStringLiteral("Out of memory"));
    std::memcpy(packet->data, SubtitleBuffer.get(), size);
    packet->pts = AV.av_rescale_q(subtitle->pts, MicrosecondBase, outTb);
    packet->duration = AV.av_rescale_q(subtitle->end_display_time, AVRational{1, 1000}, outTb);
    if (dvb) {
      // 90 kHz display times on top of the packet time.
      const int64_t ticks = 90LL * (i == 0 ? subtitle->start_display_time : subtitle->end_display_time);
      packet->pts += AV.av_rescale_q(ticks, AVRational{1, 90000}, outTb);
      if (i == 1)
        packet->duration = 0;
    }
    packet->dts = packet->pts;
    ++ost.FrameNumber;
    struct TUnref {
      AVPacket *P;
      ~TUnref() { AV.av_packet_unref(P); }
    } unref{packet};
    WriteFrame(ost, packet);
  }
}
