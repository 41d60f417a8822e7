// The audio path: volume, sync to the input timestamps, conversion of
// channels, rate and sample format through libswresample, and the FIFO that
// hands the encoder whole frames.
#include "AVTranscode.h"

#include "AVException.h"

#include <algorithm>
#include <cmath>

namespace {

template <typename T> void ScaleInteger(T *samples, size_t count, int volume, int64_t low, int64_t high) {
  for (size_t i = 0; i < count; ++i) {
    const int64_t v = (static_cast<int64_t>(samples[i]) * volume + 128) >> 8;
    samples[i] = static_cast<T>(std::clamp(v, low, high));
  }
}

template <typename T> void ScaleReal(T *samples, size_t count, int volume) {
  const T factor = static_cast<T>(volume) / 256;
  for (size_t i = 0; i < count; ++i)
    samples[i] *= factor;
}

// Planes of `frame` starting `skip` samples in.
void OffsetPlanes(const AVFrame *frame, int skip, uint8_t **planes) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int bytes = AV.av_get_bytes_per_sample(format);
  const int channels = frame->ch_layout.nb_channels;
  if (AV.av_sample_fmt_is_planar(format)) {
    for (int c = 0; c < channels && c < AV_NUM_DATA_POINTERS; ++c)
      planes[c] = frame->extended_data[c] + static_cast<size_t>(skip) * bytes;
  } else {
    planes[0] = frame->extended_data[0] + static_cast<size_t>(skip) * bytes * channels;
  }
}

// Holds sample planes made with av_samples_alloc.
struct TSampleBuffer {
  uint8_t **Planes = nullptr;
  ~TSampleBuffer() {
    if (Planes)
      AV.av_freep(&Planes[0]);
    AV.av_freep(&Planes);
  }
  bool Alloc(int channels, int samples, AVSampleFormat format) {
    if (AV.av_samples_alloc_array_and_samples(&Planes, nullptr, channels, std::max(samples, 1), format, 0) <
        0) {
      Planes = nullptr;
      return false;
    }
    return true;
  }
};

} // namespace

void TAVRunState::ApplyVolume(AVFrame *frame, int volume) {
  if (AV.av_frame_make_writable(frame) < 0)
    return;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = AV.av_sample_fmt_is_planar(format);
  const int channels = frame->ch_layout.nb_channels;
  const int planes = planar ? channels : 1;
  const size_t count = static_cast<size_t>(frame->nb_samples) * (planar ? 1 : channels);
  for (int p = 0; p < planes; ++p) {
    uint8_t *data = frame->extended_data[p];
    switch (AV.av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
      ScaleInteger(reinterpret_cast<int16_t *>(data), count, volume, -32768, 32767);
      break;
    case AV_SAMPLE_FMT_S32:
      ScaleInteger(reinterpret_cast<int32_t *>(data), count, volume, INT32_MIN, INT32_MAX);
      break;
    case AV_SAMPLE_FMT_FLT:
      ScaleReal(reinterpret_cast<float *>(data), count, volume);
      break;
    case AV_SAMPLE_FMT_DBL:
      ScaleReal(reinterpret_cast<double *>(data), count, volume);
      break;
    default:
      break;
    }
  }
}

bool TAVRunState::WritesDv(const TAVOutputStream &ost) const {
  return qstrcmp(Owner.FOutputContexts[ost.FileIndex]->oformat->name, "dv") == 0;
}

void TAVRunState::DoAudioOut(TAVOutputStream &ost, TAVInputStream &ist, AVFrame *frame) {
  AVCodecContext *enc = ost.Encoder.get();
  TAudioOptions &audio = *Options().GetAudioOptions();
  // DV's sound must run without a hole from the first picture on: it is
  // kept in step with silence and dropped samples, never by moving its
  // timestamps (which DV does not have).
  const int syncMethod = WritesDv(ost) ? std::max(audio.GetAudioSyncMethod(), 1) : audio.GetAudioSyncMethod();
  const int inFormat = frame->format;
  const int inChannels = frame->ch_layout.nb_channels;
  const int inRate = frame->sample_rate > 0 ? frame->sample_rate : ist.Decoder->sample_rate;
  const int outChannels = enc->ch_layout.nb_channels;
  const int outRate = enc->sample_rate;
  if (inChannels <= 0 || inRate <= 0 || outRate <= 0)
    return;

  if (outChannels != inChannels)
    ost.AudioResample = true;
  const bool paramsChanged =
      inFormat != ost.ResampleSampleFmt || inChannels != ost.ResampleChannels || inRate != ost.ResampleRate;
  if ((ost.AudioResample && !ost.Resampler) || paramsChanged) {
    if (paramsChanged) {
      ost.ResampleSampleFmt = inFormat;
      ost.ResampleChannels = inChannels;
      ost.ResampleRate = inRate;
      ost.Resampler.reset();
      ost.FormatPair = -6;
    }
    if (syncMethod <= 1 && inFormat == enc->sample_fmt && inChannels == outChannels && inRate == outRate &&
        AV.av_channel_layout_compare(&frame->ch_layout, &enc->ch_layout) == 0) {
      ost.AudioResample = false;
    } else if (ost.AudioResample || inRate != outRate || inChannels != outChannels) {
      ost.AudioResample = true;
      SwrContext *swr = nullptr;
      if (AV.swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, outRate, &frame->ch_layout,
                                 static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr) < 0 ||
          !swr)
        throw EAVError(QString::asprintf("Can not resample channels @  Hz to %d channels @ %d Hz",
                                         outChannels, outRate));
      TSwrPtr owner(swr);
      AV.av_opt_set_int(swr, "filter_size", 16, 0);
      AV.av_opt_set_int(swr, "phase_shift", 10, 0);
      AV.av_opt_set_int(swr, "linear_interp", 0, 0);
      AV.av_opt_set_double(swr, "cutoff", 0.8, 0);
      if (AV.swr_init(swr) < 0)
        throw EAVError(QString::asprintf("Can not resample channels @  Hz to %d channels @ %d Hz",
                                         outChannels, outRate));
      ost.Resampler = std::move(owner);
      ost.ResamplerIsConverter = false;
      ++ost.ResamplersBuilt;
    }
  }
  // Only the sample format differs: a plain converter.
  if (!ost.AudioResample && inFormat != enc->sample_fmt) {
    const int pair = enc->sample_fmt + 5 * inFormat;
    if (pair != ost.FormatPair || !ost.Resampler) {
      ost.Resampler.reset();
      SwrContext *swr = nullptr;
      const char *inName = AV.av_get_sample_fmt_name(static_cast<AVSampleFormat>(inFormat));
      const char *outName = AV.av_get_sample_fmt_name(enc->sample_fmt);
      if (AV.swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, outRate, &frame->ch_layout,
                                 static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr) < 0 ||
          !swr || AV.swr_init(swr) < 0) {
        if (swr)
          AV.swr_free(&swr);
        throw EAVError(QString::asprintf("Cannot convert %s sample format to %s sample format",
                                         inName ? inName : "?", outName ? outName : "?"));
      }
      ost.Resampler.reset(swr);
      ost.ResamplerIsConverter = true;
      ost.FormatPair = pair;
    }
  }
  const bool convert = ost.Resampler != nullptr && (ost.AudioResample || inFormat != enc->sample_fmt);

  // Keep the output in step with the input timestamps.
  int skip = 0;
  int64_t silence = 0;
  const int fifoSamples = AV.av_audio_fifo_size(ost.Fifo.get());
  const double syncIpts = static_cast<double>(ist.Pts - StartTimeToSkip) / 1000000.0;
  if (syncMethod == 0) {
    // The input's timestamps place the samples, but not to the sample: a
    // container's rounding (Matroska keeps milliseconds) and the resampler's
    // delay would leave holes or overlaps of a few samples between packets.
    // DV, whose sound is counted in samples per picture, cannot take those,
    // and no output needs them.
    //
    // Past that tolerance a jump ahead moves the timestamps with it. Sound
    // that starts before the end of what was already sent (a damaged file
    // repeats or reorders packets; a clock that runs slow) loses the samples
    // that overlap instead: moving the timestamps back would give two packets
    // one time, and never moving them would let the sound drift off without
    // limit.
    const int64_t wanted = std::llround(syncIpts * outRate) - fifoSamples;
    const int64_t tolerance = std::max(50, outRate / 100);
    if (ost.FrameNumber == 0 || wanted > ost.SyncOpts + tolerance) {
      ost.SyncOpts = wanted;
    } else if (wanted < ost.SyncOpts - tolerance) {
      const double overlap = static_cast<double>(ost.SyncOpts - wanted) * inRate / outRate;
      if (overlap >= frame->nb_samples)
        return;
      skip = static_cast<int>(std::llround(overlap));
    }
  } else {
    const double delta = syncIpts * outRate - static_cast<double>(ost.SyncOpts) - fifoSamples;
    const double idelta = delta * inRate / outRate;
    const int64_t sampleDelta = std::llround(idelta);
    if (std::fabs(delta) > 50) {
      if (ist.IsStart || std::fabs(delta) > outRate * static_cast<double>(audio.GetAudioDriftThreshold())) {
        if (sampleDelta < 0) {
          skip = static_cast<int>(std::min<int64_t>(-sampleDelta, frame->nb_samples));
          ist.IsStart = false;
          if (skip >= frame->nb_samples)
            return;
        } else if (sampleDelta > 0) {
          ist.IsStart = false;
          silence = std::llround(static_cast<double>(sampleDelta) * outRate / inRate);
          // A gap no recording has is jumped over, not played as silence.
          const double limit = Options().EngineSettings().DtsDeltaThreshold * outRate;
          if (static_cast<double>(silence) > limit) {
            Owner.DoLog(AV_LOG_WARNING,
                        QStringLiteral("A gap of %1 s in the sound of input stream #%2.%3; taken as a "
                                       "discontinuity, not filled")
                            .arg(static_cast<double>(silence) / outRate, 0, 'f', 1)
                            .arg(ist.FileIndex)
                            .arg(ist.StreamIndex));
            ost.SyncOpts += silence;
            silence = 0;
          }
        }
      } else if (syncMethod >= 2 && ost.Resampler && !ost.ResamplerIsConverter) {
        const int comp = static_cast<int>(std::clamp<int64_t>(std::llround(delta), -syncMethod, syncMethod));
        AV.swr_set_compensation(ost.Resampler.get(), comp, outRate);
      }
    }
  }

  AVAudioFifo *fifo = ost.Fifo.get();
  if (silence > 0) {
    // A second at a time, encoded as it goes, so that a long gap neither
    // piles up in the FIFO nor holds up a pause or a stop.
    const int chunk = std::max(outRate, 1);
    TSampleBuffer zeros;
    if (!zeros.Alloc(outChannels, static_cast<int>(std::min<int64_t>(silence, chunk)), enc->sample_fmt))
      throw EAVError(QStringLiteral("Out of memory in do_audio_out"));
    AV.av_samples_set_silence(zeros.Planes, 0, static_cast<int>(std::min<int64_t>(silence, chunk)),
                              outChannels, enc->sample_fmt);
    for (int64_t left = silence; left > 0; left -= chunk) {
      if (left != silence && !Owner.WaitWhilePaused())
        return;
      const int samples = static_cast<int>(std::min<int64_t>(left, chunk));
      if (AV.av_audio_fifo_write(fifo, reinterpret_cast<void **>(zeros.Planes), samples) < 0)
        throw EAVError(QStringLiteral("av_fifo_realloc2() failed"));
      if (left > chunk)
        EncodeAudioFifo(ost, false);
    }
  }

  uint8_t *in[AV_NUM_DATA_POINTERS] = {};
  std::vector<uint8_t *> inMany;
  uint8_t **inPlanes = in;
  if (inChannels > AV_NUM_DATA_POINTERS &&
      AV.av_sample_fmt_is_planar(static_cast<AVSampleFormat>(inFormat))) {
    inMany.resize(inChannels);
    for (int c = 0; c < inChannels; ++c)
      inMany[c] =
          frame->extended_data[c] +
          static_cast<size_t>(skip) * AV.av_get_bytes_per_sample(static_cast<AVSampleFormat>(inFormat));
    inPlanes = inMany.data();
  } else {
    OffsetPlanes(frame, skip, in);
  }
  const int inSamples = frame->nb_samples - skip;

  if (convert) {
    const int capacity = AV.swr_get_out_samples(ost.Resampler.get(), inSamples);
    if (capacity < 0)
      throw EAVError(QStringLiteral("Buffer sizes too large"));
    TSampleBuffer out;
    if (!out.Alloc(outChannels, capacity, enc->sample_fmt))
      throw EAVError(QStringLiteral("Out of memory in do_audio_out"));
    const int got = AV.swr_convert(ost.Resampler.get(), out.Planes, capacity,
                                   const_cast<const uint8_t **>(inPlanes), inSamples);
    if (got < 0)
      throw EAVError(QStringLiteral("av_audio_convert() failed"));
    if (got > 0 && AV.av_audio_fifo_write(fifo, reinterpret_cast<void **>(out.Planes), got) < 0)
      throw EAVError(QStringLiteral("av_fifo_realloc2() failed"));
  } else {
    if (AV.av_audio_fifo_write(fifo, reinterpret_cast<void **>(inPlanes), inSamples) < 0)
      throw EAVError(QStringLiteral("av_fifo_realloc2() failed"));
  }
  EncodeAudioFifo(ost, false);
}

void TAVRunState::EncodeAudioFifo(TAVOutputStream &ost, bool last) {
  AVCodecContext *enc = ost.Encoder.get();
  AVAudioFifo *fifo = ost.Fifo.get();
  if (!fifo)
    return;
  const bool anySize = enc->frame_size <= 1 || (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  int frameSize = anySize ? 0 : enc->frame_size;
  // DV builds each picture's frame with the sound of the packets that came
  // in since the last one, so it needs a packet of sound per picture: one
  // that spans two pictures (a decoder's 4096 samples) leaves the second
  // without and fails the run. A 60th of a second fits PAL and NTSC.
  if (anySize && WritesDv(ost))
    frameSize = std::max(enc->sample_rate / 60, 1);
  auto encode = [&](int samples) {
    AVFrame *frame = AudioFrame.get();
    AV.av_frame_unref(frame);
    frame->nb_samples = samples;
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    if (AV.av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 ||
        AV.av_frame_get_buffer(frame, 0) < 0)
      throw EAVError(QStringLiteral("Out of memory in do_audio_out"));
    AV.av_audio_fifo_read(fifo, reinterpret_cast<void **>(frame->data), samples);
    frame->pts = ost.SyncOpts;
    ost.SyncOpts += samples;
    ost.OutTime = static_cast<double>(ost.SyncOpts) / enc->sample_rate;
    ++ost.FrameNumber;
    const int sent = AV.avcodec_send_frame(enc, frame);
    AV.av_frame_unref(frame);
    if (sent < 0)
      throw EAVError(QStringLiteral("Audio encoding failed"));
    ReceivePackets(ost, false);
  };
  if (frameSize == 0) {
    const int samples = AV.av_audio_fifo_size(fifo);
    if (samples > 0)
      encode(samples);
    return;
  }
  while (AV.av_audio_fifo_size(fifo) >= frameSize)
    encode(frameSize);
  if (last) {
    const int rest = AV.av_audio_fifo_size(fifo);
    // Encoders that need whole frames never see the remainder.
    if (rest > 0 && (anySize || (enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)))
      encode(rest);
    AV.av_audio_fifo_reset(fifo);
  }
}
