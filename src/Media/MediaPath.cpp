#include "MediaPath.h"

#include "AVException.h"
#include "NativeName.h"
#include "StreamProtocol.h"

#include <QDir>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

const QByteArray FileProtocol = QByteArrayLiteral("file");
const QByteArray StreamProtocol = QByteArrayLiteral("stream");

// FFmpeg takes whatever precedes the first ':' as a protocol name when it is
// made of these characters only (libavformat's URL_SCHEME_CHARS).
QString SchemeOf(const QString &path) {
  qsizetype length = 0;
  while (length < path.size()) {
    const QChar c = path[length];
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('+') && c != QLatin1Char('-') &&
        c != QLatin1Char('.'))
      break;
    ++length;
  }
  if (length == 0 || length >= path.size() || path[length] != QLatin1Char(':'))
    return QString();
  return path.left(length);
}

// Relative paths are put after the current folder as they stand: cleaning
// "x/../a" as text would name another file than the system opens when x is a
// symbolic link.
QString AbsolutePath(const QString &path) {
  if (QDir::isAbsolutePath(path))
    return path;
  return CurrentFolder() + QLatin1Char('/') + path;
}

QString KindOfMode(mode_t mode) {
  if (S_ISREG(mode))
    return QString();
  if (S_ISDIR(mode))
    return QStringLiteral("a folder");
  if (S_ISFIFO(mode))
    return QStringLiteral("a FIFO (named pipe)");
  if (S_ISSOCK(mode))
    return QStringLiteral("a socket");
  if (S_ISCHR(mode))
    return QStringLiteral("a character device");
  if (S_ISBLK(mode))
    return QStringLiteral("a block device");
  return QStringLiteral("not a regular file");
}

bool OnKernelFileSystem(const QByteArray &path) {
  struct statfs fs {};
  return ::statfs(path.isEmpty() ? "/" : path.constData(), &fs) == 0 &&
         (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC);
}

// True when the system's walk along path (absolute) passes through /proc or
// /sys. Their links to open files name whatever a descriptor reaches
// (standard output redirected to a file, say), so they are judged by where
// they stand, not by what they lead to.
bool LeadsIntoKernelFiles(QByteArray path) {
  for (int links = 0; links < 40; ++links) {
    const QList<QByteArray> parts = path.split('/');
    QByteArray prefix;
    bool followed = false;
    for (qsizetype i = 0; i < parts.size() && !followed; ++i) {
      if (parts[i].isEmpty())
        continue;
      const QByteArray folder = prefix;
      prefix += '/' + parts[i];
      struct stat status {};
      if (::lstat(prefix.constData(), &status) != 0)
        return false; // the rest does not exist yet
      if (!S_ISLNK(status.st_mode)) {
        if (OnKernelFileSystem(prefix))
          return true;
        continue;
      }
      if (OnKernelFileSystem(folder))
        return true;
      char target[PATH_MAX];
      const ssize_t size = ::readlink(prefix.constData(), target, sizeof target);
      if (size <= 0)
        return false;
      QByteArray next(target, size);
      if (!next.startsWith('/'))
        next = folder + '/' + next;
      for (qsizetype j = i + 1; j < parts.size(); ++j)
        next += '/' + parts[j];
      path = next;
      followed = true;
    }
    if (!followed)
      return false;
  }
  return false; // a loop of links: opening the path says so
}

// The file a write to path ends up in: a symbolic link is followed, also one
// that names a file still to be made.
QString WriteTarget(const QString &absolute) {
  const QByteArray name = NativeName(absolute);
  struct stat link {};
  if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
    return absolute;
  if (char *resolved = ::realpath(name.constData(), nullptr)) {
    const QString canonical = NameFromNative(QByteArray(resolved));
    std::free(resolved);
    return canonical;
  }
  // A link to a file still to be made: its target, beside the link when relative.
  QByteArray target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(name.constData(), target.data(), target.size());
  if (length <= 0)
    return absolute;
  target.truncate(length);
  if (target.startsWith('/'))
    return NameFromNative(target);
  return absolute.left(absolute.lastIndexOf(QLatin1Char('/')) + 1) + NameFromNative(target);
}

} // namespace

TMediaLocation ResolveMediaLocation(const QString &path, TMediaAccess access) {
  if (path.isEmpty())
    throw EAVError(QStringLiteral("No file name given"));
  if (path == QLatin1String("-"))
    throw EAVError(QStringLiteral("\"-\" (standard input or output) is not a file; Velarix reads and "
                                  "writes files only"));
  QString local = path;
  const QString scheme = SchemeOf(path);
  if (scheme == QLatin1String("stream")) {
    FindByteStream(path); // says what is wrong with the number
    return TMediaLocation{QString(), path.toUtf8(), StreamProtocol};
  }
  if (scheme == QLatin1String("file")) {
    local = path.mid(scheme.size() + 1);
    if (local.isEmpty())
      throw EAVError(QStringLiteral("No file name given in %1").arg(path));
  } else if (scheme == QLatin1String("pipe")) {
    throw EAVError(QStringLiteral("%1 is a pipe, not a file; Velarix reads and writes files only").arg(path));
  } else if (!scheme.isEmpty()) {
    QString message = QStringLiteral("%1 is an address of the %2 protocol, not a local file; Velarix reads "
                                     "and writes local files only")
                          .arg(path, scheme);
    if (!path.mid(scheme.size() + 1).startsWith(QLatin1String("//")))
      message += QStringLiteral(" (for a file of that name write ./%1)").arg(path);
    throw EAVError(message);
  }
  QString absolute = AbsolutePath(local);
  if (LeadsIntoKernelFiles(NativeName(absolute)))
    throw EAVError(QStringLiteral("%1 leads into /proc or /sys (standard input or output, a process's open "
                                  "file), not to a file; Velarix reads and writes files only")
                       .arg(path));
  if (access == TMediaAccess::Write)
    absolute = WriteTarget(absolute);
  if (const QString kind = NonFileKind(absolute); !kind.isEmpty())
    throw EAVError(QStringLiteral("%1 is %2, not a file").arg(path, kind));
  return TMediaLocation{absolute, LocalFileUrl(absolute), FileProtocol};
}

QString FolderOfPath(const QString &absoluteFile) {
  const qsizetype slash = absoluteFile.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : absoluteFile.left(slash);
}

void PrepareOutputFolder(const QString &absoluteFile) {
  const QByteArray folder = NativeName(FolderOfPath(absoluteFile));
  // One part at a time and without cleaning the text: "x/.." must find x.
  QByteArray prefix;
  for (const QByteArray &part : folder.split('/')) {
    if (part.isEmpty())
      continue;
    prefix += '/' + part;
    struct stat status {};
    if (::stat(prefix.constData(), &status) == 0) {
      if (!S_ISDIR(status.st_mode))
        throw EAVError(QStringLiteral("Could not create the output folder: %1 is not a folder")
                           .arg(NameFromNative(prefix)));
      continue;
    }
    if (::mkdir(prefix.constData(), 0777) != 0 && errno != EEXIST)
      throw EAVError(QStringLiteral("Could not create the output folder %1: %2")
                         .arg(NameFromNative(prefix), QString::fromLocal8Bit(std::strerror(errno))));
  }
  const QByteArray name = NativeName(absoluteFile.mid(absoluteFile.lastIndexOf(QLatin1Char('/')) + 1));
  const long nameMax = ::pathconf(folder.isEmpty() ? "/" : folder.constData(), _PC_NAME_MAX);
  const qsizetype pathBytes = NativeName(absoluteFile).size();
  if ((nameMax > 0 && name.size() > nameMax) || pathBytes >= PATH_MAX)
    throw EAVError(QStringLiteral("Could not open file %1: %2")
                       .arg(absoluteFile, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))));
}

QByteArray LocalFileUrl(const QString &absolutePath) {
  return QByteArrayLiteral("file:") + NativeName(absolutePath);
}

bool TMediaLocation::IsByteStream() const {
  return LocalFile.isEmpty() && Protocols == StreamProtocol;
}

namespace {

bool IsByteStreamUrl(const QByteArray &url, const QByteArray &protocols) {
  return protocols == StreamProtocol && url.startsWith("stream:");
}

// Gives *context the byte stream's I/O. On failure the context is freed, as
// avformat_open_input does.
int AttachStreamInput(AVFormatContext **context, const QByteArray &url) {
  AVIOContext *pb = nullptr;
  int result = OpenStreamIo(&pb, url, false);
  if (result >= 0 && !*context && !(*context = AV.avformat_alloc_context()))
    result = AVERROR(ENOMEM);
  if (result < 0) {
    CloseStreamIo(&pb);
    AV.avformat_free_context(*context);
    *context = nullptr;
    return result;
  }
  (*context)->pb = pb;
  (*context)->flags |= AVFMT_FLAG_CUSTOM_IO;
  return 0;
}

} // namespace

int OpenMediaInput(AVFormatContext **context, const TMediaLocation &location, const AVInputFormat *format,
                   AVDictionary **options) {
  const bool byteStream = IsByteStreamUrl(location.Url, location.Protocols);
  if (byteStream)
    if (const int result = AttachStreamInput(context, location.Url); result < 0)
      return result;
  AVIOContext *streamIo = byteStream ? (*context)->pb : nullptr;
  AVDictionary *own = nullptr;
  AVDictionary **dictionary = options ? options : &own;
  AV.av_dict_set(dictionary, "protocol_whitelist", location.Protocols.constData(), 0);
  // The context takes the whitelist out of the dictionary with its other options.
  const int result = AV.avformat_open_input(context, location.Url.constData(), format, dictionary);
  AV.av_dict_free(&own);
  if (result < 0) // the library freed the context, but leaves its own I/O to us
    CloseStreamIo(&streamIo);
  return result;
}

void RestrictMediaOutput(AVFormatContext *oc, const QByteArray &protocols) {
  AV.av_opt_set(oc, "protocol_whitelist", protocols.constData(), 0);
}

int OpenMediaOutput(AVFormatContext *oc, const QByteArray &url, const QByteArray &protocols) {
  RestrictMediaOutput(oc, protocols);
  if (IsByteStreamUrl(url, protocols)) {
    oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    return OpenStreamIo(&oc->pb, url, true);
  }
  AVDictionary *options = nullptr;
  AV.av_dict_set(&options, "protocol_whitelist", protocols.constData(), 0);
  const int result =
      AV.avio_open2(&oc->pb, url.constData(), AVIO_FLAG_WRITE, &oc->interrupt_callback, &options);
  AV.av_dict_free(&options);
  return result;
}

int CloseMediaIo(AVIOContext **pb) {
  return IsStreamIo(*pb) ? CloseStreamIo(pb) : AV.avio_closep(pb);
}

QString NonFileKind(const QString &path) {
  struct stat status {};
  if (::stat(NativeName(path).constData(), &status) != 0)
    return QString();
  return KindOfMode(status.st_mode);
}

std::optional<TFileIdentity> FileIdentity(const QString &path) {
  struct stat status {};
  if (::stat(NativeName(path).constData(), &status) != 0)
    return std::nullopt;
  return TFileIdentity{status.st_dev, status.st_ino};
}

bool IsSameFile(const QString &a, const QString &b) {
  const std::optional<TFileIdentity> first = FileIdentity(a);
  return first && first == FileIdentity(b);
}
