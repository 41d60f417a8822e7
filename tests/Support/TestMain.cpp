/*
 * Starts every test of this program under a plain Qt core application, without widgets.
 */
#include "TestSupport.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
  return RunTestProgram(argc, argv, [](int &count, char **values) {
    return std::make_unique<QCoreApplication>(count, values);
  });
}
