/*
 * Converts file-name bytes to QString and back without loss, and runs POSIX file calls on those
 * bytes. NameFromNative decodes each valid UTF-8 sequence to its code point and turns every other
 * byte into one escape unit. NativeName reverses this, and ShownName makes escapes readable in
 * messages. Each path helper converts its argument with NativeName before calling stat, access,
 * mkdir, unlink, opendir, open or getcwd. Names coming back from the system (directory entries,
 * argv, the current folder) go through NameFromNative. No state is shared.
 */
#include "NativeName.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ASCII bytes always decode as one-byte sequences, so only bytes 0x80..0xFF are ever escaped.
constexpr char16_t EscapeBase = 0xDC00; // byte b (0x80..0xFF) is U+DC00 + b

// Low surrogates below U+DC80 fall outside this range, so NativeName writes them as U+FFFD rather
// than as bytes.
bool IsEscapedByte(char16_t c) {
  return c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF;
}

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at data[i] and its code point;
// 0 when the byte there starts none (stray, overlong, surrogate, too large).
int Utf8Sequence(const unsigned char *data, qsizetype size, qsizetype i, char32_t &codePoint) {
  const unsigned char lead = data[i];
  int length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms, and leads
  // above 0xF4 would exceed U+10FFFF. For example, C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the data is rejected, so its lead byte gets escaped on its
  // own.
  if (i + length > size)
    return 0;
  for (int k = 1; k < length; ++k) {
    if (!IsContinuation(data[i + k]))
      return 0;
    codePoint = (codePoint << 6) | (data[i + k] & 0x3F);
  }
  // Overlong forms such as E0 80 80 decode below their minimum. Encoded surrogates such as ED B3
  // A9 are also refused, so decoded text can never collide with an escape unit.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return 0;
  return length;
}

void AppendUtf8(QByteArray &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool Status(const QString &path, struct stat &status) {
  return ::stat(NativeName(path).constData(), &status) == 0;
}

} // namespace

QString NameFromNative(const QByteArray &bytes) {
  const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
  const qsizetype size = bytes.size();
  QString name;
  name.reserve(size);
  for (qsizetype i = 0; i < size;) {
    char32_t codePoint = 0;
    const int length = Utf8Sequence(data, size, i, codePoint);
    // Only one byte is consumed on failure. In "a\xE9.mkv", E9 leads a three-byte form but '.' is
    // no continuation, so E9 becomes U+DCE9 and decoding resumes at '.'.
    if (length == 0) {
      name += QChar(static_cast<char16_t>(EscapeBase + data[i]));
      ++i;
      continue;
    }
    // fromUcs4 yields a surrogate pair for code points above U+FFFF.
    name += QString::fromUcs4(&codePoint, 1);
    i += length;
  }
  return name;
}

QByteArray NativeName(const QString &name) {
  QByteArray bytes;
  // The reservation is only a lower bound, since one UTF-16 unit can take up to three bytes.
  bytes.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    // A valid pair is checked first. A high surrogate with no low one after it never lies in the
    // escape range, so it ends in the U+FFFD branch.
    if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(c, name[i + 1].unicode()));
      ++i;
    } else if (IsEscapedByte(c)) {
      // The subtraction gives back the original byte, for example U+DCE9 becomes 0xE9.
      bytes += static_cast<char>(c - EscapeBase);
    } else if (QChar::isSurrogate(c)) {
      AppendUtf8(bytes, 0xFFFD);
    } else {
      AppendUtf8(bytes, c);
    }
  }
  return bytes;
}

QString ShownName(const QString &name) {
  QString shown;
  shown.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    const bool paired = QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate();
    if (paired) {
      shown += name[i];
      shown += name[++i];
    } else if (IsEscapedByte(c)) {
      // Escapes are always at least 0x80, so the hex text always has two digits, for example
      // "\xE9".
      shown += QStringLiteral("\\x") + QString::number(c - EscapeBase, 16).toUpper();
    } else if (QChar::isSurrogate(c)) {
      shown += QChar(QChar::ReplacementCharacter);
    } else {
      shown += name[i];
    }
  }
  return shown;
}

bool NameExists(const QString &path) {
  struct stat status {};
  return Status(path, status);
}

bool IsRegularFile(const QString &path) {
  struct stat status {};
  return Status(path, status) && S_ISREG(status.st_mode);
}

bool IsReadableName(const QString &path) {
  return ::access(NativeName(path).constData(), R_OK) == 0;
}

bool IsWritableName(const QString &path) {
  return ::access(NativeName(path).constData(), W_OK) == 0;
}

bool MakeFolders(const QString &path) {
  const QByteArray bytes = NativeName(path);
  struct stat status {};
  // When something already exists there, the result is true only if it is a directory.
  if (::stat(bytes.constData(), &status) == 0)
    return S_ISDIR(status.st_mode);
  // Each missing folder from the top down; one made meanwhile by another
  // process is as good as ours.
  for (qsizetype slash = bytes.indexOf('/', 1);; slash = bytes.indexOf('/', slash + 1)) {
    const QByteArray part = slash < 0 ? bytes : bytes.left(slash);
    // An error other than EEXIST stops at the first level that fails. The mode is still reduced by
    // the umask.
    if (!part.isEmpty() && ::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
      return false;
    if (slash < 0)
      break;
  }
  // EEXIST is also reported for a file in the way, so this final check is what turns that case
  // into false.
  return ::stat(bytes.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool RemoveName(const QString &path) {
  return ::unlink(NativeName(path).constData()) == 0;
}

QStringList FolderEntries(const QString &folder) {
  QStringList names;
  // An empty folder means the current directory. A folder that cannot be opened gives the same
  // empty list as an empty folder.
  DIR *dir = ::opendir(NativeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData());
  if (!dir)
    return names;
  // Names come in the order readdir yields them, unsorted.
  while (const dirent *entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..")
      names << NameFromNative(name);
  }
  ::closedir(dir);
  return names;
}

bool OpenNative(QFile &file, const QString &path, QIODevice::OpenMode mode) {
  // O_CLOEXEC keeps the descriptor out of any child process started later.
  int flags = O_CLOEXEC;
  // ReadWrite creates the file without truncating it. WriteOnly truncates unless Append is set,
  // for example WriteOnly|Append gives O_WRONLY|O_CREAT|O_APPEND.
  if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
    flags |= O_RDWR | O_CREAT;
  else if (mode & QIODevice::WriteOnly)
    flags |= O_WRONLY | O_CREAT | ((mode & QIODevice::Append) ? O_APPEND : O_TRUNC);
  else
    flags |= O_RDONLY;
  const int fd = ::open(NativeName(path).constData(), flags, 0666);
  if (fd < 0)
    return false;
  // With AutoCloseHandle, QFile closes fd when the file is closed. Until open succeeds the
  // descriptor is still owned here, so it is closed here.
  if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  return true;
}

QStringList NativeArguments(int argc, char *argv[]) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments << NameFromNative(QByteArray(argv[i]));
  return arguments;
}

QString CurrentFolder() {
  // When the path does not fit into PATH_MAX bytes, getcwd fails and the result is an empty
  // QString.
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer))
    return NameFromNative(QByteArray(buffer));
  return QString();
}
