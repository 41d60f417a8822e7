/*
 * Returns the build's version and the project's addresses as fixed strings.
 */
#include "ProgramInfo.h"

QString ProgramVersion() {
  return QStringLiteral(VELARIX_VERSION);
}

QString HomePageAddress() {
  return QStringLiteral(VELARIX_HOME_PAGE);
}

QString BugReportAddress() {
  return QStringLiteral("https://velarix.org/bugs/");
}
