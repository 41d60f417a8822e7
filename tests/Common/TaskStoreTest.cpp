/*
 * Exercises TPersistentManager, an SQLite-backed store of conversion task records and the
 * categories they are filed under. The tests cover creating a new store, refusing files that are
 * not a store while leaving their bytes untouched, reporting a damaged page and offering a copy,
 * keeping text verbatim, and a record's life from unfinished through completed, moved and deleted.
 * Select reads results through a separate named Qt SQL connection, so assertions see what is on
 * disk rather than the store's own view. MakeEarlierStore builds a store that lacks the newer
 * columns, to check that opening one still works.
 */
#include "TaskStore.h"
#include "AVException.h"
#include "RecordingMessages.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Runs one statement on the file through a connection of its own, as an
// independent reader would.
QStringList Select(const QString &file, const QString &statement) {
  // Each row becomes its values joined by '|', with SQL NULL shown as "NULL"; for example the
  // default category row reads "1|Converted|/home/u/Conversion|-1".
  QStringList rows;
  {
    // The connection name is fixed, so calls must not nest; the tests also use this helper with
    // non-select statements to build SQLite files from scratch.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
    db.setDatabaseName(file);
    EXPECT_TRUE(db.open());
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
    while (query.next()) {
      QStringList values;
      for (int i = 0; i < query.record().count(); ++i)
        values << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
      rows << values.join(QLatin1Char('|'));
    }
  }
  // removeDatabase comes after the inner block so that db and query are already destroyed and
  // nothing still uses the connection.
  QSqlDatabase::removeDatabase(QStringLiteral("reader"));
  return rows;
}

class TaskStoreTest : public testing::Test {
protected:
  // Each test gets its own directory from TestDir, and File is the store path most tests open.
  QString Dir = TestDir(QStringLiteral("store"));
  QString File = Dir + QStringLiteral("/av.cfg");
};

TEST_F(TaskStoreTest, ANewInstallationGetsItsStore) {
  // None of these directories exist yet, so the store is expected to create the whole path.
  const QString nested = Dir + QStringLiteral("/not/yet/av.cfg");
  {
    TPersistentManager store(nested, QStringLiteral("/home/u/Conversion"));
    EXPECT_EQ(store.IntegrityCheck(), QStringLiteral("ok"));
  }
  // A new store holds exactly one category: ID 1, parent -1, and the path given as the
  // constructor's second argument.
  EXPECT_EQ(Select(nested, "select ID, Category, Path, Parent from Categories"),
            QStringList{"1|Converted|/home/u/Conversion|-1"});
  EXPECT_EQ(Select(nested, "pragma journal_mode"), QStringList{"wal"});
  // After creation no ".new" file may be left next to the store.
  EXPECT_FALSE(QFile::exists(nested + QStringLiteral(".new")));
  // Opening it again changes nothing.
  TPersistentManager again(nested, QStringLiteral("/elsewhere"));
  // The store is reopened with a different path, and the existing category keeps the first one, so
  // the second argument only seeds a store that is being created.
  ASSERT_EQ(again.LoadCategories(-1).size(), 1);
  EXPECT_EQ(again.LoadCategories(-1)[0].Path, QStringLiteral("/home/u/Conversion"));
  EXPECT_EQ(TPersistentManager::DefaultFileName(),
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Brisvale/Velarix/av.cfg"));
}

TEST_F(TaskStoreTest, AFileThatIsNotOurStoreIsRefusedAndLeftAlone) {
  struct TCase {
    const char *Name;
    const char *Setup; // statements that make an SQLite file, or nullptr
    QByteArray Bytes;  // or plain bytes
    const char *Message;
  };
  // Each case either writes raw bytes or runs its Setup statements through Select to make a real
  // SQLite file; "empty" shows that a zero-length file is refused and not treated as a new store,
  // and "half" has both tables but lacks a column.
  const TCase cases[] = {
      {"garbage", nullptr, QByteArray("this is not a database, just text\n").repeated(200),
       "is not a database"},
      {"empty", nullptr, QByteArray(), "lacks the table Categories"},
      {"other", "create table Notes (ID integer)", {}, "lacks the table Categories"},
      {"half",
       "create table Categories (ID integer, Category text, Path text, Parent integer);"
       "create table Conversions (ID integer, Converting integer, ConvertSettings text)",
       {},
       "lacks the column ConvertedDate of the table Conversions"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = Dir + QLatin1Char('/') + QLatin1String(c.Name) + QStringLiteral(".cfg");
    if (c.Setup) {
      // Setup is split on ';', so a case string must not hold a semicolon inside a statement.
      for (const QString &statement : QString::fromLatin1(c.Setup).split(QLatin1Char(';')))
        Select(file, statement);
    } else {
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(c.Bytes);
    }
    const QByteArray before = ReadFileBytes(file);
    try {
      TPersistentManager store(file, Dir);
      ADD_FAILURE() << "opened";
    } catch (const EAVError &e) {
      // The error must name both the file and the reason.
      EXPECT_TRUE(e.Message().contains(file)) << e.what();
      EXPECT_TRUE(e.Message().contains(QLatin1String(c.Message))) << e.what();
    }
    EXPECT_EQ(ReadFileBytes(file), before);
    // No "-wal" side file may appear, so a refused file never has its journal mode switched.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
  }
  // A directory with a store's name is refused in the same way.
  QDir().mkpath(Dir + QStringLiteral("/folder.cfg"));
  EXPECT_THROW(TPersistentManager(Dir + QStringLiteral("/folder.cfg"), Dir), EAVError);
}

// A page damaged inside a store that still opens: the user is told at once
// and offered a copy of the file as it is, made before anything writes to it.
TEST_F(TaskStoreTest, ADamagedPageIsReportedAndACopyOfferedBeforeAnyWrite) {
  // TAnswering records every question and error and answers each yes/no question with Answer.
  class TAnswering : public IUserMessages {
  public:
    bool Answer = false;
    QStringList Questions, Errors;
    void ShowError(const QString &text) override { Errors << text; }
    bool AskYesNo(const QString &text) override {
      Questions << text;
      return Answer;
    }
  } messages;
  const QString sound = Dir + QStringLiteral("/paged.cfg");
  {
    TPersistentManager store(sound, Dir);
    // Forty settings texts of about 5000 characters each spread the file over many 4096-byte
    // pages, so a middle page can be damaged while the schema at the start stays readable.
    for (int i = 0; i < 40; ++i)
      store.AddTask(
          QStringLiteral("<settings n=\"%1\">%2</settings>").arg(i).arg(QString(5000, QLatin1Char('x'))));
  }
  SetUserMessages(&messages);
  { TPersistentManager store(sound, Dir); } // sound: nothing asked
  EXPECT_TRUE(messages.Questions.isEmpty());

  QByteArray damaged = ReadFileBytes(sound);
  ASSERT_GT(damaged.size(), 20 * 4096);
  // The middle page is chosen by index; for a 400,000-byte file, 400000/4096 is 97 whole pages,
  // half is 48, so bytes 196,608 to 200,703 become 0xFF.
  const qsizetype page = damaged.size() / 4096 / 2;
  damaged.replace(page * 4096, 4096, QByteArray(4096, '\xFF'));
  // The declined case and the accepted case each get their own copy of the same damaged bytes.
  for (const bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    const QString file = Dir + (answer ? QStringLiteral("/kept.cfg") : QStringLiteral("/declined.cfg"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(damaged);
    out.close();
    messages.Answer = answer;
    messages.Questions.clear();
    {
      TPersistentManager store(file, Dir);
      EXPECT_EQ(store.LoadCategories(-1).size(), 1); // what can be read still is
      // This write comes after the question, so a ".bad" copy equal to the damaged bytes proves
      // the copy was made before anything wrote to the file.
      store.AddCategory(QStringLiteral("after"), Dir, -1);
    }
    ASSERT_EQ(messages.Questions.size(), 1);
    EXPECT_TRUE(messages.Questions[0].contains(file + QStringLiteral(" is damaged")))
        << messages.Questions[0].toStdString();
    // The copy exists only when the user answered yes.
    EXPECT_EQ(QFile::exists(file + QStringLiteral(".bad")), answer);
    if (answer) {
      EXPECT_EQ(ReadFileBytes(file + QStringLiteral(".bad")), damaged);
    }
  }
  // Unregisters the local messages object before it goes out of scope.
  SetUserMessages(nullptr);
  // Damage is reported only through AskYesNo, never through ShowError.
  EXPECT_TRUE(messages.Errors.isEmpty());
}

// Names, paths, settings and logs are parameters, never statement text.
TEST_F(TaskStoreTest, TextIsStoredExactlyAsGiven) {
  // Quotes, semicolons, comment markers, backslashes, format specifiers, a '?' placeholder, outer
  // spaces, leading zeros and non-ASCII characters would each be altered if they were spliced into
  // SQL, trimmed or read as numbers.
  const QString awkward[] = {
      QStringLiteral("O'Brien's \"best\"; drop table Conversions; --"),
      QStringLiteral("/tmp/a;b'--/*c*/ \\ %s %d ?"),
      QStringLiteral("  spaces kept  "),
      QStringLiteral("007"),
      QStringLiteral("Ünïcödé ✓ 日本"),
  };
  TPersistentManager store(File, Dir);
  // Each new category is nested under the previous one, so LoadCategories(parent) returns only the
  // one just added.
  int parent = TPersistentManager::DefaultCategoryId;
  for (const QString &text : awkward) {
    const int id = store.AddCategory(text, text + QStringLiteral("/path"), parent);
    const QList<TCategoryRecord> children = store.LoadCategories(parent);
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0].ID, id);
    EXPECT_EQ(children[0].Name, text);
    EXPECT_EQ(children[0].Path, text + QStringLiteral("/path"));
    store.UpdateCategory(id, text + text, text);
    EXPECT_EQ(store.LoadCategories(parent)[0].Name, text + text);
    EXPECT_EQ(store.LoadCategories(parent)[0].Path, text);

    const int task = store.AddTask(text);
    store.CompleteTask(task, text + QStringLiteral("<x/>"), QDateTime::currentDateTime(), id, {text, text});
    ASSERT_EQ(store.LoadConvertedTasks(id).size(), 1);
    const TTaskRecord filed = store.LoadTask(store.LoadConvertedTasks(id)[0].ID);
    EXPECT_EQ(filed.SettingsText, text + QStringLiteral("<x/>"));
    EXPECT_EQ(filed.Log, (QStringList{text, text}));
    parent = id;
  }
  EXPECT_EQ(store.IntegrityCheck(), QStringLiteral("ok"));
  // Exactly five records must exist, one per string, so none of the text ran as a statement.
  EXPECT_EQ(Select(File, "select count(*) from Conversions"), QStringList{"5"});
}

TEST_F(TaskStoreTest, RecordLifeFromUnfinishedToFiled) {
  TPersistentManager store(File, Dir);
  const int first = store.AddTask(QStringLiteral("<a/>"));
  const int second = store.AddTask(QStringLiteral("<b/>"));
  QList<TTaskRecord> unfinished = store.LoadConvertingTasks();
  ASSERT_EQ(unfinished.size(), 2);
  EXPECT_EQ(unfinished[0].ID, first);
  EXPECT_EQ(unfinished[1].SettingsText, QStringLiteral("<b/>"));
  EXPECT_FALSE(unfinished[0].ConvertedDate.isValid());
  EXPECT_TRUE(unfinished[0].Log.isEmpty());
  // A new task is stored as converting, with NULL in the three fields that completion fills in.
  EXPECT_EQ(Select(File, QStringLiteral("select Converting, ConvertedDate, CategoryId, Log from Conversions "
                                        "where ID=%1")
                             .arg(first)),
            QStringList{"1|NULL|NULL|NULL"});

  // Completion times read back to the millisecond and list newest first,
  // whatever order the tasks completed in; a time given in another zone
  // reads back as the same instant.
  const QDateTime base(QDate(2024, 10, 27), QTime(0, 59, 59, 999), QTimeZone("Europe/Berlin"));
  const int extra = store.AddTask(QStringLiteral("<c/>"));
  // The second task completes an hour after base, the first at base and the extra one millisecond
  // after base, so newest first gives second, extra, first; the 1 ms gap shows that milliseconds
  // survive storage. The return value is the category the record was filed under.
  EXPECT_EQ(store.CompleteTask(second, "<b2/>", base.addSecs(3600), 1, {"late"}), 1);
  // The empty middle log line must survive the round trip.
  EXPECT_EQ(store.CompleteTask(first, "<a2/>", base, 1, {"one", "", "three"}), 1);
  EXPECT_EQ(store.CompleteTask(extra, "<c2/>", base.addMSecs(1), 1, {}), 1);
  const QList<TTaskRecord> filed = store.LoadConvertedTasks(1);
  ASSERT_EQ(filed.size(), 3);
  EXPECT_EQ(filed[0].ID, second);
  EXPECT_EQ(filed[1].ID, extra);
  EXPECT_EQ(filed[2].ID, first);
  EXPECT_EQ(filed[2].ConvertedDate, base);
  // The value and the underlying instant are both compared, because equality alone does not show
  // the zone was kept as the same moment.
  EXPECT_EQ(filed[2].ConvertedDate.toMSecsSinceEpoch(), base.toMSecsSinceEpoch());
  EXPECT_EQ(filed[2].CategoryId, 1);
  EXPECT_EQ(store.LoadTask(first).Log, (QStringList{"one", "", "three"}));
  EXPECT_EQ(store.LoadTask(first).SettingsText, QStringLiteral("<a2/>"));
  EXPECT_EQ(store.LoadTask(first).ConvertedDate, base);
  EXPECT_TRUE(store.LoadConvertingTasks().isEmpty());

  store.ClearTaskLog(first);
  EXPECT_TRUE(store.LoadTask(first).Log.isEmpty());
  store.DeleteTask(second);
  EXPECT_EQ(store.LoadConvertedTasks(1).size(), 2);
  // Loading a deleted record throws rather than returning an empty record.
  EXPECT_THROW(store.LoadTask(second), EAVError);
  // A record that is gone cannot be filed: an error, not a silent no-op.
  try {
    store.CompleteTask(second, "<b3/>", base, 1, {});
    ADD_FAILURE() << "filed a deleted record";
  } catch (const EAVError &e) {
    EXPECT_TRUE(e.Message().contains(File)) << e.what();
  }
}

TEST_F(TaskStoreTest, DeletingCategoriesKeepsUnfinishedRecordsWhichThenLandInTheDefault) {
  TPersistentManager store(File, Dir);
  const int parent = store.AddCategory("Parent", "/p", 1);
  const int child = store.AddCategory("Child", "/p/c", parent);
  const int other = store.AddCategory("Other", "/o", 1);
  const auto filedUnder = [&](int category) {
    const int id = store.AddTask("<t/>");
    store.CompleteTask(id, "<t/>", QDateTime::currentDateTime(), category, {});
    return id;
  };
  filedUnder(parent);
  filedUnder(child);
  const int kept = filedUnder(other);
  const int running = store.AddTask("<running/>");

  // The category action deletes the category, then its whole subtree.
  for (int id : {parent, parent, child})
    store.DeleteCategory(id);
  // Deleting an ID a second time is expected not to throw; the category's subtree is deleted as
  // well.
  EXPECT_TRUE(store.LoadCategories(parent).isEmpty());
  EXPECT_EQ(store.LoadCategories(1).size(), 1);
  // Records filed under the deleted categories are removed, but the record filed elsewhere and the
  // unfinished one remain.
  EXPECT_EQ(Select(File, "select ID from Conversions order by ID"),
            (QStringList{QString::number(kept), QString::number(running)}));

  // The running task completes later: its category is gone, so it is filed
  // under the default one.
  EXPECT_EQ(store.CompleteTask(running, "<done/>", QDateTime::currentDateTime(), child, {}), 1);
  // The returned category 1 shows the running task was filed under the default because its own
  // category is gone.
  ASSERT_EQ(store.LoadConvertedTasks(1).size(), 1);
  EXPECT_EQ(store.LoadConvertedTasks(1)[0].ID, running);

  // The default category cannot be deleted; the attempt throws EAssertionFailed and leaves it in
  // place.
  EXPECT_THROW(store.DeleteCategory(1), EAssertionFailed);
  EXPECT_EQ(store.LoadCategories(-1).size(), 1);
}

} // namespace

namespace {

// A store as an earlier version made it: without the columns of a stopped
// run.
void MakeEarlierStore(const QString &file) {
  {
    // The same connect-then-remove pattern as Select, under its own name; an ASSERT failure here
    // returns only from this helper, not from the test.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    for (const char *statement :
         {"create table Categories (ID integer primary key autoincrement, Category text not null, Path text "
          "not "
          "null, Parent integer not null)",
          "create table Conversions (ID integer primary key autoincrement, Converting integer not null, "
          "ConvertSettings text not null, ConvertedDate text, CategoryId integer, Log text)",
          "insert into Categories values (1, 'Converted', '/c', -1)",
          "insert into Conversions (Converting, ConvertSettings) values (1, '<old/>')"})
      ASSERT_TRUE(query.exec(QString::fromLatin1(statement))) << statement;
  }
  QSqlDatabase::removeDatabase(QStringLiteral("maker"));
}

} // namespace

// A stopped run's figures are kept with its unfinished record (also in a
// store an earlier version made), and converted records move between
// categories that exist.
TEST_F(TaskStoreTest, StoppedRunsAreRecordedAndConvertedTasksMove) {
  // The earlier schema has no progress or target-written columns, yet the store opens it and
  // reports -1 and false for the old record.
  MakeEarlierStore(File);
  TPersistentManager store(File, Dir);
  QList<TTaskRecord> unfinished = store.LoadConvertingTasks();
  ASSERT_EQ(unfinished.size(), 1);
  EXPECT_EQ(unfinished[0].Progress, -1);
  EXPECT_FALSE(unfinished[0].TargetWritten);
  // A stop report replaces the settings, progress, target-written flag and log, while the record
  // stays unfinished.
  store.RecordStoppedTask(unfinished[0].ID, QStringLiteral("<new/>"), 45, true, {"stopped"});
  unfinished = store.LoadConvertingTasks();
  EXPECT_EQ(unfinished[0].SettingsText, QStringLiteral("<new/>"));
  EXPECT_EQ(unfinished[0].Progress, 45);
  EXPECT_TRUE(unfinished[0].TargetWritten);
  EXPECT_EQ(unfinished[0].Log, QStringList{"stopped"});

  const int films = store.AddCategory(QStringLiteral("Films"), QStringLiteral("/f"), 1);
  EXPECT_EQ(store.LoadCategory(films)->Name, QStringLiteral("Films"));
  // LoadCategory returns an empty optional for an ID no category has, here the one after the
  // newest.
  EXPECT_FALSE(store.LoadCategory(films + 1).has_value());
  store.CompleteTask(unfinished[0].ID, QStringLiteral("<done/>"), QDateTime::currentDateTime(), 1, {});
  // A converted record is not touched by a late stop report.
  store.RecordStoppedTask(unfinished[0].ID, QStringLiteral("<late/>"), 50, false, {});
  EXPECT_EQ(store.LoadTask(unfinished[0].ID).SettingsText, QStringLiteral("<done/>"));
  EXPECT_EQ(store.CountConvertedTasks(1), 1);
  store.MoveTask(unfinished[0].ID, films);
  EXPECT_EQ(store.CountConvertedTasks(1), 0);
  EXPECT_EQ(store.LoadConvertedTasks(films).size(), 1);
  // Moving a record to a category that does not exist throws, and so does moving an unfinished
  // record; neither failure changes where the filed record sits.
  EXPECT_THROW(store.MoveTask(unfinished[0].ID, films + 1), EAVError);
  const int other = store.AddTask(QStringLiteral("<running/>"));
  EXPECT_THROW(store.MoveTask(other, 1), EAVError);
  EXPECT_EQ(store.LoadConvertedTasks(films).size(), 1);
  EXPECT_EQ(store.IntegrityCheck(), QStringLiteral("ok"));
}
