// velarix-cli: see CliCommands.h and "velarix-cli --help".
#include "CliCommands.h"
#include "NativeName.h"
#include "avlib.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[]) {
  SetFloatingPointControl();
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  TCliIo io{out, err, isatty(STDERR_FILENO) == 1};
  InstallStopSignals();
  // Paths as given: app.arguments() would name other files.
  const QStringList arguments = NativeArguments(argc, argv);
  const int code = RunCli(arguments, io);
  FreeAVLibraries();
  return code;
}

// Under LeakSanitizer: fontconfig (behind the text filters) keeps a little
// process-wide state it never frees; it is not ours and does not grow.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
