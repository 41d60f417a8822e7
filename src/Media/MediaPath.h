// Paths a user gives, as the media libraries open them.
//
// A path typed or chosen by a user names a local file and is opened as one:
// an absolute path behind the "file" protocol, with the libraries allowed no
// other protocol. Without that, FFmpeg reads "file:a.mkv", "pipe:1" or
// "tcp://host:port/x" as addresses of its own, and a check made on the path
// as a file name would look at another file than the one opened. Demuxers and
// muxers that open further files (playlists, picture sequences, a fast-start
// MP4 re-reading its output) inherit the restriction, so they too reach local
// files only. The one other kind of path is the in-process byte stream
// "stream:N.ext" (StreamProtocol.h), read and written through an I/O context
// of our own, with no protocol of the libraries allowed.
//
// Every opener of a user's media path (converter input and output, the media
// probe, the push source, velarix-cli detect) goes through here.
#pragma once

#include "avlib.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

enum class TMediaAccess { Read, Write };

struct TMediaLocation {
  // The absolute path of the local file (not cleaned: "x/../a" stays what
  // the system makes of it, a symbolic link in x included); empty for an
  // in-process stream. For writing, a symbolic link is resolved to the file
  // it names, so that the output replaces that file and not the link.
  QString LocalFile;
  // What the libraries open.
  QByteArray Url;
  // The protocol_whitelist that goes with Url.
  QByteArray Protocols;

  bool IsLocalFile() const { return !LocalFile.isEmpty(); }
  // An in-process byte stream ("stream:N.ext").
  bool IsByteStream() const;
};

// Reads a user's path. Throws EAVError with a message saying what the path
// is when it is no local file: empty, "-" (standard input/output), a pipe, an
// address of another protocol ("tcp://...", "http://..."), an existing
// folder, FIFO, socket or device, or a path that leads into /proc or /sys
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N: whatever a descriptor reaches,
// a file too). A missing file is no error here: opening it
// reports that. "file:x" names the local file x, as FFmpeg reads it.
// "stream:N.ext" must name a registered byte stream.
TMediaLocation ResolveMediaLocation(const QString &path, TMediaAccess access);

// Makes ready the folder of an output file (an absolute path): creates every
// missing folder on the way as the system walks it, so that "new/../a.mkv"
// is a name the output can take, and refuses a file name longer than the
// folder's file system allows. Throws EAVError saying why it cannot be
// written; called before anything is converted.
void PrepareOutputFolder(const QString &absoluteFile);

// The folder part of an absolute path as written ("x/../a" gives "x/..").
QString FolderOfPath(const QString &absoluteFile);

// The URL of a local file, given its absolute path.
QByteArray LocalFileUrl(const QString &absolutePath);

// avformat_open_input on the location, limited to its protocols (a byte
// stream gets its I/O context here). The result is the library's; on failure
// the context is freed. Close the input with TInputFormatPtr, which releases
// a byte stream's I/O too.
int OpenMediaInput(AVFormatContext **context, const TMediaLocation &location, const AVInputFormat *format,
                   AVDictionary **options);

// Limits the protocols an output context may use for files it opens itself
// (picture sequences) and for reading back its own output.
void RestrictMediaOutput(AVFormatContext *oc, const QByteArray &protocols);
// Opens oc->pb for writing url with only those protocols (and restricts oc as
// above); a "stream:" url with the stream whitelist writes to its byte stream.
// The result is the library's.
int OpenMediaOutput(AVFormatContext *oc, const QByteArray &url, const QByteArray &protocols);
// Closes an I/O context either opener made, flushing what it buffers; the
// first write error or 0.
int CloseMediaIo(AVIOContext **pb);

// What stands at path when it is not a regular file: "a folder", "a FIFO
// (named pipe)", "a socket", "a character device", "a block device"; empty
// for a regular file or when nothing is there. Symbolic links are followed.
QString NonFileKind(const QString &path);

// A file's identity on the system: the same device and inode is the same
// file, whatever names lead to it (hard links, symbolic links, "x/../").
struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const TFileIdentity &other) const = default;
};
// Empty when nothing is there. Symbolic links are followed.
std::optional<TFileIdentity> FileIdentity(const QString &path);
// True when both paths exist and lead to the same file.
bool IsSameFile(const QString &a, const QString &b);
