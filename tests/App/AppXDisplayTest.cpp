// The main window on a real X display: a task added to it finishes, is filed
// under "Converted", and is still there when the program starts again; the
// player it starts is found beside it.
#include "AppTestSupport.h"

#include "AVNodes.h"
#include "FrameList.h"
#include "ShellCommands.h"
#include "TaskStore.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

extern QString XDisplayUnavailable;

TEST(MainWindowOnX, ATaskFinishesIsFiledAndOutlivesARestart) {
  if (!XDisplayUnavailable.isEmpty())
    GTEST_SKIP() << XDisplayUnavailable.toStdString();
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  TMainRig rig(TestDir(QStringLiteral("x-window")));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.Window.get()));
  const QString target = rig.Folder + QStringLiteral("/out/x.mkv");

  // "New Conversion" clicked on the toolbar.
  rig.NextSettings = TaskSettings(target);
  auto *toolbar = rig.Window->findChild<QToolBar *>(QStringLiteral("tbMain"));
  ASSERT_NE(toolbar, nullptr);
  QWidget *button = toolbar->widgetForAction(rig.Window->Action("actNewConversion"));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(rig.WizardFiles.size(), 1);
  ASSERT_EQ(rig.Window->ConvertingNode()->Tasks().size(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return rig.Window->ConvertingNode()->Tasks().empty(); }, 120000));

  rig.SelectCategory(TPersistentManager::DefaultCategoryId);
  ASSERT_EQ(rig.Rows().size(), 1);
  EXPECT_EQ(rig.Rows().first()->GetCellText(2), QStringLiteral("x.mkv"));

  rig.Restart();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.Window.get()));
  EXPECT_TRUE(rig.Rows().isEmpty()); // "Converting" is shown first
  rig.SelectCategory(TPersistentManager::DefaultCategoryId);
  ASSERT_EQ(rig.Rows().size(), 1);
  EXPECT_EQ(rig.Rows().first()->GetStatus(), stFinished);
}

// Started from the build folder, the main program finds the player beside
// itself: every program is built into one folder. The player started from
// there opens its window on the display.
TEST(MainWindowOnX, ThePlayerStartsFromTheMainProgramsFolder) {
  if (!XDisplayUnavailable.isEmpty())
    GTEST_SKIP() << XDisplayUnavailable.toStdString();
  const QString player = PlayerProgramIn(QStringLiteral(VELARIX_PROGRAM_DIR));
  ASSERT_TRUE(QFileInfo(player).isExecutable()) << player.toStdString() << " is not beside the main program";
  QProcess process;
  process.setProgram(player);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start();
  ASSERT_TRUE(process.waitForStarted());
  const auto windowShown = [] {
    QString tree;
    RunProgram(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, &tree);
    return tree.contains(QStringLiteral("\"Velarix Player\""));
  };
  EXPECT_TRUE(WaitUntil(windowShown, 30000));
  process.terminate(); // our own child, by its pid
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(10000);
  }
}
