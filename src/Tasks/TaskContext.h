// What the node objects and tasks share: the store, the configuration, the
// system shell, the completion alert, and the care of converter workers.
//
// Converter workers. A task must not be destroyed while its converter's
// worker runs, and a converter must not be destroyed from inside one of its
// own hand-offs. So tasks are never deleted directly: Dispose keeps a task
// whose worker is still going and destroys it once the worker has returned.
// Tasks also ask to be watched while they wait for a worker (a start that
// waits for the previous run to wind down, a run not yet past its set-up).
// Both are checked on a short timer that runs only while something waits, on
// the UI thread.
//
// Program end: EndTasks (TConvertingNode) stops the running conversions and
// WaitForWorkers waits for their workers with a bound.
//
// UI thread only. The context must outlive every node object and task.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class ISystemShell;
class TAVTask;
class TPersistentManager;
namespace Velarix {
class TAVConfiguration;
}

// The completion alert's request (a small window at the bottom right of the
// screen in the GUI).
class ICompletionAlert {
public:
  virtual ~ICompletionAlert() = default;
  // header "Task Completed", message "<target> was generated.", and the two
  // files its buttons play or show.
  virtual void ShowCompletionAlert(const QString &header, const QString &message, const QString &targetFile,
                                   const QString &sigFile) = 0;
};

class TTaskContext : public QObject {
  Q_OBJECT
public:
  // alert may be nullptr: no alert is shown.
  TTaskContext(TPersistentManager &store, Velarix::TAVConfiguration &configuration, ISystemShell &shell,
               ICompletionAlert *alert, QObject *parent = nullptr);
  // Waits for the workers of tasks still kept (see WaitForWorkers).
  ~TTaskContext() override;

  TPersistentManager &Store() const { return FStore; }
  Velarix::TAVConfiguration &Configuration() const { return FConfiguration; }
  ISystemShell &Shell() const { return FShell; }
  ICompletionAlert *Alert() const { return FAlert; }

  // Destroys the task now when its converter's worker has returned,
  // otherwise stops the run and destroys the task once the worker has
  // returned. afterWorker, when given, runs just before the destruction.
  void Dispose(std::unique_ptr<TAVTask> task, std::function<void()> afterWorker = {});
  // Calls task->CheckWorker() on every timer tick until Unwatch.
  void Watch(TAVTask *task);
  void Unwatch(TAVTask *task);

  // Waits at most bound for the workers of the tasks Dispose keeps, running
  // the hand-offs they wait for meanwhile, and destroys the tasks whose
  // workers returned. Returns how many are still kept.
  int WaitForWorkers(std::chrono::milliseconds bound);
  int KeptTasks() const { return static_cast<int>(FKept.size()); }
  // At process exit only: lets go of the tasks whose workers did not end in
  // time, without destroying them (that would wait for the workers).
  void AbandonKeptTasks();

private:
  struct TKept {
    std::unique_ptr<TAVTask> Task;
    std::function<void()> AfterWorker;
  };
  void Tick();
  // Destroys the kept tasks whose workers have returned.
  void DestroyEnded();
  void UpdateTimer();

  TPersistentManager &FStore;
  Velarix::TAVConfiguration &FConfiguration;
  ISystemShell &FShell;
  ICompletionAlert *FAlert;
  std::vector<TKept> FKept;
  std::vector<TAVTask *> FWatched;
  QTimer FTimer;
};
