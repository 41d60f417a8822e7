// Our own filters, run on AVFrames between the libavfilter graphs of a chain.
#pragma once

#include "FilterChain.h"

#include <vector>

class TNativeStage {
public:
  virtual ~TNativeStage() = default;

  // The filter's name as written in the chain, for messages.
  virtual QString Name() const = 0;

  // Pixel formats the stage works on; the chain converts to the first one
  // when the pictures come in another. Empty: any format.
  virtual std::vector<AVPixelFormat> AcceptedFormats() const { return {}; }

  // The planes ProcessFrame writes into (bit i: plane i; 0: it only reads).
  // The chain hands over a picture whose written planes no one else
  // references, copying only those planes that are still shared.
  static constexpr unsigned kAllPlanes = ~0u;
  virtual unsigned WrittenPlanes() const { return kAllPlanes; }

  // Called once before the first picture with what the pictures look like;
  // reads files and checks options. Throws EFilterChainError.
  virtual void Configure(const TPictureParams &input) = 0;

  // Works on one picture in place; size and format stay the same.
  virtual void ProcessFrame(AVFrame *frame) = 0;
};

// Creates the stage for a Watermark or Synth node (options checked here).
std::unique_ptr<TNativeStage> CreateNativeStage(const TFilterNode &node);
