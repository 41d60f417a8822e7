#include "SystemShell.h"

#include <QDir>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// The nice value of every thread of this process, or 100 when they differ.
int CommonNiceValue() {
  int common = 100;
  for (const QString &task :
       QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(task.toInt()));
    if (common != 100 && nice != common)
      return 100;
    common = nice;
  }
  return common;
}

// Runs in a child process so that the test runner's own priority never changes.
void LowerPriorityInChild(int level, int expectedNice) {
  std::thread worker([] { pause(); });
  worker.detach();
  TPlainSystemShell shell;
  const bool ok = shell.SetProcessPriority(level);
  _exit(ok && CommonNiceValue() == expectedNice ? 0 : 1);
}

TEST(SystemShell, LowersThePriorityOfEveryThread) {
  EXPECT_EXIT(LowerPriorityInChild(1, 10), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(LowerPriorityInChild(0, 19), testing::ExitedWithCode(0), "");
}

TEST(SystemShell, ARefusedRaiseIsReportedNotFatal) {
  EXPECT_EXIT(
      {
        TPlainSystemShell shell;
        shell.SetProcessPriority(1);
        // Back up to high needs privileges; without them the call says so.
        const bool ok = shell.SetProcessPriority(4);
        const bool consistent = ok ? CommonNiceValue() == -10 : CommonNiceValue() == 10;
        _exit(consistent ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(SystemShell, RecordingDoubleStandsInProcessWide) {
  TRecordingSystemShell recorder;
  SetSystemShell(&recorder);
  SystemShell().StartProgram(QStringLiteral("VelarixPlayer"),
                             {QStringLiteral("a.mp4"), QStringLiteral("s.sig")});
  SystemShell().PowerOff();
  SetSystemShell(nullptr);
  EXPECT_EQ(recorder.Calls, (QStringList{QStringLiteral("StartProgram VelarixPlayer a.mp4 s.sig"),
                                         QStringLiteral("PowerOff")}));
  EXPECT_NE(&SystemShell(), &recorder);
}

} // namespace
