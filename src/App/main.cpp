// The Velarix program. Until its main window exists it demonstrates the
// engine headlessly.
#include "AVException.h"
#include "avlib.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[]) {
  SetFloatingPointControl();
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  try {
    LoadAVLibraries();
  } catch (const EAVError &e) {
    QTextStream(stderr) << e.Message() << Qt::endl;
    return 1;
  }
  out << "Velarix " << QStringLiteral(PROJECT_VERSION_TEXT) << Qt::endl;
  out << "Media libraries loaded:" << Qt::endl;
  for (const QString &line : AVLibraryVersions())
    out << "  " << line << Qt::endl;
  FreeAVLibraries();
  return 0;
}
