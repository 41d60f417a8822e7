/*
 * Runs the shared machinery of source filters: the filter keeps a locked list of its output pins,
 * and each pin drives one worker thread through a command handshake. Active starts the thread and
 * sends Init then Pause; Inactive decommits the allocator, then sends Stop and Exit and joins.
 * CallWorker posts a command under FCommandLock and blocks until the thread calls Reply or ends.
 * The thread's outer loop takes commands with GetRequest, while DoBufferProcessingLoop only peeks
 * with CheckRequest between buffers, so a Stop seen there is left pending for the outer loop to
 * answer.
 */
#include "SourceFilter.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <pthread.h>

TBCSource::TBCSource(const QString &name) : TBCBaseFilter(name) {}

TBCSource::~TBCSource() = default;

int TBCSource::GetPinCount() {
  std::lock_guard lock(FStateLock);
  return static_cast<int>(FStreams.size());
}

// An index outside 0..count-1 gives nullptr rather than throwing, so enumerating callers can stop
// at the first null.
TBCBasePin *TBCSource::GetPin(int n) {
  std::lock_guard lock(FStateLock);
  if (n < 0 || n >= static_cast<int>(FStreams.size()))
    return nullptr;
  return FStreams[static_cast<std::size_t>(n)];
}

// No duplicate check: a pin added twice is listed twice, and RemovePin's erase-remove then drops
// every copy at once.
void TBCSource::AddPin(TBCSourceStream *pin) {
  std::lock_guard lock(FStateLock);
  FStreams.push_back(pin);
}

void TBCSource::RemovePin(TBCSourceStream *pin) {
  std::lock_guard lock(FStateLock);
  FStreams.erase(std::remove(FStreams.begin(), FStreams.end(), pin), FStreams.end());
}

// Source stream -----------------------------------------------------------

TBCSourceStream::TBCSourceStream(const QString &objectName, HRESULT &result, TBCSource *filter,
                                 const QString &pinName)
    : TBCBaseOutputPin(objectName, filter, pinName), FSourceFilter(filter) {
  result = S_OK;
  // Registration happens here, so the pin appears in GetPin as soon as it is constructed, even
  // before a derived pin has finished setting up.
  filter->AddPin(this);
}

TBCSourceStream::~TBCSourceStream() {
  // Decommit comes before Stop so that a thread blocked waiting for a buffer wakes up and can
  // answer; without it Stop could wait forever.
  if (ThreadExists()) {
    if (FAllocator)
      FAllocator->Decommit();
    Stop();
    Exit();
    JoinThread();
  }
  // Unregisters only after the thread is joined, so nothing streams from a pin the filter no
  // longer lists.
  FSourceFilter->RemovePin(this);
}

bool TBCSourceStream::ThreadExists() const {
  std::lock_guard lock(FCommandLock);
  return FThreadRunning;
}

HRESULT TBCSourceStream::Active() {
  // No state lock here: the caller waits for the new thread's replies, and
  // the thread's hooks may need that lock.
  if (!IsConnected())
    return S_OK;
  // A second Active while the thread is alive is a no-op, so no second thread is ever started over
  // a live one.
  if (ThreadExists())
    return S_OK; // already active
  HRESULT hr = TBCBaseOutputPin::Active();
  if (FAILED(hr))
    return hr;
  try {
    {
      std::lock_guard cmdLock(FCommandLock);
      // Marked running before the thread exists, so the Init sent just below is not refused by
      // CallWorker's running check.
      FThreadRunning = true;
      FCommandPending = false;
    }
    FThread = std::thread([this] { ThreadProc(); });
  } catch (const std::system_error &error) {
    std::lock_guard cmdLock(FCommandLock);
    FThreadRunning = false;
    // std::thread reports a failed start as a system_error; its errno value becomes the returned
    // HRESULT and the running flag is cleared again.
    return HResultFromErrno(error.code().value());
  }
  hr = Init();
  if (FAILED(hr)) {
    // A failed OnThreadCreate makes the thread clear FThreadRunning and return on its own, so
    // joining here cannot block.
    JoinThread(); // the thread ends itself after a failed OnThreadCreate
    return hr;
  }
  // The new thread is left paused, already in its buffer loop; Run later only gets a reply from
  // that loop.
  return Pause();
}

HRESULT TBCSourceStream::Inactive() {
  if (!IsConnected())
    return S_OK;
  // Decommit first: a thread blocked on a full allocator wakes up, finds no
  // buffer and then sees the Stop command.
  HRESULT hr = TBCBaseOutputPin::Inactive();
  // Stop ends the buffer loop and Exit ends the thread, in that order, before the join; hr keeps
  // the base class result even if these fail.
  if (ThreadExists()) {
    Stop();
    Exit();
    JoinThread();
  }
  return hr;
}

void TBCSourceStream::JoinThread() {
  // joinable guards the case where the thread was never started or was already joined by the
  // destructor or a failed Active.
  if (FThread.joinable())
    FThread.join();
  std::lock_guard lock(FCommandLock);
  FThreadRunning = false;
}

HRESULT TBCSourceStream::CallWorker(TCommand command) {
  // FCallLock lets only one caller have a command in flight, because the handshake has a single
  // command slot and a single reply slot.
  std::lock_guard call(FCallLock);
  std::unique_lock lock(FCommandLock);
  if (!FThreadRunning)
    return E_FAIL;
  FCommand = command;
  FCommandPending = true;
  FReplied = false;
  FCommandChanged.notify_all();
  // Also wakes when the thread ends on its own (failed Init), which returns E_FAIL instead of
  // waiting for a reply that never comes.
  FCommandChanged.wait(lock, [this] { return FReplied || !FThreadRunning; });
  return FReplied ? FReply : E_FAIL;
}

// Leaves FCommandPending set: the command stays in the slot until Reply, so the outer loop can
// still take a Stop the buffer loop saw.
bool TBCSourceStream::CheckRequest(TCommand *command) {
  std::lock_guard lock(FCommandLock);
  if (!FCommandPending)
    return false;
  if (command)
    *command = FCommand;
  return true;
}

TBCSourceStream::TCommand TBCSourceStream::GetRequest() {
  std::unique_lock lock(FCommandLock);
  // Blocks until a command is posted; the command is not cleared here, only Reply clears it.
  FCommandChanged.wait(lock, [this] { return FCommandPending; });
  return FCommand;
}

// Clearing the pending flag and storing the result under one lock, then notifying, is what
// releases the waiting CallWorker.
void TBCSourceStream::Reply(HRESULT result) {
  std::lock_guard lock(FCommandLock);
  FCommandPending = false;
  FReply = result;
  FReplied = true;
  FCommandChanged.notify_all();
}

void TBCSourceStream::ThreadProc() {
  pthread_setname_np(pthread_self(), "vx-stream");
  // Only Init starts the thread's work.
  for (;;) {
    // Before Init, every other command is refused with E_UNEXPECTED and the thread keeps waiting.
    const TCommand command = GetRequest();
    if (command == TCommand::Init)
      break;
    Reply(E_UNEXPECTED);
  }
  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    OnThreadDestroy();
    // Does Reply's work and also clears the running flag in the same locked step, so CallWorker
    // wakes with the failure code and later callers see no thread.
    std::lock_guard lock(FCommandLock);
    FCommandPending = false;
    FReply = hr;
    FReplied = true;
    FThreadRunning = false;
    FCommandChanged.notify_all();
    return;
  }
  Reply(S_OK);

  TCommand command;
  do {
    // Run and Pause are answered before the loop starts, so the caller gets its reply without
    // waiting for any buffer.
    command = GetRequest();
    switch (command) {
    case TCommand::Exit:
      Reply(S_OK);
      break;
    case TCommand::Run:
    case TCommand::Pause:
      Reply(S_OK);
      // The loop returns either with a Stop still pending (taken by the next GetRequest) or with
      // nothing pending after end of stream, an error or a refusal, in which case the thread idles
      // here until the next command.
      DoBufferProcessingLoop();
      break;
    case TCommand::Stop:
      Reply(S_OK);
      break;
    default:
      Reply(E_NOTIMPL);
      break;
    }
  } while (command != TCommand::Exit);
  OnThreadDestroy();
}

HRESULT TBCSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  TCommand command;
  do {
    // Each pass produces at most one sample; a waiting command ends the inner loop only between
    // samples, never while a sample is being filled.
    while (!CheckRequest(&command)) {
      IMediaSamplePtr sample;
      HRESULT hr = GetDeliveryBuffer(sample);
      // Covers the decommitted allocator too: the loop sleeps 1 ms and comes back to CheckRequest,
      // where the Stop that follows the decommit is found.
      if (FAILED(hr) || !sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      hr = FillBuffer(sample.get());
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample.reset();
        // Any result other than S_OK from downstream ends the loop without end-of-stream or an
        // error event.
        if (hr != S_OK)
          return S_OK; // downstream refused: end quietly
      } else if (hr == S_NOTHING_YET) {
        sample.reset();
        // Give the producer the core instead of spinning on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else if (hr == S_FALSE) {
        sample.reset();
        // End of stream is sent downstream before returning, and the thread then waits for its
        // next command.
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample.reset();
        DeliverEndOfStream();
        // The fill error is passed as the event's first parameter, and end-of-stream has already
        // been delivered.
        FFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    // Every command gets a reply; Stop's comes from the outer loop.
    if (command == TCommand::Run || command == TCommand::Pause)
      Reply(S_OK);
    else if (command != TCommand::Stop)
      Reply(E_UNEXPECTED);
  } while (command != TCommand::Stop);
  // Only reached after a Stop: S_FALSE tells it apart from the S_OK of a stream that ended on its
  // own.
  return S_FALSE;
}

HRESULT TBCSourceStream::GetMediaType(TMediaType *) {
  // A pin that does not override this offers no type, so its enumeration and CheckMediaType both
  // fail.
  return E_UNEXPECTED;
}

HRESULT TBCSourceStream::GetMediaType(int position, TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  if (position < 0)
    return E_INVALIDARG;
  // One type per pin: position 0 is it, anything past it reports the end of the list.
  if (position > 0)
    return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(mt);
}

HRESULT TBCSourceStream::CheckMediaType(const TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  TMediaType own;
  if (GetMediaType(&own) != S_OK)
    return E_FAIL;
  // Only an exact match with the pin's own type is accepted, via TMediaType's equality.
  return own == *mt ? S_OK : E_FAIL;
}
