// The texts the task list shows for sizes, times, bit rates and dates.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>

// Bytes as whole kilobytes, the remainder dropped: "0KB" up to 1023 bytes.
QString SizeText(qint64 bytes);
// Whole seconds as hours, two-digit minutes and two-digit seconds
// (3725 -> "1:02:05"); negative values show as 0.
QString HoursMinutesSeconds(int64_t seconds);
// Seconds rounded to the nearest whole second first, a half going to the
// even one (59.5 -> "0:01:00", 58.5 -> "0:00:58").
QString DurationText(double seconds);
// Thousands separators and one or two decimals, with a zero before the
// decimal separator below 1 (0.5 -> "0.5"), in the locale's separators.
QString BitrateText(double value, const QLocale &locale = QLocale());
// Short date and the time with seconds, in the locale's forms.
QString DateTimeText(const QDateTime &value, const QLocale &locale = QLocale());
// Without leading and trailing spaces and control characters.
QString TrimControl(const QString &text);
