// The main window on a real X display: a task added to it finishes, is filed
// under "Converted", and is still there when the program starts again.
#include "AppTestSupport.h"

#include "AVNodes.h"
#include "FrameList.h"
#include "TaskStore.h"

#include <QApplication>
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
