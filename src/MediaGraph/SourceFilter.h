// Source filters whose output pins each run their own streaming thread.
//
// A TBCSourceStream pin owns one thread while its filter is paused or
// running. The thread waits for commands (Init, Pause, Run, Stop, Exit) and,
// on Pause or Run, runs DoBufferProcessingLoop: get a buffer from the
// allocator, let FillBuffer fill it, deliver it downstream. FillBuffer
// returning S_FALSE ends the stream (end-of-stream downstream); a failure ends
// it too and raises EC_ERRORABORT with that code in the graph.
//
// Commands: the caller sends one and waits for the thread's reply. The loop
// looks at a waiting command between buffers (CheckRequest) without taking it;
// it answers Run and Pause itself and leaves Stop to the outer command loop,
// so after Stop the thread is idle but alive and Run starts a new loop (and a
// new segment, through OnThreadStartPlay). Stopping a pin whose thread is
// blocked on a full allocator works because deactivation decommits the
// allocator first, which makes GetDeliveryBuffer fail.
#pragma once

#include "Pins.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class TBCSourceStream;

class TBCSource : public TBCBaseFilter {
public:
  explicit TBCSource(const QString &name);
  ~TBCSource() override;

  int GetPinCount() override;
  TBCBasePin *GetPin(int n) override;

  // Called by the pins' constructor and destructor; the filter does not own
  // its pins (the derived filter does, and frees them before this base).
  void AddPin(TBCSourceStream *pin);
  void RemovePin(TBCSourceStream *pin);

private:
  std::vector<TBCSourceStream *> FStreams; // under the state lock
};

class TBCSourceStream : public TBCBaseOutputPin {
public:
  enum class TCommand { Init, Pause, Run, Stop, Exit };

  // result receives S_OK (it is left alone on success, as the pins expect to
  // set their own failures after this constructor).
  TBCSourceStream(const QString &objectName, HRESULT &result, TBCSource *filter, const QString &pinName);
  // The owner stops the filter first; this only ends a thread still running.
  ~TBCSourceStream() override;

  // Fills one sample: S_OK to deliver it, S_FALSE at the end of the stream,
  // S_NOTHING_YET to be asked again shortly, a failure to abort.
  virtual HRESULT FillBuffer(TMediaSample *sample) = 0;
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  // Run at the start of each processing loop.
  virtual HRESULT OnThreadStartPlay() { return S_OK; }
  virtual HRESULT DoBufferProcessingLoop();

  // The pin's single type: position 0 of the enumeration, and what
  // CheckMediaType compares with unless a pin overrides it.
  virtual HRESULT GetMediaType(TMediaType *mt);
  HRESULT GetMediaType(int position, TMediaType *mt) override;
  HRESULT CheckMediaType(const TMediaType *mt) override;

  // Start the thread (connected pins only) / stop and end it.
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Commands to the thread; each waits for the reply.
  bool ThreadExists() const;
  HRESULT Init() { return CallWorker(TCommand::Init); }
  HRESULT Exit() { return CallWorker(TCommand::Exit); }
  HRESULT Run() { return CallWorker(TCommand::Run); }
  HRESULT Pause() { return CallWorker(TCommand::Pause); }
  HRESULT Stop() { return CallWorker(TCommand::Stop); }
  using TBCBaseOutputPin::Run;

protected:
  // On the thread: a waiting command without taking it (false when none),
  // the next command (blocks), and the reply that completes it.
  bool CheckRequest(TCommand *command);
  TCommand GetRequest();
  void Reply(HRESULT result);

  TBCSource *FSourceFilter;

private:
  HRESULT CallWorker(TCommand command);
  void ThreadProc();
  void JoinThread();

  std::mutex FCallLock; // one caller at a time
  mutable std::mutex FCommandLock;
  std::condition_variable FCommandChanged;
  bool FCommandPending = false;
  TCommand FCommand = TCommand::Init;
  bool FReplied = false;
  HRESULT FReply = S_OK;
  std::thread FThread;
  bool FThreadRunning = false; // under FCommandLock
};
