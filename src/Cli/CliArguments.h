// Small helpers for reading a subcommand's arguments in the order given.
#pragma once

#include "CliCommands.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// Wrong usage: the message is printed with a pointer to --help, exit 2.
class ECliUsage : public std::runtime_error {
public:
  explicit ECliUsage(const QString &message) : std::runtime_error(message.toStdString()), FMessage(message) {}
  const QString &Message() const { return FMessage; }

private:
  QString FMessage;
};

// Walks the arguments once. Options are "--name value" or "--name=value";
// anything not starting with "--" (or a lone "-") is positional, and after
// "--" everything is.
class TCliArguments {
public:
  explicit TCliArguments(const QStringList &arguments) : FArguments(arguments) {}

  bool AtEnd() const { return FIndex >= FArguments.size(); }
  // The next argument: an option name ("--text") with any "=value" split off,
  // or a positional argument (IsOption false).
  QString Next();
  bool IsOption() const { return FIsOption; }
  // The value of the option just read: its "=value" part or the next argument.
  QString Value();

  // True when --help or -h stands anywhere before a "--".
  static bool WantsHelp(const QStringList &arguments);

private:
  QStringList FArguments;
  qsizetype FIndex = 0;
  bool FIsOption = false;
  bool FAfterDashes = false;
  QString FOption;
  std::optional<QString> FInlineValue;
};

// Number parsing that names the option on failure (ECliUsage).
int ParseInt(const QString &option, const QString &text, int minimum, int maximum);
double ParseDouble(const QString &option, const QString &text, double minimum);
// "X,Y" into two integers.
void ParsePoint(const QString &option, const QString &text, int &x, int &y);

// Loads the media libraries and routes their log lines through the log
// bridge, which passes a conversion's lines to its converter and drops the
// rest: a probe or a detection prints its own one-line messages instead of
// the libraries' chatter.
void LoadMediaLibraries();
