/*
 * Implements the argument walker and number parsers the subcommands share: Next sorts each
 * argument into option or positional and splits off any "=value", Value then hands that inline
 * part out or else consumes the following argument, and every parser throws ECliUsage naming the
 * option, so a caller reports bad input without checking return values.
 */
#include "CliArguments.h"

#include "AVLog.h"
#include "avlib.h"

#include <cmath>

QString TCliArguments::Next() {
  // An inline value left unread by the previous option is dropped here, so it can never be taken
  // as the value of a later option.
  FInlineValue.reset();
  const QString argument = FArguments.at(FIndex++);
  if (!FAfterDashes && argument == QLatin1String("--")) {
    FAfterDashes = true;
    if (AtEnd()) {
      FIsOption = false;
      return QString();
    }
    // Only the first "--" switches modes; the recursive call reads the argument after it, which is
    // now positional because FAfterDashes is set.
    return Next();
  }
  FIsOption = !FAfterDashes && argument.startsWith(QLatin1String("--"));
  if (!FIsOption)
    return argument;
  const qsizetype equals = argument.indexOf(QLatin1Char('='));
  // indexOf finds the first '=', so "--text=a=b" gives option "--text" and value "a=b".
  if (equals > 0) {
    FInlineValue = argument.mid(equals + 1);
    FOption = argument.left(equals);
  } else {
    FOption = argument;
  }
  return FOption;
}

QString TCliArguments::Value() {
  if (FInlineValue) {
    QString value = *FInlineValue;
    FInlineValue.reset();
    return value;
  }
  if (AtEnd())
    throw ECliUsage(QStringLiteral("option %1 needs a value").arg(FOption));
  return FArguments.at(FIndex++);
}

bool TCliArguments::WantsHelp(const QStringList &arguments) {
  for (const QString &argument : arguments) {
    if (argument == QLatin1String("--"))
      return false;
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
      return true;
  }
  return false;
}

int ParseInt(const QString &option, const QString &text, int minimum, int maximum) {
  bool ok = false;
  // Surrounding spaces are allowed: " 12 " reads as 12.
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value < minimum || value > maximum)
    throw ECliUsage(QStringLiteral("%1 needs a whole number from %2 to %3, not \"%4\"")
                        .arg(option, QString::number(minimum), QString::number(maximum), text));
  return value;
}

double ParseDouble(const QString &option, const QString &text, double minimum) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < minimum)
    throw ECliUsage(QStringLiteral("%1 needs a number not below %2, not \"%3\"")
                        .arg(option, QString::number(minimum), text));
  return value;
}

void ParsePoint(const QString &option, const QString &text, int &x, int &y) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 2)
    throw ECliUsage(QStringLiteral("%1 needs X,Y, not \"%2\"").arg(option, text));
  // 1 << 20 is 1048576, so each coordinate lies from -1048576 to 1048576.
  constexpr int limit = 1 << 20;
  x = ParseInt(option, parts[0], -limit, limit);
  y = ParseInt(option, parts[1], -limit, limit);
}

void LoadMediaLibraries() {
  LoadAVLibraries();
  AV.av_log_set_callback(AVLogCallback);
}
