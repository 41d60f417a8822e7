/*
 * Splits the arguments into a video, kept only when it is an existing regular file, and an
 * unchecked signature path.
 */
#include "PlayerCommandLine.h"

#include "NativeName.h"

TPlayerCommandLine ParsePlayerCommandLine(const QStringList &arguments) {
  TPlayerCommandLine result;
  if (!arguments.isEmpty() && IsRegularFile(arguments[0]))
    result.CommandLineVideo = arguments[0];
  if (arguments.size() == 2)
    result.SignatureFile = arguments[1];
  return result;
}
