// How the engine reaches the user without knowing whether there is a window.
//
// The GUI programs install implementations that show modal message boxes and
// run calls on the Qt UI thread; without them (velarix-cli, tests) errors go
// to standard error and hand-offs run inline on the calling thread.
#pragma once

#include <QString>

#include <functional>

// Messages to the user.
class IUserMessages {
public:
  virtual ~IUserMessages() = default;
  // A modal box captioned "Error" with the error icon and an OK button.
  virtual void ShowError(const QString &text) = 0;
  // A modal box captioned "Warning" with Yes and No; true for Yes.
  virtual bool AskYesNo(const QString &text) = 0;
};

// Runs calls on the UI thread for worker threads.
class IUiDispatcher {
public:
  virtual ~IUiDispatcher() = default;
  // Runs the call on the UI thread and returns once it has run; runs it inline
  // when called on the UI thread itself or when there is no UI thread.
  virtual void Invoke(const std::function<void()> &call) = 0;
  // Queues the call for the UI thread and returns at once; calls posted from
  // one thread run in the order posted, and before a later Invoke from that
  // thread. Inline when there is no UI thread. A dispatcher that cannot queue
  // may run it as Invoke does.
  virtual void Post(std::function<void()> call) { Invoke(call); }
  // Lets the UI thread handle its pending events (a no-op without a UI).
  virtual void ProcessMessages() = 0;
  // Runs only the Invoke calls that are waiting for the UI thread right now.
  // Code on the UI thread that must wait for a worker calls it while waiting,
  // since the worker may itself be blocked in Invoke. Does nothing off the UI
  // thread and without a UI.
  virtual void RunPendingCalls() {}
  // True on the thread that runs the calls of Invoke for the workers (the UI
  // thread of a dispatcher that queues them): waiting for a worker there
  // must go on running them. False without a UI.
  virtual bool IsUiThread() const { return false; }
};

// The process-wide instances. Setting nullptr restores the headless default.
// Set them once at start-up, before any worker runs.
void SetUserMessages(IUserMessages *messages);
IUserMessages &UserMessages();
void SetUiDispatcher(IUiDispatcher *dispatcher);
IUiDispatcher &UiDispatcher();

// Shorthands for UserMessages().ShowError / AskYesNo.
void ShowError(const QString &text);
bool AskYesNo(const QString &text);
