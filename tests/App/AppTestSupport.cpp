/*
 * Builds one program run for a test. The constructor installs the rig's dispatcher and shell as
 * the program-wide services, makes the folder, points output at its "out" folder and opens the
 * data module and window over files in that folder. The destructor undoes this in reverse: window,
 * open desktop alerts, data module, and only then the services. Tests drive the window through its
 * actions and read the list's model; the wizard is a lambda that records the file and hands over
 * NextSettings. The clips are made once and cached in function-local statics.
 */
#include "AppTestSupport.h"

#include "AVConvertOptions.h"
#include "AVNodes.h"
#include "DesktopAlert.h"
#include "FrameExplorer.h"
#include "FrameList.h"
#include "NodeTreeModel.h"
#include "TaskRig.h"
#include "UiServices.h"

#include <QAction>
#include <QDir>
#include <QItemSelectionModel>
#include <gtest/gtest.h>

TMainRig::TMainRig(const QString &folder) : Folder(folder) {
  SetUiDispatcher(&Dispatcher);
  SetSystemShell(&Shell);
  QDir().mkpath(folder);
  Config.SetOutputFolder(folder + QStringLiteral("/out"));
  Open();
}

TMainRig::~TMainRig() {
  // The window is built over *Data, so it goes first.
  Window.reset();
  for (TAVDesktopAlert *alert : TAVDesktopAlert::OpenAlerts())
    delete alert;
  Data.reset();
  SetSystemShell(nullptr);
  SetUiDispatcher(nullptr);
}

void TMainRig::Open() {
  Data = std::make_unique<TdmGlobal>(Config, Shell, Folder + QStringLiteral("/av.cfg"));
  Window = std::make_unique<TFormMain>(*Data, Folder + QStringLiteral("/Window.ini"));
  Window->SetWizard([this](const QString &file, QWidget *) {
    WizardFiles << file;
    // Moving leaves NextSettings empty, so a second wizard call without fresh settings returns a
    // null pointer.
    return std::move(NextSettings);
  });
  Window->show();
}

void TMainRig::Restart() {
  // The new data module and window reopen the same av.cfg and Window.ini, so what the old ones
  // stored is what the new ones read.
  Window->close();
  Window.reset();
  Data.reset();
  Open();
}

void TMainRig::Select(TNodeObject *node) {
  Window->Explorer()->SelectNode(node);
}

void TMainRig::SelectCategory(int id) {
  // A fatal assertion here ends only this helper; the calling test goes on unless it checks for
  // failure.
  ASSERT_TRUE(Window->Explorer()->SelectCategory(id));
}

QList<TAVTask *> TMainRig::Rows() const {
  QList<TAVTask *> rows;
  TNodeTreeModel *model = Window->List()->Model();
  for (int row = 0; row < model->rowCount(); ++row)
    rows << qobject_cast<TAVTask *>(model->ObjectOf(model->index(row, 0)));
  return rows;
}

void TMainRig::SelectRows(const QList<TAVTask *> &tasks) {
  TNodeTreeModel *model = Window->List()->Model();
  QItemSelectionModel *selection = Window->List()->View()->selectionModel();
  selection->clearSelection();
  for (TAVTask *task : tasks) {
    const QModelIndex index = model->IndexOf(task->TreeNode());
    // Each call adds the row and makes it current, so the last task ends up focused.
    selection->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

bool TMainRig::Enabled(const char *action) {
  // Enabled states are refreshed first, so they follow the current selection.
  Window->UpdateActions();
  return Window->Action(action)->isEnabled();
}

void TMainRig::Trigger(const char *action) {
  Window->UpdateActions();
  Window->Action(action)->trigger();
}

TAVTask *TMainRig::Convert(const QString &target, int categoryId, const QString &source) {
  NextSettings = TaskSettings(target, categoryId, source);
  Trigger("actNewConversion");
  const auto &tasks = Window->ConvertingNode()->Tasks();
  // nullptr when no task is converting after the action, for example when it added none.
  return tasks.empty() ? nullptr : tasks.back().get();
}

QString SourceClip() {
  static const QString clip = [] {
    const QString path = TestDir(QStringLiteral("clips")) + QStringLiteral("/source.mkv");
    MakeClip(path, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=duration=2:size=160x90:rate=25"), QStringLiteral("-c:v"),
                    QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("mp2")});
    return path;
  }();
  return clip;
}

QString LongClip() {
  static const QString clip = [] {
    const QString path = TestDir(QStringLiteral("long-clip")) + QStringLiteral("/long.mkv");
    MakeClip(path, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=duration=120:size=320x240:rate=25"), QStringLiteral("-c:v"),
                    QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("10")});
    return path;
  }();
  return clip;
}

std::unique_ptr<TConversionSettings> TaskSettings(const QString &target, int categoryId,
                                                  const QString &source) {
  // MakeSettings takes the source first, the reverse of this function's order.
  return MakeSettings(source, target, categoryId);
}
