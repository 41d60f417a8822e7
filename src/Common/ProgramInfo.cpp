/*
 * Reports the build's version and the project's addresses, and answers a lone --help or --version
 * argument by printing to standard output.
 */
#include "ProgramInfo.h"

#include <cstdio>
#include <cstring>

QString ProgramVersion() {
  return QStringLiteral(VELARIX_VERSION);
}

QString HomePageAddress() {
  return QStringLiteral(VELARIX_HOME_PAGE);
}

QString BugReportAddress() {
  return QStringLiteral("https://velarix.org/bugs/");
}

int AnswerInfoOption(int argc, char *argv[], const char *name, const char *usage) {
  if (argc != 2)
    return -1;
  if (std::strcmp(argv[1], "--help") == 0)
    std::fputs(usage, stdout);
  else if (std::strcmp(argv[1], "--version") == 0)
    std::printf("%s %s\n", name, VELARIX_VERSION);
  else
    return -1;
  // A failed flush, such as output to a closed pipe, makes the result 1 instead of 0.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
