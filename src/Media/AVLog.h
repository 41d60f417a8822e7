// The bridge from FFmpeg's log callback to the converter that owns the
// calling thread.
//
// FFmpeg logs from whatever thread does the work. Only messages from a
// conversion worker belong to a conversion; they reach that converter's log,
// everything else (UI thread, preview decoding) is dropped. Conversion
// workers register themselves in ConvertThreads under their OS thread id.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include <sys/types.h>

// What the log bridge needs of a converter.
class IAVLogTarget {
public:
  virtual ~IAVLogTarget() = default;
  // Messages with a level above this are dropped (24 = warning).
  virtual int8_t GetLogLevel() const = 0;
  // Called on the logging thread with the formatted text.
  virtual void LogMessage(int level, const QString &text) = 0;
};

// OS thread id -> log target of the conversion running on that thread.
// One mutex guards the map; it is never held while a target is called.
class TConvertThreadRegistry {
public:
  void Add(pid_t threadId, IAVLogTarget *target);
  void Remove(pid_t threadId);
  IAVLogTarget *Find(pid_t threadId) const;
  bool Contains(pid_t threadId) const { return Find(threadId) != nullptr; }
  size_t Count() const;

private:
  mutable std::mutex FLock;
  std::unordered_map<pid_t, IAVLogTarget *> FThreads;
};

TConvertThreadRegistry &ConvertThreads();

// The calling thread's OS id.
pid_t CurrentThreadId();

// Longest message text passed on; longer texts are cut.
constexpr int AVLogMaxBytes = 1024;

// Installed with av_log_set_callback by every converter.
void AVLogCallback(void *context, int level, const char *format, va_list args);

// Keeps the error-level library messages that the calling thread logs while
// it lives (they go on to the converter as usual), so that an opener can tell
// why a library call failed. Works while AVLogCallback is installed.
class TErrorLogCapture {
public:
  TErrorLogCapture();
  ~TErrorLogCapture();
  TErrorLogCapture(const TErrorLogCapture &) = delete;
  TErrorLogCapture &operator=(const TErrorLogCapture &) = delete;

  // The messages without their line ends, oldest first.
  const QStringList &Messages() const { return FMessages; }
  void Clear() { FMessages.clear(); }

private:
  friend void AVLogCallback(void *, int, const char *, va_list);
  TErrorLogCapture *FOuter;
  QStringList FMessages;
};
