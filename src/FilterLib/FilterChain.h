// FilterChain: runs a filter-chain text over decoded pictures.
//
// The converter and the preview source both filter through this class. A
// chain is cut into stages: every run of stock filters (including the
// translations of the legacy forms: filled drawbox, rotate in degrees, logo,
// '#' drawtext, '$' ass) becomes one libavfilter graph built through the API,
// and our own filters (watermark, synth) run natively on AVFrames between
// those graphs. Not thread-safe: one thread pushes and pulls.
#pragma once

#include "FilterChainText.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <memory>
#include <vector>

// What a picture stream looks like at one point of the chain.
struct TPictureParams {
  int Width = 0;
  int Height = 0;
  AVPixelFormat Format = AV_PIX_FMT_NONE;
  AVRational TimeBase{1, 25};
  AVRational SampleAspectRatio{0, 1}; // 0/1: unknown
  AVRational FrameRate{0, 1};         // 0/1: unknown (variable)
};

// Frame metadata key through which a detecting watermark stage hands the
// detected text to a following drawtext stage whose own text is empty.
inline constexpr const char *WatermarkTextMetadataKey = "velarix.watermark.text";
// Frame metadata key under which a detecting watermark stage publishes the
// detection score of its window, 0 to 100 with one decimal ("73.4"), the
// figure its correlation threshold is compared with (see Watermark.h).
inline constexpr const char *WatermarkCorrelationMetadataKey = "velarix.watermark.correlation";
// Frame metadata key of the text a detecting watermark stage decoded blindly
// from its window (a diagnostic; absent while the score is below 20).
inline constexpr const char *WatermarkDecodedMetadataKey = "velarix.watermark.decoded";
// Frame metadata key under which a detecting watermark stage lists every
// signature whose score reaches its threshold, best first, as
// "INDEX:SCORE" entries separated by spaces (INDEX: the signature's position
// among the stage's signatures, from 0; absent when none reaches it).
inline constexpr const char *WatermarkFoundMetadataKey = "velarix.watermark.found";
// Frame metadata key under which a detecting watermark stage says where the
// marked picture lies in an edited copy (cropped, zoomed, inside bars,
// mirrored) while it draws a text: "LEFT RIGHT TOP BOTTOM MIRRORED", the
// edges as fractions of the picture examined and MIRRORED 0 or 1 (see
// TWatermarkPlacement). Absent when the mark lies where it was put.
inline constexpr const char *WatermarkPlacementMetadataKey = "velarix.watermark.placement";

class TFilterChainStage;

class TFilterChain {
public:
  TFilterChain();
  ~TFilterChain();
  TFilterChain(const TFilterChain &) = delete;
  TFilterChain &operator=(const TFilterChain &) = delete;

  // Builds the chain for pictures described by `input`. When outputWidth and
  // outputHeight are positive and differ from the input size, a bicubic
  // "scale" to that size runs before the filters of `filters` (empty text: no
  // filters). outputFormat, unless AV_PIX_FMT_NONE, is the pixel format every
  // pulled picture has. Replaces any earlier configuration and drops the
  // pictures still inside it. Throws EFilterChainError whose message names the
  // filter and, where one is at fault, the option (unknown filter, unknown
  // option, refused value, unreadable file); the chain is then empty.
  void Configure(const TPictureParams &input, const QString &filters, int outputWidth = 0,
                 int outputHeight = 0, AVPixelFormat outputFormat = AV_PIX_FMT_NONE);

  // True after a successful Configure.
  bool Configured() const;

  // Filters one picture. The chain takes its own reference; the caller keeps
  // `frame` and may reuse it at once. Pictures must match the input given to
  // Configure. Throws EFilterChainError when a filter fails.
  void PushFrame(const AVFrame *frame);

  // Filters one picture as PushFrame does, but takes the frame's references
  // over and leaves `frame` empty. A stage that writes into the picture can
  // then do so in place unless someone else (a decoder that keeps it as a
  // reference picture) still holds it; PushFrame costs that stage a copy.
  void TakeFrame(AVFrame *frame);

  // Ends the input: pictures held back by filters become available to
  // PullFrame, after which it returns AVERROR_EOF.
  void PushEnd();

  // Moves the next filtered picture into `frame` (which must be empty, e.g.
  // fresh or unreferenced) and returns 0; returns AVERROR(EAGAIN) when the
  // chain needs more input first, AVERROR_EOF after PushEnd when everything
  // has come out. Throws EFilterChainError when a filter fails.
  int PullFrame(AVFrame *frame);

  // The pictures PullFrame delivers: size (after scaling, rotation ...),
  // pixel format, time base and sample aspect ratio. Valid after Configure.
  const TPictureParams &Output() const;

  // The filters as parsed from the text given to Configure.
  const TFilterNodeList &Filters() const;

private:
  void Clear();
  void Send(size_t index, AVFrame *frame, bool keepRef);

  std::vector<std::unique_ptr<TFilterChainStage>> FStages;
  TFilterNodeList FNodes;
  TPictureParams FOutput;
  bool FEnded = false;
};
