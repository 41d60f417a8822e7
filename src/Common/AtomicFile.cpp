/*
 * Implements WriteFileAtomically with QSaveFile, which writes to a temporary file and renames it
 * over the target only on commit. A process-wide hook runs between the write and the commit.
 */
#include "AtomicFile.h"

#include "AVException.h"

#include <QSaveFile>

namespace {
// A function-local static, so the hook exists on first use and is shared by every write in the
// process.
std::function<void(const QString &)> &BeforeCommitHook() {
  static std::function<void(const QString &)> hook;
  return hook;
}
} // namespace

void SetAtomicWriteHook(std::function<void(const QString &fileName)> hook) {
  BeforeCommitHook() = std::move(hook);
}

void WriteFileAtomically(const QString &fileName, const QByteArray &data) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EAVError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
  if (file.write(data) != data.size()) {
    // The message is taken before cancelWriting, so the thrown error describes the failed write.
    const QString error = file.errorString();
    file.cancelWriting();
    throw EAVError(QStringLiteral("Cannot write %1: %2").arg(fileName, error));
  }
  if (BeforeCommitHook())
    BeforeCommitHook()(fileName);
  // commit() flushes, syncs and renames; on failure the temporary file is removed.
  if (!file.commit())
    throw EAVError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
}
