// The task tree model: every place a task can live is a node object, every
// conversion job a task.
//
//   TNodeObject          base: its views, its tree node, its tasks (owned)
//     TConvertingNode    "Converting": the tasks not yet converted (running,
//                        paused, stopped or failed); one per explorer tree
//     TConvertedNode     a category: the converted tasks filed under it
//     TAVTask            a task: its settings, converter and log
//       TConvertingTask  the one task class made; converter calls and the
//                        list's column texts
//
// The views (TaskView.h) carry references to these objects and ask them for
// texts and images at paint time. A task's status machine:
//
//   AddTask -> stRunning <-> stPaused (Pause / Resume)
//   stRunning, stPaused -> stError (Stop; also a run that ends before its
//                          packet loop, which the converter does not report)
//   stError -> stRunning (Start: the whole job again, log cleared)
//   stRunning, stPaused -> stFinished (the converter's completion report;
//                          filed in the store and moved to its category)
//   any status -> gone (Delete; a run still going is discarded first)
// Unfinished records read back from the store come back as stError.
//
// A run stopped by the user keeps the shorter file it wrote under the target
// name. A run stopped because its task is deleted or the program ends is
// discarded: nothing it wrote takes the target name, and a file of that name
// that the task did not write stays whole.
//
// Threads: everything runs on the UI thread except HandleLog, which the
// converter raises on its worker; it hands the line to the UI thread through
// UiDispatcher() and the log changes there, in arrival order. So node lists,
// rows, logs and store calls need no locks.
#pragma once

#include "MediaPath.h"
#include "RunClock.h"
#include "TaskView.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class TAVConverter;
class TAVTask;
class TConversionSettings;
class TConvertingTask;
class TTaskContext;

// The context menu a node offers; the GUI maps it to its menu.
enum class TPopupMenu { None, Category };

class TNodeObject : public QObject {
  Q_OBJECT
public:
  explicit TNodeObject(TTaskContext &context);
  // Destroys the node's tasks (through the context, see TaskContext.h).
  ~TNodeObject() override;

  TTaskContext &Context() const { return FContext; }

  // The task list in which this node's tasks are shown; for a task, the list
  // that shows its row.
  ITreeView *ListTree() const { return FListTree; }
  void SetListTree(ITreeView *tree) { FListTree = tree; }
  // The task information pane's views (tasks only).
  ITreeView *InfoTree() const { return FInfoTree; }
  ILogView *LogView() const { return FLogView; }
  // The explorer tree that holds this node (converting node and categories).
  ITreeView *ExplorerTree() const { return FExplorerTree; }
  void SetExplorerTree(ITreeView *tree) { FExplorerTree = tree; }
  // This object's node in the view that shows it (explorer node, or a task's
  // row); nullptr while not shown. Views reset it when they drop the node.
  TViewNode TreeNode() const { return FTreeNode; }
  void SetTreeNode(TViewNode node) { FTreeNode = node; }

  // The node's tasks, in the order they were added or loaded.
  const std::vector<std::unique_ptr<TAVTask>> &Tasks() const { return FTasks; }
  TAVTask *AppendTask(std::unique_ptr<TAVTask> task);
  // Removes a task from the list and hands it over (nullptr when absent).
  std::unique_ptr<TAVTask> TakeTask(const TAVTask *task);
  // Destroys the tasks, last first.
  void FreeTasks();

  virtual TPopupMenu GetPopupMenu() const { return TPopupMenu::None; }
  // Tasks only; false when the task may not be deleted in its state.
  virtual bool Delete(bool deleteSource, bool deleteTarget);
  virtual QString GetCellText(int column) const;
  // -1: no image.
  virtual int GetImageIndex() const { return -1; }
  // Fills the task list with this node's tasks.
  virtual void ShowInList(ITreeView &list);
  // Remembers the information pane's views.
  virtual void ShowInfo(ITreeView &propertyView, ILogView &logView);

  static void AddColumn(ITreeView &tree, const QString &title, int width);
  // Attaches object under parent (top level for nullptr) and records the new
  // node in the object's TreeNode.
  static TViewNode AttachNode(ITreeView &tree, TNodeObject *object, TViewNode parent);
  static TNodeObject *ObjectOfNode(const ITreeView &tree, TViewNode node);
  static TNodeObject *FocusedObject(const ITreeView &tree);
  // The object of this node's parent explorer node.
  TNodeObject *ParentObject() const;

  // This object's node is shown and selected in that view.
  bool IsSelectedIn(const ITreeView *tree) const;
  // A row for the task at the end of the list this node is shown in.
  void AttachRow(TAVTask &task);

protected:
  struct TColumn {
    const char *Title;
    int Width;
  };
  // Remembers the list and empties it, rows and columns.
  void PrepareList(ITreeView &list);
  // PrepareList, then the task columns: those both layouts share, followed
  // by the layout's own.
  void PrepareTaskList(ITreeView &list, std::initializer_list<TColumn> layoutColumns);

private:
  TTaskContext &FContext;
  ITreeView *FListTree = nullptr;
  ITreeView *FInfoTree = nullptr;
  ILogView *FLogView = nullptr;
  ITreeView *FExplorerTree = nullptr;
  TViewNode FTreeNode = nullptr;
  std::vector<std::unique_ptr<TAVTask>> FTasks;
};

class TConvertingNode : public TNodeObject {
  Q_OBJECT
public:
  using TNodeObject::TNodeObject;

  // The unfinished tasks have been read from the store.
  bool TasksLoaded() const { return FTasksLoaded; }

  QString GetCellText(int column) const override;
  int GetImageIndex() const override { return 0; }
  // The first time, reads the unfinished tasks from the store; they come
  // back stopped.
  void ShowInList(ITreeView &list) override;

  // The one way a task comes into being: takes the settings, starts the
  // conversion at once and stores the task. A store failure is shown and
  // the task runs on; it is recorded when it completes.
  TConvertingTask *AddTask(std::unique_ptr<TConversionSettings> settings);

  // Program end: stops every conversion, leaving its record unfinished so
  // that it comes back stopped, and waits at most bound for the workers.
  // Returns how many workers did not end in time (their tasks are still kept
  // by the context).
  int EndTasks(std::chrono::milliseconds bound);

  // Powers the computer off when the configuration asks for it and no task
  // here is running any more.
  void ShutdownWhenDone();

private:
  bool FTasksLoaded = false;
};

class TConvertedNode : public TNodeObject {
  Q_OBJECT
public:
  TConvertedNode(TTaskContext &context, int id, const QString &name, const QString &path);

  int ID() const { return FID; }
  void SetID(int id) { FID = id; }
  const QString &Name() const { return FName; }
  void SetName(const QString &name) { FName = name; }
  const QString &Path() const { return FPath; }
  void SetPath(const QString &path) { FPath = path; }

  TPopupMenu GetPopupMenu() const override { return TPopupMenu::Category; }
  QString GetCellText(int column) const override;
  int GetImageIndex() const override { return 1; }
  // Reads the category's converted tasks again, newest first.
  void ShowInList(ITreeView &list) override;

private:
  QString FPath;
  int FID;
  QString FName;
};

class TAVTask : public TNodeObject {
  Q_OBJECT
public:
  enum TAVTaskStatus : uint8_t { stRunning = 0, stPaused = 1, stError = 2, stFinished = 3 };
  Q_ENUM(TAVTaskStatus)

private:
  Q_PROPERTY(QDateTime Date READ GetDate WRITE SetDate)
  Q_PROPERTY(TAVTaskStatus Status READ GetStatus WRITE SetStatus)
  Q_PROPERTY(int ID READ GetID WRITE SetID)
  Q_PROPERTY(int CategoryId READ GetCategoryId WRITE SetCategoryId)
  Q_PROPERTY(bool IsConverted READ GetIsConverted WRITE SetIsConverted)
  Q_PROPERTY(QStringList Log READ GetLog WRITE SetLog)
  Q_PROPERTY(TNodeObject *Category READ GetCategory WRITE SetCategory)

public:
  // The log keeps the newest lines only.
  static constexpr int MaxLogLines = 51;

  // A new task with the settings the wizard made.
  TAVTask(TTaskContext &context, std::unique_ptr<TConversionSettings> settings);
  // An unfinished task read from the store; its settings text is read on
  // first use.
  TAVTask(TTaskContext &context, const QString &settingsText);
  // A converted task listed from the store by key: its settings and log are
  // read from the store on first use, so that a long category lists at once.
  TAVTask(TTaskContext &context, int storedId);
  ~TAVTask() override;

  // The job. Throws EAVError when a stored text cannot be read.
  TConversionSettings &Settings() const;
  // The settings as stored.
  QString SettingsText() const;
  // Created on first use with the handlers bound. Converted tasks never
  // need one.
  TAVConverter &Converter() const;
  bool HasConverter() const { return FConverter != nullptr; }

  QDateTime GetDate() const { return FDate; }
  void SetDate(const QDateTime &value) { FDate = value; }
  TAVTaskStatus GetStatus() const { return FStatus; }
  void SetStatus(TAVTaskStatus value) { FStatus = value; }
  int GetID() const { return FID; }
  void SetID(int value) { FID = value; }
  int GetCategoryId() const { return FCategoryId; }
  void SetCategoryId(int value) { FCategoryId = value; }
  bool GetIsConverted() const { return FIsConverted; }
  void SetIsConverted(bool value) { FIsConverted = value; }
  QStringList GetLog() const;
  void SetLog(const QStringList &value);
  TNodeObject *GetCategory() const { return FCategory; }
  void SetCategory(TNodeObject *value) { FCategory = value; }

  // Runs the whole job again from the beginning; only from stError. When the
  // previous run is still winding down, the new one starts once it has ended,
  // so there is never a second worker on the converter. False when refused;
  // EAVError when the task's stored settings cannot be read.
  virtual bool Start();
  virtual void Pause();
  virtual void Resume();
  virtual void Stop();
  // Deletes the record, discards a run still going, then deletes the files
  // asked for once the worker has ended (failures ignored), and the task.
  // The target file goes only when the task wrote it: a converted task's
  // result, or what a stopped run of it left.
  bool Delete(bool deleteSource, bool deleteTarget) override;

  int GetImageIndex() const override { return FStatus; }
  // Sets the property view's columns and shows the log.
  void ShowInfo(ITreeView &propertyView, ILogView &logView) override;

  // Files a converted task under another category: the store first, then
  // the task leaves its category's list and row (the other category reads
  // it when shown). False, changing nothing, for a task that is not
  // converted or is already there; store errors propagate.
  bool MoveTo(TConvertedNode &category);

  bool HasConvertedFile() const;
  bool HasSourceFile() const;
  QString ProfileName() const;

  // Repaints the row when the task's node is the selected explorer node.
  void RepaintRow();
  // Empties the log (and the log view when it shows this task).
  void ClearLog();
  // Empties the log and erases the stored one ("Clear Log").
  void EraseLog();

  // For the context: called while the task is watched.
  void CheckWorker();
  // Program end: the task stops affecting views and the store, and its run
  // is asked to stop.
  void Detach();
  bool IsDetached() const { return FDetached; }
  // Asks the converter to stop, whatever the task's status says; what the
  // run writes never takes the target name.
  void StopRun();
  // A run is going or winding down.
  bool RunActive() const { return FRunActive || FStartPending; }
  // Program end: stores how far the run got, so that the next run of the
  // program shows it; then Detach.
  void EndRun();

  // What an unfinished task read from the store reached in its last run.
  void SetStoredRun(int progress, bool targetWritten);
  // The task has run in this program run (the list then shows the
  // converter's figures, else the stored ones).
  bool HasRun() const { return FHasRun; }

protected:
  // Bound to the converter.
  void HandleLog(TAVConverter *sender, int level, const QString &line);
  void HandleProgress(TAVConverter *sender);
  void HandleComplete(TAVConverter *sender);

private:
  void ReadStoredContent() const;
  void Launch();
  void AddLogLine(const QString &line);
  bool ShowsLog() const;
  // The completion steps after a report of a run that was not stopped.
  void Complete();
  void RunEndedUnreported();
  // A stopped run's figures into the settings and the store.
  void RecordStop(bool storeOnly = false);
  // The file under the target name is not the one there when the last run
  // began: that run wrote it.
  bool RunLeftTarget() const;
  double DoneFraction() const;
  // A pause or stop asked for while the run was still setting up reaches the
  // converter once its loop runs.
  void ApplyRequestedState();

  mutable std::unique_ptr<TConversionSettings> FSettings;
  mutable QString FSettingsText;        // kept until the settings are read
  mutable QString FSettingsError;       // why they could not be read
  mutable bool FContentInStore = false; // settings text and log not read yet
  mutable std::unique_ptr<TAVConverter> FConverter;
  QDateTime FDate;
  TAVTaskStatus FStatus = stError;
  int FID = 0;
  int FCategoryId = 0;
  bool FIsConverted = false;
  mutable QStringList FLog;
  TNodeObject *FCategory = nullptr;

  bool FRunActive = false;    // a run was started and its end not yet seen
  bool FStartPending = false; // Start waits for the previous run to end
  // Counts the runs launched. A log line carries the number of the run whose
  // worker wrote it, so that what a stopped run says while winding down does
  // not land in the log of the run started after it. Written by the UI thread
  // only while no worker runs; read by the worker.
  std::atomic<unsigned> FRunNumber{0};
  bool FProgressSeen = false; // the current run reached its packet loop
  bool FDetached = false;
  bool FHasRun = false;                        // a run was started in this program run
  std::optional<TFileIdentity> FTargetAtStart; // the file under the target name when the last run began
  bool FTargetWritten = false;                 // a run of this task left its target file
  int FStoredProgress = -1;                    // percent the last run reached; -1 unknown
  TRunClock FClock;

  friend class TConvertingTask;
};

using TAVTaskStatus = TAVTask::TAVTaskStatus;
constexpr TAVTaskStatus stRunning = TAVTask::stRunning;
constexpr TAVTaskStatus stPaused = TAVTask::stPaused;
constexpr TAVTaskStatus stError = TAVTask::stError;
constexpr TAVTaskStatus stFinished = TAVTask::stFinished;

class TConvertingTask final : public TAVTask {
  Q_OBJECT
public:
  using TAVTask::TAVTask;

  void Pause() override;
  void Resume() override;
  void Stop() override;
  // The task list's columns; IsConverted chooses the layout.
  QString GetCellText(int column) const override;

private:
  // The time left, or a dash while it cannot be told.
  QString LeftTimeText() const;
  // The columns of a task that has not run in this program run: what the
  // store and the files on disk tell.
  QString StoredCellText(const TConversionSettings &settings, int column) const;
};
