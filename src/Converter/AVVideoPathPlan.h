// TVideoPathPlan: the one description of what a conversion does to every
// picture of a video stream between decoder and encoder: deinterlacing, the
// scale to the output size, the task's filters (positions and sizes in them
// refer to the scaled picture), the encoder's pixel format with the size
// rounded to whole chroma samples, and the display aspect the output gets.
//
// The converter's video path builds its filter chain from it, and the preview
// (the push source) builds its chain from the same plan made from the same
// options, so that the preview shows the picture the conversion writes.
#pragma once

#include "FilterChain.h"

#include <QString>

#include <functional>

class TAVConvertOptions;

struct TVideoPathPlan {
  // The size of the pictures the task's filters get; 0: as decoded.
  int FrameWidth = 0;
  int FrameHeight = 0;
  // Display aspect (width / height) the output is marked with. 0: whatever
  // the chain hands on; SourceAspect: that of the source, as a conversion
  // takes it from its input.
  double FrameAspect = 0;
  static constexpr double SourceAspect = -1;
  bool Deinterlace = false;
  // The task's filter-chain text (blanks only: none).
  QString Filters;
  // The encoder's pixel format: a subsampled one needs a size of whole
  // chroma samples. AV_PIX_FMT_NONE: no encoder, the size is kept.
  AVPixelFormat EncoderFormat = AV_PIX_FMT_NONE;

  // The plan of a run whose options are `options` as the run holds them
  // (its input opened: the aspect is the input's).
  static TVideoPathPlan FromOptions(const TAVConvertOptions &options);
  // The plan of a conversion with these options (a profile applied, the
  // filters not yet added) of a source still to be opened, for the preview:
  // the aspect is that of the source, as opening it will make it.
  static TVideoPathPlan ForConversion(const TAVConvertOptions &options);

  // Display aspect of pictures described by `picture` (sample aspect ratio x
  // width / height); 0 when their sample aspect ratio is unknown.
  static double DisplayAspect(const TPictureParams &picture);
  // The sample aspect ratio of output pictures of width x height from a
  // source `source`; 0/1 when the plan leaves it to the chain.
  AVRational SampleAspect(const TPictureParams &source, int width, int height) const;

  // Builds `chain` for pictures `input` and returns what it delivers, its
  // sample aspect ratio being the one the output is marked with. Pulled
  // pictures have outputFormat (AV_PIX_FMT_NONE: the chain's own). A size
  // rounded for the encoder is reported through `note` (may be empty).
  // Throws the chain's EFilterChainError.
  TPictureParams Configure(TFilterChain &chain, const TPictureParams &input, AVPixelFormat outputFormat,
                           const std::function<void(const QString &)> &note = {}) const;
};
