/*
 * Dispatches the command line: the first argument names a command, the rest go to that command's
 * function, and its return value becomes the exit code. Help and version are answered before
 * dispatch. A command reports wrong usage by throwing ECliUsage and a media error by throwing
 * EAVError; both are turned here into a line on standard error, with the codes ceUsage and
 * ceFailure. Both streams are flushed before returning.
 */
#include "AVException.h"
#include "CliArguments.h"
#include "CliCommands.h"
#include "NativeName.h"
#include "ProgramInfo.h"

namespace {

const char MainHelp[] = R"(Usage: velarix-cli COMMAND [options] [arguments]

Velarix without windows: the conversions, signatures and detection of the
main program and the player, for scripts and batch jobs.

Commands:
  profiles [--category NAME]       list the conversion profiles
  probe FILE                       the first video and audio stream of a file
  gensig --text TEXT OUT.sig       write a signature file for the watermark
  convert --profile DESCRIPTION ... INPUT OUTPUT
                                   convert with a profile and filters
  convert --copy INPUT OUTPUT      copy the streams into another container
  detect [--threshold N] VIDEO SIG look for a signature in a video

Options:
  --help                           print this help and exit
  --version                        print the version and exit

"velarix-cli COMMAND --help" describes each command and its exit codes.

Exit codes: 0 success, 1 failure (a bad file, an unknown profile, a failed
conversion; detect: not detected), 2 wrong usage (detect: any error); convert
also 3, 130 and 143 (see its help).
)";

} // namespace

int RunCli(const QStringList &arguments, TCliIo &io) {
  // With no command at all this is a usage error, so the help goes to standard error and the
  // result is ceUsage.
  if (arguments.isEmpty()) {
    io.Err << MainHelp;
    io.Err.flush();
    return ceUsage;
  }
  const QString command = arguments.first();
  const QStringList rest = arguments.mid(1);
  if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
      command == QLatin1String("help")) {
    io.Out << MainHelp;
    io.Out.flush();
    return ceSuccess;
  }
  if (command == QLatin1String("--version")) {
    io.Out << "velarix-cli " << ProgramVersion() << Qt::endl;
    return ceSuccess;
  }
  using TCommand = int (*)(const QStringList &, TCliIo &);
  TCommand run = nullptr;
  if (command == QLatin1String("profiles"))
    run = CliProfiles;
  else if (command == QLatin1String("probe"))
    run = CliProbe;
  else if (command == QLatin1String("gensig"))
    run = CliGenSig;
  else if (command == QLatin1String("convert"))
    run = CliConvert;
  else if (command == QLatin1String("detect"))
    run = CliDetect;
  if (!run) {
    io.Err << "velarix-cli: unknown command \"" << command << "\" (see velarix-cli --help)" << Qt::endl;
    return ceUsage;
  }
  int code = ceFailure;
  // Only ECliUsage and EAVError are caught, and their messages pass through ShownName before
  // printing. A usage message repeats the command name and points to that command's own help.
  try {
    code = run(rest, io);
  } catch (const ECliUsage &e) {
    io.Err << "velarix-cli " << command << ": " << ShownName(e.Message()) << " (see velarix-cli " << command
           << " --help)" << Qt::endl;
    code = ceUsage;
  } catch (const EAVError &e) {
    io.Err << "Error: " << ShownName(e.Message()) << Qt::endl;
    code = ceFailure;
  }
  // The commands do not always flush (the gensig help, for one), so both streams are flushed here
  // on every path.
  io.Out.flush();
  io.Err.flush();
  return code;
}
