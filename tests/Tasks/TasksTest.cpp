// The task tree model with real conversions of short clips made by the
// ffmpeg program; results are read back with ffprobe and through the store.
#include "AVConverter.h"
#include "AVException.h"
#include "AVLog.h"
#include "RecordingMessages.h"
#include "RunClock.h"
#include "TaskRig.h"
#include "TaskTexts.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ffprobe's count of the first video stream's frames, -1 when unreadable.
int VideoFrames(const QString &file) {
  QString out;
  if (RunProgram("ffprobe",
                 {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                  "stream=nb_read_frames", "-of", "csv=p=0", file},
                 &out) != 0)
    return -1;
  bool ok = false;
  const int frames = out.trimmed().toInt(&ok);
  return ok ? frames : -1;
}

QString TestName() {
  return QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name());
}

class TasksTest : public testing::Test {
protected:
  static QString Clips;
  static QString Short; // 1 s, 160x120 at 25 fps: 25 frames

  static void SetUpTestSuite() {
    Clips = TestDir("task-clips");
    Short = MakeTestClip("short.mkv", 1);
  }
  static QString MakeTestClip(const QString &name, int seconds) {
    const QString path = Clips + "/" + name;
    MakeClip(path,
             {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=160x120:rate=25:duration=%1").arg(seconds),
              "-f", "lavfi", "-i", QStringLiteral("sine=sample_rate=44100:duration=%1").arg(seconds), "-c:v",
              "mpeg4", "-c:a", "mp2", "-shortest"});
    return path;
  }
  // 60 s, 1500 frames, made on first use: long enough that a stop or pause
  // given at the first progress report, even a late one, lands well before
  // the end.
  static QString Long() {
    // Made again when a new round of the suite (--gtest_repeat) emptied the folder.
    const QString path = Clips + "/long.mkv";
    return QFileInfo::exists(path) ? path : MakeTestClip("long.mkv", 60);
  }

  QString Dir = TestDir(TestName());
  QString StoreFile = Dir + "/av.cfg";
  QString Out(const QString &name) const { return Dir + "/" + name; }

  TRecordingMessages Messages;
  std::unique_ptr<TTaskRig> Rig = std::make_unique<TTaskRig>(StoreFile);

  TConvertingTask *Add(const QString &source, const QString &target, int categoryId = 1) {
    return Rig->Converting->AddTask(MakeSettings(source, target, categoryId));
  }
  // Until the converting node holds no task and every worker has ended.
  bool AllDone() {
    return WaitUntil([&] { return Rig->Converting->Tasks().empty() && Rig->Context->KeptTasks() == 0; });
  }
  // Stops a task at its first progress report.
  void StopAtFirstProgress(TAVTask *task, const std::function<void()> &then = {}) {
    Rig->List.OnRepaint = [=, done = false](TNodeObject *row) mutable {
      if (row != task || done || task->GetStatus() != stRunning)
        return;
      done = true;
      task->Stop();
      if (then)
        then();
    };
  }
};

QString TasksTest::Clips;
QString TasksTest::Short;

TEST_F(TasksTest, AnAddedTaskConvertsAndIsFiledAndAnnounced) {
  const QString target = Out("out.mkv");
  QStringList runningTexts;
  TConvertingTask *task = Add(Short, target);
  QPointer<TAVTask> watch(task);
  Rig->List.OnRepaint = [&](TNodeObject *row) {
    if (row == task && runningTexts.isEmpty() && task->GetStatus() == stRunning)
      for (int column = 0; column < 11; ++column)
        runningTexts << task->GetCellText(column);
  };
  // Listed at once (the converting node is on screen), running, stored.
  EXPECT_EQ(Rig->ListedTasks(), std::vector<TAVTask *>{task});
  EXPECT_EQ(task->GetStatus(), stRunning);
  EXPECT_GT(task->GetID(), 0);
  ASSERT_EQ(Rig->Store->LoadConvertingTasks().size(), 1);
  const QStringList shared{"Source 150",      "Source Size 100",    "Target 150",
                           "Target Size 100", "Target Profile 100", "Duration 60"};
  EXPECT_EQ(Rig->List.Columns,
            (shared + QStringList{"Percent 70", "Bitrate(kbs) 70", "Left Time 70", "Used Time 70"}));
  Rig->Show(Rig->Category(1));
  EXPECT_EQ(Rig->List.Columns, (shared + QStringList{"Date 120"}));
  Rig->Show(Rig->Converting.get());
  EXPECT_EQ(Rig->ListedTasks(), std::vector<TAVTask *>{task});

  ASSERT_TRUE(AllDone());
  EXPECT_TRUE(watch.isNull());
  EXPECT_TRUE(Rig->List.Rows().empty());
  ASSERT_EQ(runningTexts.size(), 11);
  EXPECT_EQ(runningTexts[0], "short.mkv");
  EXPECT_EQ(runningTexts[2], "out.mkv");
  EXPECT_EQ(runningTexts[4], "Matroska Video");
  EXPECT_TRUE(runningTexts[6].endsWith('%')) << runningTexts[6].toStdString();
  for (int column : {5, 9})
    EXPECT_TRUE(QRegularExpression("^\\d+:\\d+:\\d+$").match(runningTexts[column]).hasMatch())
        << runningTexts[column].toStdString();
  // The time left: a dash while the run is too young to tell.
  EXPECT_TRUE(QRegularExpression("^(\\d+:\\d+:\\d+|\u2014)$").match(runningTexts[8]).hasMatch())
      << runningTexts[8].toStdString();
  EXPECT_EQ(runningTexts[10], "");

  const QList<TTaskRecord> filed = Rig->Store->LoadConvertedTasks(1);
  ASSERT_EQ(filed.size(), 1);
  TConversionSettings stored;
  stored.LoadFromText(Rig->Store->LoadTask(filed[0].ID).SettingsText);
  EXPECT_NEAR(stored.GetDuration(), 1.0, 0.1);
  EXPECT_EQ(stored.GetSourceFileSize(), QFileInfo(Short).size());
  EXPECT_TRUE(filed[0].ConvertedDate.isValid());
  EXPECT_EQ(Rig->Alert.Calls, QStringList{"Task Completed|" + target + " was generated.|" + target + "|"});
  EXPECT_EQ(VideoFrames(target), 25);
  EXPECT_FALSE(Rig->Shell.Calls.contains("PowerOff"));
  EXPECT_EQ(Messages.Errors(), QStringList());
}

// Where a completed task goes depends on what the explorer shows.
TEST_F(TasksTest, ACompletedTaskJoinsItsCategoryWhenThatIsOnScreen) {
  TConvertedNode *own = Rig->AddCategory("Own");
  TConvertedNode *other = Rig->AddCategory("Other");
  // An older result in the category, to check the order later.
  const int older = Rig->Store->AddTask(MakeSettings(Short, Out("older.mkv"), own->ID())->SaveToText());
  Rig->Store->CompleteTask(older, "<data/>", QDateTime::currentDateTime().addDays(-1), own->ID(), {});

  for (TConvertedNode *shown : {own, other}) {
    SCOPED_TRACE(shown->Name().toStdString());
    Rig->Show(shown);
    const QString target = Out(shown->Name() + ".mkv");
    QPointer<TAVTask> task = Add(Short, target, own->ID());
    EXPECT_TRUE(Rig->List.Rows().size() == (shown == own ? 1u : 0u));
    ASSERT_TRUE(AllDone());
    if (shown == own) {
      // Its row came at once, in the converted layout.
      ASSERT_FALSE(task.isNull());
      EXPECT_EQ(task->GetCategory(), own);
      EXPECT_TRUE(task->GetIsConverted());
      EXPECT_EQ(Rig->ListedTasks().back(), task.data());
      EXPECT_EQ(task->GetCellText(3), SizeText(QFileInfo(target).size()));
      EXPECT_EQ(task->GetCellText(6), DateTimeText(task->GetDate()));
      EXPECT_EQ(task->GetCellText(7), "");
      // Deleting that row right away removes the row, the record and the
      // target file, and leaves the source.
      EXPECT_TRUE(task->Delete(false, true));
      ASSERT_TRUE(WaitUntil([&] { return task.isNull(); }));
      EXPECT_EQ(Rig->ListedTasks().size(), 1u);
      EXPECT_FALSE(QFile::exists(target));
      EXPECT_TRUE(QFile::exists(Short));
      EXPECT_EQ(Rig->Store->LoadConvertedTasks(own->ID()).size(), 1);
    } else {
      // Destroyed; its category reads it from the store, newest first.
      EXPECT_TRUE(task.isNull());
      Rig->Show(own);
      const std::vector<TAVTask *> listed = Rig->ListedTasks();
      ASSERT_EQ(listed.size(), 2u);
      EXPECT_EQ(listed[0]->GetCellText(2), "Other.mkv");
      EXPECT_EQ(listed[1]->GetID(), older);
      EXPECT_EQ(listed[0]->GetStatus(), stFinished);
      EXPECT_EQ(listed[0]->GetImageIndex(), 3);
      EXPECT_EQ(Rig->List.Columns.last(), "Date 120");
    }
  }
  EXPECT_EQ(Rig->Alert.Calls.size(), 2);
}

// A stopped task's completion report changes nothing; starting it again
// converts the source once, from the beginning, with one worker at a time,
// whether the start comes while the stopped run still winds down or after.
TEST_F(TasksTest, AStoppedTaskIgnoresItsReportAndARestartConvertsOnce) {
  for (const bool restartAtOnce : {true, false}) {
    SCOPED_TRACE(restartAtOnce ? "restart while winding down" : "restart after the report");
    const QString target = Out(restartAtOnce ? "at-once.mkv" : "after.mkv");
    TConvertingTask *task = Add(Long(), target);
    size_t workers = 0;
    StopAtFirstProgress(task, [&] {
      if (restartAtOnce) {
        EXPECT_TRUE(task->Start());
      }
    });
    const auto hook = Rig->List.OnRepaint;
    Rig->List.OnRepaint = [&](TNodeObject *row) {
      // Once a run has really converted something, its predecessor's worker
      // has long returned.
      if (task->Converter().GetConvertedDuration() > 0)
        workers = std::max(workers, ConvertThreads().Count());
      hook(row);
    };
    if (!restartAtOnce) {
      ASSERT_TRUE(WaitUntil([&] { return task->GetStatus() == stError && task->Converter().WorkerEnded(); }));
      EXPECT_TRUE(Rig->Alert.Calls.isEmpty());
      EXPECT_TRUE(Rig->Store->LoadConvertedTasks(1).isEmpty());
      EXPECT_EQ(Rig->ListedTasks(), std::vector<TAVTask *>{task});
      EXPECT_EQ(task->GetImageIndex(), 2);
      EXPECT_TRUE(task->Start());
    }
    ASSERT_TRUE(AllDone());
    EXPECT_EQ(workers, 1u);
    EXPECT_EQ(Rig->Alert.Calls.size(), 1);
    EXPECT_EQ(VideoFrames(target), 1500);
    EXPECT_TRUE(Rig->Store->LoadConvertingTasks().isEmpty());
    ASSERT_EQ(Rig->Store->LoadConvertedTasks(1).size(), 1);
    Rig->Store->DeleteTask(Rig->Store->LoadConvertedTasks(1)[0].ID);
    Rig->Alert.Calls.clear();
    Rig->List.OnRepaint = {};
  }
}

// A pause or stop given before the run reached its packet loop still holds.
TEST_F(TasksTest, APauseOrStopRightAfterAddingHolds) {
  QPointer<TConvertingTask> paused = Add(Long(), Out("paused.mkv"));
  paused->Pause();
  TConvertingTask *stopped = Add(Long(), Out("stopped.mkv"));
  stopped->Stop();
  ASSERT_TRUE(WaitUntil(
      [&] {
        return paused && paused->Converter().GetState() == cnvPaused && stopped->Converter().WorkerEnded();
      },
      std::chrono::seconds(60)))
      << "paused: converter state " << (paused ? int(paused->Converter().GetState()) : -1) << ", task status "
      << (paused ? int(paused->GetStatus()) : -1) << ", error \""
      << (paused ? paused->Converter().GetErrorText().toStdString() : std::string())
      << "\"; stopped: worker ended " << stopped->Converter().WorkerEnded() << ", task status "
      << int(stopped->GetStatus());
  EXPECT_EQ(paused->GetStatus(), stPaused);
  EXPECT_EQ(stopped->GetStatus(), stError);
  EXPECT_LT(stopped->Converter().GetConvertedDuration(), 50.0);
  EXPECT_TRUE(Rig->Alert.Calls.isEmpty());
  paused->Resume();
  ASSERT_TRUE(WaitUntil([&] { return paused.isNull() && Rig->Context->KeptTasks() == 0; }));
  EXPECT_EQ(Rig->ListedTasks(), std::vector<TAVTask *>{stopped});
  EXPECT_EQ(Rig->Store->LoadConvertedTasks(1).size(), 1);
  EXPECT_EQ(Rig->Store->LoadConvertingTasks().size(), 1);
}

// With "Shutdown PC When Done", the last running task's completion powers the
// computer off; paused tasks and runs that failed before their loop do not
// hold it back.
TEST_F(TasksTest, ShutdownAfterTheLastRunningTask) {
  Rig->Config.SetShutdownWhenDone(true);
  TConvertingTask *paused = Add(Long(), Out("paused.mkv"));
  Rig->List.OnRepaint = [&](TNodeObject *row) {
    if (row == paused)
      paused->Pause();
  };
  TConvertingTask *failed = Add(Dir + "/missing.mkv", Out("failed.mkv"));
  ASSERT_TRUE(WaitUntil([&] { return failed->GetStatus() == stError && paused->GetStatus() == stPaused; }));
  ASSERT_FALSE(failed->GetLog().isEmpty());
  EXPECT_TRUE(Messages.Errors().join("\n").contains("missing.mkv could not be converted"))
      << Messages.Errors().join("\n").toStdString();
  EXPECT_TRUE(Rig->Shell.Calls.isEmpty());

  QPointer<TAVTask> last = Add(Short, Out("last.mkv"));
  ASSERT_TRUE(WaitUntil([&] { return last.isNull(); }));
  EXPECT_EQ(Rig->Shell.Calls, QStringList{"PowerOff"});
  EXPECT_EQ(Rig->Converting->Tasks().size(), 2u);
}

// A store that fails when a task is added: the error is shown, the task
// runs on, and its result is still filed when it completes.
TEST_F(TasksTest, AResultIsFiledEvenWhenItsTaskCouldNotBeStoredAtFirst) {
  Rig->Store->ExecuteSQL("alter table Conversions rename to Away");
  TConvertingTask *task = Add(Short, Out("late.mkv"));
  EXPECT_EQ(task->GetID(), 0);
  EXPECT_EQ(task->GetStatus(), stRunning);
  ASSERT_EQ(Messages.Errors().size(), 1);
  EXPECT_TRUE(Messages.Errors()[0].contains(StoreFile)) << Messages.Errors()[0].toStdString();
  // Completion comes on this thread, after this.
  Rig->Store->ExecuteSQL("alter table Away rename to Conversions");
  ASSERT_TRUE(AllDone());
  ASSERT_EQ(Rig->Store->LoadConvertedTasks(1).size(), 1);
  EXPECT_EQ(Messages.Errors().size(), 1);
  EXPECT_EQ(VideoFrames(Out("late.mkv")), 25);
}

// A task given up while its worker still runs stays alive, out of every
// view and list, until the worker has ended; the files asked for go then.
TEST_F(TasksTest, ADeletedTaskOutlivesItsWorker) {
  const QString target = Out("deleted.mkv");
  TConvertingTask *task = Add(Long(), target);
  QPointer<TAVTask> watch(task);
  bool deleted = false;
  size_t workersAtDelete = 0;
  StopAtFirstProgress(task, [&] {
    workersAtDelete = ConvertThreads().Count();
    deleted = task->Delete(false, true);
  });
  ASSERT_TRUE(WaitUntil([&] { return deleted; }));
  EXPECT_EQ(workersAtDelete, 1u);
  EXPECT_TRUE(Rig->List.Rows().empty());
  EXPECT_TRUE(Rig->Converting->Tasks().empty());
  EXPECT_TRUE(Rig->Store->LoadConvertingTasks().isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return watch.isNull(); }));
  EXPECT_EQ(ConvertThreads().Count(), 0u);
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_TRUE(QFile::exists(Long()));
  EXPECT_TRUE(Rig->Alert.Calls.isEmpty());
}

// Program end stops the conversions and leaves their records unfinished; the
// next run lists them stopped, and each, started and completed, is filed
// under the category its settings chose.
TEST_F(TasksTest, RunningTasksAtProgramEndComeBackStopped) {
  const int first = Rig->AddCategory("First")->ID();
  const int second = Rig->AddCategory("Second")->ID();
  TConvertingTask *a = Add(Long(), Out("a.mkv"), first);
  TConvertingTask *b = Add(Long(), Out("b.mkv"), second);
  ASSERT_TRUE(WaitUntil([&] {
    return a->Converter().GetConvertedDuration() > 0 && b->Converter().GetConvertedDuration() > 0;
  }));
  EXPECT_EQ(Rig->Converting->EndTasks(std::chrono::minutes(1)), 0);
  EXPECT_EQ(ConvertThreads().Count(), 0u);
  EXPECT_EQ(Rig->Store->LoadConvertingTasks().size(), 2);
  Rig.reset();
  Rig = std::make_unique<TTaskRig>(StoreFile);
  const std::vector<TAVTask *> listed = Rig->ListedTasks();
  ASSERT_EQ(listed.size(), 2u);
  for (TAVTask *task : listed) {
    EXPECT_EQ(task->GetStatus(), stError);
    EXPECT_EQ(task->GetImageIndex(), 2);
    EXPECT_TRUE(task->Start());
  }
  EXPECT_TRUE(Rig->Converting->TasksLoaded());
  ASSERT_TRUE(AllDone());
  EXPECT_EQ(Rig->Store->LoadConvertedTasks(first).size(), 1);
  EXPECT_EQ(Rig->Store->LoadConvertedTasks(second).size(), 1);
  EXPECT_EQ(VideoFrames(Out("a.mkv")), 1500);
}

// A worker that cannot stop (blocked opening a pipe nobody writes) does not
// hold the program's end beyond the bound. Media paths that are pipes are
// refused before anything opens them; the logo's file is opened as it is.
TEST_F(TasksTest, ProgramEndWaitsOnlyUpToItsBound) {
  const QString pipe = Dir + "/logo.png";
  ASSERT_EQ(mkfifo(pipe.toUtf8().constData(), 0600), 0);
  auto settings = MakeSettings(Short, Out("never.mkv"), 1);
  settings->GetConvertOptions()->GetFilterOptions()->SetVideoFilters(
      QStringLiteral("movie=0:png:%1 [wm];[in][wm] overlay=0:0:1 [out]").arg(pipe));
  Rig->Converting->AddTask(std::move(settings));
  EXPECT_EQ(Rig->Converting->EndTasks(std::chrono::milliseconds(100)), 1);
  EXPECT_EQ(Rig->Context->KeptTasks(), 1);
  EXPECT_EQ(Rig->Store->LoadConvertingTasks().size(), 1);
  // Let the worker go: a writer that comes and goes ends the read at once.
  // The worker may not have reached the pipe yet (a slow machine, a
  // sanitizer), so the writer is offered until the worker has ended; a
  // non-blocking open fails rather than waits while nobody reads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (Rig->Context->KeptTasks() > 0 && std::chrono::steady_clock::now() < deadline) {
    const int fd = open(pipe.toUtf8().constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
      close(fd);
    Rig->Context->WaitForWorkers(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(Rig->Context->KeptTasks(), 0);
}

// The category action deletes a category while one of its tasks runs: the
// result lands in the default category, and shows there at once when that
// is the category on screen.
TEST_F(TasksTest, ATaskWhoseCategoryWasDeletedIsFiledUnderTheDefault) {
  TConvertedNode *doomed = Rig->AddCategory("Doomed");
  QPointer<TAVTask> task = Add(Long(), Out("orphan.mkv"), doomed->ID());
  Rig->List.OnRepaint = [&, done = false](TNodeObject *) mutable {
    if (done)
      return;
    done = true;
    Rig->Store->DeleteCategory(doomed->ID());
    Rig->Show(Rig->Category(1));
  };
  ASSERT_TRUE(AllDone());
  const QList<TTaskRecord> filed = Rig->Store->LoadConvertedTasks(1);
  ASSERT_EQ(filed.size(), 1);
  ASSERT_FALSE(task.isNull());
  EXPECT_EQ(task->GetCategoryId(), 1);
  EXPECT_EQ(Rig->ListedTasks(), std::vector<TAVTask *>{task.data()});
}

TEST_F(TasksTest, EightTasksAtOnceAllCompleteAndAreFiled) {
  const int other = Rig->AddCategory("Other; 'quoted' -- /* */")->ID();
  const QStringList names{"plain", "it's", "a;b", "--comment", "x*y", "\"dq\"", "semi;'--", "%d %s"};
  for (int i = 0; i < names.size(); ++i) {
    const QString source = Dir + "/" + names[i] + ".mkv";
    ASSERT_TRUE(QFile::copy(Short, source));
    Add(source, Out(names[i] + " out.mkv"), i % 2 ? other : 1);
  }
  EXPECT_EQ(Rig->Converting->Tasks().size(), 8u);
  ASSERT_TRUE(AllDone());
  EXPECT_EQ(Rig->Alert.Calls.size(), 8);
  QStringList sources;
  for (const int category : {1, other}) {
    const QList<TTaskRecord> filed = Rig->Store->LoadConvertedTasks(category);
    EXPECT_EQ(filed.size(), 4);
    for (const TTaskRecord &record : filed) {
      TConversionSettings settings;
      settings.LoadFromText(Rig->Store->LoadTask(record.ID).SettingsText);
      sources << QFileInfo(settings.GetSourceFile()).completeBaseName();
      EXPECT_EQ(VideoFrames(settings.GetTargetFile()), 25) << settings.GetTargetFile().toStdString();
    }
  }
  sources.sort();
  QStringList expected = names;
  expected.sort();
  EXPECT_EQ(sources, expected);
  EXPECT_EQ(Messages.Errors(), QStringList());
}

// Log lines come from the converter's worker; the log keeps the newest 51,
// trimmed, in arrival order, and the log view follows while it shows the task.
TEST_F(TasksTest, LogLinesFromTheWorkerAreCappedInOrder) {
  const int id = Rig->Store->AddTask(MakeSettings(Short, Out("x.mkv"), 1)->SaveToText());
  Rig.reset();
  Rig = std::make_unique<TTaskRig>(StoreFile);
  ASSERT_EQ(Rig->ListedTasks().size(), 1u);
  TAVTask *task = Rig->ListedTasks()[0];
  EXPECT_EQ(task->GetID(), id);
  Rig->List.Choose(task);
  task->ShowInfo(Rig->Properties, Rig->LogView);
  EXPECT_EQ(Rig->Properties.Columns, (QStringList{"Category 100", "Property 150", "Value 150"}));
  EXPECT_TRUE(Rig->Properties.Rows().empty());

  std::atomic<bool> sent{false};
  TAVConverter &converter = task->Converter();
  std::thread worker([&] {
    for (int i = 1; i <= 52; ++i)
      converter.LogMessage(24, QStringLiteral(" \t line %1\r\n").arg(i));
    sent = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return sent.load(); }));
  worker.join();
  QStringList expected;
  for (int i = 2; i <= 52; ++i)
    expected << QStringLiteral("line %1").arg(i);
  EXPECT_EQ(task->GetLog(), expected);
  EXPECT_EQ(Rig->LogView.Lines, expected);
  EXPECT_EQ(Rig->LogView.Shows, 53);

  // The info pane forgets a task that goes.
  EXPECT_TRUE(task->Delete(false, false));
  EXPECT_EQ(Rig->LogView.Task, nullptr);
  EXPECT_TRUE(Rig->LogView.Lines.isEmpty());
}

TEST_F(TasksTest, ClearLogOfAConvertedTaskErasesTheStoredLog) {
  const int id = Rig->Store->AddTask("<data/>");
  Rig->Store->CompleteTask(id, MakeSettings(Short, Out("x.mkv"), 1)->SaveToText(),
                           QDateTime::currentDateTime(), 1, {"warning one", "warning two"});
  Rig->Show(Rig->Category(1));
  TAVTask *task = Rig->ListedTasks().at(0);
  task->ShowInfo(Rig->Properties, Rig->LogView);
  EXPECT_EQ(Rig->LogView.Lines, (QStringList{"warning one", "warning two"}));
  task->EraseLog();
  EXPECT_TRUE(Rig->LogView.Lines.isEmpty());
  Rig->Show(Rig->Category(1));
  EXPECT_TRUE(Rig->ListedTasks().at(0)->GetLog().isEmpty());
}

// A plain Stop keeps the shorter file under the target name; a run stopped
// by the program's end is discarded, and a file of that name the task did
// not write stays whole. The next program run lists both with what they
// reached, and deleting them removes only the file the task wrote.
TEST_F(TasksTest, StoppedRunsComeBackWithWhatTheyReachedAndDeleteOnlyTheirOwnFiles) {
  const QString kept = Out("kept.mkv");
  const QString older = Out("older.mkv");
  ASSERT_TRUE(QFile::copy(Short, older));
  const qint64 olderSize = QFileInfo(older).size();
  TConvertingTask *stopped = Add(Long(), kept);
  TConvertingTask *ended = Add(Long(), older);
  ASSERT_TRUE(WaitUntil(
      [&] { return stopped->Converter().GetProgress() >= 3 && ended->Converter().GetProgress() >= 3; }));
  // Held where it is until the program ends (a paused run is discarded too).
  ended->Pause();
  stopped->Stop();
  ASSERT_TRUE(WaitUntil([&] { return stopped->Converter().WorkerEnded(); }));
  const int reached = stopped->Converter().GetProgress();
  const int frames = VideoFrames(kept);
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 1500);
  EXPECT_EQ(Rig->Converting->EndTasks(std::chrono::minutes(1)), 0);
  EXPECT_EQ(QFileInfo(older).size(), olderSize);
  EXPECT_EQ(VideoFrames(older), 25);
  EXPECT_EQ(QDir(Dir).entryList({"*.mkv*"}, QDir::Files | QDir::Hidden),
            (QStringList{"kept.mkv", "older.mkv"}));

  Rig.reset();
  Rig = std::make_unique<TTaskRig>(StoreFile);
  const std::vector<TAVTask *> listed = Rig->ListedTasks();
  ASSERT_EQ(listed.size(), 2u);
  const QString dash = QStringLiteral("\u2014");
  for (TAVTask *task : listed) {
    const bool ownFile = task->Settings().GetTargetFile() == kept;
    SCOPED_TRACE(ownFile ? "stopped" : "ended");
    EXPECT_EQ(task->GetCellText(1), SizeText(QFileInfo(Long()).size()));
    EXPECT_EQ(task->GetCellText(3), ownFile ? SizeText(QFileInfo(kept).size()) : dash);
    EXPECT_EQ(task->GetCellText(5), "0:01:00");
    if (ownFile)
      EXPECT_EQ(task->GetCellText(6), QStringLiteral("%1%").arg(reached));
    else
      EXPECT_NE(task->GetCellText(6), "0%");
    for (int column : {7, 8, 9})
      EXPECT_EQ(task->GetCellText(column), dash) << column;
  }
  for (TAVTask *task : listed)
    EXPECT_TRUE(task->Delete(false, true));
  ASSERT_TRUE(WaitUntil([&] { return Rig->Context->KeptTasks() == 0; }));
  EXPECT_FALSE(QFile::exists(kept));
  EXPECT_EQ(QFileInfo(older).size(), olderSize);
}

// Used time counts converting time only; left time follows the recent rate.
TEST(RunClockTest, UsedTimeSkipsPausesAndLeftTimeFollowsTheRecentRate) {
  using namespace std::chrono_literals;
  const auto t0 = TRunClock::TClock::time_point{} + 1000s;
  TRunClock clock;
  clock.Start(t0);
  EXPECT_LT(clock.Left(t0).count(), 0);
  clock.Progress(0.10, t0 + 10s);
  clock.Pause(t0 + 10s);
  EXPECT_DOUBLE_EQ(clock.Used(t0 + 40s).count(), 10.0);
  clock.Resume(t0 + 70s);
  EXPECT_DOUBLE_EQ(clock.Used(t0 + 75s).count(), 15.0);
  // 1 % a second for 50 s of converting, then half that for 30 s: the time
  // left follows the slower rate (70 s), not the average of the run (43 s).
  for (int used = 11; used <= 50; ++used)
    clock.Progress(used / 100.0, t0 + 60s + std::chrono::seconds(used));
  double previous = 1e9;
  for (int used = 51; used <= 80; ++used) {
    const auto now = t0 + 60s + std::chrono::seconds(used);
    clock.Progress(0.5 + (used - 50) * 0.005, now);
    if (used > 50 + TRunClock::RateWindow.count()) {
      const double left = clock.Left(now).count();
      EXPECT_LT(left, previous) << used;
      previous = left;
    }
  }
  EXPECT_NEAR(clock.Left(t0 + 140s).count(), 70.0, 0.5);
  clock.Stop(t0 + 140s);
  EXPECT_DOUBLE_EQ(clock.Used(t0 + 500s).count(), 80.0);
}

// The texts of the task list.
TEST(TaskTextsTest, SizesTimesAndBitRates) {
  const std::pair<qint64, const char *> sizes[] = {
      {0, "0KB"}, {1023, "0KB"}, {1024, "1KB"}, {2047, "1KB"}, {5368709120LL, "5242880KB"}};
  for (const auto &[bytes, text] : sizes)
    EXPECT_EQ(SizeText(bytes), text) << bytes;
  const std::pair<double, const char *> durations[] = {{59.5, "0:01:00"}, {58.5, "0:00:58"},
                                                       {3725, "1:02:05"}, {0.5, "0:00:00"},
                                                       {1.5, "0:00:02"},  {-3, "0:00:00"}};
  for (const auto &[seconds, text] : durations)
    EXPECT_EQ(DurationText(seconds), text) << seconds;
  EXPECT_EQ(HoursMinutesSeconds(int64_t{362439}), "100:40:39");
  EXPECT_EQ(HoursMinutesSeconds(int64_t{80}), "0:01:20");
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QLocale german(QLocale::German, QLocale::Germany);
  const std::tuple<double, const char *, const char *> rates[] = {
      {0, "0.0", "0,0"},
      {0.5, "0.5", "0,5"},
      {0.27, "0.27", "0,27"},
      {12, "12.0", "12,0"},
      {1234.567, "1,234.57", "1.234,57"},
      {999999.999, "1,000,000.0", "1.000.000,0"},
      {1234.505, "1,234.51", "1.234,51"},
  };
  for (const auto &[value, inEnglish, inGerman] : rates) {
    EXPECT_EQ(BitrateText(value, english), inEnglish) << value;
    EXPECT_EQ(BitrateText(value, german), inGerman) << value;
  }
  EXPECT_EQ(TrimControl(QStringLiteral("\x01 \t text with  inner spaces \r\n\x1f")),
            "text with  inner spaces");
}

// The converted layout reads sizes from disk and the duration from the
// settings; a missing target shows 0 KB.
TEST_F(TasksTest, ConvertedLayoutColumns) {
  struct TCase {
    const char *Name;
    qint64 TargetBytes; // -1: no file
    double Duration;
    const char *Size;
    const char *Shown;
  };
  const TCase cases[] = {
      {"empty", 0, 59.5, "0KB", "0:01:00"},
      {"small", 1023, 58.5, "0KB", "0:00:58"},
      {"two", 2048, 3725, "2KB", "1:02:05"},
      {"missing", -1, 0, "0KB", "0:00:00"},
  };
  for (const TCase &c : cases) {
    const QString target = Out(QString::fromLatin1(c.Name) + ".mkv");
    if (c.TargetBytes >= 0) {
      QFile file(target);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(c.TargetBytes, 'x'));
    }
    auto settings = MakeSettings(Short, target, 1);
    settings->SetDuration(c.Duration);
    settings->SetSourceFileSize(4096);
    Rig->Store->CompleteTask(Rig->Store->AddTask("<data/>"), settings->SaveToText(),
                             QDateTime::currentDateTime(), 1, {});
  }
  Rig->Show(Rig->Category(1));
  const std::vector<TAVTask *> listed = Rig->ListedTasks();
  ASSERT_EQ(listed.size(), std::size(cases));
  for (size_t i = 0; i < listed.size(); ++i) {
    // Newest first: the last case comes first.
    const TCase &c = cases[std::size(cases) - 1 - i];
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(listed[i]->GetCellText(1), "4KB");
    EXPECT_EQ(listed[i]->GetCellText(3), c.Size);
    EXPECT_EQ(listed[i]->GetCellText(5), c.Shown);
    EXPECT_EQ(listed[i]->GetCellText(8), "");
    EXPECT_EQ(listed[i]->HasConvertedFile(), c.TargetBytes >= 0);
  }
}

// A record whose settings cannot be read is listed with the reason and can
// be deleted; it cannot be started.
TEST_F(TasksTest, AnUnreadableRecordIsListedNotFatal) {
  Rig->Store->AddTask("<data><TConversionSettings><CategoryId>x</CategoryId></TConversionSettings></data>");
  Rig->Store->AddTask(MakeSettings(Short, Out("good.mkv"), 1)->SaveToText());
  Rig.reset();
  Rig = std::make_unique<TTaskRig>(StoreFile);
  const std::vector<TAVTask *> listed = Rig->ListedTasks();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0]->GetCellText(0).contains("cannot be read"))
      << listed[0]->GetCellText(0).toStdString();
  EXPECT_EQ(listed[1]->GetCellText(0), "short.mkv");
  EXPECT_THROW(listed[0]->Start(), EAVError);
  EXPECT_EQ(listed[0]->GetStatus(), stError);
  EXPECT_TRUE(listed[0]->Delete(true, true));
  EXPECT_EQ(Rig->Store->LoadConvertingTasks().size(), 1);
  EXPECT_TRUE(QFile::exists(Short));
}

} // namespace
