#include "PartialOutput.h"

#include "AVException.h"
#include "MediaPath.h"
#include "NativeName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString TempMarker = QStringLiteral(".velarix-");
const QString TempSuffix = QStringLiteral(".part");
// The final name inside the temporary one is cut to stay within the 255
// bytes a file name may have.
constexpr qsizetype MaxNameBytes = 200;

QString ErrnoText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QString TempPrefix(const QString &finalPath) {
  QString name = QFileInfo(finalPath).fileName();
  while (name.toUtf8().size() > MaxNameBytes || (!name.isEmpty() && name.back().isHighSurrogate()))
    name.chop(1);
  return QLatin1Char('.') + name + TempMarker;
}

// Every file in folder whose name matches, as full paths. The folder is
// read as written: QDir would clean "x/.." into another folder than the
// system's when x is a link.
QStringList FilesIn(const QString &folder, const std::function<bool(const QString &)> &matches) {
  QStringList files;
  for (const QString &name : FolderEntries(folder))
    if (matches(name))
      files << folder + QLatin1Char('/') + name;
  return files;
}

// Removes a temporary file nobody holds locked any more: its run was killed.
void RemoveIfUnlocked(const QString &path) {
  const QByteArray name = NativeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
    ::unlink(name.constData());
  ::close(fd);
}

// The temporary files of this process that are not committed yet.
std::mutex &RegistryLock() {
  static std::mutex lock;
  return lock;
}
std::set<QString> &Registry() {
  static std::set<QString> paths;
  return paths;
}

// "%%" is a per cent sign, "%d" or "%0Nd" the picture number.
QRegularExpression PatternExpression(const QString &fileNamePattern, const QString &suffix) {
  QString expression;
  for (qsizetype i = 0; i < fileNamePattern.size(); ++i) {
    const QChar c = fileNamePattern[i];
    if (c != QLatin1Char('%')) {
      expression += QRegularExpression::escape(QString(c));
      continue;
    }
    qsizetype end = i + 1;
    while (end < fileNamePattern.size() && fileNamePattern[end].isDigit())
      ++end;
    if (end < fileNamePattern.size() && fileNamePattern[end] == QLatin1Char('d')) {
      expression += QStringLiteral("\\d+");
      i = end;
    } else {
      expression += QStringLiteral("%");
      if (end == i + 1 && end < fileNamePattern.size() && fileNamePattern[end] == QLatin1Char('%'))
        i = end;
    }
  }
  return QRegularExpression(
      QRegularExpression::anchoredPattern(expression + QRegularExpression::escape(suffix)));
}

QString LocalPathOfUrl(const QByteArray &url) {
  return NameFromNative(url.startsWith("file:") ? url.mid(5) : url);
}

// The folder as the rename will find it: "x/.." is not always where the
// cleaned text points (x a link), and the rename cannot cross file systems.
QString FolderOfOutput(const QString &finalPath) {
  return FolderOfPath(QDir::isAbsolutePath(finalPath) ? finalPath
                                                      : QDir::currentPath() + QLatin1Char('/') + finalPath);
}

} // namespace

void TPartialOutput::RemoveStale(const QString &finalPath) {
  if (finalPath.isEmpty())
    return;
  for (const QString &stale :
       FilesIn(FolderOfOutput(finalPath), [&](const QString &name) { return IsTempFileOf(name, finalPath); }))
    RemoveIfUnlocked(stale);
}

TPartialOutput::TPartialOutput(const QString &finalPath) : FFinalPath(finalPath) {
  const QString folder = FolderOfOutput(finalPath);
  RemoveStale(finalPath);

  const QString prefix = folder + QLatin1Char('/') + TempPrefix(finalPath);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString candidate =
        prefix +
        QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0')) +
        TempSuffix;
    const QByteArray name = NativeName(candidate);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      throw EAVError(QStringLiteral("Could not open file %1: %2").arg(candidate, ErrnoText(errno)));
    }
    // Another run's clean-up may have taken the new file for a stale one
    // between its creation and the lock: then the name leads elsewhere.
    struct stat held {
    }, named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 ||
        ::stat(name.constData(), &named) != 0 || held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    FLock = fd;
    FTempPath = candidate;
    std::lock_guard lock(RegistryLock());
    Registry().insert(FTempPath);
    return;
  }
  throw EAVError(QStringLiteral("Could not open file %1").arg(prefix + QStringLiteral("*") + TempSuffix));
}

TPartialOutput::~TPartialOutput() {
  {
    std::lock_guard lock(RegistryLock());
    Registry().erase(FTempPath);
  }
  if (!FCommitted)
    ::unlink(NativeName(FTempPath).constData());
  if (FLock >= 0)
    ::close(FLock);
}

void TPartialOutput::Commit() {
  const QByteArray temp = NativeName(FTempPath);
  const QByteArray target = NativeName(FFinalPath);
  struct stat replaced {};
  if (::stat(target.constData(), &replaced) == 0)
    ::chmod(temp.constData(), replaced.st_mode & 07777);
  {
    // Not while a forced abort removes the temporary files.
    std::lock_guard lock(RegistryLock());
    if (::rename(temp.constData(), target.constData()) != 0)
      throw EAVError(
          QStringLiteral("Could not rename %1 to %2: %3").arg(FTempPath, FFinalPath, ErrnoText(errno)));
    FCommitted = true;
    Registry().erase(FTempPath);
  }
  ::close(FLock);
  FLock = -1;
}

void TPartialOutput::RemoveAll() {
  std::lock_guard lock(RegistryLock());
  for (const QString &path : Registry())
    ::unlink(NativeName(path).constData());
  Registry().clear();
}

bool TPartialOutput::IsTempFileOf(const QString &fileName, const QString &finalPath) {
  const QString prefix = TempPrefix(finalPath);
  return fileName.size() > prefix.size() + TempSuffix.size() && fileName.startsWith(prefix) &&
         fileName.endsWith(TempSuffix);
}

TPictureSequenceOutput::TPictureSequenceOutput(AVFormatContext *oc) : FPattern(oc->url ? oc->url : "") {
  AV.av_opt_set(oc->priv_data, "atomic_writing", "1", 0);
  int64_t first = 1;
  if (AV.av_opt_get_int(oc->priv_data, "start_number", 0, &first) >= 0)
    FFirstNumber = first;
  // A killed run leaves at most the picture it was writing, as NAME.tmp.
  const QFileInfo pattern(LocalPathOfUrl(FPattern));
  const QRegularExpression stale = PatternExpression(pattern.fileName(), QStringLiteral(".tmp"));
  for (const QString &path :
       FilesIn(pattern.absolutePath(), [&](const QString &name) { return stale.match(name).hasMatch(); }))
    RemoveName(path);
}

TPictureSequenceOutput::~TPictureSequenceOutput() {
  if (FCommitted)
    return;
  for (int64_t i = 0; i < FPictures; ++i) {
    char name[4096];
    if (AV.av_get_frame_filename2(name, sizeof name, FPattern.constData(), static_cast<int>(FFirstNumber + i),
                                  AV_FRAME_FILENAME_FLAGS_MULTIPLE) < 0)
      break;
    RemoveName(LocalPathOfUrl(QByteArray(name)));
  }
}
