/*
 * Runs the watermark as a picture stage. The constructor checks the options, and Configure reads
 * the signature files. Configure then builds either an embedder for the single signature or a
 * multi-signature detector sized to the frame rate. ProcessFrame sends each picture to Embed or
 * Detect. Detection reads one picture in FStep, keeps what that read found in FShown, and writes
 * FShown into every picture's metadata. Configure must run before ProcessFrame, since it creates
 * the embedder or detector the per-picture calls use.
 */
#include "WatermarkStage.h"

#include "SigFile.h"
#include "Watermark.h"
#include "avlib.h"

namespace {

// Falls back only when the option is absent. A present value that is not an integer, or lies
// outside minimum..maximum, fails the chain instead: correlation=150 throws.
int IntegerOption(const TFilterNode &node, const char *name, int fallback, int minimum, int maximum) {
  const QString *value = node.Find(QLatin1String(name));
  if (!value)
    return fallback;
  bool ok = false;
  const int result = value->toInt(&ok);
  if (!ok || result < minimum || result > maximum)
    throw EFilterChainError(
        QStringLiteral("Filter 'watermark': option '%1' refused value '%2' (%3 to %4)")
            .arg(QLatin1String(name), *value, QString::number(minimum), QString::number(maximum)));
  return result;
}

} // namespace

TWatermarkStage::TWatermarkStage(const TFilterNode &node) {
  FEncode = IntegerOption(node, "encode", 1, 0, 1) == 1;
  FCorrelation = IntegerOption(node, "correlation", 70, 0, 100);
  // Keeps every nonempty sig_file value in the order given. Empty values are skipped, so a lone
  // "sig_file=" counts as missing.
  for (const TFilterOption &option : node.Options)
    if (option.Name == QLatin1String("sig_file") && !option.Value.isEmpty())
      FSigSources << option.Value;
  if (FSigSources.isEmpty())
    throw EFilterChainError(QStringLiteral("Filter 'watermark': option 'sig_file' is missing"));
  if (FEncode && FSigSources.size() > 1)
    throw EFilterChainError(QStringLiteral("Filter 'watermark': option 'sig_file' given more than once; "
                                           "a picture is marked with one signature"));
}

TWatermarkStage::~TWatermarkStage() = default;

std::vector<AVPixelFormat> TWatermarkStage::AcceptedFormats() const {
  // Planar formats whose first plane is 8-bit luma.
  return {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P,
          AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV410P,
          AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_GRAY8,   AV_PIX_FMT_NV12,
          AV_PIX_FMT_NV21,    AV_PIX_FMT_YUVA420P};
}

void TWatermarkStage::Configure(const TPictureParams &input) {
  FInput = input;
  FSignatures.clear();
  const QStringList files = SignatureFiles(FSigSources);
  // For embedding, the files found must be exactly the one source named. A folder that expands to
  // files, or a source that yields nothing, is refused here.
  if (FEncode && (files.size() != 1 || files.first() != FSigSources.first()))
    throw EFilterChainError(
        QStringLiteral("Filter 'watermark': option 'sig_file': %1 is not a signature file")
            .arg(FSigSources.first()));
  if (files.isEmpty())
    throw EFilterChainError(
        QStringLiteral("Filter 'watermark': option 'sig_file': no signature file (*.sig) in %1")
            .arg(FSigSources.join(QStringLiteral(", "))));
  FSignatures.reserve(files.size());
  try {
    for (const QString &file : files)
      FSignatures.push_back(ReadSigFile(file));
  } catch (const EFilterChainError &e) {
    // Rethrows with the filter and option named in front of the reader's own message.
    throw EFilterChainError(QStringLiteral("Filter 'watermark': option 'sig_file': %1").arg(e.Message()));
  }
  // Both counters restart on every Configure, so the read pattern and the detector's frame index
  // begin afresh with the new detector.
  FFrameIndex = 0;
  FPicturesRead = 0;
  if (FEncode) {
    FEmbedder = std::make_unique<TWatermarkEmbedder>(FSignatures.front());
    FDetector.reset();
  } else {
    // An unknown rate (0/1, 0/0) gives 0 or NaN: the window falls back to
    // its default, and every picture is read.
    const double rate = av_q2d(input.FrameRate);
    FStep = WatermarkPictureStep(input.Width, input.Height, rate);
    // The detector gets the same FStep as Detect uses, so its window holds fewer pictures but
    // spans the same time.
    FDetector = std::make_unique<TWatermarkMultiDetector>(FSignatures, FCorrelation,
                                                          WatermarkWindowFrames(rate), FStep);
    // Drops the last findings, so nothing found before reconfiguring is published again.
    FShown = {};
    FEmbedder.reset();
  }
}

void TWatermarkStage::ProcessFrame(AVFrame *frame) {
  if (FEncode)
    Embed(frame);
  else
    Detect(frame);
}

namespace {

bool IsFullRange(const AVFrame *frame) {
  switch (frame->format) {
  case AV_PIX_FMT_YUVJ420P:
  case AV_PIX_FMT_YUVJ422P:
  case AV_PIX_FMT_YUVJ444P:
  case AV_PIX_FMT_YUVJ440P:
    return true;
  default:
    // The J formats are full range by definition. Any other format counts as full range only when
    // the frame is tagged JPEG range.
    return frame->color_range == AVCOL_RANGE_JPEG;
  }
}

// The placement as WatermarkPlacementMetadataKey gives it.
QString PlacementText(const TWatermarkPlacement &p) {
  // Six decimals per edge, then 1 or 0 for mirroring.
  auto number = [](double v) { return QString::number(v, 'f', 6); };
  return QStringLiteral("%1 %2 %3 %4 %5")
      .arg(number(p.Left), number(p.Right), number(p.Top), number(p.Bottom), p.Mirrored ? "1" : "0");
}

} // namespace

void TWatermarkStage::Embed(AVFrame *frame) {
  FEmbedder->Embed(frame->data[0], frame->linesize[0], frame->width, frame->height, IsFullRange(frame),
                   FFrameIndex++);
}

void TWatermarkStage::Detect(AVFrame *frame) {
  // Pictures between two that are read show what the last one found.
  if (FFrameIndex++ % FStep == 0)
    Read(frame);
  auto set = [frame](const char *key, const QByteArray &value) {
    // An empty value is passed as nullptr, which removes the key, so a stale value from an earlier
    // stage never survives.
    AV.av_dict_set(&frame->metadata, key, value.isEmpty() ? nullptr : value.constData(), 0);
  };
  set(WatermarkTextMetadataKey, FShown.Text);
  set(WatermarkPlacementMetadataKey, FShown.Placement);
  set(WatermarkDecodedMetadataKey, FShown.Decoded);
  set(WatermarkFoundMetadataKey, FShown.Found);
  set(WatermarkCorrelationMetadataKey, FShown.Correlation);
}

void TWatermarkStage::Read(const AVFrame *frame) {
  // FPicturesRead serves as the detector's frame index. It counts only pictures handed over and
  // never goes backwards within one configuration.
  const TWatermarkMultiResult &result = FDetector->Detect(frame->data[0], frame->linesize[0], frame->width,
                                                          frame->height, IsFullRange(frame), FPicturesRead++);
  // The score says whether a signature's mark is there; what is drawn is then
  // that signature file's own text. A text left by an earlier stage must never
  // be drawn as if found here.
  const TWatermarkHit *best = result.Hits.empty() ? nullptr : &result.Hits.front();
  // Hits are sorted highest first and all share one threshold, so if the front hit is not
  // detected, none is.
  const bool detected = best && best->Result.Detected;
  QString found;
  // Builds space-separated "index:score" pairs, e.g. "3:72.4 17:70.1".
  for (const TWatermarkHit &hit : result.Hits)
    if (hit.Result.Detected)
      found += QStringLiteral("%1%2:%3").arg(found.isEmpty() ? QString() : QStringLiteral(" "),
                                             QString::number(hit.Index),
                                             QString::number(hit.Result.Score, 'f', 1));
  FShown.Text = detected ? FSignatures[best->Index].Text.toUtf8() : QByteArray();
  // The default placement means the picture was not moved, so an unedited copy leaves the
  // placement key removed.
  FShown.Placement = detected && !(best->Result.Placement == TWatermarkPlacement())
                         ? PlacementText(best->Result.Placement).toUtf8()
                         : QByteArray();
  // The blind decoding is published even below the threshold; it is empty until the score reaches
  // 20.
  FShown.Decoded = best ? best->Result.Text.toUtf8() : QByteArray();
  FShown.Found = found.toUtf8();
  // The best score is published on every read, "0.0" when nothing fits.
  FShown.Correlation = QByteArray::number(result.BestScore, 'f', 1);
}
