/*
 * Reads the basic facts of a media file's first video and first audio stream. SetActive(true)
 * resolves FileName and calls Open, which opens the input, reads its stream information and passes
 * every stream to Examine. The opened context stays in FFormatContext until SetActive(false) or
 * the destructor resets it. Any failure inside Open throws before FActive is set, so the probe
 * stays closed with its facts cleared.
 */
#include "AVProbe.h"

#include "AVException.h"
#include "MediaPath.h"
#include "NativeName.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

// Fits a 64-bit bitrate into the qint32 properties: negatives become 0 and anything above
// 2147483647 is cut to it, so 5000000000 gives 2147483647.
qint32 ClampToInt32(int64_t value) {
  return static_cast<qint32>(std::clamp<int64_t>(value, 0, std::numeric_limits<qint32>::max()));
}

// Maps negative or zero library values to 0 for the unsigned properties.
quint32 NonNegative(int value) {
  return value > 0 ? static_cast<quint32>(value) : 0;
}

} // namespace

TAVProbe::TAVProbe(QObject *parent) : QObject(parent) {}

TAVProbe::~TAVProbe() {
  SetActive(false);
}

void TAVProbe::SetActive(bool value) {
  if (value == FActive)
    return;
  if (!value) {
    FFormatContext.reset();
    FActive = false;
    return;
  }
  // With no file name the probe quietly stays inactive; the same holds for a local path that does
  // not exist.
  if (FFileName.isEmpty())
    return;
  const TMediaLocation location = ResolveMediaLocation(FFileName, TMediaAccess::Read);
  if (location.IsLocalFile() && !NameExists(location.LocalFile))
    return;
  Open(location);
  // Reached only when Open returned normally; an exception leaves FActive false.
  FActive = true;
}

void TAVProbe::ClearFacts() {
  FHasAudio = false;
  FHasVideo = false;
  FAudioCodec.clear();
  FVideoCodec.clear();
  FWidth = FHeight = FSampleRate = FChannels = 0;
  FAudioBitrate = FVideoBitrate = 0;
  FFrameRate = 0;
}

void TAVProbe::Open(const TMediaLocation &location) {
  LoadAVLibraries();
  // The facts are cleared before the open, so a failed open never leaves those of an earlier file.
  ClearFacts();
  AVFormatContext *opened = nullptr;
  if (OpenMediaInput(&opened, location, FInputFormat, nullptr) < 0)
    throw EAVError(QStringLiteral("Error Opening File!"));
  // Held locally until every step has succeeded, so that a failure leaves the
  // probe closed.
  TInputFormatPtr input(opened);
  if (AV.avformat_find_stream_info(input.get(), nullptr) < 0)
    throw EAVError(QStringLiteral("Can not find stream information"));
  FFormatContext = std::move(input);
  try {
    for (unsigned i = 0; i < FFormatContext->nb_streams; ++i)
      Examine(static_cast<int>(i));
  } catch (...) {
    FFormatContext.reset();
    ClearFacts();
    throw;
  }
}

void TAVProbe::Examine(int streamIndex) {
  const AVStream *stream = FFormatContext->streams[streamIndex];
  const AVCodecParameters *parameters = stream->codecpar;
  const bool video = parameters->codec_type == AVMEDIA_TYPE_VIDEO;
  const bool audio = parameters->codec_type == AVMEDIA_TYPE_AUDIO;
  // Only the first stream of each kind counts.
  if ((!video && !audio) || (video && FHasVideo) || (audio && FHasAudio))
    return;

  const AVCodec *decoder = AV.avcodec_find_decoder(parameters->codec_id);
  if (!decoder)
    throw EAVError(QStringLiteral("Unsupported codec(id=%1) for input stream %2")
                       .arg(static_cast<int>(parameters->codec_id))
                       .arg(streamIndex));
  // The decoder is opened only to read its settings and closed again at once.
  TCodecContextPtr context(AV.avcodec_alloc_context3(decoder));
  if (!context || AV.avcodec_parameters_to_context(context.get(), parameters) < 0 ||
      AV.avcodec_open2(context.get(), decoder, nullptr) < 0)
    throw EAVError(QStringLiteral("Error while opening codec for input stream %1").arg(streamIndex));

  if (video) {
    FHasVideo = true;
    FVideoCodec = QString::fromUtf8(decoder->name);
    FWidth = NonNegative(context->width);
    FHeight = NonNegative(context->height);
    FVideoBitrate = ClampToInt32(context->bit_rate);
    // A stream without a known rate has 0/0 here: report 0, not a NaN.
    const AVRational rate = stream->r_frame_rate;
    FFrameRate = rate.den > 0 && rate.num > 0 ? static_cast<double>(rate.num) / rate.den : 0.0;
  } else {
    FHasAudio = true;
    FAudioCodec = QString::fromUtf8(decoder->name);
    FSampleRate = NonNegative(context->sample_rate);
    FChannels = NonNegative(context->ch_layout.nb_channels);
    // Fixed-size codecs give an exact rate: PCM at 44100 Hz, 2 channels and 16 bits gives 44100 x
    // 2 x 16 = 1411200 bit/s. The product is formed in 64 bits before clamping.
    const int bitsPerSample = AV.av_get_bits_per_sample(parameters->codec_id);
    FAudioBitrate = bitsPerSample > 0
                        ? ClampToInt32(static_cast<int64_t>(FSampleRate) * FChannels * bitsPerSample)
                        : ClampToInt32(context->bit_rate);
  }
}
