// The task information pane: the log of the task last chosen in the list
// (page "Logs"), and its property view (page "Task Info", tab hidden).
// The task tells the pane when it goes (TAVTask clears a log view that shows
// it), so "Clear Log" never reaches a destroyed task.
#pragma once

#include "TaskView.h"

#include <QWidget>

class QAction;
class QListWidget;
class QTabWidget;
class QTreeView;
class TNodeTreeModel;

class TFrameInfo : public QWidget, public ILogView {
  Q_OBJECT
public:
  explicit TFrameInfo(QWidget *parent = nullptr);

  // The task's ShowInfo with the property view and the log list; nullptr
  // empties the pane.
  void ShowTask(TAVTask *task);

  // ILogView
  void ShowLog(const TAVTask *task, const QStringList &lines) override;
  const TAVTask *ShownTask() const override { return FTask; }

  QListWidget *LogList() const { return FLog; }
  QAction *ClearLogAction() const { return FClearLog; }
  QTabWidget *Pages() const { return FPages; }

private:
  void ClearLog();

  QTabWidget *FPages;
  QTreeView *FPropertyView;
  TNodeTreeModel *FProperties;
  QListWidget *FLog;
  QAction *FClearLog;
  const TAVTask *FTask = nullptr;
};
