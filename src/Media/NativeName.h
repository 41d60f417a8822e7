// File names as the system has them: bytes.
//
// A Linux file name is any byte string without '/' and NUL; it need not be
// valid UTF-8 ("a\xe9.mkv" from a Latin-1 system is an ordinary name). Qt
// reads such bytes as U+FFFD and writes U+FFFD back as EF BF BD, so a name
// that went through QString and QFile names another file: a conversion wrote
// "a\uFFFD.mkv" over an unrelated file for "a\xe9.mkv", and inputs, fonts
// and logos with such names were "not found".
//
// Here a name stays lossless as a QString: valid UTF-8 reads as itself, and
// each byte that is not part of valid UTF-8 becomes the lone surrogate
// U+DC80..U+DCFF (the same rule as Python's "surrogateescape"), which no
// valid UTF-8 decodes to. NativeName gives the bytes back unchanged. Qt 6
// has no hook for its own file-name encoding, so everything that opens,
// tests or lists a user's path goes through the helpers below, never through
// QFile, QFileInfo or QDir on the name.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// The name of a file name's bytes (command-line arguments, directory entries,
// paths the libraries hand back).
QString NameFromNative(const QByteArray &bytes);
// The bytes a name stands for; the inverse of NameFromNative. Text without
// escaped bytes is UTF-8; a lone surrogate that is no escaped byte (it
// cannot come from a file name) is written as U+FFFD.
QByteArray NativeName(const QString &name);
// The name for messages: escaped bytes shown as "\xE9", the rest as it is.
QString ShownName(const QString &name);

// Like QFileInfo's, but on the name's own bytes. Symbolic links are followed.
bool NameExists(const QString &path);
bool IsRegularFile(const QString &path);
bool IsReadableName(const QString &path);
bool IsWritableName(const QString &path);
// Creates the folder and any missing parent; true when it exists afterwards.
bool MakeFolders(const QString &path);
bool RemoveName(const QString &path);
// The names in a folder (without "." and ".."), undecodable ones included,
// which QDir leaves out.
QStringList FolderEntries(const QString &folder);
// Opens file on the path's own bytes; file's name stays empty.
bool OpenNative(QFile &file, const QString &path, QIODevice::OpenMode mode);
// A program's arguments after its name, lossless (QCoreApplication::arguments
// reads bytes that are no UTF-8 as U+FFFD). Take them after the application
// object was made, which removes Qt's own options from argv.
QStringList NativeArguments(int argc, char *argv[]);
// The current folder, lossless.
QString CurrentFolder();
