// velarix-cli: the headless front end. Each subcommand is a function that
// takes its arguments and the two output streams and returns the process's
// exit code, so tests can call it in process.
//
// Exit codes shared by the subcommands (detect has its own, see its help):
//   0 success, 1 failure (bad file, unknown profile, failed conversion),
//   2 wrong usage (unknown option, missing or malformed value),
//   3 a conversion aborted by a second SIGINT/SIGTERM,
//   130/143 a conversion stopped by SIGINT/SIGTERM.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <atomic>

// Where a subcommand writes. Err receives messages and progress; ErrIsTerminal
// selects the redrawn progress bar over one line per 10 %.
struct TCliIo {
  QTextStream &Out;
  QTextStream &Err;
  bool ErrIsTerminal = false;
};

enum TCliExitCode : int {
  ceSuccess = 0,
  ceFailure = 1,
  ceUsage = 2,
  ceAborted = 3,
  ceStoppedBySigInt = 130,
  ceStoppedBySigTerm = 143,
};

// Runs "velarix-cli <arguments>" (arguments without the program name).
int RunCli(const QStringList &arguments, TCliIo &io);

int CliProfiles(const QStringList &arguments, TCliIo &io);
int CliProbe(const QStringList &arguments, TCliIo &io);
int CliGenSig(const QStringList &arguments, TCliIo &io);
int CliConvert(const QStringList &arguments, TCliIo &io);
int CliDetect(const QStringList &arguments, TCliIo &io);

// The signal that asked a running conversion to stop (0: none), and a second
// one that asked to abort it. Set by the handlers InstallStopSignals
// installs, which also wake the running conversion to act on them; set
// directly, they act on the next conversion's start.
extern std::atomic<int> CliStopSignal;
extern std::atomic<int> CliAbortSignal;
// SIGINT and SIGTERM stop a running conversion as Stop does, leaving a valid,
// shorter file; a second one ends the process at once (exit code 3), leaving
// no output behind.
void InstallStopSignals();
