// The picture path: the filter chain between decoder and encoder (built from
// the task's TVideoPathPlan: deinterlacing, scale when the sizes differ, the
// task's filters, the encoder's pixel format at the end), and the frame-rate
// sync that decides how often each picture is encoded.
#include "AVTranscode.h"
#include "AVVideoPathPlan.h"

#include "AVException.h"

#include <cmath>

namespace {

constexpr AVRational MicrosecondBase{1, 1000000};

} // namespace

void TAVRunState::ConfigureFilters(TAVInputStream &ist, TAVOutputStream &ost) {
  AVCodecContext *dec = ist.Decoder.get();
  AVCodecContext *enc = ost.Encoder.get();
  TPictureParams input;
  input.Width = dec->width;
  input.Height = dec->height;
  input.Format = dec->pix_fmt;
  input.TimeBase = ist.Stream->time_base;
  input.SampleAspectRatio = dec->sample_aspect_ratio.num ? dec->sample_aspect_ratio : AVRational{0, 1};
  input.FrameRate = ist.Stream->r_frame_rate;

  // The same plan the preview shows, with the size and format this run
  // settled on for its encoder.
  TVideoPathPlan plan = TVideoPathPlan::FromOptions(Options());
  plan.FrameWidth = std::max(0, enc->width);
  plan.FrameHeight = std::max(0, enc->height);
  plan.EncoderFormat = enc->pix_fmt;
  if (!ist.Chain)
    ist.Chain = std::make_unique<TFilterChain>();
  TPictureParams output;
  try {
    output = plan.Configure(*ist.Chain, input, enc->pix_fmt,
                            [this](const QString &note) { Owner.DoLog(AV_LOG_WARNING, note); });
  } catch (const EAVError &error) {
    // The chain names the filter and option at fault; the log line goes
    // with the error box.
    Owner.LogMessage(AV_LOG_ERROR, error.Message());
    throw EAVError(QStringLiteral("Error opening filters!"));
  }
  ist.ChainWidth = input.Width;
  ist.ChainHeight = input.Height;
  ist.ChainFormat = input.Format;
  for (size_t i = 0; i < OutputStreams.size(); ++i)
    if (OutputStreams[i].get() == &ost)
      ist.ChainOutput = static_cast<int>(i);
  // Filters that change the size (a rotation, say) decide the encoded size.
  enc->width = output.Width;
  enc->height = output.Height;
  if (enc->sample_aspect_ratio.num == 0 && output.SampleAspectRatio.num) {
    enc->sample_aspect_ratio = output.SampleAspectRatio;
    ost.Stream->sample_aspect_ratio = output.SampleAspectRatio;
  }
}

void TAVRunState::FeedPicture(TAVInputStream &ist) {
  AVFrame *frame = ist.Frame.get();
  if (!ist.Chain || ist.ChainOutput < 0)
    return;
  TAVOutputStream &ost = *OutputStreams[ist.ChainOutput];
  if (frame->width != ist.ChainWidth || frame->height != ist.ChainHeight ||
      frame->format != ist.ChainFormat) {
    const char *name = AV.av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
    const QString message =
        QString::asprintf("Input Stream #%d.%d frame size changed to %dx%d, %s", ist.FileIndex,
                          ist.StreamIndex, frame->width, frame->height, name ? name : "none");
    if (!ost.VideoResample)
      throw EAVError(message);
    // The chain was built to scale: rebuild it for the new input, keeping
    // the encoder's size.
    const int encWidth = ost.Encoder->width;
    const int encHeight = ost.Encoder->height;
    ist.Decoder->width = frame->width;
    ist.Decoder->height = frame->height;
    ist.Decoder->pix_fmt = static_cast<AVPixelFormat>(frame->format);
    ConfigureFilters(ist, ost);
    if (ost.Encoder->width != encWidth || ost.Encoder->height != encHeight) {
      ost.Encoder->width = encWidth;
      ost.Encoder->height = encHeight;
      throw EAVError(message);
    }
  }
  frame->pts = AV.av_rescale_q(ist.Pts, MicrosecondBase, ist.Stream->time_base);
  ist.Chain->TakeFrame(frame); // the decoder's picture is not needed afterwards
  DrainChain(ist);
}

void TAVRunState::DrainChain(TAVInputStream &ist) {
  AVFrame *filtered = ist.Filtered.get();
  while (ist.Chain->PullFrame(filtered) == 0) {
    struct TUnref {
      AVFrame *F;
      ~TUnref() { AV.av_frame_unref(F); }
    } unref{filtered};
    if (filtered->pts != NoTimestamp)
      ist.Pts = AV.av_rescale_q(filtered->pts, ist.Chain->Output().TimeBase, MicrosecondBase);
    for (auto &o : OutputStreams)
      if (InputStreams[o->Source].get() == &ist && o->EncodingNeeded)
        DoVideoOut(*o, ist, filtered);
  }
}

void TAVRunState::DoVideoOut(TAVOutputStream &ost, TAVInputStream &ist, AVFrame *picture) {
  AVCodecContext *enc = ost.Encoder.get();
  TVideoOptions &video = *Options().GetVideoOptions();
  const double syncIpts = static_cast<double>(ist.Pts - StartTimeToSkip) / 1000000.0 /
                          (static_cast<double>(enc->time_base.num) / enc->time_base.den);
  int64_t frames = 1;
  const int method = video.GetVideoSyncMethod();
  if (method == 0) {
    // Encoders refuse a timestamp that does not increase (two pictures that
    // round to one tick when the output rate is lower): such a picture takes
    // the next free tick instead of failing the run.
    const int64_t wanted = std::llround(syncIpts);
    ost.SyncOpts = ost.FrameNumber > 0 ? std::max(wanted, ost.SyncOpts) : wanted;
  } else {
    const double vdelta = syncIpts - static_cast<double>(ost.SyncOpts);
    if (vdelta < -1.1) {
      frames = 0;
    } else if (method == 2) {
      if (vdelta <= -0.6) {
        frames = 0;
      } else if (vdelta > 0.6) {
        ost.SyncOpts = std::llround(syncIpts);
      }
    } else if (vdelta > 1.1) {
      frames = std::llround(vdelta);
      // A gap no recording has (a damaged file, timestamps without a
      // decode time that CloseTimestampGap could see) is not filled with
      // copies of the last picture: the output's time jumps over it.
      const double limit =
          Options().EngineSettings().DtsDeltaThreshold * enc->time_base.den / std::max(enc->time_base.num, 1);
      if (static_cast<double>(frames) > limit) {
        Owner.DoLog(AV_LOG_WARNING,
                    QStringLiteral("A gap of %1 s in the pictures of input stream #%2.%3; taken as a "
                                   "discontinuity, not filled")
                        .arg(vdelta * enc->time_base.num / enc->time_base.den, 0, 'f', 1)
                        .arg(ist.FileIndex)
                        .arg(ist.StreamIndex));
        ost.SyncOpts = std::llround(syncIpts);
        frames = 1;
      }
    }
  }
  frames = std::min<int64_t>(frames, video.GetMaxFrames() - ost.FrameNumber);
  if (frames <= 0)
    return;
  const int64_t keepPts = picture->pts;
  const AVPictureType keepType = picture->pict_type;
  const int quality =
      static_cast<int>(std::lround(video.GetSameQuality() ? ist.Quality : enc->global_quality));
  for (int64_t i = 0; i < frames; ++i) {
    // Copies that fill a gap are the run's own writing: a pause or a stop
    // must not wait for them.
    if (i > 0 && !Owner.WaitWhilePaused())
      break;
    if (Owner.DefaultCodecContext(AVMEDIA_TYPE_VIDEO)->flags &
        (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) {
      const int topFieldFirst = video.GetTopFieldFirst();
      picture->top_field_first = topFieldFirst == -1 ? picture->top_field_first : topFieldFirst;
    }
    picture->quality = quality;
    if (video.GetMeThreshold() == 0)
      picture->pict_type = AV_PICTURE_TYPE_NONE;
    picture->pts = ost.SyncOpts;
    const int sent = AV.avcodec_send_frame(enc, picture);
    if (sent < 0) {
      picture->pts = keepPts;
      picture->pict_type = keepType;
      throw EAVError(QStringLiteral("Video encoding failed"));
    }
    ReceivePackets(ost, true);
    ++ost.SyncOpts;
    ++ost.FrameNumber;
    ost.OutTime = static_cast<double>(ost.SyncOpts) * enc->time_base.num / enc->time_base.den;
  }
  picture->pts = keepPts;
  picture->pict_type = keepType;
}
