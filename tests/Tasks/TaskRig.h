// One program run of the main window's model without widgets: the store, the
// configuration, the task context, an explorer with "Converting" above the
// store's categories, a task list, a property view and a log list. Used by
// the task tests and by the child program of the crash test.
#pragma once

#include "AVNodes.h"
#include "Configuration.h"
#include "ConversionSettings.h"
#include "QtUiDispatcher.h"
#include "SystemShell.h"
#include "TaskContext.h"
#include "TaskStore.h"
#include "TaskViewDouble.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class TTaskRig {
public:
  // Opens (or creates) the store; the explorer shows "Converting" on top and
  // every category of the store below it, with "Converting" chosen and shown
  // in the list, as the main window starts.
  explicit TTaskRig(const QString &storeFile);
  // Ends the running tasks (as the program does at its end) and takes the
  // model down before the views and the store.
  ~TTaskRig();

  TQtUiDispatcher Dispatcher;
  TRecordingSystemShell Shell;
  Velarix::TAVConfiguration Config{&Shell};
  TAlertDouble Alert;
  std::unique_ptr<TPersistentManager> Store;
  std::unique_ptr<TTaskContext> Context;
  TTreeViewDouble Explorer;
  TTreeViewDouble List;
  TTreeViewDouble Properties;
  TLogViewDouble LogView;
  std::unique_ptr<TConvertingNode> Converting;
  std::vector<std::unique_ptr<TConvertedNode>> Categories;

  TConvertedNode *Category(int id) const;
  // A new category under parentId, stored and shown in the explorer.
  TConvertedNode *AddCategory(const QString &name, int parentId = 1);
  // What selecting a node in the explorer does.
  void Show(TNodeObject *node);
  // The tasks in the list, in row order.
  std::vector<TAVTask *> ListedTasks() const;

private:
  void LoadLevel(int parentId, TViewNode parent);
};

// Settings for a fast conversion (MPEG-4 video, MP2 audio).
std::unique_ptr<TConversionSettings> MakeSettings(const QString &source, const QString &target,
                                                  int categoryId);

// Runs the UI event loop until condition holds; false when limit passed first.
bool WaitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(180000));
