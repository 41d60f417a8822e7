/*
 * Turns the task list's values into text: sizes as whole kilobytes, durations as h:mm:ss, bit
 * rates with the locale's separators, dates in the locale's short date and long time without the
 * zone, and strings trimmed of spaces and control characters. The functions are independent,
 * except that DurationText rounds and passes whole seconds to HoursMinutesSeconds.
 */
#include "TaskTexts.h"

#include "Rounding.h"

#include <QRegularExpression>

#include <cmath>

QString SizeText(qint64 bytes) {
  return QStringLiteral("%1KB").arg(bytes / 1024);
}

QString HoursMinutesSeconds(int64_t seconds) {
  // Hours do not wrap at a day: 90000 gives "25:00:00".
  seconds = std::max<int64_t>(seconds, 0);
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString DurationText(double seconds) {
  // NaN and infinities show as "0:00:00".
  if (!std::isfinite(seconds))
    return HoursMinutesSeconds(int64_t{0});
  return HoursMinutesSeconds(static_cast<int64_t>(RoundHalfEven(seconds)));
}

QString BitrateText(double value, const QLocale &locale) {
  if (!std::isfinite(value))
    value = 0;
  // Hundredths, rounded half away from zero as a format pattern does.
  const qint64 hundredths = std::llround(std::fabs(value) * 100.0);
  // No sign when the value rounds to zero: -0.001 gives hundredths 0 and "0.0".
  QString text = value < 0 && hundredths != 0 ? locale.negativeSign() : QString();
  // A leading zero below 1: ".27" is easily misread as 27.
  const QString digits = QString::number(hundredths / 100);
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A separator goes before a digit when the digits from it to the end are a multiple of three:
    // 1234.567 gives hundredths 123457, digits "1234", then "1,234.57".
    if (i > 0 && (digits.size() - i) % 3 == 0)
      text += locale.groupSeparator();
    text += digits[i];
  }
  const qint64 fraction = hundredths % 100;
  text += locale.decimalPoint() + QString::number(fraction / 10);
  // A zero second decimal is dropped (2.50 gives "2.5"), but the first decimal always stays (2.00
  // gives "2.0").
  if (fraction % 10 != 0)
    text += QString::number(fraction % 10);
  return text;
}

QString DateTimeText(const QDateTime &value, const QLocale &locale) {
  if (!value.isValid())
    return {};
  // The long time form names the time zone as well, which a list does not need.
  static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.replace(zone, QStringLiteral(" "));
  return locale.toString(value.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(value.time(), timeFormat.trimmed());
}

QString TrimControl(const QString &text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  // Every code point up to the space counts, so non-ASCII spaces are kept.
  while (begin < end && text[begin].unicode() <= ' ')
    ++begin;
  while (end > begin && text[end - 1].unicode() <= ' ')
    --end;
  return text.mid(begin, end - begin);
}
