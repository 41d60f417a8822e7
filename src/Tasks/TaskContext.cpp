#include "TaskContext.h"

#include "AVConverter.h"
#include "AVNodes.h"
#include "UiServices.h"

#include <algorithm>
#include <thread>

namespace {

// How often waiting workers are looked at; a stopped worker needs a few
// packets to wind down.
constexpr std::chrono::milliseconds TickInterval{20};
// Between two looks while the program waits for workers at its end.
constexpr std::chrono::milliseconds EndPollInterval{5};

bool WorkerEnded(TAVTask &task) {
  return !task.HasConverter() || task.Converter().WorkerEnded();
}

} // namespace

TTaskContext::TTaskContext(TPersistentManager &store, Velarix::TAVConfiguration &configuration,
                           ISystemShell &shell, ICompletionAlert *alert, QObject *parent)
    : QObject(parent), FStore(store), FConfiguration(configuration), FShell(shell), FAlert(alert) {
  FTimer.setInterval(TickInterval);
  connect(&FTimer, &QTimer::timeout, this, &TTaskContext::Tick);
}

TTaskContext::~TTaskContext() {
  FTimer.stop();
  // The converters' destructors wait for whatever is left.
  FWatched.clear();
  FKept.clear();
}

void TTaskContext::Dispose(std::unique_ptr<TAVTask> task, std::function<void()> afterWorker) {
  if (!task)
    return;
  Unwatch(task.get());
  if (WorkerEnded(*task)) {
    if (afterWorker)
      afterWorker();
    return;
  }
  task->Detach();
  FKept.push_back({std::move(task), std::move(afterWorker)});
  UpdateTimer();
}

void TTaskContext::Watch(TAVTask *task) {
  if (std::find(FWatched.begin(), FWatched.end(), task) == FWatched.end())
    FWatched.push_back(task);
  UpdateTimer();
}

void TTaskContext::Unwatch(TAVTask *task) {
  FWatched.erase(std::remove(FWatched.begin(), FWatched.end(), task), FWatched.end());
  UpdateTimer();
}

void TTaskContext::UpdateTimer() {
  if (FWatched.empty() && FKept.empty())
    FTimer.stop();
  else if (!FTimer.isActive())
    FTimer.start();
}

void TTaskContext::DestroyEnded() {
  // One at a time, out of the list first: destroying a task may run hand-offs
  // of other workers, whose handlers may come back here.
  for (;;) {
    const auto ended =
        std::find_if(FKept.begin(), FKept.end(), [](TKept &kept) { return WorkerEnded(*kept.Task); });
    if (ended == FKept.end())
      break;
    TKept kept = std::move(*ended);
    FKept.erase(ended);
    if (kept.AfterWorker)
      kept.AfterWorker();
  }
  // A stop asked for while a run was still setting up is lost by the
  // converter; asking again reaches it once the loop runs.
  for (TKept &kept : FKept)
    kept.Task->StopRun();
}

void TTaskContext::Tick() {
  const std::vector<TAVTask *> watched = FWatched;
  for (TAVTask *task : watched)
    if (std::find(FWatched.begin(), FWatched.end(), task) != FWatched.end())
      task->CheckWorker();
  DestroyEnded();
  UpdateTimer();
}

int TTaskContext::WaitForWorkers(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    // The workers may be waiting for the UI thread, which is this one.
    UiDispatcher().RunPendingCalls();
    DestroyEnded();
    if (FKept.empty() || std::chrono::steady_clock::now() >= deadline)
      break;
    std::this_thread::sleep_for(EndPollInterval);
  }
  UpdateTimer();
  return KeptTasks();
}

void TTaskContext::AbandonKeptTasks() {
  // Deliberately not destroyed: the process ends, and destroying a converter
  // waits for its worker.
  for (TKept &kept : FKept)
    (void)kept.Task.release();
  FKept.clear();
  UpdateTimer();
}
