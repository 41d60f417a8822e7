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
};

// The stock steps for a node that is not native (zero steps for rotate=0).
// Reads the files the node names (logo picture) and looks fonts up. Throws
// EFilterChainError naming the filter and option.
std::vector<TStockStep> TranslateNode(const TFilterNode &node);

// Decodes a PNG file into a picture with its alpha.
std::shared_ptr<AVFrame> LoadLogoPicture(const QString &fileName);
