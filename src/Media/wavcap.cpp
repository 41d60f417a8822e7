/*
 * Opens sound capture by trying each entry of Devices in order and keeping the first that opens,
 * then stamps the captured packets from a start time. OpenWaveCapture gathers the reason for each
 * failed attempt and logs them together. TWaveCaptureClock turns the count of bytes recorded
 * before each packet into that packet's timestamp.
 */
#include "wavcap.h"

#include "AVException.h"
#include "AVLog.h"

#include <QStringList>

namespace {

struct TCaptureDevice {
  const char *Format; // libavdevice input
  const char *Label;  // for messages
};

// The sound server first: it is what desktop programs record through, and
// it shares the device; ALSA is for systems without one.
const TCaptureDevice Devices[] = {{"pulse", "sound server"}, {"alsa", "ALSA"}};

// One attempt; the reason when it fails.
int TryDevice(const TCaptureDevice &device, AVFormatContext **context, int sampleRate, int channels,
              const TFormatContextMaker &newContext, QString *reason, int64_t *startTime) {
  try {
    LoadAVDeviceLibrary();
  } catch (const EAVError &error) {
    *reason = error.Message();
    return AVERROR(ENOSYS);
  }
  const AVInputFormat *format = AV.av_find_input_format(device.Format);
  if (!format) {
    *reason = QStringLiteral("%1: not built into the libraries").arg(QLatin1String(device.Label));
    return AVERROR(ENOSYS);
  }
  // With no maker, avformat_open_input receives a null context and allocates its own; on failure
  // the library frees whichever context it was given.
  AVFormatContext *attempt = newContext ? newContext() : nullptr;
  AVDictionary *options = nullptr;
  AV.av_dict_set_int(&options, "sample_rate", sampleRate, 0);
  AV.av_dict_set_int(&options, "channels", channels, 0);
  if (qstrcmp(device.Format, "pulse") == 0) {
    // What the server's mixer shows for the recording.
    AV.av_dict_set(&options, "name", "Velarix", 0);
    AV.av_dict_set(&options, "stream_name", "wave capture", 0);
  }
  // When anything was captured during the open, those messages, joined by commas, become the
  // reason in place of the error code's text.
  TErrorLogCapture messages;
  const int result = AV.avformat_open_input(&attempt, "default", format, &options);
  AV.av_dict_free(&options);
  if (result < 0) {
    const QString why =
        messages.Messages().isEmpty() ? AVErrorText(result) : messages.Messages().join(QStringLiteral(", "));
    *reason = QStringLiteral("%1: %2").arg(QLatin1String(device.Label), why);
    return result;
  }
  // The device records from its opening on.
  if (startTime)
    *startTime = AV.av_gettime();
  *context = attempt;
  return 0;
}

} // namespace

int OpenWaveCapture(AVFormatContext **context, int sampleRate, int channels,
                    const TFormatContextMaker &newContext, int64_t *startTime) {
  *context = nullptr;
  if (sampleRate <= 0 || channels <= 0)
    return -1;
  QStringList reasons;
  for (const TCaptureDevice &device : Devices) {
    QString reason;
    // A failed attempt never writes *context, which was nulled before the loop, so each device
    // starts from nothing.
    if (TryDevice(device, context, sampleRate, channels, newContext, &reason, startTime) == 0)
      return 0;
    reasons << reason;
  }
  AV.av_log(nullptr, AV_LOG_ERROR, "wave capture error:%s\n",
            reasons.join(QStringLiteral("; ")).toUtf8().constData());
  return AVERROR(EIO);
}

void TWaveCaptureClock::Stamp(AVPacket *packet, const AVStream *stream) {
  const AVCodecParameters *par = stream->codecpar;
  // Two bytes per sample per channel. At 44100 Hz stereo that is 176400 bytes per second, so with
  // 17640 bytes already stamped the next packet lands 100000 µs after the start.
  const int64_t bytesPerSecond = int64_t{par->sample_rate} * par->ch_layout.nb_channels * 2;
  const int64_t before = bytesPerSecond > 0 ? AV.av_rescale(FBytes, 1000000, bytesPerSecond) : 0;
  // The microsecond sum is rescaled to the stream's time base; a zero rate or channel count leaves
  // every packet at the start time.
  packet->pts = packet->dts = AV.av_rescale_q(FStartTime + before, AVRational{1, 1000000}, stream->time_base);
  FBytes += packet->size;
}
