/*
 * Node objects that a tree view shows as categories, each owning the conversion tasks listed under
 * it. TNodeObject keeps the tasks as unique pointers, attaches itself and its rows to tree views,
 * and passes tasks to the task context for disposal. TConvertingNode reads the stored unfinished
 * tasks once, on its first showing, adds and starts new tasks, and can end them all or power the
 * machine off. TConvertedNode reloads its finished tasks from the store each time it is shown. A
 * list must be prepared by ShowInList before AttachRow does anything.
 */
#include "AVNodes.h"

#include "AVConverter.h"
#include "AVException.h"
#include "Configuration.h"
#include "ConversionSettings.h"
#include "SystemShell.h"
#include "TaskContext.h"
#include "TaskStore.h"
#include "UiServices.h"

#include <algorithm>

namespace {

const QString ModuleName = QStringLiteral("Tasks/AVNodes");

} // namespace

// TNodeObject

TNodeObject::TNodeObject(TTaskContext &context) : FContext(context) {}

// Tasks are handed to the context for disposal rather than simply destroyed.
TNodeObject::~TNodeObject() {
  FreeTasks();
}

TAVTask *TNodeObject::AppendTask(std::unique_ptr<TAVTask> task) {
  FTasks.push_back(std::move(task));
  return FTasks.back().get();
}

// Gives ownership back to the caller and removes the entry. A task that is not held gives nullptr.
std::unique_ptr<TAVTask> TNodeObject::TakeTask(const TAVTask *task) {
  const auto found = std::find_if(FTasks.begin(), FTasks.end(),
                                  [task](const std::unique_ptr<TAVTask> &t) { return t.get() == task; });
  if (found == FTasks.end())
    return nullptr;
  std::unique_ptr<TAVTask> taken = std::move(*found);
  FTasks.erase(found);
  return taken;
}

// Each task leaves FTasks before Dispose runs, last appended first, so FTasks never holds a task
// that is being disposed of.
void TNodeObject::FreeTasks() {
  while (!FTasks.empty()) {
    std::unique_ptr<TAVTask> task = std::move(FTasks.back());
    FTasks.pop_back();
    FContext.Dispose(std::move(task));
  }
}

// The base version throws for any arguments.
bool TNodeObject::Delete(bool, bool) {
  throw EAssertionFailed(QStringLiteral("Only tasks can be deleted"), ModuleName);
}

QString TNodeObject::GetCellText(int) const {
  return {};
}

void TNodeObject::ShowInList(ITreeView &list) {
  PrepareList(list);
}

// Only remembers the two views and fills neither of them.
void TNodeObject::ShowInfo(ITreeView &propertyView, ILogView &logView) {
  FInfoTree = &propertyView;
  FLogView = &logView;
}

void TNodeObject::AddColumn(ITreeView &tree, const QString &title, int width) {
  tree.AddColumn(title, width);
}

// Also stores the node in the object, which ParentObject and IsSelectedIn depend on.
TViewNode TNodeObject::AttachNode(ITreeView &tree, TNodeObject *object, TViewNode parent) {
  const TViewNode node = tree.AttachNode(parent, object);
  object->SetTreeNode(node);
  return node;
}

// A null node gives nullptr without asking the tree.
TNodeObject *TNodeObject::ObjectOfNode(const ITreeView &tree, TViewNode node) {
  return node ? tree.ObjectOfNode(node) : nullptr;
}

TNodeObject *TNodeObject::FocusedObject(const ITreeView &tree) {
  return ObjectOfNode(tree, tree.FocusedNode());
}

// Throws unless the node has both been attached and has an explorer tree.
TNodeObject *TNodeObject::ParentObject() const {
  if (!FTreeNode || !FExplorerTree)
    throw EAssertionFailed(QStringLiteral("The node is not in an explorer tree"), ModuleName);
  return ObjectOfNode(*FExplorerTree, FExplorerTree->ParentNode(FTreeNode));
}

bool TNodeObject::IsSelectedIn(const ITreeView *tree) const {
  return tree && FTreeNode && tree->IsSelected(FTreeNode);
}

// Sets FListTree, without which AttachRow does nothing.
void TNodeObject::PrepareList(ITreeView &list) {
  FListTree = &list;
  list.Clear();
  list.ClearColumns();
}

// The six shared columns always come first. The converting list ends with 10 columns and the
// converted list with 7.
void TNodeObject::PrepareTaskList(ITreeView &list, std::initializer_list<TColumn> layoutColumns) {
  static const TColumn shared[] = {{"Source", 150},      {"Source Size", 100},    {"Target", 150},
                                   {"Target Size", 100}, {"Target Profile", 100}, {"Duration", 60}};
  PrepareList(list);
  for (const TColumn &column : shared)
    AddColumn(list, QString::fromLatin1(column.Title), column.Width);
  for (const TColumn &column : layoutColumns)
    AddColumn(list, QString::fromLatin1(column.Title), column.Width);
}

// Does nothing before PrepareList has run.
void TNodeObject::AttachRow(TAVTask &task) {
  if (!FListTree)
    return;
  task.SetListTree(FListTree);
  AttachNode(*FListTree, &task, nullptr);
}

// TConvertingNode

QString TConvertingNode::GetCellText(int) const {
  return QStringLiteral("Converting");
}

void TConvertingNode::ShowInList(ITreeView &list) {
  PrepareTaskList(list, {{"Percent", 70}, {"Bitrate(kbs)", 70}, {"Left Time", 70}, {"Used Time", 70}});
  // Repeated calls only reattach the tasks already held.
  if (!FTasksLoaded) {
    // Once per program run; later tasks come through AddTask (and are not
    // read twice when they came before the first showing).
    for (const TTaskRecord &record : Context().Store().LoadConvertingTasks()) {
      // Skips records whose ID a held task already has, meaning tasks added through AddTask before
      // the first showing.
      if (std::any_of(Tasks().begin(), Tasks().end(),
                      [&](const std::unique_ptr<TAVTask> &task) { return task->GetID() == record.ID; }))
        continue;
      auto task = std::make_unique<TConvertingTask>(Context(), record.SettingsText);
      task->SetID(record.ID);
      task->SetLog(record.Log);
      task->SetStoredRun(record.Progress, record.TargetWritten);
      try {
        // GetCategoryId may throw. The task is still listed, with its category id left unset.
        task->SetCategoryId(task->Settings().GetCategoryId());
      } catch (const EAVError &) {
        // Listed all the same: its row shows why it cannot run.
      }
      // It was running, paused or stopped when the program last ended.
      task->SetStatus(stError);
      task->SetCategory(this);
      task->Converter();
      AppendTask(std::move(task));
    }
    FTasksLoaded = true;
  }
  for (const std::unique_ptr<TAVTask> &task : Tasks())
    AttachRow(*task);
}

TConvertingTask *TConvertingNode::AddTask(std::unique_ptr<TConversionSettings> settings) {
  if (!settings)
    throw EAssertionFailed(QStringLiteral("A task needs settings"), ModuleName);
  // Read here because the settings are moved into the task on the next line.
  const int categoryId = settings->GetCategoryId();
  auto created = std::make_unique<TConvertingTask>(Context(), std::move(settings));
  created->Converter();
  TConvertingTask *task = created.get();
  // An unselected node attaches the row later, through ShowInList.
  if (IsSelectedIn(ExplorerTree()))
    AttachRow(*task);
  AppendTask(std::move(created));
  task->SetCategory(this);
  task->SetCategoryId(categoryId);
  // The task starts before it has a store ID. If storing fails, the error is shown but the running
  // task stays listed and is returned.
  task->Start();
  // Completion cannot overtake this: it arrives on this thread, later.
  try {
    task->SetID(Context().Store().AddTask(task->SettingsText()));
  } catch (const EAVError &e) {
    ShowError(e.Message());
  }
  return task;
}

// Ends and disposes of every task, last first, then waits up to bound for the workers. Returns
// what WaitForWorkers returns.
int TConvertingNode::EndTasks(std::chrono::milliseconds bound) {
  while (!Tasks().empty()) {
    std::unique_ptr<TAVTask> task = TakeTask(Tasks().back().get());
    task->EndRun();
    Context().Dispose(std::move(task));
  }
  return Context().WaitForWorkers(bound);
}

// Powers off only when the setting is on and no held task has the status stRunning.
void TConvertingNode::ShutdownWhenDone() {
  if (!Context().Configuration().GetShutdownWhenDone())
    return;
  const bool running = std::any_of(Tasks().begin(), Tasks().end(), [](const std::unique_ptr<TAVTask> &task) {
    return task->GetStatus() == stRunning;
  });
  if (!running)
    Context().Shell().PowerOff();
}

// TConvertedNode

TConvertedNode::TConvertedNode(TTaskContext &context, int id, const QString &name, const QString &path)
    : TNodeObject(context), FPath(path), FID(id), FName(name) {}

QString TConvertedNode::GetCellText(int) const {
  return FName;
}

// FreeTasks comes first, so reloading does not list the earlier rows twice.
void TConvertedNode::ShowInList(ITreeView &list) {
  PrepareTaskList(list, {{"Date", 120}});
  // Read again every time the category is shown.
  FreeTasks();
  for (const TTaskRecord &record : Context().Store().LoadConvertedTasks(FID)) {
    // Built from the stored ID rather than from settings text, and marked finished and converted.
    auto task = std::make_unique<TConvertingTask>(Context(), record.ID);
    task->SetDate(record.ConvertedDate);
    task->SetCategoryId(FID);
    task->SetStatus(stFinished);
    task->SetCategory(this);
    task->SetIsConverted(true);
    AttachRow(*AppendTask(std::move(task)));
  }
}
