/*
 * Shows a task in two tabs: a property tree the task fills through ShowInfo between BeginBatch and
 * EndBatch, and a log list the task fills back through ShowLog, this pane serving as its ILogView.
 * FTask remembers whose log is shown, so Clear Log can ask that task to erase it.
 */
#include "FrameInfo.h"

#include "AVException.h"
#include "AVNodes.h"
#include "NodeTreeModel.h"
#include "UiServices.h"

#include <QAction>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

TFrameInfo::TFrameInfo(QWidget *parent)
    : QWidget(parent), FPages(new QTabWidget(this)), FPropertyView(new QTreeView),
      FProperties(new TNodeTreeModel(this)), FLog(new QListWidget),
      FClearLog(new QAction(QStringLiteral("Clear Log"), this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FPages);
  FPropertyView->setModel(FProperties);
  FProperties->SetView(FPropertyView);
  FPages->addTab(FPropertyView, QStringLiteral("Task Info"));
  FPages->addTab(FLog, QStringLiteral("Logs"));
  // The Task Info tab stays hidden and Logs is made current.
  FPages->setTabVisible(0, false);
  FPages->setCurrentIndex(1);
  FLog->setObjectName(QStringLiteral("lstLog"));
  FLog->setContextMenuPolicy(Qt::ActionsContextMenu);
  FLog->addAction(FClearLog);
  FClearLog->setEnabled(false);
  connect(FClearLog, &QAction::triggered, this, &TFrameInfo::ClearLog);
}

void TFrameInfo::ShowTask(TAVTask *task) {
  if (!task) {
    // A null task empties the list and forgets the task, which also disables Clear Log.
    ShowLog(nullptr, {});
    return;
  }
  FProperties->BeginBatch();
  // The pane itself is passed as the log view, so the task answers through ShowLog.
  task->ShowInfo(*FProperties, *this);
  FProperties->EndBatch();
}

void TFrameInfo::ShowLog(const TAVTask *task, const QStringList &lines) {
  FTask = task;
  // Updates are off during the refill, so a long log is drawn once.
  FLog->setUpdatesEnabled(false);
  FLog->clear();
  FLog->addItems(lines);
  FLog->scrollToBottom();
  FLog->setUpdatesEnabled(true);
  FClearLog->setEnabled(FLog->count() > 0);
}

void TFrameInfo::ClearLog() {
  if (!FTask)
    return;
  try {
    const_cast<TAVTask *>(FTask)->EraseLog();
  } catch (const EAVError &e) {
    ShowError(e.Message());
  }
  // The enabled state is read back from the list after EraseLog; on an EAVError the message is
  // shown and the log stays as it was.
  FClearLog->setEnabled(FLog->count() > 0);
}
