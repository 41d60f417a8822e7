#include "SigFile.h"
#include "NativeName.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int LineCount = 6;
constexpr int MaxTextLength = 125;

[[noreturn]] void Malformed(const QString &fileName, int line, const QString &what) {
  throw EFilterChainError(QStringLiteral("Signature file '%1' is malformed: line %2 %3")
                              .arg(fileName, QString::number(line), what));
}

float ReadStrength(const QString &fileName, int line, QString text) {
  text.replace(',', '.');
  bool ok = false;
  // Checked as the float it becomes: 1e308 is a finite double but an
  // infinite float.
  const float value = float(text.toDouble(&ok));
  if (!ok || !std::isfinite(value) || value < 0)
    Malformed(fileName, line, QStringLiteral("must be a number not below 0 that fits a 32-bit float"));
  return value;
}

} // namespace

TSignature ReadSigFile(const QString &fileName) {
  // Opened without waiting and then looked at: a FIFO would block the open
  // (and every read) until some writer came, a device would never end.
  const int fd = ::open(NativeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    throw EFilterChainError(QStringLiteral("Can not read signature file '%1'").arg(fileName));
  QFile file;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw EFilterChainError(
        QStringLiteral("Can not read signature file '%1': it is not a regular file").arg(fileName));
  }
  // Six short lines: anything much larger is not a signature file.
  return ParseSigFile(file.read(64 * 1024), fileName);
}

TSignature ParseSigFile(const QByteArray &content, const QString &fileName) {
  QStringList lines = QString::fromUtf8(content).split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  for (QString &line : lines)
    if (line.endsWith('\r'))
      line.chop(1);
  if (lines.size() < LineCount)
    Malformed(fileName, int(lines.size()) + 1, QStringLiteral("is missing"));
  if (lines.size() > LineCount)
    Malformed(fileName, LineCount + 1, QStringLiteral("is one too many"));

  TSignature signature;
  if (lines[0] != QLatin1String("FR2SG"))
    Malformed(fileName, 1, QStringLiteral("must read FR2SG"));
  bool ok = false;
  signature.BitCount = lines[1].toInt(&ok);
  if (!ok || signature.BitCount < 8 || signature.BitCount > 8 * MaxTextLength || signature.BitCount % 8 != 0)
    Malformed(fileName, 2, QStringLiteral("must be a bit count from 8 to 1000 in steps of 8"));
  signature.Alpha = ReadStrength(fileName, 3, lines[2]);
  signature.Gamma = ReadStrength(fileName, 4, lines[3]);
  const qlonglong random = lines[4].toLongLong(&ok);
  if (!ok || random < 0 || random > 2147483646)
    Malformed(fileName, 5, QStringLiteral("must be a number from 0 to 2147483646"));
  signature.RandomNumber = int32_t(random);
  signature.Text = lines[5];
  if (signature.Text.isEmpty() || signature.Text.size() * 8 != signature.BitCount)
    Malformed(fileName, 6,
              QStringLiteral("must hold the %1 characters line 2 counts").arg(signature.BitCount / 8));
  return signature;
}

QStringList SignatureFiles(const QStringList &paths) {
  QStringList files;
  for (const QString &path : paths) {
    if (!QFileInfo(path).isDir()) {
      files << path;
      continue;
    }
    QStringList names = QDir(path).entryList({QStringLiteral("*.sig")}, QDir::Files, QDir::NoSort);
    // Plain character order (QDir's own sorting may follow the locale).
    std::sort(names.begin(), names.end());
    const QDir dir(path);
    for (const QString &name : names)
      files << dir.filePath(name);
  }
  return files;
}

bool IsSignatureSource(const QString &path) {
  if (path.isEmpty() || !NameExists(path))
    return false;
  if (!QFileInfo(path).isDir())
    return IsRegularFile(path);
  return QDirIterator(path, {QStringLiteral("*.sig")}, QDir::Files).hasNext();
}
