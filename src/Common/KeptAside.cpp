#include "KeptAside.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

QString FreeBadName(const QString &fileName) {
  const QString base = fileName + QStringLiteral(".bad");
  QString name = base;
  for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
    name = base + QString::number(n);
  return name;
}

QString MoveAside(const QString &fileName) {
  const QString bad = FreeBadName(fileName);
  return QFile::rename(fileName, bad) ? bad : QString();
}

QString CopyAside(const QString &fileName) {
  const QString bad = FreeBadName(fileName);
  // QFile::copy writes a temporary file and renames it: no cut copy under the name.
  return QFile::copy(fileName, bad) ? bad : QString();
}

QString MoveUnparsableSettingsAside(const QString &fileName) {
  if (!QFileInfo(fileName).isFile())
    return QString();
  {
    const QSettings settings(fileName, QSettings::IniFormat);
    settings.allKeys(); // the file is read on first use, and only then is its status known
    if (settings.status() != QSettings::FormatError)
      return QString();
  }
  return MoveAside(fileName);
}
