#include "TaskStore.h"

#include "AVException.h"
#include "Configuration.h"
#include "KeptAside.h"
#include "UiServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace {

// Names this module in the EAssertionFailed raised by DeleteCategory.
const QString ModuleName = QStringLiteral("Common/TaskStore");

// Declared types: integers for keys and flags, text for everything a user or
// the program writes (a NUMERIC column would turn a log line "007" into 7).
const char *const SchemaStatements[] = {
    "create table Categories (ID integer primary key autoincrement, Category text not null, "
    "Path text not null, Parent integer not null)",
    "create table Conversions (ID integer primary key autoincrement, Converting integer not null, "
    "ConvertSettings text not null, ConvertedDate text, CategoryId integer, Log text, Progress integer, "
    "TargetWritten integer)",
    // Listing a category reads its converted records newest first.
    "create index ConversionsByCategory on Conversions (Converting, CategoryId, ConvertedDate)",
};

// A table and the columns CheckSchema requires before a file is accepted as a store.
struct TTableColumns {
  const char *Table;
  QStringList Columns;
};
// Progress and TargetWritten are left out: CheckSchema runs before AddLaterColumns, so requiring
// them would refuse every store made before they existed.
const TTableColumns RequiredColumns[] = {
    {"Categories", {"ID", "Category", "Path", "Parent"}},
    {"Conversions", {"ID", "Converting", "ConvertSettings", "ConvertedDate", "CategoryId", "Log"}},
};

// Columns a store made by an earlier version lacks; added when it is opened.
// What an unfinished task's last run reached (percent; NULL: not known), and
// whether a run of it left its target file (so that deleting the task may
// delete that file, and never a file of that name that it did not write).
const char *const LaterColumns[][2] = {{"Progress", "integer"}, {"TargetWritten", "integer"}};

// Qt keys connections by name in a process-wide registry. The counter gives each caller its own
// name ("velarix-store-1", then "-2"), so CreateStoreFile and several managers never replace one
// another's connection.
QString NewConnectionName() {
  static std::atomic<int> counter{0};
  return QStringLiteral("velarix-store-%1").arg(++counter);
}

// A NULL or empty log column reads as no lines rather than one empty line. A trailing carriage
// return is dropped from each line, so "a\r\nb" gives "a" and "b".
QStringList SplitLog(const QString &text) {
  if (text.isEmpty())
    return {};
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString &line : lines)
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
  return lines;
}

// Builds a complete store at fileName, which must not exist. The caller
// renames it into place.
void CreateStoreFile(const QString &fileName, const QString &defaultCategoryPath) {
  // A connection of its own, so that the file being built is closed and unregistered before the
  // constructor renames it.
  const QString connection = NewConnectionName();
  QString error;
  {
    // The block ends the lifetimes of db and query before removeDatabase, which expects no handle
    // to the connection to remain.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(fileName);
    if (!db.open()) {
      error = db.lastError().text();
    } else {
      QSqlQuery query(db);
      // Schema and default category go in one transaction. The chained ok stops at the first
      // failing statement, and the later ones are not run.
      bool ok = db.transaction();
      for (const char *statement : SchemaStatements)
        ok = ok && query.exec(QString::fromLatin1(statement));
      if (ok) {
        ok = query.prepare(
            QStringLiteral("insert into Categories (ID, Category, Path, Parent) values (?, ?, ?, ?)"));
        // The default category is inserted with an explicit key, so it is DefaultCategoryId
        // whatever autoincrement would choose; Parent -1 puts it at the top level.
        query.addBindValue(TPersistentManager::DefaultCategoryId);
        query.addBindValue(QStringLiteral("Converted"));
        query.addBindValue(defaultCategoryPath);
        query.addBindValue(-1);
        ok = ok && query.exec();
      }
      if (!ok || !db.commit()) {
        // The statement's error is preferred; when begin or commit failed instead, the query has
        // no valid error and the connection's error is used.
        error = query.lastError().isValid() ? query.lastError().text() : db.lastError().text();
        db.rollback();
      }
      // The query is released before close so that no statement still holds the connection.
      query = QSqlQuery();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(connection);
  // The exception is thrown only after the connection is removed. A half-built file stays under
  // the ".new" name, and the constructor deletes it before the next build.
  if (!error.isEmpty())
    throw EAVError(QStringLiteral("The task store %1 could not be created: %2").arg(fileName, error));
}

} // namespace

QString TPersistentManager::DefaultFileName() {
  return Velarix::TAVConfiguration::ConfigFolder() + QStringLiteral("av.cfg");
}

TPersistentManager::TPersistentManager(const QString &fileName, const QString &defaultCategoryPath)
    : FFileName(QFileInfo(fileName).absoluteFilePath()), FConnectionName(NewConnectionName()) {
  const QFileInfo info(FFileName);
  if (!info.exists()) {
    if (!QDir().mkpath(info.absolutePath()))
      throw EAVError(QStringLiteral("Cannot create the folder %1").arg(info.absolutePath()));
    // Leftovers of an interrupted build, SQLite's journal and WAL side files included, are
    // removed, since CreateStoreFile needs a name that does not exist.
    const QString building = FFileName + QStringLiteral(".new");
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
      QFile::remove(building + QLatin1String(suffix));
    CreateStoreFile(building, defaultCategoryPath);
    // QFile::rename does not overwrite, so a store that appeared at the final name in the meantime
    // is kept and this build is discarded.
    if (!QFile::rename(building, FFileName)) {
      QFile::remove(building);
      throw EAVError(QStringLiteral("The task store %1 could not be created").arg(FFileName));
    }
  } else if (!info.isFile()) {
    // A folder or other non-file at the path is refused without being touched.
    throw EAVError(QStringLiteral("The task store %1 is not a file").arg(FFileName));
  }
  FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnectionName);
  FDb.setDatabaseName(FFileName);
  // A lock held by another connection is waited for up to 5000 ms before a statement fails as
  // busy.
  FDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
  try {
    if (!FDb.open())
      throw EAVError(QStringLiteral("Can not open Database %1: %2").arg(FFileName, FDb.lastError().text()));
    // Nothing is written before the file has shown itself to be our store.
    CheckSchema();
    CheckPages();
    AddLaterColumns();
    // WAL mode is kept in the file itself, while synchronous applies only to this connection, so
    // both are issued on every open.
    ExecuteSQL(QStringLiteral("pragma journal_mode=WAL"));
    ExecuteSQL(QStringLiteral("pragma synchronous=NORMAL"));
  } catch (...) {
    // The object is not constructed, so no destructor runs; the connection is closed and
    // unregistered here, and the exception is passed on.
    FDb.close();
    FDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnectionName);
    throw;
  }
}

TPersistentManager::~TPersistentManager() {
  // Closes first, then drops the handle, so that removeDatabase finds no copy of the connection
  // still in use.
  FDb.close();
  FDb = QSqlDatabase();
  QSqlDatabase::removeDatabase(FConnectionName);
}

void TPersistentManager::CheckSchema() {
  QSqlQuery query(FDb);
  // On a file that is not SQLite, this first read fails, and the message says the file was left as
  // it is.
  if (!query.exec(QStringLiteral("select name from sqlite_master where type='table'")))
    throw EAVError(QStringLiteral("The task store %1 is not a database (%2); it has been left as it is")
                       .arg(FFileName, query.lastError().text()));
  QStringList tables;
  while (query.next())
    tables << query.value(0).toString().toLower();
  for (const TTableColumns &required : RequiredColumns) {
    const QString table = QString::fromLatin1(required.Table);
    if (!tables.contains(table.toLower()))
      throw EAVError(QStringLiteral("The task store %1 lacks the table %2; it has been left as it is")
                         .arg(FFileName, table));
    const QSqlRecord columns = FDb.record(table);
    for (const QString &column : required.Columns)
      if (columns.indexOf(column) < 0)
        throw EAVError(
            QStringLiteral("The task store %1 lacks the column %2 of the table %3; it has been left as "
                           "it is")
                .arg(FFileName, column, table));
  }
}

void TPersistentManager::CheckPages() {
  QStringList problems;
  {
    QSqlQuery query(FDb);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("pragma quick_check(20)")))
      problems << query.lastError().text();
    // After a failed exec the query is inactive, and next is not called.
    while (query.isActive() && query.next())
      problems << query.value(0).toString();
  }
  if (problems == QStringList{QStringLiteral("ok")})
    return;
  // Only the first five problems are shown in the question.
  const QString shown = problems.mid(0, 5).join(QLatin1Char('\n'));
  // When the user declines, the store opens without a copy.
  if (!AskYesNo(QStringLiteral("The task store %1 is damaged:\n%2\n\nTasks stored in the damaged part may be "
                               "missing or fail to load, and later changes may damage it further.\n\n"
                               "Keep a copy of the file as it is now (%3) before Velarix writes to it?")
                    .arg(FFileName, shown, FreeBadName(FFileName))))
    return;
  // A killed run's last commits are still in the write-ahead log beside it.
  const QString copy = CopyAside(FFileName);
  // The "-wal" file is copied under the copy's name plus "-wal", so that SQLite opening the copy
  // replays those commits too.
  const QString wal = FFileName + QStringLiteral("-wal");
  // An empty result from CopyAside, or a failed WAL copy, is only reported; opening goes on. A
  // missing WAL file is not a failure.
  if (copy.isEmpty() || (QFileInfo::exists(wal) && !QFile::copy(wal, copy + QStringLiteral("-wal"))))
    ShowError(
        QStringLiteral("The damaged task store %1 could not be copied; Velarix goes on with it as it is")
            .arg(FFileName));
}

// Each column missing from Conversions is added with its type. Existing rows then hold NULL, which
// ReadTasks reads as Progress -1 and TargetWritten false.
void TPersistentManager::AddLaterColumns() {
  const QSqlRecord columns = FDb.record(QStringLiteral("Conversions"));
  for (const auto &column : LaterColumns)
    if (columns.indexOf(QString::fromLatin1(column[0])) < 0)
      ExecuteSQL(QStringLiteral("alter table Conversions add column %1 %2")
                     .arg(QString::fromLatin1(column[0]), QString::fromLatin1(column[1])));
}

void TPersistentManager::Fail(const QString &purpose, const QString &error) const {
  // Gives, for example, "The task store /home/u/av.cfg could not add the task: <driver text>". It
  // always throws, which lets callers use a result after it without a check.
  throw EAVError(QStringLiteral("The task store %1 could not %2: %3").arg(FFileName, purpose, error));
}

QSqlQuery TPersistentManager::Prepare(const QString &statement, const char *purpose) {
  QSqlQuery query(FDb);
  // Forward-only lets the driver step through rows without caching them; every reader here goes
  // through its rows once, in order.
  query.setForwardOnly(true);
  if (!query.prepare(statement))
    Fail(QString::fromLatin1(purpose), query.lastError().text());
  return query;
}

void TPersistentManager::Run(QSqlQuery &query, const char *purpose) {
  if (!query.exec())
    Fail(QString::fromLatin1(purpose), query.lastError().text());
}

void TPersistentManager::ExecuteSQL(const QString &statement) {
  // No parameters are bound, so the whole statement text goes into the error's purpose.
  QSqlQuery query(FDb);
  if (!query.exec(statement))
    Fail(QStringLiteral("run \"%1\"").arg(statement), query.lastError().text());
}

QString TPersistentManager::IntegrityCheck() {
  QSqlQuery query = Prepare(QStringLiteral("pragma integrity_check"), "check itself");
  Run(query, "check itself");
  QStringList lines;
  while (query.next())
    lines << query.value(0).toString();
  return lines.join(QLatin1Char('\n'));
}

QString TPersistentManager::DateText(const QDateTime &value) {
  // A local 14:05:03.250 in a zone two hours ahead of UTC is stored as "...T12:05:03.250Z".
  return value.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QDateTime TPersistentManager::DateFromText(const QString &text) {
  // The trailing Z is read as UTC, and the result is converted to local time. Text that does not
  // parse gives an invalid QDateTime.
  return QDateTime::fromString(text, Qt::ISODateWithMs).toLocalTime();
}

// Categories

QList<TCategoryRecord> TPersistentManager::LoadCategories(int parentId) {
  const char *purpose = "read the categories";
  QSqlQuery query =
      Prepare(QStringLiteral("select ID, Category, Path, Parent from Categories where Parent=? order by ID"),
              purpose);
  // Passing -1 lists the top-level categories.
  query.addBindValue(parentId);
  Run(query, purpose);
  QList<TCategoryRecord> result;
  while (query.next())
    result.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                   query.value(3).toInt()});
  return result;
}

std::optional<TCategoryRecord> TPersistentManager::LoadCategory(int id) {
  const char *purpose = "read the category";
  QSqlQuery query =
      Prepare(QStringLiteral("select ID, Category, Path, Parent from Categories where ID=?"), purpose);
  query.addBindValue(id);
  Run(query, purpose);
  if (!query.next())
    return std::nullopt;
  return TCategoryRecord{query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toInt()};
}

int TPersistentManager::AddCategory(const QString &name, const QString &path, int parentId) {
  const char *purpose = "add the category";
  QSqlQuery query =
      Prepare(QStringLiteral("insert into Categories (Category, Path, Parent) values (?, ?, ?)"), purpose);
  query.addBindValue(name);
  query.addBindValue(path);
  query.addBindValue(parentId);
  Run(query, purpose);
  // The key SQLite assigned to the new row.
  return query.lastInsertId().toInt();
}

void TPersistentManager::UpdateCategory(int id, const QString &name, const QString &path) {
  const char *purpose = "change the category";
  // An id that matches no row changes nothing and raises no error; Parent is never changed here.
  QSqlQuery query = Prepare(QStringLiteral("update Categories set Category=?, Path=? where ID=?"), purpose);
  query.addBindValue(name);
  query.addBindValue(path);
  query.addBindValue(id);
  Run(query, purpose);
}

void TPersistentManager::DeleteCategory(int id) {
  if (id == DefaultCategoryId)
    throw EAssertionFailed(QStringLiteral("The default category cannot be deleted"), ModuleName);
  const char *purpose = "delete the category";
  // Both or neither: no converted record may outlive its category.
  if (!FDb.transaction())
    Fail(QString::fromLatin1(purpose), FDb.lastError().text());
  try {
    QSqlQuery category = Prepare(QStringLiteral("delete from Categories where ID=?"), purpose);
    category.addBindValue(id);
    Run(category, purpose);
    QSqlQuery tasks =
        Prepare(QStringLiteral("delete from Conversions where Converting=0 and CategoryId=?"), purpose);
    tasks.addBindValue(id);
    Run(tasks, purpose);
    if (!FDb.commit())
      Fail(QString::fromLatin1(purpose), FDb.lastError().text());
  } catch (...) {
    // Covers a failed commit as well: nothing is left half done, and the exception is passed on.
    FDb.rollback();
    throw;
  }
}

// Tasks

QList<TTaskRecord> TPersistentManager::ReadTasks(QSqlQuery &query, const char *purpose) {
  Run(query, purpose);
  QList<TTaskRecord> result;
  while (query.next()) {
    TTaskRecord record;
    record.ID = query.value(0).toInt();
    record.SettingsText = query.value(1).toString();
    const QVariant date = query.value(2);
    // An unfinished record's NULL date leaves ConvertedDate invalid.
    if (!date.isNull())
      record.ConvertedDate = DateFromText(date.toString());
    record.CategoryId = query.value(3).toInt();
    record.Log = SplitLog(query.value(4).toString());
    const QVariant progress = query.value(5);
    record.Progress = progress.isNull() ? -1 : progress.toInt();
    record.TargetWritten = query.value(6).toInt() != 0;
    result.append(std::move(record));
  }
  return result;
}

QList<TTaskRecord> TPersistentManager::LoadConvertingTasks() {
  const char *purpose = "read the unfinished tasks";
  QSqlQuery query =
      Prepare(QStringLiteral("select ID, ConvertSettings, ConvertedDate, CategoryId, Log, Progress, "
                             "TargetWritten from "
                             "Conversions where Converting=1 order by ID"),
              purpose);
  return ReadTasks(query, purpose);
}

QList<TTaskRecord> TPersistentManager::LoadConvertedTasks(int categoryId) {
  const char *purpose = "read the converted tasks";
  // Answered from the index alone.
  QSqlQuery query = Prepare(QStringLiteral("select ID, ConvertedDate from Conversions where Converting=0 and "
                                           "CategoryId=? order by ConvertedDate desc, ID desc"),
                            purpose);
  // Records with equal dates come out newest key first. SettingsText and Log stay empty, and
  // Progress stays -1.
  query.addBindValue(categoryId);
  Run(query, purpose);
  QList<TTaskRecord> result;
  while (query.next()) {
    TTaskRecord record;
    record.ID = query.value(0).toInt();
    record.ConvertedDate = DateFromText(query.value(1).toString());
    record.CategoryId = categoryId;
    result.append(std::move(record));
  }
  return result;
}

int TPersistentManager::CountConvertedTasks(int categoryId) {
  const char *purpose = "count the converted tasks";
  QSqlQuery query = Prepare(
      QStringLiteral("select count(*) from Conversions where Converting=0 and CategoryId=?"), purpose);
  query.addBindValue(categoryId);
  Run(query, purpose);
  // count(*) always yields one row; 0 is only the fallback.
  return query.next() ? query.value(0).toInt() : 0;
}

TTaskRecord TPersistentManager::LoadTask(int id) {
  const char *purpose = "read the task";
  QSqlQuery query =
      Prepare(QStringLiteral("select ID, ConvertSettings, ConvertedDate, CategoryId, Log, Progress, "
                             "TargetWritten from "
                             "Conversions where ID=?"),
              purpose);
  query.addBindValue(id);
  const QList<TTaskRecord> found = ReadTasks(query, purpose);
  // Fail always throws, so first() is never reached on an empty list.
  if (found.isEmpty())
    Fail(QString::fromLatin1(purpose), QStringLiteral("the task's record %1 does not exist").arg(id));
  return found.first();
}

int TPersistentManager::AddTask(const QString &settingsText) {
  const char *purpose = "add the task";
  QSqlQuery query =
      Prepare(QStringLiteral("insert into Conversions (Converting, ConvertSettings) values (1, ?)"), purpose);
  query.addBindValue(settingsText);
  Run(query, purpose);
  return query.lastInsertId().toInt();
}

int TPersistentManager::CompleteTask(int id, const QString &settingsText, const QDateTime &convertedDate,
                                     int categoryId, const QStringList &log) {
  const char *purpose = "file the converted task";
  // The category lookup and the update share one transaction, so the category cannot vanish
  // between the check and the filing.
  if (!FDb.transaction())
    Fail(QString::fromLatin1(purpose), FDb.lastError().text());
  try {
    QSqlQuery lookup = Prepare(QStringLiteral("select ID from Categories where ID=?"), purpose);
    lookup.addBindValue(categoryId);
    Run(lookup, purpose);
    // For example, with category 7 deleted, the record is filed under 1 and 1 is returned.
    const int filedUnder = lookup.next() ? categoryId : DefaultCategoryId;
    // The lookup is released before the update runs on the same connection.
    lookup = QSqlQuery();
    QSqlQuery update = Prepare(QStringLiteral("update Conversions set Converting=0, ConvertSettings=?, "
                                              "ConvertedDate=?, CategoryId=?, Log=? where ID=?"),
                               purpose);
    update.addBindValue(settingsText);
    update.addBindValue(DateText(convertedDate));
    update.addBindValue(filedUnder);
    update.addBindValue(log.join(QLatin1Char('\n')));
    update.addBindValue(id);
    Run(update, purpose);
    // The update does not filter on Converting, so an already converted record is filed again;
    // only a missing key affects no rows.
    if (update.numRowsAffected() != 1)
      Fail(QString::fromLatin1(purpose), QStringLiteral("the task's record %1 does not exist").arg(id));
    if (!FDb.commit())
      Fail(QString::fromLatin1(purpose), FDb.lastError().text());
    return filedUnder;
  } catch (...) {
    FDb.rollback();
    throw;
  }
}

void TPersistentManager::RecordStoppedTask(int id, const QString &settingsText, int progress,
                                           bool targetWritten, const QStringList &log) {
  const char *purpose = "record the stopped task";
  QSqlQuery query = Prepare(QStringLiteral("update Conversions set ConvertSettings=?, Progress=?, "
                                           "TargetWritten=?, Log=? where ID=? and Converting=1"),
                            purpose);
  query.addBindValue(settingsText);
  query.addBindValue(progress);
  query.addBindValue(targetWritten ? 1 : 0);
  query.addBindValue(log.join(QLatin1Char('\n')));
  query.addBindValue(id);
  Run(query, purpose);
}

void TPersistentManager::MoveTask(int id, int categoryId) {
  const char *purpose = "move the task to another category";
  // One statement: the category is looked up in the same step as the move.
  QSqlQuery query = Prepare(QStringLiteral("update Conversions set CategoryId=? where ID=? and Converting=0 "
                                           "and exists (select 1 from Categories where ID=?)"),
                            purpose);
  query.addBindValue(categoryId);
  query.addBindValue(id);
  query.addBindValue(categoryId);
  Run(query, purpose);
  // No matching record, a record still unfinished and a missing category all affect zero rows, so
  // one message names both keys.
  if (query.numRowsAffected() != 1)
    Fail(QString::fromLatin1(purpose),
         QStringLiteral("the converted task %1 or the category %2 does not exist").arg(id).arg(categoryId));
}

void TPersistentManager::DeleteTask(int id) {
  const char *purpose = "delete the task";
  // Removes the record whether finished or not; an unknown key is no error. No file on disk is
  // touched here.
  QSqlQuery query = Prepare(QStringLiteral("delete from Conversions where ID=?"), purpose);
  query.addBindValue(id);
  Run(query, purpose);
}

void TPersistentManager::ClearTaskLog(int id) {
  const char *purpose = "clear the task's log";
  // The NULL log reads back as an empty list through SplitLog.
  QSqlQuery query = Prepare(QStringLiteral("update Conversions set Log=NULL where ID=?"), purpose);
  query.addBindValue(id);
  Run(query, purpose);
}
