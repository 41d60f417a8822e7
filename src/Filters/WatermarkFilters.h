// The detection chain the player runs over a watermarked video, shared by
// every program that looks for a signature (velarix-cli detect, the player).
// It lives beside the other chain writers so that each program above the
// filter objects can use it.
#pragma once

#include <QString>
#include <QStringList>

// The detecting watermark stage followed by the drawing stage it hands the
// detected text to:
//   watermark=encode=0#correlation=N#sig_file=\'PATH\',drawtext=fontfile=arial.ttf# text='# x=10# y=10#
//   fontsize=20#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00
// with the path escaped for the chain grammar. Empty (plain playback) unless
// signatureFile names an existing file, or a folder of signature files, and
// watermarkVisible is true.
QString BuildWatermarkFilters(const QString &signatureFile, bool watermarkVisible, int displayCorrelation);

// The same for several signature files or folders: one "#sig_file=\'PATH\'"
// per entry, in order, the stage looking for all of them at once. Entries that
// name neither a file nor a folder are left out; empty when none is left.
QString BuildWatermarkFilters(const QStringList &signatureSources, bool watermarkVisible,
                              int displayCorrelation);

// The detecting watermark stage alone, for a reader that draws nothing
// (velarix-cli detect): the first stage of the chain above. Empty when no
// entry names a file or a folder.
QString BuildWatermarkDetection(const QStringList &signatureSources, int displayCorrelation);
