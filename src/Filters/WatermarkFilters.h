// The detection chain the player runs over a watermarked video, shared by
// every program that looks for a signature (velarix-cli detect, the player).
// It lives beside the other chain writers so that each program above the
// filter objects can use it.
#pragma once

#include <QString>

// The detecting watermark stage followed by the drawing stage it hands the
// detected text to:
//   watermark=encode=0#correlation=N#sig_file=\'PATH\',drawtext=fontfile=arial.ttf# text='# x=10# y=10#
//   fontsize=20#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00
// with the path escaped for the chain grammar. Empty (plain playback) unless
// signatureFile names an existing file and watermarkVisible is true.
QString BuildWatermarkFilters(const QString &signatureFile, bool watermarkVisible, int displayCorrelation);

// The detecting watermark stage alone, for a reader that draws nothing
// (velarix-cli detect): the first stage of the chain above, built from an
// existing signature file.
QString BuildWatermarkDetection(const QString &signatureFile, int displayCorrelation);
