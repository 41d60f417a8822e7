// Creating the outputs: stream kinds, encoder choice and defaults, bitstream
// filters, metadata, and opening the files.
#include "AVTranscode.h"
#include "AVVideoPathPlan.h"

#include "AVException.h"
#include "NativeName.h"
#include "UiServices.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
int64_t RoundToInt64(double x) {
  return static_cast<int64_t>(std::llround(x));
}

// Both failures throw instead of returning null. The second catches a name that exists but names
// an encoder of another media kind, such as an audio encoder given in the video options.
const AVCodec *FindEncoder(const QString &name, AVMediaType type) {
  const AVCodec *codec = AV.avcodec_find_encoder_by_name(name.toUtf8().constData());
  if (!codec)
    throw EAVError(QStringLiteral("Unknown Codec Name"));
  if (codec->type != type)
    throw EAVError(QStringLiteral("Invalid codec type"));
  return codec;
}

// Surrounding blanks are stripped, and a blank or whitespace-only language leaves the stream
// metadata untouched, so no empty "language" tag is written.
void SetLanguage(AVStream *stream, const QString &language) {
  const QString trimmed = language.trimmed();
  if (!trimmed.isEmpty())
    AV.av_dict_set(&stream->metadata, "language", trimmed.toUtf8().constData(), 0);
}

} // namespace

// Asked only for subtitle streams that are to be copied; OpenOutputFile leaves out those that fail
// it.
bool CanHoldCopy(const AVOutputFormat *format, const AVCodecParameters *codec) {
  // 1 yes, 0 no, below 0 unknown: only a plain no counts.
  return AV.avformat_query_codec(format, codec->codec_id, FF_COMPLIANCE_NORMAL) != 0;
}

// The run state is created once and kept across calls, so values it holds (channels, rates, frame
// size) carry from one output file to the next. The context list is rebuilt so that slot i matches
// FOutputFiles[i]. Files are opened in index order, so an exception from file i leaves the later
// slots unfilled.
void TAVConverter::CreateOutputFiles() {
  if (!FRun)
    FRun.reset(new TAVRunState(*this));
  FOutputContexts.clear();
  FOutputContexts.resize(FOutputFiles.size());
  FRun->OutputFiles.resize(FOutputFiles.size());
  for (int i = 0; i < FOutputFiles.size(); ++i)
    FRun->OpenOutputFile(i);
}

// Each name is trimmed before lookup. An unknown first name is reported and empties the whole
// chain. An unknown later name is reported and skipped, so "a, bad, c" yields the filters for a
// and c.
std::vector<const AVBitStreamFilter *> TAVRunState::BuildBitstreamFilters(const QStringList &names) {
  std::vector<const AVBitStreamFilter *> chain;
  for (int i = 0; i < names.size(); ++i) {
    const AVBitStreamFilter *filter = AV.av_bsf_get_by_name(names[i].trimmed().toUtf8().constData());
    if (!filter) {
      ShowError(QStringLiteral("Invalid BitstreamFilter ") + names[i]);
      if (i == 0)
        return {};
      continue;
    }
    chain.push_back(filter);
  }
  return chain;
}

// Shared by the three New*Stream methods, which add their kind's fields through the returned
// reference. The reference stays valid because each stream object is heap-owned by a unique_ptr in
// OutputStreams.
TAVOutputStream &TAVRunState::NewOutputStream(AVFormatContext *oc, int fileIndex, AVMediaType type) {
  AVStream *stream = AV.avformat_new_stream(oc, nullptr);
  if (!stream)
    throw EAVError(QStringLiteral("Could not alloc stream"));
  stream->id = 0;
  auto ost = std::make_unique<TAVOutputStream>();
  ost->FileIndex = fileIndex;
  ost->Index = stream->index;
  ost->Stream = stream;
  ost->Type = type;
  TAVConvertOptions &options = Options();
  bool copy = false;
  QString name;
  QStringList bsfs;
  int tag = 0;
  // Every type other than video and audio reads the subtitle settings.
  switch (type) {
  case AVMEDIA_TYPE_VIDEO:
    copy = options.GetVideoOptions()->GetVideoStreamCopy();
    name = options.GetVideoOptions()->GetEncoderVideoCodecName();
    bsfs = options.GetMuxerOptions()->GetVideoBitstreamFilters();
    tag = options.GetVideoOptions()->GetVideoCodecTag();
    break;
  case AVMEDIA_TYPE_AUDIO:
    copy = options.GetAudioOptions()->GetAudioStreamCopy();
    name = options.GetAudioOptions()->GetEncoderAudioCodecName();
    bsfs = options.GetMuxerOptions()->GetAudioBitstreamFilters();
    tag = options.GetAudioOptions()->GetAudioCodecTag();
    break;
  default:
    copy = options.GetSubtitleOptions()->GetSubtitleStreamCopy();
    name = options.GetSubtitleOptions()->GetSubtitleCodecName();
    bsfs = options.GetMuxerOptions()->GetSubtitleBitstreamFilters();
    tag = options.GetSubtitleOptions()->GetSubtitleCodecTag();
    break;
  }
  ost->Copy = copy;
  if (!copy) {
    // With no encoder named, the codec id is guessed from the container and the output path.
    // avcodec_find_encoder may find none, and the context is then allocated without a codec.
    if (name.isEmpty()) {
      const QByteArray path = Owner.FOutputFiles[fileIndex].toUtf8();
      const AVCodecID id = AV.av_guess_codec(oc->oformat, nullptr, path.constData(), nullptr, type);
      ost->Codec = AV.avcodec_find_encoder(id);
      ost->Encoder.reset(AV.avcodec_alloc_context3(ost->Codec));
      if (ost->Encoder)
        ost->Encoder->codec_id = id; // kept even without an encoder: opening reports it
    } else {
      ost->Codec = FindEncoder(name, type);
      ost->Encoder.reset(AV.avcodec_alloc_context3(ost->Codec));
    }
  } else {
    // A copied stream gets a bare context with no codec. It carries only type, tag, threads and
    // flags, plus what NewVideoStream or NewAudioStream sets for a copy.
    ost->Encoder.reset(AV.avcodec_alloc_context3(nullptr));
  }
  if (!ost->Encoder)
    throw EAVError(QStringLiteral("Out of memory"));
  AVCodecContext *enc = ost->Encoder.get();
  enc->codec_type = type;
  ost->BsfFilters = BuildBitstreamFilters(bsfs);
  enc->thread_count = options.GetThreadCount();
  // A tag of 0 keeps the context's own codec_tag.
  if (tag)
    enc->codec_tag = static_cast<unsigned>(tag);
  // For audio and subtitles, the container's need for global headers decides alone; video is left
  // to the GlobalHeader option in NewVideoStream. The owner's default context of the same kind
  // gets the flag too.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) {
    if (type != AVMEDIA_TYPE_VIDEO) {
      enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      Owner.DefaultCodecContext(type)->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
  }
  OutputStreams.push_back(std::move(ost));
  return *OutputStreams.back();
}

void TAVRunState::NewVideoStream(AVFormatContext *oc, int fileIndex) {
  TAVOutputStream &ost = NewOutputStream(oc, fileIndex, AVMEDIA_TYPE_VIDEO);
  TVideoOptions &video = *Options().GetVideoOptions();
  AVCodecContext *enc = ost.Encoder.get();
  AVCodecContext *defaults = Owner.DefaultCodecContext(AVMEDIA_TYPE_VIDEO);
  const int globalHeader = video.GetVideoGlobalHeader();
  // Bit 1 forces a global header, and a value of 0 follows the container; bit 2 adds local
  // headers. For example, 2 alone sets local headers and no global header, even in a container
  // that wants one.
  if ((globalHeader & 1) || (globalHeader == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER))) {
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    defaults->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (globalHeader & 2) {
    enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    defaults->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }
  // Computed before the copy check because a copied stream still has its sample aspect set on the
  // stream.
  const AVRational sar = TVideoPathPlan::FromOptions(Options()).SampleAspect({}, FrameWidth, FrameHeight);
  if (ost.Copy) {
    ost.Stream->sample_aspect_ratio = sar;
    return;
  }
  // A zero numerator or denominator in the options falls back to 25/1.
  AVRational rate{video.GetFrameRate()->GetNum(), video.GetFrameRate()->GetDen()};
  if (rate.num == 0 || rate.den == 0)
    rate = {25, 1};
  // Runs before the explicit assignments below, so those assignments are the final values of the
  // fields they set.
  Owner.CopyContextOptions(enc, defaults, AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  const AVCodec *codec = ost.Codec;
  // An encoder with a fixed rate list gets its nearest entry unless ForceFPS is set. For example,
  // 24/1 against a list of 25/1 and 30000/1001 becomes 25/1.
  if (codec && codec->supported_framerates && !video.GetForceFPS())
    rate = codec->supported_framerates[AV.av_find_nearest_q_idx(rate, codec->supported_framerates)];
  enc->framerate = rate;
  // The time base is the reciprocal of the rate, one tick per frame: 30000/1001 gives 1001/30000.
  enc->time_base = AVRational{rate.den, rate.num};
  enc->width = FrameWidth;
  enc->height = FrameHeight;
  enc->sample_aspect_ratio = sar;
  ost.Stream->sample_aspect_ratio = sar;
  enc->pix_fmt = static_cast<AVPixelFormat>(video.GetFramePixelFormat());
  // Without a format of the task's own the pictures are written 4:2:0 (8
  // bits) where the encoder can: what every device and player decodes. Kept
  // as decoded, a 4:4:4 or 10-bit source would give an H.264 High 4:4:4 or
  // High 10 stream that no phone plays.
  if (RequestedPixelFormat < 0 && codec && codec->pix_fmts && enc->pix_fmt != AV_PIX_FMT_YUV420P &&
      enc->pix_fmt != AV_PIX_FMT_YUVJ420P) {
    // Switches only when the encoder lists YUV420P; otherwise pix_fmt is left for the check below.
    for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
      if (*p == AV_PIX_FMT_YUV420P)
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
  }
  // The accepted list is the encoder's own except for the JPEG encoders. A pix_fmt outside it
  // becomes the fallback, which is the encoder's first listed format except for MJPEG at standard
  // compliance.
  if (codec && codec->pix_fmts) {
    const AVPixelFormat *list = codec->pix_fmts;
    static const AVPixelFormat mjpegFormats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P,
                                                 AV_PIX_FMT_YUV422P, AV_PIX_FMT_NONE};
    static const AVPixelFormat ljpegFormats[] = {
        AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV420P,
        AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,  AV_PIX_FMT_BGRA,     AV_PIX_FMT_NONE};
    // JPEG pictures are full range. The encoder lists the limited-range
    // formats too but refuses them unless told to write non-standard files;
    // offering only the full-range ones makes the filter chain expand the
    // range, so that the colours come out right.
    static const AVPixelFormat mjpegStandardFormats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
                                                         AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_NONE};
    AVPixelFormat fallback = codec->pix_fmts[0];
    // At unofficial compliance or looser, MJPEG and LJPEG also take the limited-range formats. At
    // stricter compliance an MJPEG YUV422P request is outside mjpegStandardFormats and becomes
    // YUVJ422P.
    if (enc->strict_std_compliance <= FF_COMPLIANCE_UNOFFICIAL) {
      if (codec->id == AV_CODEC_ID_MJPEG)
        list = mjpegFormats;
      else if (codec->id == AV_CODEC_ID_LJPEG)
        list = ljpegFormats;
    } else if (codec->id == AV_CODEC_ID_MJPEG) {
      list = mjpegStandardFormats;
      // Keep the chroma resolution: the full-range twin of the format.
      if (enc->pix_fmt == AV_PIX_FMT_YUV422P)
        fallback = AV_PIX_FMT_YUVJ422P;
      else if (enc->pix_fmt == AV_PIX_FMT_YUV444P)
        fallback = AV_PIX_FMT_YUVJ444P;
      else
        fallback = AV_PIX_FMT_YUVJ420P;
    }
    bool supported = false;
    for (const AVPixelFormat *p = list; *p != AV_PIX_FMT_NONE; ++p)
      supported |= *p == enc->pix_fmt;
    if (!supported)
      enc->pix_fmt = fallback;
  }
  // A gop_size of 0 makes every frame a keyframe.
  if (video.GetIntraOnly())
    enc->gop_size = 0;
  // FF_QP2LAMBDA is 118, so a qscale of 3 gives global_quality 354. SameQuality with a qscale of 0
  // sets the flag with global_quality 0.
  if (video.GetVideoQscale() != 0 || video.GetSameQuality()) {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = static_cast<int>(std::lround(FF_QP2LAMBDA * video.GetVideoQscale()));
  }
  // The context frees its matrices with av_free.
  auto copyMatrix = [](const uint16_t *values) -> uint16_t * {
    if (!values)
      return nullptr;
    // An 8×8 matrix is 64 entries. A failed allocation leaves the matrix null, so the encoder uses
    // its own.
    auto *copy = static_cast<uint16_t *>(AV.av_malloc(64 * sizeof(uint16_t)));
    if (copy)
      std::copy(values, values + 64, copy);
    return copy;
  };
  enc->intra_matrix = copyMatrix(video.IntraMatrixValues());
  enc->inter_matrix = copyMatrix(video.InterMatrixValues());
  enc->rc_override_count = 0;
  // An unset occupancy starts at three quarters of the buffer: an rc_buffer_size of 2000000 gives
  // 1500000, and a buffer size of 0 leaves it at 0.
  if (enc->rc_initial_buffer_occupancy == 0)
    enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
  // The motion-estimation threshold has no place in today's encoders.
  enc->intra_dc_precision = video.GetIntraDcPrecision() - 8;
  // Only the values 1 and 2 set a pass flag; any other value leaves both off.
  if (video.GetPass() == 1)
    enc->flags |= AV_CODEC_FLAG_PASS1;
  else if (video.GetPass() == 2)
    enc->flags |= AV_CODEC_FLAG_PASS2;
  SetLanguage(ost.Stream, video.GetVideoLanguage());
}

void TAVRunState::NewAudioStream(AVFormatContext *oc, int fileIndex) {
  TAVOutputStream &ost = NewOutputStream(oc, fileIndex, AVMEDIA_TYPE_AUDIO);
  TAudioOptions &audio = *Options().GetAudioOptions();
  AVCodecContext *enc = ost.Encoder.get();
  // A copied stream only records rate and a default layout for the channel count; encoder options
  // and the format checks below are skipped.
  if (ost.Copy) {
    enc->sample_rate = AudioSampleRate;
    AV.av_channel_layout_default(&enc->ch_layout, AudioChannels);
  } else {
    Owner.CopyContextOptions(enc, Owner.DefaultCodecContext(AVMEDIA_TYPE_AUDIO),
                             AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    // A value of -99999 or below means no audio qscale was asked for.
    if (audio.GetAudioQScale() > -99999) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      enc->global_quality = static_cast<int>(std::lround(FF_QP2LAMBDA * audio.GetAudioQScale()));
    }
    AV.av_channel_layout_uninit(&enc->ch_layout);
    // The source layout is kept only when its channel count equals AudioChannels and its order is
    // known. For example, a 5.1 source with 2 channels requested gets the default two-channel
    // layout.
    if (AudioChannelLayout.nb_channels == AudioChannels &&
        AudioChannelLayout.order != AV_CHANNEL_ORDER_UNSPEC)
      AV.av_channel_layout_copy(&enc->ch_layout, &AudioChannelLayout);
    else
      AV.av_channel_layout_default(&enc->ch_layout, AudioChannels);
    enc->sample_fmt = AudioSampleFmt;
    enc->sample_rate = AudioSampleRate;
    const AVCodec *codec = ost.Codec;
    // An unsupported sample format becomes the encoder's first listed one.
    if (codec && codec->sample_fmts) {
      bool supported = false;
      for (const AVSampleFormat *p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
        supported |= *p == enc->sample_fmt;
      if (!supported)
        enc->sample_fmt = codec->sample_fmts[0];
    }
    if (codec && codec->supported_samplerates) {
      // The nearest rate wins, and on a tie the earlier entry is kept. For example, a request of
      // 22050 against 44100, 48000, 32000 gives differences 22050, 25950 and 9950, so 32000 is
      // chosen and a warning is logged.
      int best = codec->supported_samplerates[0];
      for (const int *p = codec->supported_samplerates; *p; ++p)
        if (std::abs(*p - AudioSampleRate) < std::abs(best - AudioSampleRate))
          best = *p;
      if (best != AudioSampleRate) {
        Owner.DoLog(
            AV_LOG_WARNING,
            QString::asprintf("Requested sampling rate unsupported using closest supported (%d)", best));
        enc->sample_rate = best;
      }
    }
    // The encoder's layout list ends at an entry with zero channels.
    if (codec && codec->ch_layouts) {
      bool supported = false;
      for (const AVChannelLayout *p = codec->ch_layouts; p->nb_channels; ++p)
        supported |= AV.av_channel_layout_compare(p, &enc->ch_layout) == 0;
      if (!supported) {
        // Keep the channel count when the encoder has a layout of that size.
        const AVChannelLayout *pick = &codec->ch_layouts[0];
        // An unsupported layout is replaced by the first listed layout with the same channel
        // count, or by the first entry when none matches.
        for (const AVChannelLayout *p = codec->ch_layouts; p->nb_channels; ++p)
          if (p->nb_channels == enc->ch_layout.nb_channels) {
            pick = p;
            break;
          }
        AV.av_channel_layout_uninit(&enc->ch_layout);
        AV.av_channel_layout_copy(&enc->ch_layout, pick);
      }
    }
  }
  // The time base counts samples, so 48000 gives 1/48000; a rate of 0 gives 1/1 to avoid a zero
  // denominator.
  enc->time_base = AVRational{1, enc->sample_rate > 0 ? enc->sample_rate : 1};
  SetLanguage(ost.Stream, audio.GetAudioLanguage());
}

void TAVRunState::NewSubtitleStream(AVFormatContext *oc, int fileIndex) {
  TAVOutputStream &ost = NewOutputStream(oc, fileIndex, AVMEDIA_TYPE_SUBTITLE);
  TSubtitleOptions &subtitles = *Options().GetSubtitleOptions();
  if (!ost.Copy)
    Owner.CopyContextOptions(ost.Encoder.get(), Owner.DefaultCodecContext(AVMEDIA_TYPE_SUBTITLE),
                             AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  // Milliseconds, set for copied and encoded subtitles alike.
  ost.Encoder->time_base = AVRational{1, 1000};
  SetLanguage(ost.Stream, subtitles.GetSubtitleLanguage());
}

void TAVRunState::NumberPictureSequence(AVFormatContext *oc, const QString &path) {
  if (AV.av_filename_number_test(LocalFileUrl(path).constData()))
    return; // the name holds its own frame-number pattern
  // Picture profiles name their output after the first picture: the source's
  // name and "1" ("movie1.jpg", "clip2021.avi" gives "clip20211.jpg"). That
  // last digit counts up from picture to picture (movie2.jpg ... movie10.jpg),
  // so the source's own digits stay as they were. Digits with a leading zero
  // are a counter of that width ("a001.png", "a002.png" ...). A name without
  // a digit gets the counter before the extension, from 1. A "%" of the name
  // itself must not be read as a pattern.
  const QFileInfo info(path);
  const QString fileName = info.fileName();
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  QString stem = dot > 0 ? fileName.left(dot) : fileName;
  const QString extension = dot > 0 ? fileName.mid(dot) : QString();
  qsizetype digits = 0;
  // At most 9 trailing digits are taken, so the start number always fits into an int.
  while (digits < stem.size() && digits < 9 && stem[stem.size() - 1 - digits].isDigit())
    ++digits;
  QString number = QStringLiteral("%d");
  // For "a001.png", digits is 3 with a leading '0', giving "%03d", start 1 and stem "a". For
  // "clip2021.jpg" the run starts with '2', so only the last digit counts: stem "clip202", pattern
  // "%d", start 1.
  if (digits > 1 && stem[stem.size() - digits] == QLatin1Char('0'))
    number = QString::asprintf("%%0%dd", static_cast<int>(digits));
  else
    digits = std::min<qsizetype>(digits, 1);
  // A name without trailing digits starts at 1, as in "movie.jpg" giving "movie%d.jpg".
  const int first = digits > 0 ? stem.right(digits).toInt() : 1;
  stem.chop(digits);
  const auto escape = [](QString text) { return text.replace(QLatin1Char('%'), QStringLiteral("%%")); };
  // The folder is the path before the file name, escaped like the rest so a "%" in it stays
  // literal.
  const QString folder = path.left(path.size() - fileName.size());
  const QByteArray pattern = LocalFileUrl(escape(folder) + escape(stem) + number + escape(extension));
  // The muxer reads the pattern from url, and start_number makes the first file carry the number
  // the name already had.
  AV.av_freep(&oc->url);
  oc->url = AV.av_strdup(pattern.constData());
  if (!oc->url)
    throw EAVError(QStringLiteral("Out of memory"));
  if (oc->priv_data)
    AV.av_opt_set_int(oc->priv_data, "start_number", first, 0);
}

// A byte-stream output is compared with the inputs by stream object. A local file is compared by
// FileIdentity, and when that cannot be read the check is passed over. Any other kind of location
// is not checked.
void TAVRunState::CheckNotAnInput(const TMediaLocation &output, const QString &path) const {
  if (output.IsByteStream()) {
    const IByteStream *stream = FindByteStream(path).get();
    for (const TAVInputFile &input : InputFiles)
      if (input.ByteStream == stream)
        throw EAVError(QStringLiteral("Output file is the input file: %1").arg(path));
    return;
  }
  if (!output.IsLocalFile())
    return;
  const std::optional<TFileIdentity> identity = FileIdentity(output.LocalFile);
  if (!identity)
    return;
  for (const TAVInputFile &input : InputFiles)
    if (input.Identity == identity)
      throw EAVError(QStringLiteral("Output file is the input file: %1").arg(path));
}

void TAVRunState::OpenOutputIo(AVFormatContext *oc, int index, const TMediaLocation &location) {
  AV.av_freep(&oc->url);
  oc->url = AV.av_strdup(location.Url.constData());
  if (!oc->url)
    throw EAVError(QStringLiteral("Out of memory"));
  const AVOutputFormat *format = oc->oformat;
  // The picture-sequence muxer writes many files and opens each itself, so the folder is prepared
  // here for it as well.
  const bool pictureSequence = qstrcmp(format->name, "image2") == 0;
  if (location.IsLocalFile() && (!(format->flags & AVFMT_NOFILE) || pictureSequence)) {
    // The picture muxer opens its files itself, but into the same folder.
    PrepareOutputFolder(location.LocalFile);
  }
  TAVOutputFile &file = OutputFiles[index];
  // The numbering rewrites oc->url before TPictureSequenceOutput is made from oc.
  if (pictureSequence && location.IsLocalFile()) {
    NumberPictureSequence(oc, location.LocalFile);
    file.Sequence = std::make_unique<TPictureSequenceOutput>(oc);
  }
  // A muxer that opens no file of its own only gets the protocol limits and returns before any I/O
  // is opened.
  if (format->flags & AVFMT_NOFILE) {
    RestrictMediaOutput(oc, location.Protocols);
    return;
  }
  QByteArray url = location.Url;
  // A local file is written to the temporary path of TPartialOutput, and url is pointed at that
  // path too.
  if (location.IsLocalFile()) {
    file.Partial = std::make_unique<TPartialOutput>(location.LocalFile);
    url = LocalFileUrl(file.Partial->TempPath());
    // Muxers that read their output back (an MP4 moving its index to the
    // front) find it by this name.
    AV.av_freep(&oc->url);
    oc->url = AV.av_strdup(url.constData());
    if (!oc->url)
      throw EAVError(QStringLiteral("Out of memory"));
  }
  // A negative result throws with the reason attached.
  if (const int result = OpenMediaOutput(oc, url, location.Protocols); result < 0)
    throw EAVError(WithReason(QStringLiteral("Could not open file"), result));
}

// Requested options override the run state only when set (non-zero, not sfAuto, non-negative).
// Otherwise the values from the input or from an earlier output file remain.
void TAVRunState::OpenOutputFile(int index) {
  TAVConvertOptions &options = Options();
  TAudioOptions &audio = *options.GetAudioOptions();
  TVideoOptions &video = *options.GetVideoOptions();

  if (audio.GetAudioChannels() != 0)
    AudioChannels = audio.GetAudioChannels();
  if (audio.GetAudioSampleRate() != 0)
    AudioSampleRate = audio.GetAudioSampleRate();
  if (audio.GetAudioSampleFmt() != sfAuto)
    AudioSampleFmt = static_cast<AVSampleFormat>(AVSampleFormatValue(audio.GetAudioSampleFmt()));
  if (video.GetFrameWidth() != 0)
    FrameWidth = video.GetFrameWidth();
  if (video.GetFrameHeight() != 0)
    FrameHeight = video.GetFrameHeight();
  // Opening the input replaced FrameRate by the input's rate; a rate the task
  // asked for is what the output gets.
  if (RequestedFrameRate.num > 0) {
    video.GetFrameRate()->SetNum(RequestedFrameRate.num);
    video.GetFrameRate()->SetDen(RequestedFrameRate.den);
  }
  // Likewise a pixel format the task asked for (DV's 4:1:1 and DV50's 4:2:2
  // are what make those outputs what they are).
  if (RequestedPixelFormat >= 0)
    video.SetFramePixelFormat(RequestedPixelFormat);
  // Negative sizes are only reported; the file is still set up.
  if (FrameWidth < 0 || FrameHeight < 0)
    ShowError(QStringLiteral("crop dimensions are outside the range of the original image."));

  const QString pathText = Owner.FOutputFiles[index];
  const QByteArray path = pathText.toUtf8();
  const TMediaLocation location = ResolveMediaLocation(pathText, TMediaAccess::Write);
  // Checked before any output context exists, so a clash throws with nothing to free.
  CheckNotAnInput(location, pathText);
  AVFormatContext *raw = nullptr;
  // A forced format wins; otherwise the format is guessed from the path.
  AV.avformat_alloc_output_context2(&raw, Owner.ForcedOutputFormat(), nullptr, path.constData());
  if (!raw)
    throw EAVError(QStringLiteral("Unable to find a suitable output format for %1").arg(pathText));
  TOutputFormatPtr output(raw);
  AVFormatContext *oc = raw;
  const AVOutputFormat *format = oc->oformat;

  // Audio muxers that take a cover picture (mp3, flac) name PNG as their
  // video codec; that is no default video stream.
  const bool defaultVideo = format->video_codec != AV_CODEC_ID_NONE && format->video_codec != AV_CODEC_ID_PNG;
  // A stream kind is wanted when the container has a default codec for it, or when a copy or an
  // encoder is asked for.
  bool useVideo = defaultVideo || video.GetVideoStreamCopy() || !video.GetEncoderVideoCodecName().isEmpty();
  bool useAudio = format->audio_codec != AV_CODEC_ID_NONE || audio.GetAudioStreamCopy() ||
                  !audio.GetEncoderAudioCodecName().isEmpty();
  TSubtitleOptions &subtitles = *options.GetSubtitleOptions();
  bool useSubtitles = format->subtitle_codec != AV_CODEC_ID_NONE || subtitles.GetSubtitleStreamCopy() ||
                      !subtitles.GetSubtitleCodecName().isEmpty();
  // With inputs, a wanted kind is kept only if an input stream of that kind exists. Subtitles that
  // are copied also need the container to accept their codec.
  if (!InputFiles.empty()) {
    bool hasVideo = false, hasAudio = false, hasSubtitles = false;
    QStringList unfit;
    for (const auto &ist : InputStreams) {
      const AVMediaType type = ist->Stream->codecpar->codec_type;
      hasVideo |= type == AVMEDIA_TYPE_VIDEO;
      hasAudio |= type == AVMEDIA_TYPE_AUDIO;
      if (type == AVMEDIA_TYPE_SUBTITLE) {
        const bool fits = !subtitles.GetSubtitleStreamCopy() || CanHoldCopy(format, ist->Stream->codecpar);
        hasSubtitles |= fits;
        if (!fits)
          unfit << QString::fromUtf8(AV.avcodec_get_name(ist->Stream->codecpar->codec_id));
      }
    }
    // A reason is recorded when none of the wanted audio and video kinds is present. For example,
    // an mp3 profile (audio only, since PNG is ignored) on a video-only input gets "no audio
    // stream for an audio profile".
    if ((useVideo || useAudio) && !(useVideo && hasVideo) && !(useAudio && hasAudio))
      OutputFiles[index].NoStreamReason =
          !useAudio   ? QStringLiteral("the input has no video stream for a video profile")
          : !useVideo ? QStringLiteral("the input has no audio stream for an audio profile")
                      : QStringLiteral("the input has neither a video nor an audio stream");
    useVideo &= hasVideo;
    useAudio &= hasAudio;
    // Subtitles come along with a copy where the container can hold them;
    // the others are left out rather than failing the whole copy.
    if (useSubtitles && !hasSubtitles && !unfit.isEmpty())
      Owner.DoLog(AV_LOG_WARNING,
                  QStringLiteral("Subtitles (%1) cannot be copied into %2; left out")
                      .arg(unfit.join(QStringLiteral(", ")), QString::fromUtf8(format->name)));
    useSubtitles &= hasSubtitles;
  }
  // The disable options apply last and override everything above.
  useVideo &= !video.GetVideoDisable();
  useAudio &= !audio.GetAudioDisable();
  useSubtitles &= !subtitles.GetSubtitleDisable();
  // The PSP muxer refuses a file without both, but only once the header is
  // due; said here, the run ends before anything is converted.
  if (qstrcmp(format->name, "psp") == 0 && useVideo != useAudio)
    throw EAVError(QStringLiteral("This profile writes PSP files, which need one video and one audio "
                                  "stream; the input has no %1 stream")
                       .arg(useVideo ? QStringLiteral("audio") : QStringLiteral("video")));

  // Streams are created in this order, so their indexes follow video, audio, subtitles among those
  // used.
  if (useVideo)
    NewVideoStream(oc, index);
  if (useAudio)
    NewAudioStream(oc, index);
  if (useSubtitles)
    NewSubtitleStream(oc, index);

  // Each line is split by NameOfLine and ValueOfLine into a container metadata key and value.
  for (const QString &line : options.GetMetaData())
    AV.av_dict_set(&oc->metadata, NameOfLine(line).toUtf8().constData(),
                   ValueOfLine(line).toUtf8().constData(), 0);
  // Only the holder moves into the owner's list; oc still points at the same context for the steps
  // below.
  Owner.FOutputContexts[index] = std::move(output);

  // A format that needs a frame number fails when the given path has no number pattern.
  if ((format->flags & AVFMT_NEEDNUMBER) && !AV.av_filename_number_test(path.constData()))
    throw EAVError(QStringLiteral("unexpected error"));
  // Format parameters are applied with the header today; nothing can fail here.
  oc->max_delay = static_cast<int>(RoundToInt64(options.GetMuxerOptions()->GetMuxMaxDelay() * 1000000.0));
  // The mux delay option is in seconds and max_delay is in microseconds, so 0.7 becomes 700000.
  oc->flags |= AVFMT_FLAG_NONBLOCK;
  Owner.CopyContextOptions(oc, Owner.DefaultFormatContext(), AV_OPT_FLAG_DECODING_PARAM);
  // After the recorded options, so that none of them widens the protocols.
  OpenOutputIo(oc, index, location);
}
