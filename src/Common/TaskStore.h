// The task store: task history and categories in one SQLite database,
// "av.cfg" in the configuration folder.
//
// Two tables hold everything:
//   Conversions(ID, Converting, ConvertSettings, ConvertedDate, CategoryId, Log,
//               Progress, TargetWritten)
//     one record per task; Converting is 1 while the task is unfinished
//     (running, paused, stopped or failed), and only then are ConvertedDate and
//     CategoryId NULL. ConvertSettings is the task's settings text. An
//     unfinished record also keeps what its last run reached (Progress,
//     TargetWritten) and its log.
//   Categories(ID, Category, Path, Parent)
//     the category tree; Parent -1 at the top. ID 1 is the default category
//     "Converted": it always exists and is where results whose category has
//     gone are filed.
//
// Every value goes into a statement as a bound parameter. Completion times
// are stored as UTC text "yyyy-MM-ddTHH:mm:ss.zzzZ", which sorts in time
// order and reads back as the same instant with its milliseconds.
//
// The journal is SQLite's WAL with synchronous=NORMAL: a program that is
// killed loses at most the statement it was running and never corrupts the
// file. A store that does not exist yet is built complete under a temporary
// name and then renamed, so that a crash during the first start never leaves
// a half-made store behind.
//
// A store with damaged pages still opens (what can be read stays usable),
// but only after the user was told and offered a copy of the file as it was
// ("av.cfg.bad"), made before the program writes to it. The check is SQLite's
// quick_check: it reads every page, at about half the cost of the full
// integrity_check, which also compares each index with its table.
//
// UI thread only (a Qt SQL connection belongs to the thread that opened it).
// Failures raise EAVError naming the file and what could not be done; the
// steps before the failing statement stay done.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

class QSqlQuery;

struct TCategoryRecord {
  int ID = 0;
  QString Name; // column Category
  QString Path;
  int Parent = -1;
};

struct TTaskRecord {
  int ID = 0;
  QString SettingsText;
  QDateTime ConvertedDate; // local time; invalid while unfinished
  int CategoryId = 0;      // 0 while unfinished
  QStringList Log;
  // Unfinished records: the percent the last run reached (-1: not known)
  // and whether a run of the task left its target file.
  int Progress = -1;
  bool TargetWritten = false;
};

class TPersistentManager {
public:
  // The key of the default category.
  static constexpr int DefaultCategoryId = 1;

  // Opens the store. When the file does not exist it is created with both
  // tables and the default category, whose path is defaultCategoryPath. A
  // file that exists but is not a database, or lacks the tables, is refused
  // (EAVError naming the file) and left exactly as it is.
  TPersistentManager(const QString &fileName, const QString &defaultCategoryPath);
  ~TPersistentManager();
  TPersistentManager(const TPersistentManager &) = delete;
  TPersistentManager &operator=(const TPersistentManager &) = delete;

  // "av.cfg" in the main program's configuration folder.
  static QString DefaultFileName();
  const QString &FileName() const { return FFileName; }

  // The categories whose parent is parentId (-1: top level), in key order.
  QList<TCategoryRecord> LoadCategories(int parentId);
  // One category; nothing when it does not exist.
  std::optional<TCategoryRecord> LoadCategory(int id);
  // Returns the new category's key.
  int AddCategory(const QString &name, const QString &path, int parentId);
  void UpdateCategory(int id, const QString &name, const QString &path);
  // Removes the category and its converted tasks' records; unfinished
  // records are not touched. The default category cannot be deleted
  // (EAssertionFailed).
  void DeleteCategory(int id);

  // Unfinished records, in the order they were added.
  QList<TTaskRecord> LoadConvertingTasks();
  // A category's converted records, newest completion first: ID,
  // ConvertedDate and CategoryId only, since a category may hold thousands;
  // LoadTask reads the rest of one when it is needed.
  QList<TTaskRecord> LoadConvertedTasks(int categoryId);
  // One whole record; EAVError when it does not exist.
  TTaskRecord LoadTask(int id);
  // How many converted records a category holds.
  int CountConvertedTasks(int categoryId);
  // Inserts an unfinished record; returns its key.
  int AddTask(const QString &settingsText);
  // Files a record as converted. When categoryId no longer exists the record
  // goes to the default category; returns the category it was filed under.
  // A record that does not exist (deleted meanwhile) raises EAVError.
  int CompleteTask(int id, const QString &settingsText, const QDateTime &convertedDate, int categoryId,
                   const QStringList &log);
  // An unfinished record after a run stopped (by the user or the program's
  // end): its settings (with the sizes and duration the run learnt), how far
  // the run got, whether a run left the target file, and the log. A record
  // already filed as converted is left alone.
  void RecordStoppedTask(int id, const QString &settingsText, int progress, bool targetWritten,
                         const QStringList &log);
  // Files a converted record under another category; EAVError when the
  // record is not a converted one or the category does not exist.
  void MoveTask(int id, int categoryId);
  void DeleteTask(int id);
  void ClearTaskLog(int id);

  // Runs one statement without parameters.
  void ExecuteSQL(const QString &statement);
  // SQLite's own check of the file: "ok" when sound.
  QString IntegrityCheck();

  // The stored text of a completion time, and back.
  static QString DateText(const QDateTime &value);
  static QDateTime DateFromText(const QString &text);

private:
  QSqlQuery Prepare(const QString &statement, const char *purpose);
  void Run(QSqlQuery &query, const char *purpose);
  [[noreturn]] void Fail(const QString &purpose, const QString &error) const;
  void CheckSchema();
  // SQLite's quick check of every page, before anything writes: on damage
  // the user is told and asked whether to keep a copy of the file as it is.
  void CheckPages();
  void AddLaterColumns();
  QList<TTaskRecord> ReadTasks(QSqlQuery &query, const char *purpose);

  QString FFileName;
  QString FConnectionName;
  QSqlDatabase FDb;
};
