// A converter without media for tests of the run protocol, and a recorder
// for its events.
#pragma once

#include "AVConverter.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <pthread.h>

// A converter whose packet loop only runs the per-iteration hand-off, so that
// the run's protocol can be watched without media. Its runs take much less
// than a progress interval of an hour: OnProgress comes at the first
// iteration and with the last state, and nowhere else.
class TLoopConverter : public TAVConverter {
public:
  TLoopConverter() { SetProgressInterval(std::chrono::hours(1)); }
  using TAVConverter::CopyContextOptions;
  using TAVConverter::DefaultCodecContext;
  using TAVConverter::DefaultFormatContext;
  using TAVConverter::DefaultScalerContext;
  using TAVConverter::FInputContexts;
  using TAVConverter::FOutputContexts;
  using TAVConverter::SetLastTime;
  using TAVConverter::SetStartTime;
  using TAVConverter::SetState;
  using TAVConverter::StreamMapTable;
  using TAVConverter::UpdateStatistics;

  ~TLoopConverter() override { Shutdown(); }

  int Iterations = 3;         // < 0: until stopped
  std::function<void()> Body; // runs inside Transcode before the loop
  std::atomic<int> LoopsDone{0};
  std::atomic<bool> TranscodeCalled{false};
  QByteArray WorkerName;

  double OutputTime = 1e10;

protected:
  // No media: the engine's input and output steps are left out.
  void OpenInputFiles() override {}
  void CreateOutputFiles() override {}
  double SmallestOutputTime() const override { return OutputTime; }
  void Transcode() override {
    TranscodeCalled = true;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    WorkerName = name;
    if (Body)
      Body();
    for (int i = 0; Iterations < 0 || i < Iterations; ++i) {
      if (!ProgressHandOff())
        return;
      ++LoopsDone;
    }
  }
};

// Records the events of a run in order and lets the test wait for the end.
struct TEventLog {
  std::mutex Lock;
  QStringList Events;
  std::promise<void> Completed;
  std::thread::id CompleteThread;

  void Add(const QString &event) {
    std::lock_guard lock(Lock);
    Events << event;
  }
  QStringList Get() {
    std::lock_guard lock(Lock);
    return Events;
  }
  int Count(const QString &event) { return Get().count(event); }

  void Hook(TAVConverter &converter, std::function<void(int)> onProgress = {}) {
    converter.SetOnProgress([this, onProgress](TAVConverter *) {
      Add("progress");
      if (onProgress)
        onProgress(Count("progress"));
    });
    converter.SetOnStopped([this](TAVConverter *) { Add("stopped"); });
    converter.SetOnLog([this](TAVConverter *, int level, const QString &text) {
      Add(QStringLiteral("log %1 %2").arg(level).arg(text));
    });
    converter.SetOnComplete([this](TAVConverter *) {
      Add("complete");
      CompleteThread = std::this_thread::get_id();
      Completed.set_value();
    });
  }
};
