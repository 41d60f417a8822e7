// The GUI programs' hand-off to the Qt UI thread.
//
// Create it on the UI thread (after the QCoreApplication) and install it with
// SetUiDispatcher; uninstall it before it is destroyed. Workers then run their
// UI calls on that thread and wait for them, as the engine requires.
#pragma once

#include "UiServices.h"

#include <QObject>

class TQtUiDispatcher : public QObject, public IUiDispatcher {
  Q_OBJECT
public:
  explicit TQtUiDispatcher(QObject *parent = nullptr);

  // Inline on the UI thread; otherwise posted to it as an event and blocking
  // until the call has run (what a blocking queued connection does, but with
  // the waiting done on standard primitives that ThreadSanitizer can follow).
  // An exception thrown by the call is rethrown to the caller, never into
  // Qt's event loop. A call still pending when the dispatcher is destroyed is
  // dropped and releases its caller. Needs a running event loop on the UI
  // thread.
  void Invoke(const std::function<void()> &call) override;
  // Posted to the UI thread as an event, also from the UI thread itself; an
  // exception thrown by the call is dropped. A call still pending when the
  // dispatcher is destroyed never runs.
  void Post(std::function<void()> call) override;
  // QCoreApplication::processEvents on the UI thread; nothing elsewhere.
  void ProcessMessages() override;
  // Delivers the pending Invoke and Post calls for this dispatcher only, in
  // the order they came.
  void RunPendingCalls() override;
  bool IsUiThread() const override;

protected:
  bool event(QEvent *event) override;
};
