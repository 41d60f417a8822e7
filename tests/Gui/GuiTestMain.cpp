#include "TestSupport.h"

#include <QApplication>

int main(int argc, char **argv) {
  // Never a window on a real display, also when ctest lists the tests.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return RunTestProgram(
      argc, argv, [](int &count, char **values) { return std::make_unique<QApplication>(count, values); });
}
