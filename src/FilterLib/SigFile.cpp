#include "SigFile.h"
#include "NativeName.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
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
  // (and every read) until some writer came, a device would never end. Plain
  // system calls, three per file: a set of 100 000 is read in one go.
  const int fd = ::open(NativeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    throw EFilterChainError(QStringLiteral("Can not read signature file '%1'").arg(fileName));
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    throw EFilterChainError(
        QStringLiteral("Can not read signature file '%1': it is not a regular file").arg(fileName));
  }
  // Six short lines: anything much larger is not a signature file. One byte
  // more than the size asks for the end at once (a short read of a regular
  // file is its end).
  constexpr qsizetype kMaxSize = 64 * 1024;
  char small[512];
  QByteArray large;
  const qsizetype capacity = std::clamp<qsizetype>(qsizetype(status.st_size) + 1, 1, kMaxSize);
  char *buffer = small;
  if (capacity > qsizetype(sizeof small)) {
    large.resize(capacity);
    buffer = large.data();
  }
  qsizetype size = 0;
  bool failed = false;
  while (size < capacity) {
    const ssize_t got = ::read(fd, buffer + size, size_t(capacity - size));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      failed = got < 0;
      break;
    }
    const bool shortRead = got < capacity - size;
    size += got;
    if (shortRead)
      break;
  }
  ::close(fd);
  if (failed)
    throw EFilterChainError(QStringLiteral("Can not read signature file '%1'").arg(fileName));
  return ParseSigFile(QByteArray::fromRawData(buffer, size), fileName);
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

namespace {

// On the name's own bytes, links followed.
bool IsFolder(const QString &path) {
  struct stat status {};
  return !path.isEmpty() && ::stat(NativeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether a folder entry is a signature file: "*.sig" in any case, not
// hidden, a regular file or a link to one (what a folder listing of files
// gives).
bool IsSignatureEntry(int folder, const dirent &entry) {
  const char *name = entry.d_name;
  const size_t length = std::strlen(name);
  if (name[0] == '.' || length < 5 || ::strcasecmp(name + length - 4, ".sig") != 0)
    return false;
  if (entry.d_type == DT_REG)
    return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
    return false;
  struct stat status {};
  return ::fstatat(folder, name, &status, 0) == 0 && S_ISREG(status.st_mode);
}

// Calls found(name) for each signature file directly in folder, unordered,
// until it returns false. Names keep their bytes (NameFromNative), so a
// file whose name is no UTF-8 is read like any other.
template <typename F> void ForEachSignatureEntry(const QString &folder, F found) {
  DIR *dir = ::opendir(NativeName(folder).constData());
  if (!dir)
    return;
  while (const dirent *entry = ::readdir(dir))
    if (IsSignatureEntry(::dirfd(dir), *entry) && !found(entry->d_name))
      break;
  ::closedir(dir);
}

} // namespace

QStringList SignatureFiles(const QStringList &paths) {
  QStringList files;
  for (const QString &path : paths) {
    if (!IsFolder(path)) {
      files << path;
      continue;
    }
    QStringList names;
    ForEachSignatureEntry(path, [&names](const char *name) {
      names << NameFromNative(QByteArray(name));
      return true;
    });
    // Plain character order, whatever the locale.
    std::sort(names.begin(), names.end());
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    files.reserve(files.size() + names.size());
    for (const QString &name : names)
      files << prefix + name;
  }
  return files;
}

bool IsSignatureSource(const QString &path) {
  if (path.isEmpty() || !NameExists(path))
    return false;
  if (!IsFolder(path))
    return IsRegularFile(path);
  bool any = false;
  ForEachSignatureEntry(path, [&any](const char *) {
    any = true;
    return false; // one is enough
  });
  return any;
}
