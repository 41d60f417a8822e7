#include "CGenSig.h"
#include "CliArguments.h"
#include "CliCommands.h"

#include <cmath>

namespace {

const char GenSigHelp[] = R"(Usage: velarix-cli gensig --text TEXT [--alpha A] [--gamma G] OUT.sig

Writes a signature file for the invisible watermark: TEXT (1 to 125
characters on one line) is what the watermark embeds; alpha (default 0.15)
and gamma (default 0.5) are the strengths of the low- and middle-frequency
marks, not negative. An existing OUT.sig is replaced.

Exit codes: 0 written, 1 "Signature File Save failed!", 2 wrong usage.
)";

} // namespace

int CliGenSig(const QStringList &arguments, TCliIo &io) {
  if (TCliArguments::WantsHelp(arguments)) {
    io.Out << GenSigHelp;
    return ceSuccess;
  }
  QString text;
  bool haveText = false;
  double alpha = 0.15;
  double gamma = 0.5;
  QStringList files;
  TCliArguments args(arguments);
  while (!args.AtEnd()) {
    const QString argument = args.Next();
    if (!args.IsOption())
      files << argument;
    else if (argument == QLatin1String("--text")) {
      text = args.Value();
      haveText = true;
    } else if (argument == QLatin1String("--alpha"))
      alpha = ParseDouble(argument, args.Value(), 0);
    else if (argument == QLatin1String("--gamma"))
      gamma = ParseDouble(argument, args.Value(), 0);
    else
      throw ECliUsage(QStringLiteral("unknown option %1").arg(argument));
  }
  if (!haveText)
    throw ECliUsage(QStringLiteral("gensig needs --text TEXT"));
  if (files.size() != 1)
    throw ECliUsage(QStringLiteral("gensig takes exactly one OUT.sig"));
  // The same limits the signature dialog enforces: the writer treats a
  // breach as a programming error, and a line break would add a seventh line
  // that no reader accepts.
  if (text.trimmed().isEmpty() || text.size() > 125)
    throw ECliUsage(QStringLiteral("--text needs 1 to 125 characters, not only blanks"));
  if (!std::isfinite(float(alpha)) || !std::isfinite(float(gamma)))
    throw ECliUsage(QStringLiteral("--alpha and --gamma must fit a 32-bit float"));
  if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
    throw ECliUsage(QStringLiteral("--text must be a single line"));

  if (!GenerateSigFile(text, files.first(), float(alpha), float(gamma))) {
    io.Err << "Signature File Save failed! (" << files.first() << ")" << Qt::endl;
    return ceFailure;
  }
  return ceSuccess;
}
