// The transcoding run: stream mapping, codec set-up, the packet loop with its
// input choice, decoding, stream copy and muxing, and the wind-down.
#include "AVTranscode.h"

#include "AVException.h"

#include <QFile>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Module name passed with the assertion raised in ProcessPacket.
const QString ModuleName = QStringLiteral("Converter/AVConverter");
constexpr AVRational MicrosecondBase{1, 1000000};

// Converts from a stream time base to the microseconds that Pts, NextPts, TsOffset and GapOffset
// use; 90000 ticks of 1/90000 give 1000000.
int64_t ToMicroseconds(int64_t value, AVRational base) {
  return AV.av_rescale_q(value, base, MicrosecondBase);
}
// Inverse of ToMicroseconds, used to turn microsecond offsets into ticks of a stream's time base.
int64_t FromMicroseconds(int64_t value, AVRational base) {
  return AV.av_rescale_q(value, MicrosecondBase, base);
}

} // namespace

// Deletes the run state where TAVRunState is a complete type.
void TAVRunStateDeleter::operator()(TAVRunState *state) const {
  delete state;
}

// The run state is created on the first call and reused by later calls; all the work is in
// TAVRunState::Transcode.
void TAVConverter::Transcode() {
  if (!FRun)
    FRun.reset(new TAVRunState(*this));
  FRun->Transcode();
}

void TAVConverter::CloseFiles() {
  // Codecs, filters and FIFOs first: they may refer to the streams.
  FRun.reset();
  FOutputContexts.clear(); // closes each output's I/O, frees streams and metadata
  FInputContexts.clear();
}

// 1e10 seconds stands for no output time yet, both without a run and from the run state.
double TAVConverter::SmallestOutputTime() const {
  return FRun ? FRun->SmallestOutputTime() : 1e10;
}

double TAVRunState::SmallestOutputTime() const {
  double smallest = 1e10;
  for (const auto &ost : OutputStreams)
    if (ost->OutTime > 0 && ost->OutTime < smallest)
      smallest = ost->OutTime;
  return smallest;
}

// Frame limit for an output stream of the given type, checked in PacketLoop; types without a
// setting are unlimited.
int TAVRunState::MaxFramesOf(AVMediaType type) const {
  switch (type) {
  case AVMEDIA_TYPE_VIDEO:
    return Options().GetVideoOptions()->GetMaxFrames();
  case AVMEDIA_TYPE_AUDIO:
    return Options().GetAudioOptions()->GetMaxFrames();
  case AVMEDIA_TYPE_SUBTITLE:
    return Options().EngineSettings().SubtitleMaxFrames;
  default:
    return std::numeric_limits<int>::max();
  }
}

// Must run before MapStreams, which clears Discard for each stream it chooses.
void TAVRunState::BuildInputTables() {
  // The tables are filled while the inputs are opened; here each stream
  // starts unclaimed.
  for (auto &ist : InputStreams) {
    ist->Discard = true;
    ist->DecodingNeeded = false;
  }
  for (auto &file : InputFiles) {
    // Both marks steer the choice of input in PacketLoop.
    file.Eof = false;
    file.NoPacket = false;
  }
}

// Checks the outputs, then gives each output stream a Source and Sync index into InputStreams,
// taken from the explicit maps or chosen here, and marks the source as used.
void TAVRunState::MapStreams() {
  const std::vector<TAVStreamMap> &maps = Owner.StreamMapTable();
  for (size_t i = 0; i < Owner.FOutputContexts.size(); ++i) {
    AVFormatContext *oc = Owner.FOutputContexts[i].get();
    // An output format that needs streams but got none fails here, with the reason recorded when
    // its streams were set up.
    if (oc && oc->nb_streams == 0 && !(oc->oformat->flags & AVFMT_NOSTREAMS)) {
      const QString &reason = OutputFiles[i].NoStreamReason;
      throw EAVError(QStringLiteral("Output file does not contain any stream") +
                     (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
  }
  // Maps are all or nothing: either none, or exactly one per output stream in the same order.
  if (!maps.empty() && maps.size() != OutputStreams.size())
    throw EAVError(QStringLiteral("Number of stream maps must match number of output streams"));
  // Turns a file and stream pair into the global InputStreams index, or -1 when either is out of
  // range; stream 2 of a file whose FirstStream is 3 is index 5.
  auto streamOf = [&](int file, int stream) -> int {
    if (file < 0 || file >= static_cast<int>(InputFiles.size()) || stream < 0 ||
        stream >= InputFiles[file].StreamCount)
      return -1;
    return InputFiles[file].FirstStream + stream;
  };
  // Every map is checked before any output is touched, so a bad map fails without leaving half a
  // mapping.
  for (const TAVStreamMap &map : maps) {
    if (streamOf(map.FileIndex, map.StreamIndex) < 0)
      throw EAVError(
          QStringLiteral("Could not find input stream #%1.%2").arg(map.FileIndex).arg(map.StreamIndex));
    if (streamOf(map.SyncFileIndex, map.SyncStreamIndex) < 0)
      throw EAVError(QStringLiteral("Could not find sync stream #%1.%2")
                         .arg(map.SyncFileIndex)
                         .arg(map.SyncStreamIndex));
  }
  for (size_t i = 0; i < OutputStreams.size(); ++i) {
    TAVOutputStream &ost = *OutputStreams[i];
    // Copied subtitles only from streams the container can hold (the output
    // has no subtitle stream when none can be).
    const AVOutputFormat *format = Owner.FOutputContexts[ost.FileIndex]->oformat;
    // A candidate must be of the output's type; for copied subtitles the output format must also
    // accept the input codec.
    auto fits = [&](const TAVInputStream &ist) {
      return ist.Stream->codecpar->codec_type == ost.Type &&
             !(ost.Copy && ost.Type == AVMEDIA_TYPE_SUBTITLE && !CanHoldCopy(format, ist.Stream->codecpar));
    };
    if (!maps.empty()) {
      const TAVStreamMap &map = maps[i];
      ost.Source = streamOf(map.FileIndex, map.StreamIndex);
      // Sync is only checked to exist; the source must also have the output's type.
      ost.Sync = streamOf(map.SyncFileIndex, map.SyncStreamIndex);
      if (InputStreams[ost.Source]->Stream->codecpar->codec_type != ost.Type)
        throw EAVError(QStringLiteral("Codec type mismatch for mapping #%1.%2 -> #%3.%4")
                           .arg(map.FileIndex)
                           .arg(map.StreamIndex)
                           .arg(ost.FileIndex)
                           .arg(ost.Index));
    } else {
      // Among the unclaimed streams of that kind, the one the demuxer rates
      // best (it counts the frames analysed while probing), else the first.
      int chosen = -1;
      // Files are searched in order and the first file with a candidate wins. Within it, the
      // demuxer's best stream (av_find_best_stream gives its index relative to the file) beats the
      // first candidate. Streams already claimed by an earlier output are passed over.
      for (size_t f = 0; f < InputFiles.size() && chosen < 0; ++f) {
        const int best = AV.av_find_best_stream(InputFiles[f].Context, ost.Type, -1, -1, nullptr, 0);
        int first = -1;
        for (int s = 0; s < InputFiles[f].StreamCount; ++s) {
          const int index = InputFiles[f].FirstStream + s;
          const TAVInputStream &ist = *InputStreams[index];
          if (!ist.Discard || ist.Stream->discard == AVDISCARD_ALL || !fits(ist))
            continue;
          if (first < 0)
            first = index;
          if (s == best) {
            first = index;
            break;
          }
        }
        chosen = first;
      }
      // With no unclaimed candidate, any fitting stream may serve again, even a claimed one; this
      // loop keeps the last match in InputStreams order.
      if (chosen < 0)
        for (size_t index = 0; index < InputStreams.size(); ++index) {
          const TAVInputStream &ist = *InputStreams[index];
          if (ist.Stream->discard != AVDISCARD_ALL && fits(ist))
            chosen = static_cast<int>(index);
        }
      if (chosen < 0)
        throw EAVError(QStringLiteral("Could not find input stream matching output stream "));
      ost.Source = chosen;
      ost.Sync = chosen;
    }
    // Claiming the source keeps its packets from being dropped in PacketLoop and keeps later
    // automatic choices off it.
    InputStreams[ost.Source]->Discard = false;
    // An empty key with AV_DICT_IGNORE_SUFFIX walks every entry; AV_DICT_DONT_OVERWRITE keeps
    // metadata the output already set.
    const AVDictionaryEntry *entry = nullptr;
    while ((entry =
                AV.av_dict_get(InputStreams[ost.Source]->Stream->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
      AV.av_dict_set(&ost.Stream->metadata, entry->key, entry->value, AV_DICT_DONT_OVERWRITE);
  }
}

// Prepares one output stream after mapping. A copy gets the input parameters; an encoded stream
// gets its FIFO, resample flags, filters and two-pass log. Called for each output before
// OpenCodecs.
void TAVRunState::SetUpOutputStream(TAVOutputStream &ost) {
  TAVInputStream &ist = *InputStreams[ost.Source];
  AVStream *in = ist.Stream;
  AVStream *out = ost.Stream;
  out->disposition = in->disposition;
  AVCodecContext *enc = ost.Encoder.get();
  const AVCodecParameters *inPar = in->codecpar;
  enc->bits_per_raw_sample = inPar->bits_per_raw_sample;
  enc->chroma_sample_location = inPar->chroma_location;

  if (ost.Copy) {
    // Read before the parameters copy overwrites the tag.
    const unsigned tag = out->codecpar->codec_tag ? out->codecpar->codec_tag : enc->codec_tag;
    if (AV.avcodec_parameters_copy(out->codecpar, inPar) < 0)
      throw EAVError(QStringLiteral("failed to allocate extradata"));
    // The forced tag, else 0 so that the muxer picks its own.
    out->codecpar->codec_tag = tag;
    // A copied stream keeps the input's time base, since DoStreamCopy rescales packets from it.
    out->time_base = in->time_base;
    switch (inPar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      // Copied audio is never decoded, so any volume other than 256 cannot be applied.
      if (Options().GetAudioOptions()->GetAudioVolume() != 256)
        throw EAVError(QStringLiteral("-acodec copy and -vol are incompatible (frames are not decoded)"));
      if ((inPar->codec_id == AV_CODEC_ID_MP3 && inPar->block_align == 1) ||
          inPar->codec_id == AV_CODEC_ID_AC3)
        out->codecpar->block_align = 0;
      break;
    case AVMEDIA_TYPE_VIDEO:
      out->avg_frame_rate = in->avg_frame_rate;
      out->r_frame_rate = in->r_frame_rate;
      // The input's aspect ratio only fills an unset one.
      if (out->sample_aspect_ratio.num == 0)
        out->sample_aspect_ratio = in->sample_aspect_ratio;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    default:
      throw EAVError(QStringLiteral("unknown codec type"));
    }
    return;
  }

  switch (ost.Type) {
  case AVMEDIA_TYPE_AUDIO: {
    // The FIFO holds samples in the encoder's format and channel count, starting with room for
    // 1024 samples.
    ost.Fifo.reset(AV.av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
    if (!ost.Fifo)
      throw EAVError(QStringLiteral("no memory"));
    // Resampling is needed unless the rates match and the sync method is below 2.
    ost.AudioResample = !(enc->sample_rate == ist.Decoder->sample_rate &&
                          Options().GetAudioOptions()->GetAudioSyncMethod() < 2);
    ist.DecodingNeeded = true;
    ost.EncodingNeeded = true;
    break;
  }
  case AVMEDIA_TYPE_VIDEO: {
    if (enc->pix_fmt == AV_PIX_FMT_NONE)
      throw EAVError(QStringLiteral("Video pixel format is unknown, stream can not be decoded"));
    AVCodecContext *dec = ist.Decoder.get();
    // The picture must be converted when size or pixel format differ; the input's raw sample depth
    // is then not carried over.
    ost.VideoResample =
        enc->width != dec->width || enc->height != dec->height || enc->pix_fmt != dec->pix_fmt;
    if (ost.VideoResample)
      enc->bits_per_raw_sample = 0;
    // The decoder's size and format are recorded as the starting point for the conversion.
    ost.ResampleWidth = dec->width;
    ost.ResampleHeight = dec->height;
    ost.ResampleFormat = dec->pix_fmt;
    ist.DecodingNeeded = true;
    ost.EncodingNeeded = true;
    ConfigureFilters(ist, ost);
    break;
  }
  case AVMEDIA_TYPE_SUBTITLE:
    ist.DecodingNeeded = true;
    ost.EncodingNeeded = true;
    break;
  default:
    throw EAVError(QStringLiteral("unknown codec type"));
  }

  // Two-pass logs are named after the stream's position in OutputStreams, e.g. ffmpeg2pass-0.log
  // for the first, relative to the working directory. Pass 1 writes the log; pass 2 reads it
  // whole.
  if (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) {
    int index = 0;
    for (size_t i = 0; i < OutputStreams.size(); ++i)
      if (OutputStreams[i].get() == &ost)
        index = static_cast<int>(i);
    const QByteArray logName = QByteArray("ffmpeg2pass-") + QByteArray::number(index) + ".log";
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
      ost.LogFile = std::fopen(logName.constData(), "wb");
      if (!ost.LogFile)
        throw EAVError(
            QStringLiteral("Cannot write log file '%1' for pass-1 encoding").arg(QString::fromUtf8(logName)));
    } else {
      QFile file(QString::fromUtf8(logName));
      if (!file.open(QIODevice::ReadOnly))
        throw EAVError(QStringLiteral("Error reading log file '%1' for pass-2 encoding")
                           .arg(QString::fromUtf8(logName)));
      const QByteArray content = file.readAll();
      // One byte more for the terminating zero, since stats_in is read as a C string; the buffer
      // stays owned by StatsIn.
      ost.StatsIn.reset(static_cast<char *>(AV.av_malloc(content.size() + 1)));
      if (!ost.StatsIn)
        throw EAVError(QStringLiteral("Could not allocate log buffer"));
      std::memcpy(ost.StatsIn.get(), content.constData(), content.size());
      ost.StatsIn.get()[content.size()] = 0;
      enc->stats_in = ost.StatsIn.get();
    }
  }
}

// Opens encoders, then decoders, then the bitstream filters; the filters need the stream
// parameters that opening the encoders writes.
void TAVRunState::OpenCodecs() {
  for (auto &ostPtr : OutputStreams) {
    TAVOutputStream &ost = *ostPtr;
    if (!ost.EncodingNeeded)
      continue;
    AVCodecContext *enc = ost.Encoder.get();
    // A codec chosen for the stream wins over a lookup by codec id.
    const AVCodec *codec = ost.Codec ? ost.Codec : AV.avcodec_find_encoder(enc->codec_id);
    if (!codec)
      throw EAVError(QStringLiteral("Unsupported codec for output stream "));
    TAVInputStream &ist = *InputStreams[ost.Source];
    if (ist.Decoder->subtitle_header && ost.Type == AVMEDIA_TYPE_SUBTITLE) {
      // Zero-filled with one spare byte, so the copied header ends in a zero.
      enc->subtitle_header = static_cast<uint8_t *>(AV.av_mallocz(ist.Decoder->subtitle_header_size + 1));
      if (!enc->subtitle_header)
        throw EAVError(QStringLiteral("can not alloc subtitle header"));
      std::memcpy(enc->subtitle_header, ist.Decoder->subtitle_header, ist.Decoder->subtitle_header_size);
      enc->subtitle_header_size = ist.Decoder->subtitle_header_size;
    }
    if (AV.avcodec_open2(enc, codec, nullptr) < 0)
      throw EAVError(QStringLiteral("Error while opening codec for output stream - maybe incorrect "
                                    "parameters such as bit_rate, rate, width or "
                                    "height"));
    // FlushOutput only drains encoders marked open here.
    ost.EncoderOpened = true;
    if (AV.avcodec_parameters_from_context(ost.Stream->codecpar, enc) < 0)
      throw EAVError(QStringLiteral("Out of memory"));
    // The stream takes the encoder's time base; ReceivePackets rescales packets from one to the
    // other.
    ost.Stream->time_base = enc->time_base;
    if (ost.Type == AVMEDIA_TYPE_VIDEO)
      ost.Stream->avg_frame_rate = enc->framerate;
  }
  for (auto &istPtr : InputStreams) {
    TAVInputStream &ist = *istPtr;
    if (!ist.DecodingNeeded)
      continue;
    if (!ist.Codec)
      throw EAVError(QStringLiteral("Unsupported codec for input stream "));
    if (AV.avcodec_open2(ist.Decoder.get(), ist.Codec, nullptr) < 0)
      throw EAVError(QStringLiteral("Error while opening codec for input stream "));
    ist.DecoderOpened = true;
  }
  // Bitstream filters take the parameters the muxer will see.
  for (auto &ostPtr : OutputStreams) {
    TAVOutputStream &ost = *ostPtr;
    AVCodecParameters *par = ost.Stream->codecpar;
    // Each filter that initialises takes the previous one's output parameters and time base as its
    // input.
    AVRational timeBase = ost.Stream->time_base;
    for (const AVBitStreamFilter *filter : ost.BsfFilters) {
      AVBSFContext *raw = nullptr;
      if (AV.av_bsf_alloc(filter, &raw) < 0)
        throw EAVError(QStringLiteral("Out of memory"));
      TBsfPtr bsf(raw);
      AV.avcodec_parameters_copy(bsf->par_in, par);
      bsf->time_base_in = timeBase;
      if (AV.av_bsf_init(raw) < 0) {
        // A filter that refuses this stream is left out, as a bad name is.
        continue;
      }
      par = bsf->par_out;
      timeBase = bsf->time_base_out;
      ost.Bsfs.push_back(std::move(bsf));
    }
    // With a chain, the stream shows the last filter's output parameters and time base.
    if (!ost.Bsfs.empty()) {
      AV.avcodec_parameters_copy(ost.Stream->codecpar, par);
      ost.Stream->time_base = timeBase;
    }
  }
}

// Copies the input's chapters into one output, shifted by the input's TsOffset and cut to the
// recording time, all in each chapter's own time base.
void TAVRunState::CopyChapters(int inputIndex, int outputIndex) {
  AVFormatContext *is = InputFiles[inputIndex].Context;
  AVFormatContext *os = Owner.FOutputContexts[outputIndex].get();
  const int64_t recording = Options().GetRecordingTime();
  for (unsigned i = 0; i < is->nb_chapters; ++i) {
    const AVChapter *in = is->chapters[i];
    // With TsOffset -2000000 µs and time base 1/1000, offset is 2000: a chapter from 1500 to 5000
    // becomes 0 to 3000, and one ending before 2000 is skipped.
    const int64_t offset = AV.av_rescale_q(-InputFiles[inputIndex].TsOffset, MicrosecondBase, in->time_base);
    const int64_t limit =
        recording == INT64_MAX ? INT64_MAX : AV.av_rescale_q(recording, MicrosecondBase, in->time_base);
    if (in->end < offset)
      continue;
    // The first chapter starting past the limit ends the loop; with a 10 s limit and the offset
    // above, a start of 13000 stops it.
    if (limit != INT64_MAX && in->start > limit + offset)
      break;
    // Each failure frees what was allocated for this chapter before throwing; once appended, the
    // chapter belongs to the output context.
    auto *out = static_cast<AVChapter *>(AV.av_mallocz(sizeof(AVChapter)));
    if (!out)
      throw EAVError(QStringLiteral("Copy chapters failed"));
    out->id = in->id;
    out->time_base = in->time_base;
    out->start = std::max<int64_t>(0, in->start - offset);
    out->end = limit != INT64_MAX ? std::min(limit, in->end - offset) : in->end - offset;
    if (AV.av_dict_copy(&out->metadata, in->metadata, 0) < 0) {
      AV.av_free(out);
      throw EAVError(QStringLiteral("Copy chapters failed"));
    }
    // The array grows by one pointer per chapter.
    auto **grown = static_cast<AVChapter **>(
        AV.av_realloc(os->chapters, sizeof(AVChapter *) * (static_cast<size_t>(os->nb_chapters) + 1)));
    if (!grown) {
      AV.av_dict_free(&out->metadata);
      AV.av_free(out);
      throw EAVError(QStringLiteral("Copy chapters failed"));
    }
    os->chapters = grown;
    os->chapters[os->nb_chapters++] = out;
  }
}

// Runs the whole conversion in order: packets and frames, tables, mapping, stream set-up, codecs,
// starting times, chapters, headers, the packet loop, then flushing decoders and filters and
// ending the outputs. Any step may throw EAVError.
void TAVRunState::Transcode() {
  Owner.SetStartTime(0);
  Owner.SetLastTime(0);
  // The state is already cnvRunning (or a stop or pause that came in since);
  // setting it again here would lose that request.
  Packet = MakePacket();
  OutPacket = MakePacket();
  AudioFrame = MakeFrame();

  BuildInputTables();
  MapStreams();
  for (auto &ost : OutputStreams)
    SetUpOutputStream(*ost);
  OpenCodecs();

  for (auto &istPtr : InputStreams) {
    TAVInputStream &ist = *istPtr;
    const AVRational rate = ist.Stream->avg_frame_rate;
    // The starting time is pushed back by the decoder's delay: 2 B-frames at 25/1 fps give -2 x
    // 1000000 / 25 = -80000 µs.
    ist.Pts = rate.num && rate.den && ist.Decoder->has_b_frames
                  ? -std::llround(ist.Decoder->has_b_frames * 1000000.0 * rate.den / rate.num)
                  : 0;
    ist.NextPts = NoTimestamp;
    ist.Correction.Reset();
    ist.IsStart = true;
    ist.Frame = MakeFrame();
    ist.Filtered = MakeFrame();
  }

  // The chapters of each input that has any go into every output.
  for (size_t i = 0; i < InputFiles.size(); ++i)
    if (InputFiles[i].Context->nb_chapters)
      for (size_t o = 0; o < Owner.FOutputContexts.size(); ++o)
        CopyChapters(static_cast<int>(i), static_cast<int>(o));

  for (auto &output : Owner.FOutputContexts) {
    AVDictionary *raw = nullptr;
    // Preload in seconds becomes microseconds: 0.5 gives 500000.
    const int64_t preload = std::llround(Options().GetMuxerOptions()->GetMuxPreload() * 1000000.0);
    AV.av_dict_set_int(&raw, "preload", preload, 0);
    const int result = AV.avformat_write_header(output.get(), &raw);
    AV.av_dict_free(&raw);
    // Only outputs whose header succeeded are listed for a trailer; a failure here leaves the
    // earlier ones listed.
    if (result < 0)
      throw EAVError(WithReason(
          QStringLiteral("Could not write header for output file  (incorrect codec parameters ?)"), result));
    HeadersWritten.push_back(output.get());
  }
  // The clock for statistics starts after the headers.
  Owner.SetStartTime(AV.av_gettime());
  Owner.SetConvertedDuration(0);

  const bool inputsEnded = PacketLoop();

  // A null packet flushes each decoder and, through FlushOutput, the encoders fed by it.
  for (auto &ist : InputStreams)
    if (ist->DecodingNeeded)
      ProcessPacket(*ist, nullptr);
  FinishBitstreamFilters();
  // Only a loop that ran every input to its end checks that each audio and video stream wrote
  // something; a limit or a stop reaches the other branches.
  if (inputsEnded) {
    CheckEveryStreamWritten();
  } else if (Owner.GetState() == cnvStopped && FirstUnwrittenStream()) {
    // A stop that came before anything of a stream was converted (right
    // after the header, say) would leave a file that holds nothing, or that
    // no player reads, in place of the file of that name. The outputs keep
    // their temporary names and go with the run.
    Owner.FNothingConverted = true;
    Owner.DoLog(AV_LOG_WARNING, QStringLiteral("Stopped before anything was converted; the output file "
                                               "was not written"));
    return;
  }
  // A frame or time limit may come before a stream had anything to write;
  // the shorter file is what was asked for.
  FinishOutputs();
}

// Subtitle streams do not count, since an input may hold no cue at all.
const TAVOutputStream *TAVRunState::FirstUnwrittenStream() const {
  for (const auto &ost : OutputStreams)
    if (ost->PacketsWritten == 0 && (ost->Type == AVMEDIA_TYPE_AUDIO || ost->Type == AVMEDIA_TYPE_VIDEO))
      return ost.get();
  return nullptr;
}

void TAVRunState::CheckEveryStreamWritten() const {
  const TAVOutputStream *ost = FirstUnwrittenStream();
  if (!ost)
    return;
  const TAVInputStream &ist = *InputStreams[ost->Source];
  const bool audio = ost->Type == AVMEDIA_TYPE_AUDIO;
  throw EAVError(QStringLiteral("Nothing was written for the %1 stream: the input's %1 stream #%2.%3 "
                                "holds no %4 that could be converted")
                     .arg(audio ? QStringLiteral("audio") : QStringLiteral("video"))
                     .arg(ist.FileIndex)
                     .arg(ist.StreamIndex)
                     .arg(audio ? QStringLiteral("sound") : QStringLiteral("picture")));
}

// Writes the trailers, updates the final statistics, then closes and commits each file that has a
// temporary name and each picture sequence.
void TAVRunState::FinishOutputs() {
  // A discarded run ends without its trailer; its outputs are removed.
  if (Owner.Discarding()) {
    HeadersWritten.clear();
    return;
  }
  for (AVFormatContext *oc : HeadersWritten) {
    const int written = AV.av_write_trailer(oc);
    // A DV frame carries its own sound: when the sound ends a little before
    // the pictures, the muxer cannot complete the last frame and says so
    // here, after every complete frame is in the file. The ffmpeg program
    // keeps such a file too.
    if (written == AVERROR(EINVAL) && qstrcmp(oc->oformat->name, "dv") == 0)
      Owner.DoLog(AV_LOG_WARNING, QStringLiteral("The last DV frame had too little sound and was left out"));
    else if (written < 0)
      throw EAVError(WithReason(QStringLiteral("Could not write the end of the output file"), written));
  }
  HeadersWritten.clear();
  Owner.UpdateStatistics(true);
  for (size_t i = 0; i < OutputFiles.size(); ++i) {
    TAVOutputFile &file = OutputFiles[i];
    AVFormatContext *oc = Owner.FOutputContexts[i].get();
    if (file.Partial) {
      // Whatever the I/O still buffers must reach the file before it takes
      // the final name; a full disk shows here. Closing forgets the error of
      // its own last write, so the flush is asked first.
      AV.avio_flush(oc->pb);
      // The error of an earlier write is kept ahead of the result of closing, so a failed flush is
      // not hidden by a close that succeeds.
      int closed = oc->pb->error;
      const int result = AV.avio_closep(&oc->pb);
      if (closed >= 0)
        closed = result;
      if (closed < 0)
        throw EAVError(WithReason(QStringLiteral("Could not write the output file"), closed));
      // Only a fully written file takes its final name.
      file.Partial->Commit();
    }
    if (file.Sequence)
      file.Sequence->Commit();
  }
}

// Reads and dispatches packets until every input ends (true), or until a stop, a frame limit or
// the recording limit ends the loop (false).
bool TAVRunState::PacketLoop() {
  // With input sync the next file is the one with the smallest input time; otherwise it is the
  // file whose output stream is furthest behind.
  const bool inputSync = Options().GetGrabOptions()->GetInputSync();
  const double recordingLimit = static_cast<double>(Options().GetRecordingTime()) / 1000000.0;
  const double dtsThreshold = Options().EngineSettings().DtsDeltaThreshold * 1000000.0;
  const bool copyTimestamps = Options().EngineSettings().CopyTimestamps;
  AVPacket *packet = Packet.get();
  int noPacketCount = 0;
  for (;;) {
    if (!Owner.ProgressHandOff())
      return false;
    // -1 means no file has a stream worth reading this round.
    int fileIndex = -1;
    double iptsMin = 1e100;
    double optsMin = 1e100;
    for (auto &ostPtr : OutputStreams) {
      TAVOutputStream &ost = *ostPtr;
      TAVInputStream &ist = *InputStreams[ost.Source];
      TAVInputFile &file = InputFiles[ist.FileIndex];
      // A file that just said EAGAIN sits out until a packet arrives from any file or the wait
      // below ends.
      if (file.NoPacket)
        continue;
      const double opts = ost.OutTime;
      const double ipts = static_cast<double>(ist.Pts);
      if (!file.Eof) {
        if (ipts < iptsMin) {
          iptsMin = ipts;
          if (inputSync)
            fileIndex = ist.FileIndex;
        }
        if (opts < optsMin) {
          optsMin = opts;
          // ConvertedDuration only grows with output time.
          if (opts > Owner.GetConvertedDuration())
            Owner.SetConvertedDuration(opts);
          if (!inputSync)
            fileIndex = ist.FileIndex;
        }
      }
      // Any output stream reaching its frame limit ends the whole loop.
      if (ost.FrameNumber >= MaxFramesOf(ost.Type))
        return false;
    }
    // No candidate: if some file said EAGAIN, the marks are cleared and the loop retries after 10
    // ms; otherwise every input has ended.
    if (fileIndex < 0) {
      if (noPacketCount > 0) {
        noPacketCount = 0;
        for (auto &file : InputFiles)
          file.NoPacket = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      return true;
    }
    // The recording time in µs is compared in seconds: 30000000 stops the loop once the least
    // advanced output reaches 30.0 s.
    if (optsMin >= recordingLimit)
      return false;

    TAVInputFile &file = InputFiles[fileIndex];
    const int result = AV.av_read_frame(file.Context, packet);
    if (result == AVERROR(EAGAIN)) {
      file.NoPacket = true;
      ++noPacketCount;
      continue;
    }
    if (result < 0) {
      // The end of a file, or data the demuxer cannot read past (a cut or
      // damaged file): either way the input ends here. Only the second is
      // worth a line in the log.
      if (result != AVERROR_EOF)
        Owner.DoLog(AV_LOG_WARNING, WithReason(QStringLiteral("Input file #%1 could not be read past %2 s")
                                                   .arg(fileIndex)
                                                   .arg(Owner.GetConvertedDuration(), 0, 'f', 1),
                                               result));
      file.Eof = true;
      continue;
    }
    // A packet from any file clears every EAGAIN mark.
    noPacketCount = 0;
    for (auto &f : InputFiles)
      f.NoPacket = false;

    // Unrefs the packet at the end of each pass, whichever continue is taken.
    struct TUnref {
      AVPacket *P;
      ~TUnref() { AV.av_packet_unref(P); }
    } unref{packet};
    // Packets of streams beyond those known at open are dropped.
    if (packet->stream_index >= file.StreamCount)
      continue;
    TAVInputStream &ist = *InputStreams[file.FirstStream + packet->stream_index];
    if (ist.Discard)
      continue;
    if (file.CaptureClock)
      file.CaptureClock->Stamp(packet, ist.Stream);
    const AVRational tb = ist.Stream->time_base;
    // The file's offset and the stream's gap offset are applied together, converted into the
    // stream's time base.
    const int64_t offset = FromMicroseconds(file.TsOffset + ist.GapOffset, tb);
    if (packet->dts != NoTimestamp)
      packet->dts += offset;
    if (packet->pts != NoTimestamp)
      packet->pts += offset;

    // Formats without discontinuities get only the per-stream gap check; formats with them move
    // the whole file's offset.
    if (!(file.Context->iformat->flags & AVFMT_TS_DISCONT)) {
      if (!copyTimestamps)
        CloseTimestampGap(ist, packet);
    } else if (packet->dts != NoTimestamp && ist.NextPts != NoTimestamp) {
      const int64_t packetDts = ToMicroseconds(packet->dts, tb);
      const int64_t delta = packetDts - ist.NextPts;
      // A jump past the threshold, or a decode time behind the current position, shifts the
      // offset. With a 10 s threshold, NextPts 5000000 and dts 95000000 µs, TsOffset drops by 90 s
      // and the packet comes back to 5 s.
      if ((std::llabs(delta) > dtsThreshold || packetDts + 1 < ist.Pts) && !copyTimestamps) {
        file.TsOffset -= delta;
        const int64_t shift = FromMicroseconds(delta, tb);
        packet->dts -= shift;
        if (packet->pts != NoTimestamp)
          packet->pts -= shift;
      }
    }
    // A decoding failure skips only the statistics update.
    if (!ProcessPacket(ist, packet))
      continue;
    Owner.UpdateStatistics(false);
  }
}

// Shifts one decoded audio or video stream back over a jump larger than the threshold. The shift
// goes into GapOffset, so later packets of that stream are moved too.
void TAVRunState::CloseTimestampGap(TAVInputStream &ist, AVPacket *packet) {
  // Formats without discontinuities have no reason for a jump this large,
  // but cut and damaged files have them, and a picture repeated or silence
  // played over the whole gap would make a small input an endless output.
  // The ffmpeg program takes such a jump as a discontinuity too.
  const AVMediaType type = ist.Stream->codecpar->codec_type;
  if (!ist.DecodingNeeded || (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) ||
      packet->dts == NoTimestamp || ist.NextPts == NoTimestamp)
    return;
  const AVRational tb = ist.Stream->time_base;
  const int64_t packetDts = ToMicroseconds(packet->dts, tb);
  const int64_t delta = packetDts - ist.NextPts;
  const double limit = Options().EngineSettings().DtsDeltaThreshold * 1000000.0;
  if (static_cast<double>(std::llabs(delta)) <= limit)
    return;
  Owner.DoLog(AV_LOG_WARNING,
              QStringLiteral("Timestamps of input stream #%1.%2 jump by %3 s at %4 s; taken as a "
                             "discontinuity, not filled")
                  .arg(ist.FileIndex)
                  .arg(ist.StreamIndex)
                  .arg(static_cast<double>(delta) / 1000000.0, 0, 'f', 1)
                  .arg(static_cast<double>(ist.NextPts) / 1000000.0, 0, 'f', 1));
  ist.GapOffset -= delta;
  const int64_t shift = FromMicroseconds(delta, tb);
  packet->dts -= shift;
  if (packet->pts != NoTimestamp)
    packet->pts -= shift;
}

// Handles one packet of a stream, or, given a null packet, flushes its decoder and outputs.
// Returns false only for a decoding error.
bool TAVRunState::ProcessPacket(TAVInputStream &ist, AVPacket *packet) {
  const AVRational tb = ist.Stream->time_base;
  AVCodecParameters *par = ist.Stream->codecpar;
  // The first call starts from the initial Pts set in Transcode.
  if (ist.NextPts == NoTimestamp)
    ist.NextPts = ist.Pts;
  if (packet && packet->dts != NoTimestamp)
    ist.NextPts = ist.Pts = ToMicroseconds(packet->dts, tb);
  const int64_t packetPts = packet ? packet->pts : NoTimestamp;

  // Gives one frame at the stream's rate in µs, or 0 when the rate is unknown; 30000/1001 fps
  // gives 33367.
  auto frameDuration = [&]() -> int64_t {
    const AVRational rate = StreamFrameRate(ist.Stream);
    return rate.num ? AV.av_rescale_q(1, AVRational{rate.den, rate.num}, MicrosecondBase) : 0;
  };

  // Stream copy: times advance by the packet's length (1152 samples at 44100 Hz are 26122 µs), and
  // every output fed by this stream gets the packet.
  if (!ist.DecodingNeeded) {
    if (!packet)
      return true;
    ist.Pts = ist.NextPts;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0)
      ist.NextPts += static_cast<int64_t>(1000000.0 * par->frame_size / par->sample_rate);
    else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (packet->duration > 0)
        ist.NextPts += ToMicroseconds(packet->duration, tb);
      else
        ist.NextPts += frameDuration();
    }
    for (auto &ost : OutputStreams)
      if (InputStreams[ost->Source].get() == &ist) {
        // An output fed by an undecoded stream must be a copy; anything else is an inconsistent
        // set-up.
        if (ost->EncodingNeeded)
          throw EAssertionFailed(QStringLiteral("Encoded output fed by a stream that is not decoded"),
                                 ModuleName);
        DoStreamCopy(*ost, ist, packet);
      }
    return true;
  }

  AVCodecContext *dec = ist.Decoder.get();
  bool ok = true;
  // Subtitles are decoded one packet at a time. A null packet gives nothing here, and the decoded
  // subtitle is freed after every output has had it.
  if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
    if (packet) {
      AVSubtitle subtitle{};
      int got = 0;
      if (AV.avcodec_decode_subtitle2(dec, &subtitle, &got, packet) < 0)
        return false;
      if (got) {
        struct TFree {
          AVSubtitle *S;
          ~TFree() { AV.avsubtitle_free(S); }
        } freeSubtitle{&subtitle};
        for (auto &ost : OutputStreams)
          if (InputStreams[ost->Source].get() == &ist && ost->EncodingNeeded)
            DoSubtitleOut(*ost, ist, &subtitle, packetPts);
      }
    }
  } else {
    // Decoding errors of single packets are dropped silently.
    const int sent = AV.avcodec_send_packet(dec, packet);
    // A send failure other than end of stream makes the result false, but frames the decoder
    // already holds are still taken.
    if (sent < 0 && sent != AVERROR_EOF)
      ok = false;
    AVFrame *frame = ist.Frame.get();
    // Takes every frame that is ready, ending on EAGAIN, end of stream or an error.
    for (;;) {
      const int received = AV.avcodec_receive_frame(dec, frame);
      if (received < 0)
        break;
      struct TUnref {
        AVFrame *F;
        ~TUnref() { AV.av_frame_unref(F); }
      } unref{frame};
      ist.Pts = ist.NextPts;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        // The samples' own time: a decoder that works on several packets at
        // once (FLAC on threads) hands them out packets later, when the
        // stream's time has already moved on to the packet just sent.
        if (frame->pts != NoTimestamp)
          ist.Pts = ToMicroseconds(frame->pts, tb);
        // 1024 samples at 48000 Hz move NextPts by 21333 µs.
        if (frame->sample_rate > 0)
          ist.NextPts = ist.Pts + static_cast<int64_t>(1000000.0 * frame->nb_samples / frame->sample_rate);
        // The volume is applied once per frame, before any output takes it.
        const int volume = Options().GetAudioOptions()->GetAudioVolume();
        if (volume != 256)
          ApplyVolume(frame, volume);
        for (auto &ost : OutputStreams)
          if (InputStreams[ost->Source].get() == &ist && ost->EncodingNeeded)
            DoAudioOut(*ost, ist, frame);
      } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        ist.Quality = frame->quality;
        const int64_t reordered = frame->pts != NoTimestamp ? ToMicroseconds(frame->pts, tb) : NoTimestamp;
        const int64_t decoded =
            frame->pkt_dts != NoTimestamp ? ToMicroseconds(frame->pkt_dts, tb) : NoTimestamp;
        // Correction picks between the reordered time and the decode time; when it gives no time,
        // the position taken from NextPts stands.
        const int64_t best = ist.Correction.Correct(reordered, decoded);
        if (best != NoTimestamp)
          ist.Pts = best;
        const int64_t duration =
            frame->pkt_duration > 0 ? ToMicroseconds(frame->pkt_duration, tb) : frameDuration();
        ist.NextPts = ist.Pts + duration;
        FeedPicture(ist);
      }
    }
    // At the end of input, the video filter chain is told so and then emptied.
    if (!packet && par->codec_type == AVMEDIA_TYPE_VIDEO && ist.Chain && ist.Chain->Configured()) {
      ist.Chain->PushEnd();
      DrainChain(ist);
    }
  }
  // Outputs are flushed after the decoder, so its last frames have already reached them.
  if (!packet)
    FlushOutput(ist);
  return ok;
}

// Writes one input packet unchanged to a copied output, rescaled to the output time base and moved
// by StartTimeToSkip; 2000000 µs at 1/1000 takes 2000 off pts and dts.
void TAVRunState::DoStreamCopy(TAVOutputStream &ost, TAVInputStream &ist, const AVPacket *packet) {
  const AVRational inTb = ist.Stream->time_base;
  const AVRational outTb = ost.Stream->time_base;
  const int64_t startOffset = AV.av_rescale_q(StartTimeToSkip, MicrosecondBase, outTb);
  // Until the first packet is written, non-key packets are dropped unless CopyInitialNonKeyframes
  // is set.
  if (ost.FrameNumber == 0 && !(packet->flags & AV_PKT_FLAG_KEY) &&
      !Options().EngineSettings().CopyInitialNonKeyframes)
    return;
  if (ost.Type == AVMEDIA_TYPE_AUDIO)
    Options().AddAudioBytesEncoded(packet->size);
  AVPacket *out = OutPacket.get();
  if (AV.av_packet_ref(out, packet) < 0)
    throw EAVError(QStringLiteral("Out of memory"));
  out->pts =
      packet->pts != NoTimestamp ? AV.av_rescale_q(packet->pts, inTb, outTb) - startOffset : NoTimestamp;
  // A packet without dts takes the stream's current position.
  out->dts = (packet->dts != NoTimestamp ? AV.av_rescale_q(packet->dts, inTb, outTb)
                                         : AV.av_rescale_q(ist.Pts, MicrosecondBase, outTb)) -
             startOffset;
  out->duration = AV.av_rescale_q(packet->duration, inTb, outTb);
  // The parser rewrite of the old API has no counterpart; the data go out as
  // they came in.
  WriteFrame(ost, out);
  ++ost.FrameNumber;
}

// Sends one packet to the muxer, through the stream's bitstream filters when it has any, while
// keeping decode times rising and the output time current.
void TAVRunState::WriteFrame(TAVOutputStream &ost, AVPacket *packet) {
  AVFormatContext *oc = Owner.FOutputContexts[ost.FileIndex].get();
  packet->stream_index = ost.Index;
  auto write = [&](AVPacket *p) {
    p->stream_index = ost.Index;
    const AVRational tb = ost.Stream->time_base;
    // Muxers refuse decode times that go backwards; keep them strictly
    // increasing, as the ffmpeg program does, rather than failing the run.
    if (p->dts != NoTimestamp && ost.LastMuxDts != NoTimestamp &&
        !(oc->oformat->flags & AVFMT_NOTIMESTAMPS)) {
      // Strict formats need each dts above the last: with last 100, dts 100 becomes 101 and pts
      // 100 is raised to 101. Formats flagged AVFMT_TS_NONSTRICT accept 100.
      const int64_t minimum = ost.LastMuxDts + ((oc->oformat->flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
      if (p->dts < minimum) {
        if (p->pts != NoTimestamp && p->pts >= p->dts)
          p->pts = std::max(p->pts, minimum);
        p->dts = minimum;
      }
    }
    if (p->dts != NoTimestamp)
      ost.LastMuxDts = p->dts;
    const int64_t end = (p->pts != NoTimestamp ? p->pts : p->dts);
    // Copied and subtitle streams set their output time from what is written: end 900 with
    // duration 100 at 1/1000 gives 1.0 s.
    if (end != NoTimestamp && (ost.Copy || ost.Type == AVMEDIA_TYPE_SUBTITLE)) {
      const double seconds = static_cast<double>(end + std::max<int64_t>(p->duration, 0)) * tb.num / tb.den;
      ost.OutTime = std::max(ost.OutTime, seconds);
    }
    if (const int result = AV.av_interleaved_write_frame(oc, p); result < 0)
      throw EAVError(WithReason(QStringLiteral("av_interleaved_write_frame() "), result));
    CountPacket(ost);
  };
  // Each filter's output becomes the next filter's input; a packet that a filter refuses is
  // dropped.
  if (ost.Bsfs.empty()) {
    write(packet);
    return;
  }
  // Through the chain in order; every filter may split or merge packets.
  std::vector<TPacketPtr> pending;
  pending.push_back(MakePacket());
  AV.av_packet_move_ref(pending.back().get(), packet);
  for (TBsfPtr &bsf : ost.Bsfs) {
    std::vector<TPacketPtr> next;
    for (TPacketPtr &p : pending) {
      if (AV.av_bsf_send_packet(bsf.get(), p.get()) < 0)
        continue;
      for (;;) {
        TPacketPtr out = MakePacket();
        if (AV.av_bsf_receive_packet(bsf.get(), out.get()) < 0)
          break;
        next.push_back(std::move(out));
      }
    }
    pending = std::move(next);
  }
  for (TPacketPtr &p : pending)
    write(p.get());
}

// PacketsWritten is what FirstUnwrittenStream checks; picture sequences are told of each packet
// too.
void TAVRunState::CountPacket(TAVOutputStream &ost) {
  ++ost.PacketsWritten;
  if (TPictureSequenceOutput *sequence = OutputFiles[ost.FileIndex].Sequence.get())
    sequence->PictureWritten();
}

// At the end, flushes each filter in chain order; what one gives out passes the later filters,
// goes straight to the muxer and is counted.
void TAVRunState::FinishBitstreamFilters() {
  for (auto &ostPtr : OutputStreams) {
    TAVOutputStream &ost = *ostPtr;
    for (size_t i = 0; i < ost.Bsfs.size(); ++i) {
      // Flush filter i; what it gives out passes the rest of the chain.
      AV.av_bsf_send_packet(ost.Bsfs[i].get(), nullptr);
      for (;;) {
        TPacketPtr out = MakePacket();
        if (AV.av_bsf_receive_packet(ost.Bsfs[i].get(), out.get()) < 0)
          break;
        std::vector<TPacketPtr> pending;
        pending.push_back(std::move(out));
        for (size_t j = i + 1; j < ost.Bsfs.size(); ++j) {
          std::vector<TPacketPtr> next;
          for (TPacketPtr &p : pending) {
            if (AV.av_bsf_send_packet(ost.Bsfs[j].get(), p.get()) < 0)
              continue;
            for (;;) {
              TPacketPtr o = MakePacket();
              if (AV.av_bsf_receive_packet(ost.Bsfs[j].get(), o.get()) < 0)
                break;
              next.push_back(std::move(o));
            }
          }
          pending = std::move(next);
        }
        AVFormatContext *oc = Owner.FOutputContexts[ost.FileIndex].get();
        for (TPacketPtr &p : pending) {
          p->stream_index = ost.Index;
          if (const int result = AV.av_interleaved_write_frame(oc, p.get()); result < 0)
            throw EAVError(WithReason(QStringLiteral("av_interleaved_write_frame() "), result));
          CountPacket(ost);
        }
      }
    }
  }
}

// Takes every packet the encoder has ready, counts its bytes, rescales it from the encoder to the
// stream time base, appends pass-1 statistics and writes it.
void TAVRunState::ReceivePackets(TAVOutputStream &ost, bool video) {
  AVCodecContext *enc = ost.Encoder.get();
  AVPacket *packet = OutPacket.get();
  for (;;) {
    const int result = AV.avcodec_receive_packet(enc, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
      return;
    if (result < 0)
      throw EAVError(video ? QStringLiteral("Video encoding failed")
                           : QStringLiteral("Audio encoding failed"));
    struct TUnref {
      AVPacket *P;
      ~TUnref() { AV.av_packet_unref(P); }
    } unref{packet};
    if (video)
      Options().AddVideoBytesEncoded(packet->size);
    else
      Options().AddAudioBytesEncoded(packet->size);
    AV.av_packet_rescale_ts(packet, enc->time_base, ost.Stream->time_base);
    if (ost.LogFile && enc->stats_out)
      std::fputs(enc->stats_out, ost.LogFile);
    WriteFrame(ost, packet);
  }
}

// For each output with an open encoder fed by this stream: audio first encodes what is left in its
// FIFO, subtitles write any pending DVB clear, then audio and video encoders are drained.
void TAVRunState::FlushOutput(TAVInputStream &ist) {
  for (auto &ostPtr : OutputStreams) {
    TAVOutputStream &ost = *ostPtr;
    if (InputStreams[ost.Source].get() != &ist || !ost.EncodingNeeded || !ost.EncoderOpened)
      continue;
    if (ost.Type == AVMEDIA_TYPE_AUDIO) {
      EncodeAudioFifo(ost, true);
    } else if (ost.Type == AVMEDIA_TYPE_SUBTITLE) {
      FlushSubtitles(ost);
      continue;
    } else if (ost.Type != AVMEDIA_TYPE_VIDEO) {
      continue;
    }
    // An encoder that refuses the end of input is skipped.
    if (AV.avcodec_send_frame(ost.Encoder.get(), nullptr) < 0)
      continue;
    ReceivePackets(ost, ost.Type == AVMEDIA_TYPE_VIDEO);
  }
}
