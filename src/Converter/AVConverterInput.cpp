// Opening the inputs: probing, the start-time seek, the timestamp offsets and
// the run's audio and picture parameters.
#include "AVTranscode.h"

#include "AVException.h"

#include <cmath>

namespace {

const QString ModuleName = QStringLiteral("Converter/AVConverter");

const AVCodec *FindForcedDecoder(const QString &name, AVMediaType type) {
  if (name.isEmpty())
    return nullptr;
  const AVCodec *codec = AV.avcodec_find_decoder_by_name(name.toUtf8().constData());
  if (!codec)
    throw EAVError(QStringLiteral("Unknown Codec Name"));
  if (codec->type != type)
    throw EAVError(QStringLiteral("Invalid codec type"));
  return codec;
}

} // namespace

void TAVConverter::OpenInputFiles() {
  FRun.reset(new TAVRunState(*this));
  TVideoOptions &video = *FConvertOptions->GetVideoOptions();
  // Decided once, before the inputs replace the rate with their own.
  video.SetFrameRateSet(video.GetFrameRateSet());
  const TRational &rate = *video.GetFrameRate();
  if (video.GetFrameRateSet()) // a numerator of 0 stands for 25/1
    FRun->RequestedFrameRate =
        rate.GetNum() > 0 && rate.GetDen() > 0 ? AVRational{rate.GetNum(), rate.GetDen()} : AVRational{25, 1};
  FRun->RequestedPixelFormat = video.GetFramePixelFormat();
  FInputContexts.clear();
  FInputContexts.resize(FInputFiles.size());
  FRun->InputFiles.resize(FInputFiles.size());
  for (int i = 0; i < FInputFiles.size(); ++i)
    FRun->OpenInputFile(i);
}

// The per-stream timestamp scales are never filled; there is nothing to apply.
void TAVConverter::ApplyInputTimestampScales() {}

void TAVRunState::OpenInputFile(int index) {
  if (index < 0 || index >= Owner.FInputFiles.size())
    throw EAssertionFailed(QStringLiteral("Input index out of range"), ModuleName);
  TAVConvertOptions &options = Options();
  TVideoOptions &video = *options.GetVideoOptions();
  const TAVEngineSettings &engine = options.EngineSettings();

  // The input parameters a capture or raw input is opened with.
  constexpr int ParamSampleRate = 44100;
  constexpr int ParamChannels = 1;

  // A capture device that its demuxer opens itself takes the name as it
  // stands; everything else is a local file (or an in-process stream).
  const QString &path = Owner.FInputFiles[index];
  const AVInputFormat *forced = Owner.ForcedInputFormat();
  const bool waveCapture = Owner.WaveCapture();
  TMediaLocation location;
  if (waveCapture || (forced && (forced->flags & AVFMT_NOFILE)))
    location = TMediaLocation{QString(), path.toUtf8(), QByteArrayLiteral("file")};
  else
    location = ResolveMediaLocation(path, TMediaAccess::Read);
  if (location.IsLocalFile())
    InputFiles[index].Identity = FileIdentity(location.LocalFile);
  else if (location.IsByteStream())
    InputFiles[index].ByteStream = FindByteStream(path).get();

  ForcedVideoDecoder = FindForcedDecoder(video.GetDecoderVideoCodecName(), AVMEDIA_TYPE_VIDEO);
  ForcedAudioDecoder =
      FindForcedDecoder(options.GetAudioOptions()->GetDecoderAudioCodecName(), AVMEDIA_TYPE_AUDIO);
  ForcedSubtitleDecoder =
      FindForcedDecoder(options.GetSubtitleOptions()->GetSubtitleCodecName(), AVMEDIA_TYPE_SUBTITLE);
  // A context with the run's settings; the capture may try more than one.
  auto newContext = [&]() -> AVFormatContext * {
    AVFormatContext *context = AV.avformat_alloc_context();
    if (!context)
      return nullptr;
    Owner.CopyContextOptions(context, Owner.DefaultFormatContext(), AV_OPT_FLAG_DECODING_PARAM);
    if (ForcedVideoDecoder) {
      context->video_codec_id = ForcedVideoDecoder->id;
      context->video_codec = ForcedVideoDecoder;
    }
    if (ForcedAudioDecoder) {
      context->audio_codec_id = ForcedAudioDecoder->id;
      context->audio_codec = ForcedAudioDecoder;
    }
    if (ForcedSubtitleDecoder) {
      context->subtitle_codec_id = ForcedSubtitleDecoder->id;
      context->subtitle_codec = ForcedSubtitleDecoder;
    }
    context->flags |= AVFMT_FLAG_NONBLOCK;
    return context;
  };

  AVFormatContext *context = nullptr;
  int result = 0;
  if (waveCapture) {
    int64_t startTime = 0;
    result = OpenWaveCapture(&context, ParamSampleRate, ParamChannels, newContext, &startTime);
    if (result >= 0)
      InputFiles[index].CaptureClock.emplace(startTime);
  } else {
    context = newContext();
    if (!context)
      throw EAVError(QStringLiteral("Out of memory"));
    // The demuxer parameters of capture and raw inputs; demuxers that have
    // no such option leave them in the dictionary.
    AVDictionary *rawParams = nullptr;
    auto setParam = [&](const char *key, const QString &value) {
      AV.av_dict_set(&rawParams, key, value.toUtf8().constData(), 0);
    };
    if (video.GetFrameRate()->GetNum() > 0 && video.GetFrameRate()->GetDen() > 0)
      setParam(
          "framerate",
          QStringLiteral("%1/%2").arg(video.GetFrameRate()->GetNum()).arg(video.GetFrameRate()->GetDen()));
    setParam("sample_rate", QString::number(ParamSampleRate));
    if (FrameWidth > 0 && FrameHeight > 0)
      setParam("video_size", QStringLiteral("%1x%2").arg(FrameWidth).arg(FrameHeight));
    if (video.GetFramePixelFormat() >= 0)
      if (const char *name = AV.av_get_pix_fmt_name(static_cast<AVPixelFormat>(video.GetFramePixelFormat())))
        setParam("pixel_format", QString::fromUtf8(name));
    if (options.GetGrabOptions()->GetVideoChannel() != 0)
      setParam("channel", QString::number(options.GetGrabOptions()->GetVideoChannel()));
    if (!options.GetGrabOptions()->GetVideoStandard().isEmpty())
      setParam("standard", options.GetGrabOptions()->GetVideoStandard());
    // On failure the library frees the context itself.
    result = OpenMediaInput(&context, location, forced, &rawParams);
    TDictionaryPtr params(rawParams);
  }
  if (result < 0)
    throw EAVError(WithReason(QStringLiteral("Could not open file:%1!").arg(result), result));
  TInputFormatPtr input(context);

  if (context->ctx_flags & AVFMTCTX_NOHEADER) {
    context->probesize *= 10;
    context->max_analyze_duration *= 10;
  }
  result = AV.avformat_find_stream_info(context, nullptr);
  if (result < 0)
    throw EAVError(WithReason(QStringLiteral("Could not find codec parameters:%1!").arg(result),
                              result)); // input closes

  int64_t timestamp = options.GetStartTime();
  // A capture's time starts with its recording, whatever the device stamped.
  if (const auto &clock = InputFiles[index].CaptureClock)
    timestamp += clock->StartTime();
  else if (context->start_time != NoTimestamp)
    timestamp += context->start_time;
  if (options.GetStartTime() != 0)
    AV.av_seek_frame(context, -1, timestamp, AVSEEK_FLAG_BACKWARD); // result ignored: start from where it is
  StartTimeToSkip = 0;

  if (context->duration != NoTimestamp)
    Owner.SetDuration(static_cast<double>(context->duration) / 1000000.0);

  TAVInputFile &file = InputFiles[index];
  const int firstStream = static_cast<int>(InputStreams.size());
  for (unsigned s = 0; s < context->nb_streams; ++s) {
    AVStream *stream = context->streams[s];
    AVCodecParameters *par = stream->codecpar;
    auto ist = std::make_unique<TAVInputStream>();
    ist->FileIndex = index;
    ist->StreamIndex = static_cast<int>(s);
    ist->Stream = stream;
    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      ist->Codec = ForcedVideoDecoder;
      break;
    case AVMEDIA_TYPE_AUDIO:
      ist->Codec = ForcedAudioDecoder;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      ist->Codec = ForcedSubtitleDecoder;
      break;
    default:
      break;
    }
    if (!ist->Codec)
      ist->Codec = AV.avcodec_find_decoder(par->codec_id);
    ist->Decoder.reset(AV.avcodec_alloc_context3(ist->Codec));
    if (!ist->Decoder || AV.avcodec_parameters_to_context(ist->Decoder.get(), par) < 0)
      throw EAVError(QStringLiteral("Out of memory"));
    AVCodecContext *dec = ist->Decoder.get();
    dec->pkt_timebase = stream->time_base;
    // ThreadCount is the encoders' (profiles lower it for encoders that need
    // one thread); decoders take the libraries' own choice, SVQ3 one thread.
    dec->thread_count = par->codec_id == AV_CODEC_ID_SVQ3 ? 1 : 0;

    switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      Owner.CopyContextOptions(dec, Owner.DefaultCodecContext(AVMEDIA_TYPE_AUDIO),
                               AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
      AV.av_channel_layout_uninit(&AudioChannelLayout);
      AV.av_channel_layout_copy(&AudioChannelLayout, &par->ch_layout);
      AudioChannels = par->ch_layout.nb_channels;
      AudioSampleRate = par->sample_rate;
      AudioSampleFmt = static_cast<AVSampleFormat>(par->format);
      if (dec->lowres)
        AudioSampleRate >>= dec->lowres;
      if (options.GetAudioOptions()->GetAudioDisable())
        stream->discard = AVDISCARD_ALL;
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      if (options.GetSubtitleOptions()->GetSubtitleDisable())
        stream->discard = AVDISCARD_ALL;
      break;
    case AVMEDIA_TYPE_VIDEO: {
      Owner.CopyContextOptions(dec, Owner.DefaultCodecContext(AVMEDIA_TYPE_VIDEO),
                               AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
      FrameWidth = par->width;
      FrameHeight = par->height;
      AVRational sar =
          stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio : par->sample_aspect_ratio;
      // A picture that says nothing of its pixels is shown with square ones;
      // its shape must survive a profile that scales it to another one.
      double aspect = sar.num > 0 && sar.den > 0 ? static_cast<double>(sar.num) / sar.den : 1.0;
      if (par->height > 0)
        aspect *= static_cast<double>(par->width) / par->height;
      video.SetFrameAspectRatio(static_cast<float>(aspect));
      video.SetFramePixelFormat(par->format);
      if (dec->lowres) {
        video.SetFrameHeight(video.GetFrameHeight() >> dec->lowres);
        video.SetFrameWidth(video.GetFrameWidth() >> dec->lowres);
        dec->height = video.GetFrameHeight();
        dec->width = video.GetFrameWidth();
      }
      // The container's declared average against the rate the demuxer found
      // in the stream; codecs no longer carry their own time base.
      const AVRational codecRate = stream->avg_frame_rate;
      const AVRational realRate = stream->r_frame_rate;
      if (codecRate.num && codecRate.den && realRate.num && realRate.den &&
          av_cmp_q(codecRate, realRate) != 0) {
        Owner.DoLog(
            16,
            QString::asprintf(
                "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
                "%2.2f (%d/%d)",
                static_cast<int>(s), static_cast<double>(codecRate.num) / codecRate.den, codecRate.num,
                codecRate.den, static_cast<double>(realRate.num) / realRate.den, realRate.num, realRate.den));
      }
      if (realRate.num && realRate.den) {
        video.GetFrameRate()->SetNum(realRate.num);
        video.GetFrameRate()->SetDen(realRate.den);
      }
      if (video.GetVideoDisable())
        stream->discard = AVDISCARD_ALL;
      else if (video.GetVideoDiscard() & 0xFF)
        stream->discard = static_cast<AVDiscard>(static_cast<int8_t>(video.GetVideoDiscard() & 0xFF));
      break;
    }
    default:
      break;
    }
    InputStreams.push_back(std::move(ist));
  }
  file.Context = context;
  file.FirstStream = firstStream;
  file.StreamCount = static_cast<int>(context->nb_streams);
  Owner.FInputContexts[index] = std::move(input);
  file.TsOffset = engine.CopyTimestamps ? engine.InputTsOffset : engine.InputTsOffset - timestamp;
}
