/*
 * Holds the process-wide message and UI-dispatch objects; by default errors go to standard error,
 * questions are answered No, and dispatched calls run inline on the calling thread. The setters
 * swap in other implementations, and the free ShowError and AskYesNo forward to whichever messages
 * object is current.
 */
#include "UiServices.h"

#include <QTextStream>

#include <atomic>

namespace {

class TConsoleMessages : public IUserMessages {
public:
  void ShowError(const QString &text) override { QTextStream(stderr) << "Error: " << text << Qt::endl; }
  // Without a person to ask, the cautious answer.
  bool AskYesNo(const QString &text) override {
    QTextStream(stderr) << "Warning: " << text << " (answered No)" << Qt::endl;
    return false;
  }
};

class TInlineDispatcher : public IUiDispatcher {
public:
  // With no UI thread, Invoke runs the call at once, and the default Post falls back to Invoke.
  void Invoke(const std::function<void()> &call) override { call(); }
  void ProcessMessages() override {}
};

TConsoleMessages ConsoleMessages;
TInlineDispatcher InlineDispatcher;
// Atomic, so a worker reading the pointer while start-up sets it gets either the old or the new
// object, never a torn value.
std::atomic<IUserMessages *> CurrentMessages{&ConsoleMessages};
std::atomic<IUiDispatcher *> CurrentDispatcher{&InlineDispatcher};

} // namespace

void SetUserMessages(IUserMessages *messages) { CurrentMessages = messages ? messages : &ConsoleMessages; }
IUserMessages &UserMessages() { return *CurrentMessages; }
void SetUiDispatcher(IUiDispatcher *dispatcher) { CurrentDispatcher = dispatcher ? dispatcher : &InlineDispatcher; }
IUiDispatcher &UiDispatcher() { return *CurrentDispatcher; }
void ShowError(const QString &text) { UserMessages().ShowError(text); }
bool AskYesNo(const QString &text) { return UserMessages().AskYesNo(text); }
