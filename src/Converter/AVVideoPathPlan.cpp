#include "AVVideoPathPlan.h"

#include "AVConvertOptions.h"
#include "avlib.h"

#include <algorithm>

namespace {

// Deinterlacing runs first, on the decoded fields, before any scaling.
constexpr const char *Deinterlacer = "yadif";

// The nearest multiple of 2^log2Step (downwards on a tie), at least one step:
// a subsampled picture must hold whole chroma samples.
int RoundToStep(int size, int log2Step) {
  const int step = 1 << log2Step;
  const int lower = size / step * step;
  const int rounded = size - lower > step / 2 ? lower + step : lower;
  return std::max(rounded, step);
}

QString ScaleText(int width, int height) {
  return QStringLiteral("scale=w=%1:h=%2:flags=bicubic").arg(width).arg(height);
}

QString Joined(const QString &first, const QString &second) {
  if (first.isEmpty())
    return second;
  return second.isEmpty() ? first : first + QLatin1Char(',') + second;
}

} // namespace

TVideoPathPlan TVideoPathPlan::FromOptions(const TAVConvertOptions &options) {
  const TVideoOptions &video = *options.GetVideoOptions();
  TVideoPathPlan plan;
  plan.FrameWidth = std::max(0, video.GetFrameWidth());
  plan.FrameHeight = std::max(0, video.GetFrameHeight());
  plan.FrameAspect = std::max(0.0, static_cast<double>(video.GetFrameAspectRatio()));
  plan.Deinterlace = video.GetDeinterlace();
  plan.Filters = options.GetFilterOptions()->GetVideoFilters().trimmed();
  plan.EncoderFormat = static_cast<AVPixelFormat>(video.GetFramePixelFormat());
  return plan;
}

TVideoPathPlan TVideoPathPlan::ForConversion(const TAVConvertOptions &options) {
  TVideoPathPlan plan = FromOptions(options);
  // Opening the input replaces the aspect a profile gave by the input's own.
  plan.FrameAspect = SourceAspect;
  // Without a format of its own the encoder takes its first, 4:2:0 for
  // every video encoder the profiles name.
  if (plan.EncoderFormat == AV_PIX_FMT_NONE)
    plan.EncoderFormat = AV_PIX_FMT_YUV420P;
  return plan;
}

double TVideoPathPlan::DisplayAspect(const TPictureParams &picture) {
  const AVRational sar = picture.SampleAspectRatio;
  if (sar.num <= 0 || sar.den <= 0 || picture.Width <= 0 || picture.Height <= 0)
    return 0;
  return static_cast<double>(sar.num) / sar.den * picture.Width / picture.Height;
}

AVRational TVideoPathPlan::SampleAspect(const TPictureParams &source, int width, int height) const {
  const double aspect = FrameAspect < 0 ? DisplayAspect(source) : FrameAspect;
  if (aspect <= 0 || width <= 0 || height <= 0)
    return AVRational{0, 1};
  return AV.av_d2q(aspect * height / width, 255);
}

TPictureParams TVideoPathPlan::Configure(TFilterChain &chain, const TPictureParams &input,
                                         AVPixelFormat outputFormat,
                                         const std::function<void(const QString &)> &note) const {
  const QString filters = Filters.trimmed();
  // The chain for pictures of width x height in front of the task's filters
  // (0: as decoded), and `tail` after them.
  auto configure = [&](int width, int height, const QString &tail) {
    QString front;
    if (Deinterlace) {
      front = QString::fromLatin1(Deinterlacer);
      if (width > 0 && height > 0 && (width != input.Width || height != input.Height))
        front = Joined(front, ScaleText(width, height));
      width = height = 0;
    }
    chain.Configure(input, Joined(Joined(front, filters), tail), width, height, outputFormat);
  };
  const int frontWidth = FrameWidth > 0 ? FrameWidth : input.Width;
  const int frontHeight = FrameHeight > 0 ? FrameHeight : input.Height;
  configure(FrameWidth, FrameHeight, QString());

  // Encoders of subsampled pictures refuse a size that holds no whole chroma
  // sample (x264: "height not divisible by 2"): round the size the pictures
  // keep to the step, which scales them by a pixel or so.
  const AVPixFmtDescriptor *format =
      EncoderFormat != AV_PIX_FMT_NONE ? AV.av_pix_fmt_desc_get(EncoderFormat) : nullptr;
  const TPictureParams produced = chain.Output();
  if (format && !(format->flags & AV_PIX_FMT_FLAG_HWACCEL)) {
    const int width = RoundToStep(produced.Width, format->log2_chroma_w);
    const int height = RoundToStep(produced.Height, format->log2_chroma_h);
    if (width != produced.Width || height != produced.Height) {
      if (note)
        note(QStringLiteral("Picture size %1x%2 rounded to %3x%4 for the encoder's %5 pictures")
                 .arg(produced.Width)
                 .arg(produced.Height)
                 .arg(width)
                 .arg(height)
                 .arg(QString::fromLatin1(format->name)));
      // Scaled in front when the task's filters keep the size, so that they
      // (the watermark above all) work on the pictures as encoded; after
      // them when they change it.
      if (produced.Width == frontWidth && produced.Height == frontHeight)
        configure(width, height, QString());
      else
        configure(FrameWidth, FrameHeight, ScaleText(width, height));
    }
  }
  TPictureParams output = chain.Output();
  const AVRational marked = SampleAspect(input, frontWidth, frontHeight);
  if (marked.num > 0)
    output.SampleAspectRatio = marked;
  return output;
}
