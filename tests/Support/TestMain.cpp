#include "avlib.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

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
