#include "QtUiDispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <mutex>

// Qt posts events under its own futex-based locks, which ThreadSanitizer
// cannot see inside an uninstrumented Qt; without these two marks it would
// report every hand-off as a data race and hide the real ones.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#define VELARIX_HANDOVER_RELEASE(address) __tsan_release(address)
#define VELARIX_HANDOVER_ACQUIRE(address) __tsan_acquire(address)
#else
#define VELARIX_HANDOVER_RELEASE(address) ((void)(address))
#define VELARIX_HANDOVER_ACQUIRE(address) ((void)(address))
#endif

namespace {

// What the waiting caller shares with the UI thread; lives on its stack.
struct TCallState {
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  std::exception_ptr Error;
};

// Every call for the UI thread travels as one event type, so that posted and
// invoked calls keep their order, also when RunPendingCalls delivers them.
class TDispatchEvent : public QEvent {
public:
  static QEvent::Type EventType() {
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
  }

  TDispatchEvent() : QEvent(EventType()) {}
  virtual void Run() = 0;
};

// An Invoke: the caller waits for Run.
class TCallEvent : public TDispatchEvent {
public:
  TCallEvent(const std::function<void()> &call, TCallState &state) : FCall(call), FState(state) {}
  // Qt deletes an event it never delivered (receiver destroyed): the caller
  // must not wait for it forever.
  ~TCallEvent() override { Finish(); }

  void Run() override {
    try {
      FCall();
    } catch (...) {
      FError = std::current_exception();
    }
    Finish();
  }

private:
  void Finish() {
    if (FFinished)
      return;
    FFinished = true;
    // Notify under the lock: once the caller sees Finished it returns and
    // its state is gone.
    std::lock_guard lock(FState.Lock);
    FState.Finished = true;
    FState.Error = FError;
    FState.Done.notify_all();
  }

  const std::function<void()> &FCall;
  TCallState &FState;
  std::exception_ptr FError;
  bool FFinished = false;
};

// A Post: nobody waits; the event owns its call. An exception from the call
// has no caller to go to and must not reach Qt's event loop.
class TPostEvent : public TDispatchEvent {
public:
  explicit TPostEvent(std::function<void()> call) : FCall(std::move(call)) {}
  void Run() override {
    try {
      FCall();
    } catch (...) {
    }
  }

private:
  std::function<void()> FCall;
};

} // namespace

TQtUiDispatcher::TQtUiDispatcher(QObject *parent) : QObject(parent) {}

bool TQtUiDispatcher::IsUiThread() const {
  return QThread::currentThread() == thread();
}

void TQtUiDispatcher::Invoke(const std::function<void()> &call) {
  if (IsUiThread()) {
    call();
    return;
  }
  TCallState state;
  auto *event = new TCallEvent(call, state);
  VELARIX_HANDOVER_RELEASE(event);
  {
    // Workers posting at the same time grow Qt's posted-event list under a
    // lock ThreadSanitizer cannot see; this one it can.
    static std::mutex postLock;
    std::lock_guard post(postLock);
    QCoreApplication::postEvent(this, event); // Qt owns the event from here
  }
  std::unique_lock lock(state.Lock);
  state.Done.wait(lock, [&] { return state.Finished; });
  if (state.Error)
    std::rethrow_exception(state.Error);
}

void TQtUiDispatcher::Post(std::function<void()> call) {
  auto *event = new TPostEvent(std::move(call));
  VELARIX_HANDOVER_RELEASE(event);
  QCoreApplication::postEvent(this, event); // Qt owns the event from here
}

bool TQtUiDispatcher::event(QEvent *event) {
  VELARIX_HANDOVER_ACQUIRE(event); // before the first look at a posted call
  if (event->type() == TDispatchEvent::EventType()) {
    static_cast<TDispatchEvent *>(event)->Run();
    return true;
  }
  return QObject::event(event);
}

void TQtUiDispatcher::ProcessMessages() {
  if (IsUiThread())
    QCoreApplication::processEvents();
}

void TQtUiDispatcher::RunPendingCalls() {
  if (IsUiThread())
    QCoreApplication::sendPostedEvents(this, TDispatchEvent::EventType());
}
