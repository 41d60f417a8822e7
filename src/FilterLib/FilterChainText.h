// The filter-chain text: its grammar, the writer's escaping and the parser.
//
// A chain is a list of filters joined by ',' (or ';' inside the logo
// segment), each "name=arguments" with optional [labels] around it. One rule
// protects a character everywhere: a backslash makes the next character
// literal ("\n" is a line break), and a run between single quotes is literal.
// A lone quote without a partner is dropped, as the player's detection text
// relies on. The arguments are split by the filter's own separators: ':' and
// '=' for stock filters, '#' and '=' for drawtext and watermark, '#' and '$'
// for ass. There is exactly one escaping layer: the parser hands values to the
// filters as plain strings, never as text for another parser.
#pragma once

#include "AVException.h"

#include <QString>

#include <vector>

// A chain text that does not parse, a filter that does not exist, an option it
// refuses. The message names the filter and, where there is one, the option.
class EFilterChainError : public EAVError {
public:
  using EAVError::EAVError;
};

enum class TFilterKind {
  Stock,     // handed to libavfilter as written
  Logo,      // "movie=0:png:PATH [wm];[in][wm] overlay=X:Y:1 [out]": a PNG at X,Y on every frame
  DrawBox,   // drawbox=X:Y:W:H:Color, filled
  Rotate,    // rotate=DEG, whole degrees, output fitted to the rotated picture
  DrawText,  // drawtext with '#'-separated options
  Subtitles, // ass with '$' between name and value
  Watermark, // the invisible watermark (native)
  Synth      // AviSynth script (native)
};

struct TFilterOption {
  QString Name; // empty for a positional value
  QString Value;
};

struct TFilterNode {
  QString Name; // as written ("logo" for the logo segment)
  TFilterKind Kind = TFilterKind::Stock;
  std::vector<TFilterOption> Options;

  // The value of the named option, or nullptr.
  const QString *Find(const QString &name) const;
};

using TFilterNodeList = std::vector<TFilterNode>;

// Makes any text safe to stand as one value in a chain: every character the
// grammar treats specially gets a backslash in front, line breaks become "\n".
// Texts without such characters come back unchanged.
QString EscapeChainValue(const QString &text);

// Parses a chain text into its filters in order; the logo segment becomes one
// node at its position. An empty or blank text gives an empty list. Throws
// EFilterChainError naming the position, the filter or the option at fault.
TFilterNodeList ParseFilterChain(const QString &text);
