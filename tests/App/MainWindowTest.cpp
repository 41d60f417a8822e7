/*
 * Drives the main window end to end through TMainRig: real conversions into a folder for each
 * test, menu actions fired by object name, modal dialogs answered by WhenModal handlers, and
 * message boxes answered by rig.Messages. The recording shell captures anything meant for the
 * desktop. rig.Data gives access to the task store, to check what was filed, moved or deleted.
 * Task states change while the event loop runs, so the tests poll with WaitUntil. rig.Restart()
 * rebuilds the window, to show what survives in the store and in the settings.
 */
#include "AppTestSupport.h"

#include "AVConverter.h"
#include "AVNodes.h"
#include "Configuration.h"
#include "DesktopAlert.h"
#include "FrameExplorer.h"
#include "FrameInfo.h"
#include "FrameList.h"
#include "HelpWindow.h"
#include "NodeTreeModel.h"
#include "ShellCommands.h"
#include "TaskDialogs.h"
#include "TaskStore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTextBrowser>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The limit passed to WaitUntil for a conversion to finish and be filed. The move test passes the
// same 120000 directly.
constexpr int ConversionWait = 120000;

// Runs the event loop until the converting list has no row left (the tasks
// finished and were filed).
bool AllFiled(TMainRig &rig) {
  // Returns WaitUntil's result, so a run that outlasts the limit fails the callers' ASSERT.
  return WaitUntil([&] { return rig.Window->ConvertingNode()->Tasks().empty(); }, ConversionWait);
}

// The expected enabled state of the start, pause and stop actions, compared one by one.
struct TActionState {
  bool Start, Pause, Stop;
};

// Reads a whole file. A file that cannot be opened gives an empty array, not an error.
QByteArray FileBytes(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ExpectTaskActions(TMainRig &rig, TActionState expected, const char *when) {
  // Names the stage in any failure, because the same three checks run at several points in one
  // test.
  SCOPED_TRACE(when);
  EXPECT_EQ(rig.Enabled("actStartTask"), expected.Start);
  EXPECT_EQ(rig.Enabled("actPauseTask"), expected.Pause);
  EXPECT_EQ(rig.Enabled("actStopTask"), expected.Stop);
}

} // namespace

TEST(MainWindow, TaskActionsFollowTheFocusedTaskFromStartToFiling) {
  TMainRig rig(TestDir(QStringLiteral("life")));
  const QString target = rig.Folder + QStringLiteral("/out/life.mkv");
  // With no task there is nothing to start, pause, stop or delete.
  ExpectTaskActions(rig, {false, false, false}, "no task");
  EXPECT_FALSE(rig.Enabled("actDelTask"));

  TAVTask *task = rig.Convert(target);
  ASSERT_NE(task, nullptr);
  // Convert went through the wizard without a file name, which is logged as one empty entry.
  EXPECT_EQ(rig.WizardFiles, QStringList{QString()});
  ASSERT_EQ(rig.Rows(), QList<TAVTask *>{task});
  rig.SelectRows({task});
  // A running task can be paused or stopped, but not started.
  ExpectTaskActions(rig, {false, true, true}, "running");
  rig.Trigger("actPauseTask");
  EXPECT_EQ(task->GetStatus(), stPaused);
  ExpectTaskActions(rig, {true, false, true}, "paused");
  rig.Trigger("actStartTask");
  EXPECT_EQ(task->GetStatus(), stRunning);
  rig.Trigger("actStopTask");
  // Stop leaves the task in stError, not in a state of its own. From there it can be started again
  // or deleted, but there is no converted file to open.
  EXPECT_EQ(task->GetStatus(), stError);
  ExpectTaskActions(rig, {true, false, false}, "stopped");
  EXPECT_TRUE(rig.Enabled("actDelTask"));
  EXPECT_FALSE(rig.Enabled("actOpenConverted"));

  // Started again from the beginning; it finishes, leaves "Converting" and
  // is announced.
  rig.Trigger("actStartTask");
  EXPECT_EQ(task->GetStatus(), stRunning);
  ASSERT_TRUE(AllFiled(rig));
  EXPECT_TRUE(rig.Rows().isEmpty());
  // Exactly one completion alert follows the finish.
  EXPECT_EQ(TAVDesktopAlert::OpenAlerts().size(), 1);
  // The title drops the progress once nothing runs.
  EXPECT_TRUE(WaitUntil([&] { return rig.Window->windowTitle() == QStringLiteral("Velarix"); }))
      << rig.Window->windowTitle().toStdString();

  // Finished tasks are filed under the default category, so the list has to switch there to show
  // this one.
  rig.SelectCategory(TPersistentManager::DefaultCategoryId);
  ASSERT_EQ(rig.Rows().size(), 1);
  TAVTask *filed = rig.Rows().first();
  rig.SelectRows({filed});
  // A finished task offers none of start, pause and stop.
  ExpectTaskActions(rig, {false, false, false}, "finished");
  // Its Logs pane shows what the run did, read back from the store.
  QListWidget &log = *rig.Window->Info()->LogList();
  ASSERT_GE(log.count(), 2);
  EXPECT_TRUE(log.item(0)->text().startsWith(QStringLiteral("Converting ") + SourceClip()))
      << log.item(0)->text().toStdString();
  EXPECT_TRUE(log.item(log.count() - 1)->text().startsWith(QStringLiteral("Finished: ")))
      << log.item(log.count() - 1)->text().toStdString();
  ASSERT_TRUE(rig.Enabled("actOpenConverted"));
  EXPECT_TRUE(rig.Enabled("actExploreFile"));
  EXPECT_TRUE(rig.Enabled("actOpenSource"));
  rig.Shell.Calls.clear();
  rig.Trigger("actOpenConverted");
  rig.Trigger("actExploreFile");
  rig.Trigger("actOpenSource");
  // Only the target follows the player's name here, whereas the alert also passed a signature. The
  // source is opened by the shell's default handler.
  EXPECT_EQ(rig.Shell.Calls, (QStringList{QStringLiteral("StartProgram %1 %2").arg(PlayerProgram(), target),
                                          QStringLiteral("ShowInFileManager ") + target,
                                          QStringLiteral("OpenWithShell ") + SourceClip()}));
}

TEST(MainWindow, ConversionsRunSideBySideStopTaskSparesTheStoppedAndEndingKeepsThemUnfinished) {
  TMainRig rig(TestDir(QStringLiteral("side")));
  QList<TAVTask *> tasks;
  // Long clips, so none of them can finish before the actions below arrive. The 1 is the category
  // id for the result.
  for (const char *name : {"a.mkv", "b.mkv", "c.mkv"})
    tasks << rig.Convert(rig.Folder + QStringLiteral("/out/") + QLatin1String(name), 1, LongClip());
  for (TAVTask *task : tasks)
    EXPECT_EQ(task->GetStatus(), stRunning);
  // This leaves one task running, one paused and one stopped.
  rig.SelectRows({tasks[1]});
  rig.Trigger("actPauseTask");
  rig.SelectRows({tasks[2]});
  rig.Trigger("actStopTask");
  ASSERT_EQ(tasks[1]->GetStatus(), stPaused);
  ASSERT_EQ(tasks[2]->GetStatus(), stError);

  // With all three selected, Stop stays enabled. It stops the running and the paused task and
  // leaves the stopped one as it is.
  rig.SelectRows(tasks);
  EXPECT_TRUE(rig.Enabled("actStopTask"));
  rig.Trigger("actStopTask");
  for (TAVTask *task : tasks)
    EXPECT_EQ(task->GetStatus(), stError);
  // Once every selected task is in stError, the action turns off.
  EXPECT_FALSE(rig.Enabled("actStopTask"));

  // One runs again when the program ends: stopped, its record unfinished.
  rig.SelectRows({tasks[0]});
  rig.Trigger("actStartTask");
  // Waits for some progress, so the restart interrupts a conversion in flight. The wait's result
  // is not asserted.
  WaitUntil([&] { return tasks[0]->Converter().GetProgress() > 0; });
  // Rebuilds the window from the store. The task that was running comes back in stError, like the
  // two stopped before.
  rig.Restart();
  const QList<TAVTask *> back = rig.Rows();
  ASSERT_EQ(back.size(), 3);
  for (TAVTask *task : back)
    EXPECT_EQ(task->GetStatus(), stError);
  // All three are still converting records in the store, and no error message was raised along the
  // way.
  EXPECT_EQ(rig.Data->Store().LoadConvertingTasks().size(), 3);
  EXPECT_EQ(rig.Messages.Errors(), QStringList());
}

TEST(MainWindow, DeletingAsksWhichFilesGoAndDiscardsARunningTask) {
  struct TCase {
    bool DeleteTarget;
  };
  // Runs once with the target ticked and once without. Each run uses a fresh rig in a fresh
  // folder.
  for (const TCase &c : {TCase{true}, TCase{false}}) {
    SCOPED_TRACE(c.DeleteTarget ? "target ticked" : "both unticked");
    TMainRig rig(TestDir(QStringLiteral("delete")));
    const QString target = rig.Folder + QStringLiteral("/out/done.mkv");
    rig.Convert(target);
    ASSERT_TRUE(AllFiled(rig));
    rig.SelectCategory(TPersistentManager::DefaultCategoryId);
    ASSERT_EQ(rig.Rows().size(), 1);
    rig.SelectRows(rig.Rows());
    WhenModal([&](QWidget *dialog) {
      auto *form = qobject_cast<TFormDelete *>(dialog);
      ASSERT_NE(form, nullptr);
      // The dialog's defaults: keep the source and delete the target.
      EXPECT_FALSE(form->DeleteSource()->isChecked());
      EXPECT_TRUE(form->DeleteTarget()->isChecked());
      form->DeleteTarget()->setChecked(c.DeleteTarget);
      form->accept();
    });
    rig.Trigger("actDelTask");
    EXPECT_TRUE(rig.Rows().isEmpty());
    EXPECT_TRUE(rig.Data->Store().LoadConvertedTasks(TPersistentManager::DefaultCategoryId).isEmpty());
    // Waits for the context to let go of the task before the disk is checked. File removal may
    // finish after the action returns.
    WaitUntil([&] { return rig.Data->Context().KeptTasks() == 0; });
    EXPECT_EQ(QFileInfo::exists(target), !c.DeleteTarget);
    // The source survives in both cases.
    EXPECT_TRUE(QFileInfo::exists(SourceClip()));
  }

  // One delete stops a running (here paused) task and deletes it. Its run is discarded: a
  // finished file already under the target name stays whole, and nothing of
  // the run is left in the folder, even with "Delete Target File" ticked.
  TMainRig rig(TestDir(QStringLiteral("delete-running")));
  // A copy of the source is placed at the target path beforehand. This is the older file that the
  // discarded run must not replace.
  const QString older = rig.Folder + QStringLiteral("/out/run.mkv");
  QDir().mkpath(rig.Folder + QStringLiteral("/out"));
  ASSERT_TRUE(QFile::copy(SourceClip(), older));
  const QByteArray olderBytes = FileBytes(older);
  TAVTask *task = rig.Convert(older, 1, LongClip());
  // Waits for output to be under way, so the delete really interrupts a run.
  ASSERT_TRUE(WaitUntil([&] { return task->Converter().GetProgress() > 0; }));
  rig.SelectRows({task});
  // Held mid-run, so that it cannot finish while the dialog is up.
  rig.Trigger("actPauseTask");
  WhenModal([](QWidget *dialog) {
    auto *form = qobject_cast<TFormDelete *>(dialog);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->DeleteTarget()->isChecked());
    form->accept();
  });
  rig.Trigger("actDelTask");
  EXPECT_TRUE(rig.Rows().isEmpty());
  // A running task's record leaves the converting list, not just the view.
  EXPECT_TRUE(rig.Data->Store().LoadConvertingTasks().isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return rig.Data->Context().KeptTasks() == 0; }));
  // The older file keeps its bytes, and run.mkv is the only file in the folder, hidden files
  // included. So neither the run nor a partial output remains.
  EXPECT_EQ(FileBytes(older), olderBytes);
  EXPECT_EQ(QDir(rig.Folder + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("run.mkv")});
}

// Quitting with conversions running asks first; "No" keeps everything going,
// "Yes" stops them and discards what they wrote: an older file under a
// target's name stays whole and no temporary file is left.
TEST(MainWindow, QuittingWithRunningConversionsAsksAndDiscardsTheirOutput) {
  TMainRig rig(TestDir(QStringLiteral("quit")));
  const QString out = rig.Folder + QStringLiteral("/out");
  QDir().mkpath(out);
  const QString older = out + QStringLiteral("/a.mkv");
  ASSERT_TRUE(QFile::copy(SourceClip(), older));
  const QByteArray olderBytes = FileBytes(older);
  // a converts onto an existing file, and b onto a new name.
  TAVTask *a = rig.Convert(older, 1, LongClip());
  TAVTask *b = rig.Convert(out + QStringLiteral("/b.mkv"), 1, LongClip());
  ASSERT_TRUE(
      WaitUntil([&] { return a->Converter().GetProgress() > 0 && b->Converter().GetProgress() > 0; }));
  // Held mid-run (paused counts as running), so that neither can finish
  // while the question is up.
  for (TAVTask *task : {a, b})
    task->Pause();

  // The shortcut is sent as a key click, which needs the window to be active first.
  rig.Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(rig.Window.get()));
  // Answering No means one question, the window stays open and both tasks stay paused.
  rig.Messages.Answer = false;
  QTest::keyClick(rig.Window.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(rig.Messages.Questions,
            QStringList{QStringLiteral("2 conversions are running. Stop them and quit?")});
  EXPECT_TRUE(rig.Window->isVisible());
  EXPECT_EQ(a->GetStatus(), stPaused);
  EXPECT_EQ(b->GetStatus(), stPaused);

  rig.Messages.Answer = true;
  // Answering Yes means a second question, the window closes and the context drops both tasks.
  QTest::keyClick(rig.Window.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(rig.Messages.Questions.size(), 2);
  EXPECT_FALSE(rig.Window->isVisible());
  EXPECT_EQ(rig.Data->Context().KeptTasks(), 0);
  EXPECT_EQ(FileBytes(older), olderBytes);
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.mkv")});
  // Both stay in the store as converting records: left unfinished, not removed.
  EXPECT_EQ(rig.Data->Store().LoadConvertingTasks().size(), 2);
}

TEST(MainWindow, OneDroppedFileOpensTheWizardTwoAreRefused) {
  TMainRig rig(TestDir(QStringLiteral("drop")));
  QWidget *viewport = rig.Window->List()->View()->viewport();
  const QString one = ExistingFile(QStringLiteral("one.mkv"));
  const QString two = ExistingFile(QStringLiteral("two.mkv"));
  struct TCase {
    QList<QUrl> Urls;
    bool Accepted;
  };
  // Three cases: one local file, two local files, and one remote address. Only the first is
  // accepted.
  const TCase cases[] = {{{QUrl::fromLocalFile(one)}, true},
                         {{QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)}, false},
                         {{QUrl(QStringLiteral("https://example.org/clip.mkv"))}, false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Urls.size());
    QMimeData data;
    data.setUrls(c.Urls);
    // All three drop actions are offered. An accepted single file must pick Link.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(10, 10), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_EQ(enter.isAccepted(), c.Accepted);
    if (c.Accepted) {
      EXPECT_EQ(enter.dropAction(), Qt::LinkAction);
    }
    // The drop is sent in every case, so a refused enter must also keep its drop from reaching the
    // wizard.
    QDropEvent drop(QPointF(10, 10), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
  }
  // Only the single file reached the wizard (which was cancelled: no task).
  EXPECT_EQ(rig.WizardFiles, QStringList{one});
  EXPECT_TRUE(rig.Window->ConvertingNode()->Tasks().empty());
}

TEST(MainWindow, CategoryCommandsBuildAndDeleteATree) {
  TMainRig rig(TestDir(QStringLiteral("categories")));
  rig.SelectCategory(TPersistentManager::DefaultCategoryId);
  // The default category cannot be deleted.
  EXPECT_FALSE(rig.Enabled("actDelCategory"));

  // Creates a category under the selected one. A blank name keeps OK disabled. The padded name is
  // accepted and stored trimmed, as the "Films" check below shows.
  auto newCategory = [&](const QString &name) {
    WhenModal([&, name](QWidget *dialog) {
      auto *form = qobject_cast<TFormCategory *>(dialog);
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->windowTitle(), QStringLiteral("New Category"));
      form->NameEdit()->setText(QStringLiteral("   "));
      form->PathEdit()->SetFolder(rig.Folder + QLatin1Char('/') + name);
      EXPECT_FALSE(form->OkButton()->isEnabled());
      form->NameEdit()->setText(QStringLiteral(" %1 ").arg(name));
      ASSERT_TRUE(form->OkButton()->isEnabled());
      form->OkButton()->click();
    });
    rig.Trigger("actNewCategory");
  };
  newCategory(QStringLiteral("Films"));
  // Made under the default category, so it is that category's only child.
  const QList<TCategoryRecord> level2 =
      rig.Data->Store().LoadCategories(TPersistentManager::DefaultCategoryId);
  ASSERT_EQ(level2.size(), 1);
  EXPECT_EQ(level2[0].Name, QStringLiteral("Films"));
  rig.SelectCategory(level2[0].ID);
  EXPECT_TRUE(rig.Enabled("actDelCategory"));
  // Made while "Films" is selected, so it becomes a child of "Films".
  newCategory(QStringLiteral("Shorts"));
  const QList<TCategoryRecord> level3 = rig.Data->Store().LoadCategories(level2[0].ID);
  ASSERT_EQ(level3.size(), 1);
  // Its folder is made only when its properties are confirmed; "Open Folder"
  // shows the path all the same.
  EXPECT_FALSE(QFileInfo::exists(level3[0].Path));
  rig.SelectCategory(level3[0].ID);
  rig.Shell.Calls.clear();
  rig.Trigger("actOpenFolder");
  // Open Folder asks the shell for the stored path even though that folder does not exist yet.
  EXPECT_EQ(rig.Shell.Calls, QStringList{QStringLiteral("ShowFolder ") + level3[0].Path});
  const QString renamedPath = rig.Folder + QStringLiteral("/short films");
  WhenModal([&](QWidget *dialog) {
    auto *form = qobject_cast<TFormCategory *>(dialog);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Category Properties"));
    EXPECT_EQ(form->NameEdit()->text(), QStringLiteral("Shorts"));
    // Confirming the properties with a new path creates that folder and stores the new path.
    form->PathEdit()->SetFolder(renamedPath);
    form->OkButton()->click();
  });
  rig.Trigger("actCategoryProp");
  EXPECT_TRUE(QFileInfo(renamedPath).isDir());
  EXPECT_EQ(rig.Data->Store().LoadCategories(level2[0].ID).value(0).Path, renamedPath);

  // A result filed in the deepest category, then a restart: three levels,
  // each under its parent.
  rig.Convert(rig.Folder + QStringLiteral("/out/short.mkv"), level3[0].ID);
  ASSERT_TRUE(AllFiled(rig));
  rig.Restart();
  TNodeTreeModel *tree = rig.Window->Explorer()->Model();
  // Finds a category node by id in the default category's subtree. Returns null once the category
  // has been deleted.
  auto category = [&](int id) {
    for (TConvertedNode *node : rig.Window->Explorer()->Subtree(rig.Window->Explorer()->DefaultCategory()))
      if (node->ID() == id)
        return node;
    return static_cast<TConvertedNode *>(nullptr);
  };
  ASSERT_NE(category(level3[0].ID), nullptr);
  // Each level's tree parent is the category above it, up to the default one.
  EXPECT_EQ(tree->ObjectOfNode(tree->ParentNode(category(level3[0].ID)->TreeNode())), category(level2[0].ID));
  EXPECT_EQ(tree->ObjectOfNode(tree->ParentNode(category(level2[0].ID)->TreeNode())),
            rig.Window->Explorer()->DefaultCategory());

  // Deleting "Films" takes "Shorts" and its record along, and says so first;
  // the list shows the parent. No file leaves the disk, even when the
  // deepest category's task was the selected row.
  rig.SelectCategory(level3[0].ID);
  // A task in the deepest category is selected before switching to "Films", to show that deleting
  // the category leaves that row's file alone.
  ASSERT_EQ(rig.Rows().size(), 1);
  rig.SelectRows(rig.Rows());
  rig.SelectCategory(level2[0].ID);
  // The first attempt is refused, so "Films" must still exist.
  rig.Messages.Answer = false;
  rig.Trigger("actDelCategory");
  ASSERT_NE(category(level2[0].ID), nullptr);
  rig.Messages.Answer = true;
  rig.Trigger("actDelCategory");
  const QString question =
      QStringLiteral("Do you want to delete the category \"Films\"?\n\nIts sub-categories go "
                     "with it: \"Shorts\".\n\n1 converted task(s) leave the list with it; "
                     "their files stay on disk.");
  // Both attempts asked the same question, naming the sub-category and the one task that leaves
  // the list.
  EXPECT_EQ(rig.Messages.Questions, QStringList(2, question));
  EXPECT_TRUE(QFileInfo::exists(rig.Folder + QStringLiteral("/out/short.mkv")));
  EXPECT_EQ(category(level2[0].ID), nullptr);
  EXPECT_EQ(category(level3[0].ID), nullptr);
  EXPECT_TRUE(rig.Data->Store().LoadCategories(TPersistentManager::DefaultCategoryId).isEmpty());
  EXPECT_TRUE(rig.Data->Store().LoadConvertedTasks(level3[0].ID).isEmpty());
  EXPECT_EQ(rig.Window->Explorer()->SelectedCategory(), rig.Window->Explorer()->DefaultCategory());
  // The renamed folder of "Shorts" stays on disk as well.
  EXPECT_TRUE(QFileInfo(renamedPath).isDir());
}

// Converted tasks move to another category with the task menu's command and
// by dragging them onto the category in the explorer; the store follows and
// their files stay where they are.
TEST(MainWindow, ConvertedTasksMoveToAnotherCategoryByMenuAndByDragging) {
  TMainRig rig(TestDir(QStringLiteral("move")));
  // Added straight to the store. The restart then loads it into the explorer.
  const int films = rig.Data->Store().AddCategory(
      QStringLiteral("Films"), rig.Folder + QStringLiteral("/films"), TPersistentManager::DefaultCategoryId);
  rig.Restart();
  const QStringList targets{rig.Folder + QStringLiteral("/out/one.mkv"),
                            rig.Folder + QStringLiteral("/out/two.mkv")};
  TAVTask *running = rig.Convert(rig.Folder + QStringLiteral("/out/running.mkv"), 1, LongClip());
  rig.SelectRows({running});
  // A running task cannot be moved. It is stopped and so stays under Converting, out of the filed
  // lists.
  EXPECT_FALSE(rig.Enabled("actMoveTask"));
  rig.Trigger("actStopTask");
  for (const QString &target : targets)
    rig.Convert(target);
  // Waits until both new results are filed in the default category.
  ASSERT_TRUE(WaitUntil(
      [&] { return rig.Data->Store().LoadConvertedTasks(TPersistentManager::DefaultCategoryId).size() == 2; },
      120000));

  rig.SelectCategory(TPersistentManager::DefaultCategoryId);
  ASSERT_EQ(rig.Rows().size(), 2);
  rig.SelectRows({rig.Rows().first()});
  ASSERT_TRUE(rig.Enabled("actMoveTask"));
  WhenModal([&](QWidget *dialog) {
    auto *form = qobject_cast<TFormChooseCategory *>(dialog);
    ASSERT_NE(form, nullptr);
    // Returns false if the id is not in the dialog's own explorer.
    ASSERT_TRUE(form->Explorer()->SelectCategory(films));
    form->accept();
  });
  rig.Trigger("actMoveTask");
  EXPECT_EQ(rig.Rows().size(), 1);
  EXPECT_EQ(rig.Data->Store().LoadConvertedTasks(films).size(), 1);

  // The other one is dragged onto "Films".
  rig.SelectRows(rig.Rows());
  TNodeTreeModel *list = rig.Window->List()->Model();
  // The drag starts from the model's mime data for the remaining selected row, just as a real drag
  // would.
  const QModelIndexList dragged = rig.Window->List()->View()->selectionModel()->selectedRows();
  ASSERT_TRUE(list->flags(dragged.value(0)) & Qt::ItemIsDragEnabled);
  std::unique_ptr<QMimeData> data(list->mimeData(dragged));
  QTreeView *tree = rig.Window->Explorer()->Tree();
  // The drop point is the centre of the "Films" row in the explorer tree.
  const QPoint at = tree->visualRect(rig.Window->Explorer()->Model()->IndexOf(
                                         rig.Window->Explorer()->CategoryOfId(films)->TreeNode()))
                        .center();
  QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &drop);
  // An accepted drop moves the task. The default category is left empty, "Films" holds both tasks
  // and the files stay in place.
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_TRUE(rig.Rows().isEmpty());
  EXPECT_TRUE(rig.Data->Store().LoadConvertedTasks(TPersistentManager::DefaultCategoryId).isEmpty());
  rig.SelectCategory(films);
  EXPECT_EQ(rig.Rows().size(), 2);
  for (const QString &target : targets)
    EXPECT_TRUE(QFileInfo::exists(target));
  EXPECT_EQ(rig.Messages.Errors(), QStringList());
}

TEST(MainWindow, ToolAndHelpCommandsGoThroughTheShellAndTheShutdownMarkIsKept) {
  TMainRig rig(TestDir(QStringLiteral("commands")));
  struct TCase {
    const char *Action;
    QStringList Calls;
  };
  // Each tool or help action and the shell calls it should make. An empty list means nothing is
  // started.
  const TCase cases[] = {
      {"actPlayer", {QStringLiteral("StartProgram ") + PlayerProgram()}},
      // No help page beside the test program: said in a message.
      {"actHelp", {}},
      {"actHome", {QStringLiteral("OpenWithShell ") + HomePageAddress()}},
      {"actBugreport", {QStringLiteral("OpenWithShell ") + BugReportAddress()}},
      // No updater beside the test program: nothing is started.
      {"actLiveUpdate", {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Action);
    rig.Shell.Calls.clear();
    EXPECT_TRUE(rig.Enabled(c.Action));
    rig.Trigger(c.Action);
    EXPECT_EQ(rig.Shell.Calls, c.Calls);
  }

  // The shutdown mark is saved in the configuration and survives a restart.
  EXPECT_FALSE(rig.Window->Action("actShutdown")->isChecked());
  rig.Trigger("actShutdown");
  EXPECT_TRUE(rig.Config.GetShutdownWhenDone());
  rig.Restart();
  EXPECT_TRUE(rig.Window->Action("actShutdown")->isChecked());
}

TEST(MainWindow, WhatTheDesktopCannotOpenIsSaidInAMessage) {
  TMainRig rig(TestDir(QStringLiteral("refusing-desktop")));
  // Every shell call now reports failure, so each command shows its own error message.
  rig.Shell.Result = false;
  rig.SelectCategory(TPersistentManager::DefaultCategoryId);
  const QString folder = rig.Window->Explorer()->SelectedCategory()->Path();
  struct TCase {
    const char *Action;
    QString Message;
  };
  const TCase cases[] = {
      {"actPlayer",
       QStringLiteral("Velarix Player could not be started: %1 is missing.").arg(PlayerProgram())},
      {"actHelp", QStringLiteral("The help page %1 is missing.").arg(Velarix::TAVConfiguration::HelpFile())},
      {"actHome", QStringLiteral("The web page %1 could not be opened.").arg(HomePageAddress())},
      {"actBugreport", QStringLiteral("The web page %1 could not be opened.").arg(BugReportAddress())},
      {"actOpenFolder", QStringLiteral("The folder %1 could not be opened.").arg(folder)},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Action);
    // Only the errors added by this action are compared, counted from where the list stood before
    // it.
    const qsizetype before = rig.Messages.Errors().size();
    rig.Trigger(c.Action);
    EXPECT_EQ(rig.Messages.Errors().mid(before), QStringList{c.Message});
  }
  // The alert's and the list's Play go the same way.
  const qsizetype before = rig.Messages.Errors().size();
  // PlayFile also returns false and adds exactly one error.
  EXPECT_FALSE(PlayFile(QStringLiteral("/tmp/x.mkv"), QString()));
  EXPECT_EQ(rig.Messages.Errors().size(), before + 1);
}

TEST(MainWindow, WithoutAProgramForTheHelpPageItShowsInAHelpWindow) {
  TMainRig rig(TestDir(QStringLiteral("help-window")));
  const QString page = TestDir(QStringLiteral("help")) + QStringLiteral("/index.html");
  QFile file(page);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<html><body><h1>Velarix Help</h1><p>Converting a video</p></body></html>");
  file.close();
  rig.Shell.Result = false; // no program for HTML pages
  // Still returns true: the page falls back to a help window owned by the main window, with no
  // error.
  EXPECT_TRUE(OpenHelpPage(page, rig.Window.get()));
  auto *help = rig.Window->findChild<THelpWindow *>();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_TRUE(help->Browser()->toPlainText().contains(QStringLiteral("Converting a video")));
  EXPECT_EQ(rig.Messages.Errors(), QStringList());
  // Asked again, the same window comes forward.
  EXPECT_TRUE(OpenHelpPage(page, rig.Window.get()));
  // A second call reuses that window instead of adding another.
  EXPECT_EQ(rig.Window->findChildren<THelpWindow *>().size(), 1);
}

TEST(MainWindow, TheInfoPaneShowsTheFocusedTasksLogAndForgetsADeletedTask) {
  TMainRig rig(TestDir(QStringLiteral("info")));
  TFrameInfo *info = rig.Window->Info();
  EXPECT_FALSE(info->ClearLogAction()->isEnabled());
  // A missing source makes the run fail at once and leaves the reason in the log.
  rig.NextSettings = TaskSettings(rig.Folder + QStringLiteral("/out/none.mkv"));
  rig.NextSettings->SetSourceFile(rig.Folder + QStringLiteral("/missing.mkv"));
  rig.Trigger("actNewConversion");
  TAVTask *task = rig.Rows().value(0);
  ASSERT_NE(task, nullptr);
  // The run fails before it begins; the reason is the log's line.
  ASSERT_TRUE(WaitUntil([&] { return task->GetStatus() == stError && !task->GetLog().isEmpty(); }));
  rig.SelectRows({task});
  EXPECT_EQ(info->ShownTask(), task);
  EXPECT_EQ(info->LogList()->count(), task->GetLog().size());
  ASSERT_TRUE(info->ClearLogAction()->isEnabled());
  // Clearing empties the pane and the stored record's log, and turns the action off.
  info->ClearLogAction()->trigger();
  EXPECT_EQ(info->LogList()->count(), 0);
  EXPECT_FALSE(info->ClearLogAction()->isEnabled());
  EXPECT_TRUE(rig.Data->Store().LoadTask(task->GetID()).Log.isEmpty());

  // The delete dialog is accepted with its defaults.
  WhenModal([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->accept(); });
  rig.Trigger("actDelTask");
  // The pane lets go of the deleted task and keeps nothing to clear.
  EXPECT_EQ(info->ShownTask(), nullptr);
  EXPECT_FALSE(info->ClearLogAction()->isEnabled());
}

// A layout file that cannot be read is kept as it was, not replaced silently
// by the layout saved at the end.
TEST(MainWindow, AnUnreadableLayoutFileIsKeptAside) {
  const QString folder = TestDir(QStringLiteral("main-layout"));
  const QString layout = folder + QStringLiteral("/Window.ini");
  // 2000 bytes of varied values, written where the layout file is expected.
  QByteArray garbage;
  for (int i = 0; i < 2000; ++i)
    garbage += static_cast<char>((i * 7919 + 13) % 256);
  QDir().mkpath(folder);
  {
    QFile file(layout);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
  }
  {
    TMainRig rig(folder);
    // Restart closes the window, which saves the layout over the unreadable file's place.
    rig.Restart(); // closing the window saves the layout
  }
  // The unreadable file was moved aside under a ".bad" suffix with its exact bytes.
  QFile kept(layout + QStringLiteral(".bad"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), garbage);
  // The new file at the original path reads without error and holds the splitter state.
  EXPECT_EQ(QSettings(layout, QSettings::IniFormat).status(), QSettings::NoError);
  EXPECT_TRUE(QSettings(layout, QSettings::IniFormat).contains(QStringLiteral("Window/MainSplitter")));
}
