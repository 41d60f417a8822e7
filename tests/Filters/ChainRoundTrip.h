// Every writer that puts a text or a path into a filter chain, filled with one
// value, and the check that the parser hands that value back from each. Shared
// by the filter tests and the chain-text fuzzer.
#pragma once

#include "CFilters.h"

// Every text and path of the five filters set to value (an empty logo path
// becomes "x": a logo needs a file); Box is a filled box named by value.
struct TTextFilters {
  explicit TTextFilters(const QString &value);
  // Logo, Overlay, Mark, Subtitle, Box.
  QList<const TAVFilter *> All() const;

  TLogoFilter Logo;
  TOverlayTextFilter Overlay;
  TVideoWatermarkFilter Mark;
  TSubtitleFilter Subtitle;
  TVideoStdFilter Box;
};

// Writes the filters of value into one chain and parses it: empty when every
// option came back as written (the overlay text with its line breaks as
// "\n"), else what differed, with the chain.
QString ChainRoundTripError(const QString &value);
