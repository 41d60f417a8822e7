// Whole-file replacement that never leaves a half-written file behind.
//
// The settings files are rewritten in full on every save. Writing them in
// place would leave a truncated file after a crash or a full disk, and the next
// start would lose every setting; instead the new content goes to a temporary
// file in the same folder, is flushed to disk and then renamed over the old one.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Replaces the file's content with data. Throws EAVError with the file
// system's message when the file cannot be written; the old file then stays
// as it was.
void WriteFileAtomically(const QString &fileName, const QByteArray &data);

// Test seam: called with the file name after the new content is written and
// before it replaces the old file. Tests use it to simulate a crash at the
// worst moment. Pass an empty function to remove it.
void SetAtomicWriteHook(std::function<void(const QString &fileName)> hook);
