#include "FilterChain.h"

#include "AVPtr.h"
#include "LegacyFilters.h"
#include "NativeName.h"
#include "NativeStage.h"

#include <algorithm>
#include <deque>

// One stage of a chain: a libavfilter graph or a native filter.
class TFilterChainStage {
public:
  virtual ~TFilterChainStage() = default;
  // Takes one picture (a new reference when keepRef, otherwise the frame's
  // own, leaving it empty); nullptr ends the input.
  virtual void Send(AVFrame *frame, bool keepRef) = 0;
  // 0 with a picture, AVERROR(EAGAIN) or AVERROR_EOF.
  virtual int Receive(AVFrame *frame) = 0;

  TPictureParams Output;
  TFramePtr Scratch = MakeFrame(); // hand-over picture to the next stage
};

namespace {

QString ErrorText(int code) {
  return AVErrorText(code);
}

// Starts a filter whose options are set. Some filters (scale) read the
// dictionary argument unconditionally, so it is never null.
int InitFilter(AVFilterContext *context) {
  AVDictionary *none = nullptr;
  const int result = AV.avfilter_init_dict(context, &none);
  AV.av_dict_free(&none);
  return result;
}

const AVFilter *FindFilter(const QString &name, const QString &display) {
  const AVFilter *filter = AV.avfilter_get_by_name(name.toUtf8().constData());
  if (!filter)
    throw EFilterChainError(QStringLiteral("Filter '%1' does not exist").arg(display));
  return filter;
}

// Options in the order positional values fill them, as libavfilter counts:
// constants and aliases (same field as the option before) do not count.
std::vector<const AVOption *> PositionalOrder(const AVFilter *filter) {
  std::vector<const AVOption *> order;
  if (!filter->priv_class)
    return order;
  const AVClass *cls = filter->priv_class;
  const AVOption *option = nullptr;
  int offset = -1;
  while ((option = AV.av_opt_next(&cls, option))) {
    if (option->type == AV_OPT_TYPE_CONST || option->offset == offset)
      continue;
    offset = option->offset;
    order.push_back(option);
  }
  return order;
}

// Gives positional values the names of the options they fill.
void NamePositionalOptions(const AVFilter *filter, TStockStep &step) {
  std::vector<const AVOption *> order;
  size_t positional = 0;
  for (TStepOption &option : step.Options) {
    if (!option.Key.isEmpty())
      continue;
    if (order.empty())
      order = PositionalOrder(filter);
    if (positional >= order.size())
      throw EFilterChainError(
          QStringLiteral("Filter '%1': value '%2' has no option to go to").arg(step.Display, option.Value));
    option.Key = QString::fromUtf8(order[positional++]->name);
  }
}

void ApplyOptions(AVFilterContext *context, const TStockStep &step) {
  for (const TStepOption &option : step.Options) {
    const QString &key = option.Key;
    const QString shown = option.Source.isEmpty() ? option.Key : option.Source;
    const int result = AV.av_opt_set(context, key.toUtf8().constData(), NativeName(option.Value).constData(),
                                     AV_OPT_SEARCH_CHILDREN);
    if (result == AVERROR_OPTION_NOT_FOUND)
      throw EFilterChainError(QStringLiteral("Filter '%1': unknown option '%2'")
                                  .arg(step.Display, shown.isEmpty() ? key : shown));
    if (result < 0)
      throw EFilterChainError(
          QStringLiteral("Filter '%1': option '%2' refused value '%3' (%4)")
              .arg(step.Display, shown.isEmpty() ? key : shown, option.Value, ErrorText(result)));
  }
}

// Many filters check their values only when they start. To name the option
// at fault, start the filter again without each option in turn: the one
// whose absence lets it start is the culprit. Runs only after a failure.
const TStepOption *RefusedOption(const AVFilter *filter, const TStockStep &step) {
  for (size_t k = 0; k < step.Options.size(); ++k) {
    TStockStep trial = step;
    trial.Options.erase(trial.Options.begin() + qsizetype(k));
    TFilterGraphPtr graph(AV.avfilter_graph_alloc());
    AVFilterContext *context = graph ? AV.avfilter_graph_alloc_filter(graph.get(), filter, "probe") : nullptr;
    if (!context)
      return nullptr;
    try {
      ApplyOptions(context, trial);
    } catch (const EFilterChainError &) {
      continue;
    }
    if (InitFilter(context) >= 0)
      return &step.Options[k];
  }
  return nullptr;
}

class TLavfiStage : public TFilterChainStage {
public:
  TLavfiStage(const TPictureParams &input, const std::vector<TStockStep> &steps,
              const std::vector<AVPixelFormat> &sinkFormats) {
    FGraph.reset(AV.avfilter_graph_alloc());
    if (!FGraph)
      throw EFilterChainError(QStringLiteral("Out of memory"));
    // Scalers the graph inserts by itself (format conversions) use the same
    // bicubic flags as the explicit one.
    FGraph->scale_sws_opts = AV.av_strdup("flags=bicubic");
    FInputTimeBase = input.TimeBase;

    FSource = CreateSource(input, "in");
    AVFilterContext *last = FSource;
    int index = 0;
    for (const TStockStep &step : steps) {
      const AVFilter *filter = FindFilter(step.Filter, step.Display);
      const QByteArray name = QStringLiteral("%1_%2").arg(step.Filter, QString::number(index++)).toUtf8();
      AVFilterContext *context = AV.avfilter_graph_alloc_filter(FGraph.get(), filter, name.constData());
      if (!context)
        throw EFilterChainError(QStringLiteral("Filter '%1': out of memory").arg(step.Display));
      TStockStep named = step;
      NamePositionalOptions(filter, named);
      ApplyOptions(context, named);
      if (int result = InitFilter(context); result < 0) {
        if (const TStepOption *culprit = RefusedOption(filter, named))
          throw EFilterChainError(QStringLiteral("Filter '%1': option '%2' refused value '%3' (%4)")
                                      .arg(step.Display,
                                           culprit->Source.isEmpty() ? culprit->Key : culprit->Source,
                                           culprit->Value, ErrorText(result)));
        throw EFilterChainError(
            QStringLiteral("Filter '%1' refused its options (%2)").arg(step.Display, ErrorText(result)));
      }
      const unsigned inputs = step.Logo ? 2 : 1;
      if (context->nb_inputs != inputs || context->nb_outputs != 1)
        throw EFilterChainError(
            QStringLiteral("Filter '%1' does not take one picture in and give one out").arg(step.Display));
      Link(last, context, 0, step.Display);
      if (step.Logo) {
        TPictureParams logo;
        logo.Width = step.Logo->width;
        logo.Height = step.Logo->height;
        logo.Format = AVPixelFormat(step.Logo->format);
        logo.TimeBase = input.TimeBase;
        logo.SampleAspectRatio = {1, 1};
        AVFilterContext *source =
            CreateSource(logo, QStringLiteral("logo_%1").arg(index).toUtf8().constData());
        Link(source, context, 1, step.Display);
        FLogos.push_back({source, step.Logo});
      }
      last = context;
    }

    const AVFilter *sinkFilter = FindFilter(QStringLiteral("buffersink"), QStringLiteral("buffersink"));
    FSink = AV.avfilter_graph_alloc_filter(FGraph.get(), sinkFilter, "out");
    if (!FSink)
      throw EFilterChainError(QStringLiteral("Out of memory"));
    if (!sinkFormats.empty() &&
        AV.av_opt_set_bin(FSink, "pix_fmts", reinterpret_cast<const uint8_t *>(sinkFormats.data()),
                          int(sinkFormats.size() * sizeof(AVPixelFormat)), AV_OPT_SEARCH_CHILDREN) < 0)
      throw EFilterChainError(QStringLiteral("Filter 'buffersink' refused its pixel formats"));
    if (int result = InitFilter(FSink); result < 0)
      throw EFilterChainError(
          QStringLiteral("Filter 'buffersink' refused its options (%1)").arg(ErrorText(result)));
    Link(last, FSink, 0, QStringLiteral("buffersink"));

    if (int result = AV.avfilter_graph_config(FGraph.get(), nullptr); result < 0)
      throw EFilterChainError(QStringLiteral("Error configuring the filters (%1)").arg(ErrorText(result)));
    Output.Width = AV.av_buffersink_get_w(FSink);
    Output.Height = AV.av_buffersink_get_h(FSink);
    Output.Format = AVPixelFormat(AV.av_buffersink_get_format(FSink));
    Output.TimeBase = AV.av_buffersink_get_time_base(FSink);
    Output.SampleAspectRatio = AV.av_buffersink_get_sample_aspect_ratio(FSink);
    Output.FrameRate = AV.av_buffersink_get_frame_rate(FSink);
  }

  void Send(AVFrame *frame, bool keepRef) override {
    if (!FLogosSent)
      SendLogos(frame && frame->pts != AV_NOPTS_VALUE ? frame->pts : 0);
    const int result =
        AV.av_buffersrc_add_frame_flags(FSource, frame, keepRef ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
    if (result < 0)
      throw EFilterChainError(QStringLiteral("Error while filtering (%1)").arg(ErrorText(result)));
  }

  int Receive(AVFrame *frame) override {
    const int result = AV.av_buffersink_get_frame(FSink, frame);
    if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF)
      throw EFilterChainError(QStringLiteral("Error while filtering (%1)").arg(ErrorText(result)));
    return result;
  }

private:
  AVFilterContext *CreateSource(const TPictureParams &params, const char *name) {
    const AVFilter *filter = FindFilter(QStringLiteral("buffer"), QStringLiteral("buffer"));
    AVFilterContext *source = AV.avfilter_graph_alloc_filter(FGraph.get(), filter, name);
    TAVMemoryPtr<AVBufferSrcParameters> parameters(AV.av_buffersrc_parameters_alloc());
    if (!source || !parameters)
      throw EFilterChainError(QStringLiteral("Out of memory"));
    parameters->format = params.Format;
    parameters->width = params.Width;
    parameters->height = params.Height;
    parameters->time_base = params.TimeBase;
    parameters->sample_aspect_ratio = params.SampleAspectRatio;
    parameters->frame_rate = params.FrameRate;
    int result = AV.av_buffersrc_parameters_set(source, parameters.get());
    if (result >= 0)
      result = InitFilter(source);
    if (result < 0)
      throw EFilterChainError(
          QStringLiteral("Filter 'buffer' refused the picture %1x%2 %3 (%4)")
              .arg(params.Width)
              .arg(params.Height)
              .arg(QString::fromUtf8(AV.av_get_pix_fmt_name(params.Format)), ErrorText(result)));
    return source;
  }

  void Link(AVFilterContext *from, AVFilterContext *to, unsigned pad, const QString &display) {
    if (int result = AV.avfilter_link(from, 0, to, pad); result < 0)
      throw EFilterChainError(
          QStringLiteral("Filter '%1' can not be linked (%2)").arg(display, ErrorText(result)));
  }

  // The logo picture enters with the first picture's time, so it shows from
  // that picture on; after it the logo input ends and overlay keeps drawing
  // the last logo picture until the end.
  void SendLogos(int64_t pts) {
    FLogosSent = true;
    for (const TLogo &logo : FLogos) {
      TFramePtr picture(AV.av_frame_clone(logo.Picture.get()));
      if (!picture)
        throw EFilterChainError(QStringLiteral("Out of memory"));
      picture->pts = pts;
      int result = AV.av_buffersrc_add_frame_flags(logo.Source, picture.get(), 0);
      if (result >= 0)
        result = AV.av_buffersrc_close(logo.Source, pts, 0);
      if (result < 0)
        throw EFilterChainError(
            QStringLiteral("Filter 'overlay': the logo picture was refused (%1)").arg(ErrorText(result)));
    }
  }

  struct TLogo {
    AVFilterContext *Source;
    std::shared_ptr<AVFrame> Picture;
  };

  TFilterGraphPtr FGraph;
  AVFilterContext *FSource = nullptr;
  AVFilterContext *FSink = nullptr;
  AVRational FInputTimeBase{1, 25};
  std::vector<TLogo> FLogos;
  bool FLogosSent = false;
};

// Makes the planes in `planes` (bit i: plane i) of a picture writable. A plane
// whose buffer no one else references is written in place; a shared one is
// copied into a buffer of its own while the other planes stay shared, so a
// stage that writes luma does not copy the chroma of every picture.
int MakePlanesWritable(AVFrame *picture, unsigned planes) {
  const auto format = static_cast<AVPixelFormat>(picture->format);
  const AVPixFmtDescriptor *desc = AV.av_pix_fmt_desc_get(format);
  int bytes[4] = {};
  if (planes == TNativeStage::kAllPlanes || !desc ||
      AV.av_image_fill_linesizes(bytes, format, picture->width) < 0)
    return AV.av_frame_make_writable(picture);
  for (int p = 0; p < 4; ++p) {
    if (!(planes & (1u << p)) || !picture->data[p])
      continue;
    AVBufferRef *shared = AV.av_frame_get_plane_buffer(picture, p);
    if (shared && AV.av_buffer_is_writable(shared))
      continue;
    const int linesize = picture->linesize[p];
    if (linesize <= 0) // a bottom-up plane: the whole-picture copy handles it
      return AV.av_frame_make_writable(picture);
    const bool subsampled = p == 1 || p == 2; // alpha (plane 3) is full size
    const int rows = subsampled ? -((-picture->height) >> desc->log2_chroma_h) : picture->height;
    AVBufferRef *copy = AV.av_buffer_alloc(static_cast<size_t>(linesize) * rows);
    if (!copy)
      return AVERROR(ENOMEM);
    AV.av_image_copy_plane(copy->data, linesize, picture->data[p], linesize, bytes[p], rows);
    // The copy takes the shared buffer's place unless another plane still
    // lies in that buffer; then it goes into a free slot.
    bool stillUsed = false;
    for (int q = 0; q < AV_NUM_DATA_POINTERS && shared; ++q)
      stillUsed = stillUsed || (q != p && picture->data[q] && picture->data[q] >= shared->data &&
                                picture->data[q] < shared->data + shared->size);
    int slot = -1;
    for (int i = 0; i < AV_NUM_DATA_POINTERS && slot < 0; ++i)
      if (shared && !stillUsed ? picture->buf[i] == shared : !picture->buf[i])
        slot = i;
    if (slot < 0) {
      AV.av_buffer_unref(&copy);
      return AV.av_frame_make_writable(picture);
    }
    AV.av_buffer_unref(&picture->buf[slot]);
    picture->buf[slot] = copy;
    picture->data[p] = copy->data;
  }
  return 0;
}

// A stage whose pictures come out of a queue of its own, in order.
class TQueuedStage : public TFilterChainStage {
public:
  int Receive(AVFrame *frame) override {
    if (FQueue.empty())
      return FEnded ? AVERROR_EOF : AVERROR(EAGAIN);
    AV.av_frame_move_ref(frame, FQueue.front().get());
    FQueue.pop_front();
    return 0;
  }

protected:
  // The picture sent (a new reference when keepRef, else the frame's own);
  // `name` is the filter named in an error.
  static TFramePtr Take(AVFrame *frame, bool keepRef, const QString &name) {
    TFramePtr picture = MakeFrame();
    if (!keepRef)
      AV.av_frame_move_ref(picture.get(), frame);
    else if (int result = AV.av_frame_ref(picture.get(), frame); result < 0)
      throw EFilterChainError(QStringLiteral("Filter '%1': %2").arg(name, ErrorText(result)));
    return picture;
  }

  std::deque<TFramePtr> FQueue;
  bool FEnded = false;
};

class TNativeRunner : public TQueuedStage {
public:
  explicit TNativeRunner(std::unique_ptr<TNativeStage> stage) : FStage(std::move(stage)) {}

  void Send(AVFrame *frame, bool keepRef) override {
    if (!frame) {
      FEnded = true;
      return;
    }
    TFramePtr picture = Take(frame, keepRef, FStage->Name());
    if (const unsigned planes = FStage->WrittenPlanes())
      if (int result = MakePlanesWritable(picture.get(), planes); result < 0)
        throw EFilterChainError(QStringLiteral("Filter '%1': %2").arg(FStage->Name(), ErrorText(result)));
    FStage->ProcessFrame(picture.get());
    FQueue.push_back(std::move(picture));
  }

private:
  std::unique_ptr<TNativeStage> FStage;
};

// A step that changes only pictures carrying a metadata value (the text step
// drawing what a detecting watermark stage found). Every other picture passes
// as it came, neither copied nor made writable; the marked ones go through
// the step's own graph, which draws into the picture itself when no one else
// references it. The step gives one picture for each it takes, at once, so
// the order of passed and drawn pictures is kept.
class TMetadataGatedStage : public TQueuedStage {
public:
  TMetadataGatedStage(const TPictureParams &input, const TStockStep &step)
      : FDisplay(step.Display), FKey(step.OnlyWithMetadata.toUtf8()),
        FPlacementKey(step.PlacementMetadata.toUtf8()), FInput(input), FStep(step),
        FGraph(std::make_unique<TLavfiStage>(input, std::vector<TStockStep>{step},
                                             std::vector<AVPixelFormat>{input.Format})) {
    Output = FGraph->Output;
  }

  // Whether the gate can hand pictures on unchanged: the step keeps their
  // size and format.
  bool KeepsPictures(const TPictureParams &input) const {
    return Output.Width == input.Width && Output.Height == input.Height && Output.Format == input.Format &&
           av_cmp_q(Output.TimeBase, input.TimeBase) == 0;
  }

  void Send(AVFrame *frame, bool keepRef) override {
    if (!frame) {
      FGraph->Send(nullptr, false);
      Drain();
      FEnded = true;
      return;
    }
    TFramePtr picture = Take(frame, keepRef, FDisplay);
    const AVDictionaryEntry *entry = AV.av_dict_get(picture->metadata, FKey.constData(), nullptr, 0);
    if (!entry || !entry->value || !*entry->value) {
      FQueue.push_back(std::move(picture));
      return;
    }
    FollowPlacement(picture.get());
    FGraph->Send(picture.get(), false);
    Drain();
  }

private:
  void Drain() {
    for (;;) {
      TFramePtr drawn = MakeFrame();
      if (FGraph->Receive(drawn.get()) != 0)
        return;
      FQueue.push_back(std::move(drawn));
    }
  }

  // The text goes where the picture's placement says; a new placement (found
  // once, kept while the copy plays) builds the step again at its position.
  // The graph holds no picture between calls, so nothing is lost.
  void FollowPlacement(const AVFrame *picture) {
    if (FPlacementKey.isEmpty())
      return;
    const AVDictionaryEntry *entry = AV.av_dict_get(picture->metadata, FPlacementKey.constData(), nullptr, 0);
    const QString placement = entry && entry->value ? QString::fromUtf8(entry->value) : QString();
    if (placement == FPlacement)
      return;
    FGraph = std::make_unique<TLavfiStage>(FInput, std::vector<TStockStep>{PlacedTextStep(FStep, placement)},
                                           std::vector<AVPixelFormat>{FInput.Format});
    FPlacement = placement;
  }

  QString FDisplay;
  QByteArray FKey, FPlacementKey;
  TPictureParams FInput;
  TStockStep FStep;
  QString FPlacement; // the one the graph draws at; empty: as the step says
  std::unique_ptr<TLavfiStage> FGraph;
};

bool IsNative(const TFilterNode &node) {
  return node.Kind == TFilterKind::Watermark || node.Kind == TFilterKind::Synth;
}

} // namespace

TFilterChain::TFilterChain() = default;
TFilterChain::~TFilterChain() = default;

void TFilterChain::Clear() {
  FStages.clear();
  FNodes.clear();
  FOutput = TPictureParams();
  FEnded = false;
}

void TFilterChain::Configure(const TPictureParams &input, const QString &filters, int outputWidth,
                             int outputHeight, AVPixelFormat outputFormat) {
  Clear();
  try {
    FNodes = ParseFilterChain(filters);
    TPictureParams current = input;
    std::vector<TStockStep> pending;
    auto flush = [&](const std::vector<AVPixelFormat> &formats) {
      auto stage = std::make_unique<TLavfiStage>(current, pending, formats);
      current = stage->Output;
      FStages.push_back(std::move(stage));
      pending.clear();
    };

    if (outputWidth > 0 && outputHeight > 0 && (outputWidth != input.Width || outputHeight != input.Height))
      pending.push_back({QStringLiteral("scale"),
                         QStringLiteral("scale"),
                         {{QStringLiteral("w"), QString::number(outputWidth), QString()},
                          {QStringLiteral("h"), QString::number(outputHeight), QString()},
                          {QStringLiteral("flags"), QStringLiteral("bicubic"), QString()}},
                         nullptr});

    for (const TFilterNode &node : FNodes) {
      if (!IsNative(node)) {
        for (TStockStep &step : TranslateNode(node)) {
          if (step.OnlyWithMetadata.isEmpty()) {
            pending.push_back(std::move(step));
            continue;
          }
          if (!pending.empty())
            flush({});
          auto gated = std::make_unique<TMetadataGatedStage>(current, step);
          if (!gated->KeepsPictures(current)) {
            // A picture format the step cannot draw on: it runs on every
            // picture, with the conversions its graph needs.
            pending.push_back(std::move(step));
            continue;
          }
          FStages.push_back(std::move(gated));
        }
        continue;
      }
      std::unique_ptr<TNativeStage> stage = CreateNativeStage(node);
      const std::vector<AVPixelFormat> accepted = stage->AcceptedFormats();
      const bool formatOk =
          accepted.empty() || std::find(accepted.begin(), accepted.end(), current.Format) != accepted.end();
      if (!pending.empty() || !formatOk)
        flush(accepted);
      stage->Configure(current);
      auto runner = std::make_unique<TNativeRunner>(std::move(stage));
      runner->Output = current;
      FStages.push_back(std::move(runner));
    }

    const std::vector<AVPixelFormat> finalFormats = outputFormat == AV_PIX_FMT_NONE
                                                        ? std::vector<AVPixelFormat>{}
                                                        : std::vector<AVPixelFormat>{outputFormat};
    if (!pending.empty() || FStages.empty() ||
        (outputFormat != AV_PIX_FMT_NONE && current.Format != outputFormat))
      flush(finalFormats);
    FOutput = current;
  } catch (...) {
    Clear();
    throw;
  }
}

bool TFilterChain::Configured() const {
  return !FStages.empty();
}

void TFilterChain::Send(size_t index, AVFrame *frame, bool keepRef) {
  TFilterChainStage &stage = *FStages[index];
  stage.Send(frame, keepRef);
  // The last stage is drained by PullFrame, so that a single libavfilter
  // graph filters lazily, exactly as when it is used on its own.
  if (index + 1 == FStages.size())
    return;
  AVFrame *picture = stage.Scratch.get();
  for (;;) {
    const int result = stage.Receive(picture);
    if (result == AVERROR(EAGAIN))
      return;
    if (result == AVERROR_EOF) {
      Send(index + 1, nullptr, false);
      return;
    }
    Send(index + 1, picture, false);
  }
}

void TFilterChain::PushFrame(const AVFrame *frame) {
  if (FStages.empty())
    throw EFilterChainError(QStringLiteral("The filter chain is not configured"));
  if (FEnded)
    throw EFilterChainError(QStringLiteral("The filter chain has already ended"));
  Send(0, const_cast<AVFrame *>(frame), true);
}

void TFilterChain::TakeFrame(AVFrame *frame) {
  if (FStages.empty())
    throw EFilterChainError(QStringLiteral("The filter chain is not configured"));
  if (FEnded)
    throw EFilterChainError(QStringLiteral("The filter chain has already ended"));
  Send(0, frame, false);
}

void TFilterChain::PushEnd() {
  if (FStages.empty() || FEnded)
    return;
  FEnded = true;
  Send(0, nullptr, false);
}

int TFilterChain::PullFrame(AVFrame *frame) {
  if (FStages.empty())
    return AVERROR_EOF;
  return FStages.back()->Receive(frame);
}

const TPictureParams &TFilterChain::Output() const {
  return FOutput;
}

const TFilterNodeList &TFilterChain::Filters() const {
  return FNodes;
}
