// Captures what the code under test would show the user, from any thread.
#pragma once

#include "UiServices.h"

#include <QStringList>

#include <mutex>
#include <ostream>

// Readable failure output for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out) {
  *out << "{\"" << list.join(QStringLiteral("\", \"")).toStdString() << "\"}";
}

class TRecordingMessages : public IUserMessages {
public:
  TRecordingMessages() { SetUserMessages(this); }
  ~TRecordingMessages() override { SetUserMessages(nullptr); }
  void ShowError(const QString &text) override {
    std::lock_guard lock(FLock);
    FErrors << text;
  }
  bool AskYesNo(const QString &) override { return false; }
  QStringList Errors() const {
    std::lock_guard lock(FLock);
    return FErrors;
  }

private:
  mutable std::mutex FLock;
  QStringList FErrors;
};
