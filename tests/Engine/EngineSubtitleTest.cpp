// Bitmap subtitles through the engine: DVB in, DVB out. The ffmpeg program
// cannot draw bitmap subtitles from text, so the input is written here with
// the library's own DVB subtitle encoder.
#include "EngineTestSupport.h"

#include "AVPtr.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct TCue {
  int64_t StartMs;
  int DurationMs;
};

// The encoder always writes a 30 s page time-out, the time after which a
// receiver drops a page that nothing cleared; the decoder reports it as the
// end display time. Puts `seconds` there instead.
void SetPageTimeout(uint8_t *data, int size, int seconds) {
  for (int p = 0; p + 6 < size && data[p] == 0x0f;) {
    const int length = (data[p + 4] << 8) | data[p + 5];
    if (data[p + 1] == 0x10) // page composition
      data[p + 6] = static_cast<uint8_t>(seconds);
    p += 6 + length;
  }
}

// A transport stream with one DVB subtitle stream: each cue is a page with one
// 32x8 four-colour bitmap at its start with the given time-out (0 keeps the
// encoder's) and, when `clearingPages`, an empty page that clears it at its
// end, as broadcasts send them.
bool WriteDvbSubtitles(const QString &path, const std::vector<TCue> &cues, int timeout, bool clearingPages) {
  LoadAVLibraries();
  const AVCodec *codec = AV.avcodec_find_encoder(AV_CODEC_ID_DVB_SUBTITLE);
  if (!codec)
    return false;
  TCodecContextPtr encoder(AV.avcodec_alloc_context3(codec));
  if (!encoder)
    return false;
  encoder->time_base = AVRational{1, 1000};
  encoder->width = 720;
  encoder->height = 576;
  if (AV.avcodec_open2(encoder.get(), codec, nullptr) < 0)
    return false;

  const QByteArray name = path.toUtf8();
  AVFormatContext *raw = nullptr;
  AV.avformat_alloc_output_context2(&raw, nullptr, "mpegts", name.constData());
  TOutputFormatPtr output(raw);
  if (!output)
    return false;
  AVStream *stream = AV.avformat_new_stream(raw, nullptr);
  if (!stream || AV.avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
    return false;
  stream->time_base = AVRational{1, 90000};
  if (AV.avio_open(&raw->pb, name.constData(), AVIO_FLAG_WRITE) < 0 ||
      AV.avformat_write_header(raw, nullptr) < 0)
    return false;

  std::vector<uint8_t> bitmap(32 * 8);
  for (size_t i = 0; i < bitmap.size(); ++i)
    bitmap[i] = static_cast<uint8_t>((i / 4) % 4);
  uint32_t palette[4] = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFFFF0000};
  AVSubtitleRect rect{};
  rect.type = SUBTITLE_BITMAP;
  rect.x = 100;
  rect.y = 500;
  rect.w = 32;
  rect.h = 8;
  rect.nb_colors = 4;
  rect.data[0] = bitmap.data();
  rect.linesize[0] = 32;
  rect.data[1] = reinterpret_cast<uint8_t *>(palette);
  AVSubtitleRect *rects[1] = {&rect};

  std::vector<uint8_t> buffer(64 * 1024);
  TPacketPtr packet = MakePacket();
  auto write = [&](int64_t ms, unsigned numRects, int durationMs) {
    AVSubtitle subtitle{};
    subtitle.pts = ms * 1000;
    subtitle.end_display_time = static_cast<uint32_t>(durationMs);
    subtitle.num_rects = numRects;
    subtitle.rects = rects;
    const int size =
        AV.avcodec_encode_subtitle(encoder.get(), buffer.data(), static_cast<int>(buffer.size()), &subtitle);
    if (size <= 0 || AV.av_new_packet(packet.get(), size) < 0)
      return false;
    std::memcpy(packet->data, buffer.data(), size);
    if (timeout)
      SetPageTimeout(packet->data, size, timeout);
    packet->stream_index = 0;
    packet->pts = packet->dts = ms * 90;
    return AV.av_interleaved_write_frame(raw, packet.get()) >= 0;
  };
  for (const TCue &cue : cues)
    if (!write(cue.StartMs, 1, cue.DurationMs) ||
        (clearingPages && !write(cue.StartMs + cue.DurationMs, 0, cue.DurationMs)))
      return false;
  return AV.av_write_trailer(raw) >= 0;
}

int64_t Int64Of(const QJsonValue &value) {
  return value.isString() ? value.toString().toLongLong() : value.toVariant().toLongLong();
}

} // namespace

// Each cue comes out as a page that shows it and one that clears it 2 s
// (180000 ticks) later, at the cue's end: the end display time of the page
// when nothing clears it earlier, else the input's own clearing page. The
// input's clearing pages are no cues of their own, and the second cue keeps
// its place (2.5 s on) whatever the first one's time-out; a cue that comes
// before the page on screen times out replaces it without a clearing packet.
TEST(EngineSubtitleTest, DvbSubtitlesGiveAShowingAndAClearingPacket) {
  struct TCase {
    const char *Name;
    int Timeout;
    bool ClearingPages;
    std::vector<int64_t> Expected; // 90 kHz ticks after the first packet
  };
  const std::vector<int64_t> pairs{0, 180000, 225000, 405000};
  const TCase cases[] = {
      {"timeout-2s", 2, true, pairs},
      {"timeout-30s", 0, true, pairs},
      {"timeout-only", 2, false, pairs},
      {"replaced", 0, false, {0, 225000, 225000 + 2700000}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dir = TestDir(QStringLiteral("engine-dvb-%1").arg(c.Name));
    const QString input = dir + "/dvb.ts";
    ASSERT_TRUE(WriteDvbSubtitles(input, {{500, 2000}, {3000, 2000}}, c.Timeout, c.ClearingPages));
    const QJsonArray in = StreamsOfType(ProbeStreams(input), "subtitle");
    ASSERT_EQ(in.size(), 1);
    ASSERT_EQ(in[0].toObject().value("codec_name").toString(), "dvb_subtitle");

    TRecordingMessages messages;
    const QString out = dir + "/out.ts";
    const TRunResult run = Convert(
        {input}, {out}, [](TAVConvertOptions &o) { o.GetSubtitleOptions()->SetSubtitleCodecName("dvbsub"); });
    EXPECT_TRUE(run.Completed);
    EXPECT_EQ(run.ErrorText, QString());
    EXPECT_EQ(messages.Errors(), QStringList());
    const QJsonArray subtitles = StreamsOfType(ProbeStreams(out), "subtitle");
    ASSERT_EQ(subtitles.size(), 1);
    EXPECT_EQ(subtitles[0].toObject().value("codec_name").toString(), "dvb_subtitle");

    const QJsonArray packets = ProbePackets(out, "s:0");
    std::vector<int64_t> pts;
    QStringList seen;
    for (const QJsonValue &packet : packets) {
      pts.push_back(Int64Of(packet.toObject().value("pts")));
      seen << QStringLiteral("%1 (%2 bytes)").arg(pts.back()).arg(packet.toObject().value("size").toString());
    }
    ASSERT_EQ(pts.size(), c.Expected.size()) << seen.join(", ").toStdString();
    for (size_t i = 0; i < pts.size(); ++i)
      EXPECT_EQ(pts[i] - pts[0], c.Expected[i]) << seen.join(", ").toStdString();
  }
}
