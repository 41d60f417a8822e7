#include "QtUiDispatcher.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

TQtUiDispatcher::TQtUiDispatcher(QObject *parent) : QObject(parent) {}

bool TQtUiDispatcher::OnUiThread() const { return QThread::currentThread() == thread(); }

void TQtUiDispatcher::Invoke(const std::function<void()> &call) {
  if (OnUiThread()) {
    call();
    return;
  }
  std::exception_ptr error;
  QMetaObject::invokeMethod(
      this,
      [&] {
        try {
          call();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error)
    std::rethrow_exception(error);
}

void TQtUiDispatcher::ProcessMessages() {
  if (OnUiThread())
    QCoreApplication::processEvents();
}

void TQtUiDispatcher::RunPendingCalls() {
  if (OnUiThread())
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}
