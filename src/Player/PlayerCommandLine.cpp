#include "PlayerCommandLine.h"

#include <QFileInfo>

TPlayerCommandLine ParsePlayerCommandLine(const QStringList &arguments) {
  TPlayerCommandLine result;
  if (!arguments.isEmpty() && QFileInfo(arguments[0]).isFile())
    result.CommandLineVideo = arguments[0];
  if (arguments.size() == 2)
    result.SignatureFile = arguments[1];
  return result;
}
