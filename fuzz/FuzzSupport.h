// What the harnesses share: a failed check prints what differed and aborts,
// which libFuzzer reports as a crash and keeps as a reproducer.
#pragma once

#include <QString>

#include <cstdio>
#include <cstdlib>

inline void FuzzCheck(bool ok, const char *what, const QString &detail = QString()) {
  if (ok)
    return;
  std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.toUtf8().constData());
  std::abort();
}

// "expected" and "actual" side by side for a failed comparison.
inline QString Differs(const QString &expected, const QString &actual) {
  return QStringLiteral("expected: [%1]\nactual:   [%2]").arg(expected, actual);
}
