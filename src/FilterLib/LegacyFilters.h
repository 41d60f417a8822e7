// Translation of chain filters into the stock libavfilter filters that give
// them the meaning they had.
#pragma once

#include "AVPtr.h"
#include "FilterChainText.h"

#include <memory>
#include <vector>

struct TStepOption {
  QString Key; // libavfilter option name; empty: positional
  QString Value;
  QString Source; // option name as written in the chain, for messages
};

// One libavfilter filter to create.
struct TStockStep {
  QString Display; // filter name as written in the chain, for messages
  QString Filter;  // libavfilter filter name
  std::vector<TStepOption> Options;
  // For the logo: the decoded picture fed to the overlay's second input.
  std::shared_ptr<AVFrame> Logo;
  // When set, the step only changes pictures that carry a non-empty value
  // under this frame-metadata key; the chain hands the others on untouched
  // (no writable copy for a text step with nothing to draw).
  QString OnlyWithMetadata = {};
  // When set, the step's x and y follow the placement a detecting watermark
  // stage publishes under this frame-metadata key (see PlacedTextStep).
  QString PlacementMetadata = {};
};

// The text step with its position moved to where it belongs on an edited
// copy: `placement` is a value of WatermarkPlacementMetadataKey. The text
// keeps its place relative to the marked picture (inside bars, on the right
// when mirrored) but never comes closer to the picture's own edge than it was
// asked to be, so a crop cannot push it out of sight. An empty or malformed
// placement leaves the step as it is.
TStockStep PlacedTextStep(const TStockStep &step, const QString &placement);

// The stock steps for a node that is not native (zero steps for rotate=0).
// Reads the files the node names (logo picture) and looks fonts up. Throws
// EFilterChainError naming the filter and option.
std::vector<TStockStep> TranslateNode(const TFilterNode &node);

// Decodes a PNG file into a picture with its alpha.
std::shared_ptr<AVFrame> LoadLogoPicture(const QString &fileName);
