#include "SigSet.h"

#include "CGenSig.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <unordered_set>
#include <vector>

namespace {

const QString IndexPlaceholder = QStringLiteral("{n}");

int Width(int count) {
  return static_cast<int>(QString::number(std::max(1, count)).size());
}

// Random numbers for a whole set from one generator seeded by the system's
// entropy: reseeding per file from the clock could repeat itself within one
// tick, and two recipients must never share a key.
std::vector<int32_t> DistinctRandomNumbers(int count) {
  std::random_device entropy;
  std::seed_seq seed{entropy(), entropy(), entropy(), entropy(), entropy(), entropy()};
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int32_t> draw(0, 2147483646);
  std::unordered_set<int32_t> seen;
  std::vector<int32_t> numbers;
  numbers.reserve(count);
  while (static_cast<int>(numbers.size()) < count) {
    const int32_t number = draw(generator);
    if (seen.insert(number).second)
      numbers.push_back(number);
  }
  return numbers;
}

} // namespace

QString SigSetText(const QString &pattern, int index, int count) {
  QString text = pattern;
  return text.replace(IndexPlaceholder, QStringLiteral("%1").arg(index, Width(count), 10, QLatin1Char('0')));
}

QString SigSetFileName(int index, int count) {
  return QStringLiteral("%1.sig").arg(index, Width(count), 10, QLatin1Char('0'));
}

QString SigSetPatternProblem(const QString &pattern, int count) {
  if (count < 1 || count > MaxSigSetCount)
    return QStringLiteral("the count must be 1 to %1").arg(MaxSigSetCount);
  if (!pattern.contains(IndexPlaceholder))
    return QStringLiteral("the text must hold {n}, the recipient's number, so that every copy differs");
  // All indexes have the same width, so the last text is as long as any.
  const QString longest = SigSetText(pattern, count, count);
  if (longest.trimmed().isEmpty() || longest.size() > 125)
    return QStringLiteral("each text must have 1 to 125 characters (\"%1\" has %2)")
        .arg(longest, QString::number(longest.size()));
  if (pattern.contains(QLatin1Char('\n')) || pattern.contains(QLatin1Char('\r')) ||
      pattern.contains(QLatin1Char('\t')))
    return QStringLiteral("the text must be a single line without tabs");
  return QString();
}

QString GenerateSigSet(const QString &folder, const QString &pattern, int count, float alpha, float gamma) {
  const QDir dir(folder);
  if (!QDir().mkpath(folder))
    return QStringLiteral("Can not create the folder %1").arg(folder);
  if (QFileInfo::exists(dir.filePath(SigSetListName)))
    return QStringLiteral("%1 already holds a set of signatures (%2); it is left as it is")
        .arg(folder, QLatin1String(SigSetListName));
  for (int i = 1; i <= count; ++i)
    if (QFileInfo::exists(dir.filePath(SigSetFileName(i, count))))
      return QStringLiteral("%1 already exists; no signature was written")
          .arg(dir.filePath(SigSetFileName(i, count)));

  const std::vector<int32_t> numbers = DistinctRandomNumbers(count);
  QByteArray list;
  std::vector<QString> written;
  auto undo = [&written](const QString &reason) {
    for (const QString &file : written)
      QFile::remove(file);
    return reason;
  };
  for (int i = 1; i <= count; ++i) {
    const QString text = SigSetText(pattern, i, count);
    const QString name = SigSetFileName(i, count);
    const QByteArray content = SigFileContent(text, alpha, gamma, numbers[i - 1]);
    // NewOnly: a file that appeared since the check above is never replaced.
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      return undo(QStringLiteral("Can not create %1: %2").arg(file.fileName(), file.errorString()));
    written.push_back(file.fileName());
    if (file.write(content) != content.size() || !file.flush())
      return undo(QStringLiteral("Can not write %1: %2").arg(file.fileName(), file.errorString()));
    list += name.toUtf8() + '\t' + text.toUtf8() + '\n';
  }
  // The signatures on disk before the list that says they are complete
  // (one flush of the file system instead of one per file).
  const int folderHandle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderHandle >= 0) {
    ::syncfs(folderHandle);
    ::close(folderHandle);
  }
  // The list last, and whole or not at all.
  QSaveFile listFile(dir.filePath(SigSetListName));
  if (!listFile.open(QIODevice::WriteOnly) || listFile.write(list) != list.size() || !listFile.commit())
    return undo(QStringLiteral("Can not write %1: %2").arg(listFile.fileName(), listFile.errorString()));
  return QString();
}
