// The player's command line: VelarixPlayer [video file [signature file or
// folder of signature files]].
#pragma once

#include <QString>
#include <QStringList>

struct TPlayerCommandLine {
  // The first argument when it names an existing file; empty otherwise.
  QString CommandLineVideo;
  // The second argument when there are exactly two (checked later, when the
  // detection chain is built): a signature file, or a folder whose signature
  // files are all looked for at once (whose copy is it?).
  QString SignatureFile;
};

// arguments: the program's arguments without its own name. Any other
// arguments (a third and more) are ignored, and with them the signature.
TPlayerCommandLine ParsePlayerCommandLine(const QStringList &arguments);
