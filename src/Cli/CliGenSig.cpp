/*
 * Implements the gensig command: it collects the options, checks them, and writes either one
 * signature file through GenerateSigFile or a numbered set through GenerateSigSet. Every check
 * runs after parsing, so a usage error, thrown as ECliUsage, stops the command before any file is
 * touched. alpha and gamma are parsed as doubles but handed to the writers as floats.
 */
#include "CGenSig.h"
#include "CliArguments.h"
#include "CliCommands.h"
#include "SigSet.h"

#include <cmath>

namespace {

const char GenSigHelp[] = R"(Usage: velarix-cli gensig --text TEXT [--alpha A] [--gamma G] OUT.sig
       velarix-cli gensig --count N --text TEXT [--alpha A] [--gamma G] DIR

Writes a signature file for the invisible watermark: TEXT (1 to 125
characters on one line) is what the watermark embeds; alpha (default 0.15)
and gamma (default 0.5) are the strengths of the low- and middle-frequency
marks, not negative. An existing OUT.sig is replaced.

With --count, writes a set of N signatures (1 to 100000), one per recipient
of a marked copy, into DIR (created when missing): the files 1.sig to N.sig,
the number zero-padded to the width of N (0001.sig ... 1000.sig), each with
its own random number, and DIR/recipients.tsv with one line per file,
"FILE<TAB>TEXT", written last. TEXT must hold {n}, which becomes the
recipient's zero-padded number ("Reviewer {n}" -> "Reviewer 0001"), and no
tab. An existing set is never overwritten: when DIR already holds
recipients.tsv or any of the files, nothing is written. "velarix-cli detect
VIDEO DIR" then tells whose copy a video is.

Exit codes: 0 written, 1 "Signature File Save failed!" (or the set could not
be written), 2 wrong usage.
)";

} // namespace

// Returns ceSuccess, or ceFailure when writing fails. Wrong usage is not returned but thrown as
// ECliUsage, and RunCli turns it into the usage exit code.
int CliGenSig(const QStringList &arguments, TCliIo &io) {
  if (TCliArguments::WantsHelp(arguments)) {
    io.Out << GenSigHelp;
    return ceSuccess;
  }
  QString text;
  bool haveText = false;
  // Zero means no --count was given, and only then does the single-file path below run.
  int count = 0;
  double alpha = 0.15;
  double gamma = 0.5;
  QStringList files;
  TCliArguments args(arguments);
  // Each argument that is not an option is collected as a file, and the count is checked after the
  // loop, so OUT.sig may stand before or after the options.
  while (!args.AtEnd()) {
    const QString argument = args.Next();
    if (!args.IsOption())
      files << argument;
    else if (argument == QLatin1String("--text")) {
      text = args.Value();
      haveText = true;
    } else if (argument == QLatin1String("--count"))
      count = ParseInt(argument, args.Value(), 1, MaxSigSetCount);
    else if (argument == QLatin1String("--alpha"))
      alpha = ParseDouble(argument, args.Value(), 0);
    else if (argument == QLatin1String("--gamma"))
      gamma = ParseDouble(argument, args.Value(), 0);
    else
      throw ECliUsage(QStringLiteral("unknown option %1").arg(argument));
  }
  // A separate flag is needed because --text "" is still a given text, which an isEmpty test could
  // not tell from a missing option.
  if (!haveText)
    throw ECliUsage(QStringLiteral("gensig needs --text TEXT"));
  if (files.size() != 1)
    throw ECliUsage(count ? QStringLiteral("gensig --count takes exactly one DIR")
                          : QStringLiteral("gensig takes exactly one OUT.sig"));
  // A double such as 1e300 is finite but becomes infinity as a float, so the check is made on the
  // narrowed values the writers receive.
  if (!std::isfinite(float(alpha)) || !std::isfinite(float(gamma)))
    throw ECliUsage(QStringLiteral("--alpha and --gamma must fit a 32-bit float"));
  if (count) {
    // In set mode the length and single-line checks below are not applied; SigSetPatternProblem
    // alone decides what the pattern may hold.
    if (const QString problem = SigSetPatternProblem(text, count); !problem.isEmpty())
      throw ECliUsage(QStringLiteral("--text: %1").arg(problem));
    // GenerateSigSet reports failure as a non-empty message rather than a bool, and that message
    // is wrapped in the same "Signature File Save failed!" line as the single-file case.
    if (const QString error = GenerateSigSet(files.first(), text, count, float(alpha), float(gamma));
        !error.isEmpty()) {
      io.Err << "Signature File Save failed! (" << error << ")" << Qt::endl;
      return ceFailure;
    }
    // The success summary goes to the error stream, so standard output stays empty.
    io.Err << "Wrote " << count << " signatures and " << SigSetListName << " into " << files.first()
           << Qt::endl;
    return ceSuccess;
  }
  // The same limits the signature dialog enforces: the writer treats a
  // breach as a programming error, and a line break would add a seventh line
  // that no reader accepts.
  if (text.trimmed().isEmpty() || text.size() > 125)
    throw ECliUsage(QStringLiteral("--text needs 1 to 125 characters, not only blanks"));
  if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
    throw ECliUsage(QStringLiteral("--text must be a single line"));

  // GenerateSigFile yields only success or failure, so the message names the output path instead
  // of a reason.
  if (!GenerateSigFile(text, files.first(), float(alpha), float(gamma))) {
    io.Err << "Signature File Save failed! (" << files.first() << ")" << Qt::endl;
    return ceFailure;
  }
  return ceSuccess;
}
