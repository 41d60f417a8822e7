#include "AVLog.h"

#include "avlib.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

void TConvertThreadRegistry::Add(pid_t threadId, IAVLogTarget *target) {
  std::lock_guard lock(FLock);
  FThreads[threadId] = target;
}

void TConvertThreadRegistry::Remove(pid_t threadId) {
  std::lock_guard lock(FLock);
  FThreads.erase(threadId);
}

IAVLogTarget *TConvertThreadRegistry::Find(pid_t threadId) const {
  std::lock_guard lock(FLock);
  auto it = FThreads.find(threadId);
  return it == FThreads.end() ? nullptr : it->second;
}

size_t TConvertThreadRegistry::Count() const {
  std::lock_guard lock(FLock);
  return FThreads.size();
}

TConvertThreadRegistry &ConvertThreads() {
  static TConvertThreadRegistry registry;
  return registry;
}

pid_t CurrentThreadId() {
  // Asked for every library message, trace lines included, tens of thousands
  // per run: one system call per thread is enough.
  static thread_local const pid_t id = gettid();
  return id;
}

namespace {

thread_local TErrorLogCapture *CurrentCapture = nullptr;

} // namespace

TErrorLogCapture::TErrorLogCapture() : FOuter(CurrentCapture) {
  CurrentCapture = this;
}

TErrorLogCapture::~TErrorLogCapture() {
  CurrentCapture = FOuter;
}

void AVLogCallback(void * /*context*/, int level, const char *format, va_list args) {
  try {
    TErrorLogCapture *capture = level <= AV_LOG_ERROR ? CurrentCapture : nullptr;
    // Cheap test first: most messages come from threads that are not converting.
    IAVLogTarget *target = ConvertThreads().Find(CurrentThreadId());
    if (target && level > target->GetLogLevel())
      target = nullptr;
    if (!target && !capture)
      return;
    char buffer[AVLogMaxBytes + 1] = {};
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    // FFmpeg texts are UTF-8; a message cut inside a character only loses that character.
    const QString text = QString::fromUtf8(buffer, static_cast<qsizetype>(std::strlen(buffer)));
    if (capture)
      capture->FMessages << text.trimmed();
    if (target)
      target->LogMessage(level, text);
  } catch (...) {
    // A failing log handler must never unwind into the library.
  }
}
