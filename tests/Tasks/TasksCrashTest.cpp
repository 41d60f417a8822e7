// A program killed (SIGKILL) while conversions run: the next start finds a
// sound store, lists those tasks as stopped, and has lost nothing filed.
#include "RecordingMessages.h"
#include "TaskRig.h"
#include "TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(TasksCrashTest, AKilledProgramLosesNothingFiled) {
  const QString dir = TestDir("crash");
  const QString store = dir + "/av.cfg";
  ASSERT_TRUE(MakeClip(dir + "/short.mkv",
                       {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "mpeg4"}));
  // Sixty seconds of video keeps the conversions still running when the child is killed; the
  // one-second clip can finish first.
  ASSERT_TRUE(MakeClip(dir + "/long.mkv",
                       {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=60", "-c:v", "mpeg4"}));

  QProcess child;
  child.start(VELARIX_TASKS_CHILD, {store, dir + "/short.mkv", dir + "/long.mkv", dir});
  ASSERT_TRUE(child.waitForStarted());
  QStringList said;
  // Collects the child's output lines until it says "ready" or stops; a wait of 180 s with no
  // output ends the loop.
  while (!said.contains("ready") && child.state() == QProcess::Running)
    if (child.waitForReadyRead(180000))
      while (child.canReadLine())
        said << QString::fromUtf8(child.readLine()).trimmed();
    else
      break;
  // Exactly "filed" then "ready" must arrive; on failure, the child's error output is printed.
  ASSERT_EQ(said, (QStringList{"filed", "ready"})) << child.readAllStandardError().toStdString();
  // SIGKILL gives the child no chance to close the store or end its workers, so the exit is a
  // crash.
  ASSERT_EQ(kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
  ASSERT_TRUE(child.waitForFinished());
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

  {
    // Its scope ends before the rig below opens the same store file.
    TPersistentManager check(store, dir);
    EXPECT_EQ(check.IntegrityCheck(), "ok");
  }
  TRecordingMessages messages;
  TTaskRig rig(store);
  const std::vector<TAVTask *> stopped = rig.ListedTasks();
  ASSERT_EQ(stopped.size(), 2u);
  EXPECT_EQ(stopped[0]->GetCellText(2), "paused.mkv");
  EXPECT_EQ(stopped[1]->GetCellText(2), "running.mkv");
  for (TAVTask *task : stopped) {
    EXPECT_EQ(task->GetStatus(), stError);
    EXPECT_EQ(task->GetImageIndex(), 2);
  }
  // Category 1 is where the filed result is expected.
  rig.Show(rig.Category(1));
  const std::vector<TAVTask *> filed = rig.ListedTasks();
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0]->GetCellText(2), "filed.mkv");
  EXPECT_TRUE(filed[0]->GetDate().isValid());
  EXPECT_TRUE(filed[0]->HasConvertedFile());
  EXPECT_EQ(messages.Errors(), QStringList());
}

} // namespace
