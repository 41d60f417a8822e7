#include "avlib.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

// fontconfig keeps 288 bytes of process-wide state that it never frees (a
// two-line program that only matches one font shows it too); it is not ours
// and does not grow. Defined here so that every test program has it.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char **argv) {
  // A private home for the whole process, set before anything reads it.
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/velarix-test-XXXXXX"));
  if (!home.isValid())
    return 2;
  setenv("HOME", home.path().toUtf8().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8().constData(), 1);
  SetFloatingPointControl();
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
