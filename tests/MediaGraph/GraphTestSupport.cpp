/*
 * Test doubles for the filter graph: a YV12 video source and a PCM audio source that generate
 * timestamped samples, a sink and an event listener that record what reaches them under a mutex,
 * and a renderer that keeps its samples so their buffers stay out of the allocator. The sources
 * run on their stream threads through TBCSourceStream, which asks DecideBufferSize for the pool
 * size and then calls FillBuffer for each sample until it reports the end. Tests steer them
 * through fields such as FrameCount, FailAt, Total and the audio gate. They wait with WaitUntil,
 * WaitForCount or WaitFor, each of which gives up after ten seconds.
 */
#include "GraphTestSupport.h"

#include <chrono>
#include <cstring>
#include <thread>

// Polls pred every millisecond and returns true as soon as it holds, or false once ten seconds
// have passed with it still false.
bool WaitUntil(const std::function<bool()> &pred) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > limit)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Video source -----------------------------------------------------------------

TTestVideoPin::TTestVideoPin(HRESULT &result, TTestSource *filter)
    : TBCSourceStream(QStringLiteral("Test video pin"), result, filter, QStringLiteral("Out")),
      FType(MakeVideoType(MEDIASUBTYPE_YV12, 16, 16)) {}

// FLock guards FType, which DecideBufferSize and FillBuffer read while SetOfferedType or
// SetMediaType may change it.
HRESULT TTestVideoPin::GetMediaType(TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  std::lock_guard lock(FLock);
  *mt = FType;
  return S_OK;
}

void TTestVideoPin::SetOfferedType(const TMediaType &mt) {
  std::lock_guard lock(FLock);
  FType = mt;
}

// The type is recorded only once the base has accepted it.
HRESULT TTestVideoPin::SetMediaType(const TMediaType *mt) {
  HRESULT hr = TBCSourceStream::SetMediaType(mt);
  if (SUCCEEDED(hr)) {
    std::lock_guard lock(FLock);
    FType = *mt;
  }
  return hr;
}

// Asks for Buffers buffers of one picture each, 16*16*3/2 = 384 bytes for the default type; the
// allocator may grant other values, but a buffer smaller than one picture fails with E_FAIL.
HRESULT TTestVideoPin::DecideBufferSize(TMemAllocator *allocator, TAllocatorProperties *request) {
  if (!allocator || !request)
    return E_POINTER;
  TAllocatorProperties wanted;
  {
    std::lock_guard lock(FLock);
    wanted.Buffers = Buffers;
    wanted.BufferSize = static_cast<int>(FType.VideoInfo()->Header.SizeImage);
  }
  TAllocatorProperties actual;
  const HRESULT hr = allocator->SetProperties(wanted, actual);
  if (FAILED(hr))
    return hr;
  return actual.BufferSize < wanted.BufferSize ? E_FAIL : S_OK;
}

// FailAt is tested first, so the index equal to it fails even past FrameCount; otherwise every
// index from FrameCount on ends the stream with S_FALSE.
HRESULT TTestVideoPin::FillBuffer(TMediaSample *sample) {
  if (!sample)
    return E_POINTER;
  const int index = FNext;
  if (index == FailAt)
    return E_FAIL;
  if (index >= FrameCount)
    return S_FALSE;
  int size;
  {
    std::lock_guard lock(FLock);
    size = static_cast<int>(FType.VideoInfo()->Header.SizeImage);
  }
  // The fill is clipped to the sample's capacity, so memset never writes past GetSize bytes after
  // a change to a larger picture.
  size = std::min(size, sample->GetSize());
  // Every byte holds index & 0xFF, which the sink records as the frame's first byte to tell frames
  // apart.
  std::memset(sample->GetPointer(), index & 0xFF, static_cast<std::size_t>(size));
  sample->SetActualDataLength(size);
  // Times count from the segment start: with FrameDuration d and a seek to 2d, frame 2 starts at 0
  // and frame 3 at d.
  TReferenceTime start = index * FrameDuration - FSegmentStart, stop = start + FrameDuration;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(true);
  // Only the sample starting at the segment start is marked discontinuous.
  sample->SetDiscontinuity(start == 0);
  FNext = index + 1;
  return S_OK;
}

// Changes the type mid-stream: the downstream input must accept it first, then the pin adopts it
// under the filter's state lock and resizes the allocator, which must be decommitted while its
// properties change.
HRESULT TTestVideoPin::ChangeMediaType(const TMediaType &mt) {
  TBCBaseInputPin *input = ConnectedInput();
  if (!input)
    return VFW_E_NOT_CONNECTED;
  HRESULT hr = input->ReceiveConnection(this, mt);
  if (FAILED(hr))
    return hr;
  {
    std::lock_guard lock(FFilter->StateLock());
    SetMediaType(&mt);
  }
  std::shared_ptr<TMemAllocator> allocator = Allocator();
  allocator->Decommit();
  TAllocatorProperties props;
  allocator->GetProperties(props);
  hr = DecideBufferSize(allocator.get(), &props);
  // The input hears of the resized allocator only when sizing succeeded; Commit runs either way.
  if (SUCCEEDED(hr))
    input->NotifyAllocator(allocator, false);
  allocator->Commit();
  return hr;
}

// Each start of the stream thread opens a segment at the last seek position, which matches the
// segment-relative times FillBuffer stamps.
HRESULT TTestVideoPin::OnThreadStartPlay() {
  return DeliverNewSegment(FSegmentStart, MAX_TIME, 1.0);
}

// Moves to the frame that contains start, rounding down: a start of 2.5 durations resumes at frame
// 2, whose time is then -0.5 of a duration.
void TTestVideoPin::SeekTo(TReferenceTime start) {
  FSegmentStart = start;
  FNext = static_cast<int>(start / FrameDuration);
}

// All frames at FrameDuration each; duration is dereferenced without a check.
HRESULT TSeekableTestSource::GetDuration(TReferenceTime *duration) {
  *duration = Pin()->FrameCount * Pin()->FrameDuration;
  return S_OK;
}

HRESULT TSeekableTestSource::GetPositions(TReferenceTime *current, TReferenceTime *stop) {
  if (current)
    *current = FStart;
  if (stop)
    *stop = MAX_TIME;
  return S_OK;
}

HRESULT TSeekableTestSource::SetPositions(TReferenceTime *current, std::uint32_t currentFlags,
                                          TReferenceTime *, std::uint32_t) {
  // Only absolute positioning of the current position is accepted; the stop arguments are ignored.
  if ((currentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning || !current)
    return E_INVALIDARG;
  FStart = *current;
  TTestVideoPin *pin = Pin();
  // With no stream thread the pin just moves. Otherwise the thread is flushed and stopped before
  // FNext and FSegmentStart change, and is restarted afterwards.
  if (!pin->ThreadExists()) {
    pin->SeekTo(*current);
    return S_OK;
  }
  pin->DeliverBeginFlush();
  pin->Stop();
  pin->SeekTo(*current);
  pin->DeliverEndFlush();
  pin->Run();
  return S_OK;
}

TTestSource::TTestSource() : TBCSource(QStringLiteral("Test Source")) {
  HRESULT hr = S_OK;
  FPin = std::make_unique<TTestVideoPin>(hr, this);
}

// Resetting in the body destroys the pin before the other members and the TBCSource base are torn
// down.
TTestSource::~TTestSource() {
  FPin.reset();
}

// Audio source -----------------------------------------------------------------

TTestAudioPin::TTestAudioPin(HRESULT &result, TTestAudioSource *filter)
    : TBCSourceStream(QStringLiteral("Test audio pin"), result, filter, QStringLiteral("Out")) {}

// The offered format is fixed by Channels and SampleRate at 16 bits.
HRESULT TTestAudioPin::GetMediaType(TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  *mt = MakePcmType(Channels, SampleRate, 16);
  return S_OK;
}

// Two buffers of BufferBytes each; a smaller grant fails with E_FAIL.
HRESULT TTestAudioPin::DecideBufferSize(TMemAllocator *allocator, TAllocatorProperties *request) {
  if (!allocator || !request)
    return E_POINTER;
  TAllocatorProperties wanted;
  wanted.Buffers = 2;
  wanted.BufferSize = BufferBytes;
  TAllocatorProperties actual;
  const HRESULT hr = allocator->SetProperties(wanted, actual);
  if (FAILED(hr))
    return hr;
  return actual.BufferSize < BufferBytes ? E_FAIL : S_OK;
}

// A result of the pin's own meaning "no data yet", which the loop below retries on instead of
// ending the stream.
constexpr HRESULT NothingYet = 99;

HRESULT TTestAudioPin::FillBuffer(TMediaSample *sample) {
  const int index = FNext;
  if (index >= Total)
    return S_FALSE;
  // Total ends the stream, while FGate only holds it back until a test raises the gate.
  if (index >= FGate)
    return NothingYet;
  std::memset(sample->GetPointer(), 0, static_cast<std::size_t>(BufferBytes));
  sample->SetActualDataLength(BufferBytes);
  // The duration is in 10^7 units a second: bytes * 10^7 / (rate * channels * 2). With 48 kHz
  // stereo and 16384-byte buffers that is 163840000000 / 192000 = 853333, about 85 ms.
  const TReferenceTime perBuffer = static_cast<TReferenceTime>(BufferBytes) * 10000000 /
                                   (static_cast<TReferenceTime>(SampleRate) * Channels * 2);
  // Times run back to back from 0 with no segment offset, unlike the video pin's.
  TReferenceTime start = index * perBuffer, stop = start + perBuffer;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(true);
  FNext = index + 1;
  return S_OK;
}

// Like the base loop, but "nothing yet" only goes round again (the way a
// source waiting for its decoder does).
HRESULT TTestAudioPin::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  TCommand command;
  do {
    // While no command is waiting, samples keep flowing; a Run, Pause or Stop request breaks out
    // of this loop.
    while (!CheckRequest(&command)) {
      IMediaSamplePtr sample;
      // A missing buffer, for instance while the allocator is decommitted, is retried after 1 ms
      // instead of ending the loop.
      if (FAILED(GetDeliveryBuffer(sample)) || !sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const HRESULT hr = FillBuffer(sample.get());
      if (hr == S_OK) {
        // If delivery does not return S_OK, the loop stops with S_OK and sends no end of stream.
        if (Deliver(sample) != S_OK)
          return S_OK;
      } else if (hr == NothingYet) {
        // The buffer goes back to the pool before the sleep, so it is not held while the gate is
        // shut.
        sample.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        sample.reset();
        // S_FALSE is the normal end and returns S_OK after the end of stream. Any other failure
        // also sends the end of stream, then EC_ERRORABORT carrying the code.
        DeliverEndOfStream();
        if (hr != S_FALSE)
          FFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr == S_FALSE ? S_OK : hr;
      }
    }
    // Run and Pause are acknowledged and the loop carries on; Stop leaves the do-while, and any
    // other command is answered E_UNEXPECTED.
    if (command == TCommand::Run || command == TCommand::Pause)
      Reply(S_OK);
    else if (command != TCommand::Stop)
      Reply(E_UNEXPECTED);
  } while (command != TCommand::Stop);
  return S_FALSE;
}

TTestAudioSource::TTestAudioSource() : TBCSource(QStringLiteral("Test Audio Source")) {
  HRESULT hr = S_OK;
  FPin = std::make_unique<TTestAudioPin>(hr, this);
}

TTestAudioSource::~TTestAudioSource() {
  FPin.reset();
}

// Recorders ------------------------------------------------------------------------

void TRecordingSink::PresentFrame(const TVideoFrame &frame) {
  std::lock_guard lock(FLock);
  // Only the first data byte is kept, or -1 for an empty frame; with the video pin's fill, that
  // byte is the frame index & 0xFF.
  FFrames.push_back({frame.Length > 0 ? frame.Data[0] : -1, frame.Width, frame.Height, frame.Stride,
                     frame.Start, frame.StreamTime, frame.Poster});
  // Wakes WaitForCount callers, who recheck the count under FLock.
  FChanged.notify_all();
}

// Returns a copy, so callers read it without holding FLock.
std::vector<TShownFrame> TRecordingSink::Frames() const {
  std::lock_guard lock(FLock);
  return FFrames;
}

std::size_t TRecordingSink::Count() const {
  std::lock_guard lock(FLock);
  return FFrames.size();
}

// True once at least n frames have arrived, false after ten seconds; the predicate form copes with
// spurious wakeups.
bool TRecordingSink::WaitForCount(std::size_t n) const {
  std::unique_lock lock(FLock);
  return FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FFrames.size() >= n; });
}

void TRecordingListener::OnGraphEvent(long code, std::intptr_t param1, std::intptr_t) {
  std::lock_guard lock(FLock);
  FEvents.push_back({code, param1});
  FChanged.notify_all();
}

std::vector<TRecordingListener::TEvent> TRecordingListener::Events() const {
  std::lock_guard lock(FLock);
  return FEvents;
}

// Searches every recorded event, so one that arrived before the call still counts.
bool TRecordingListener::WaitFor(long code) const {
  std::unique_lock lock(FLock);
  return FChanged.wait_for(lock, std::chrono::seconds(10), [&] {
    for (const auto &e : FEvents)
      if (e.Code == code)
        return true;
    return false;
  });
}

int TRecordingListener::CountOf(long code) const {
  std::lock_guard lock(FLock);
  int n = 0;
  for (const auto &e : FEvents)
    n += e.Code == code;
  return n;
}

// Accepts any video major type and refuses all else.
HRESULT THoldingRenderer::CheckMediaType(const TMediaType *mt) {
  return mt && mt->MajorType == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Keeping the sample keeps its buffer out of the allocator, so upstream GetBuffer blocks once
// every buffer is held.
HRESULT THoldingRenderer::DoRenderSample(TLock &, const IMediaSamplePtr &sample) {
  FHeld.push_back(sample);
  return S_OK;
}

std::size_t THoldingRenderer::Held() const {
  TLock lock(FRenderLock);
  return FHeld.size();
}

void THoldingRenderer::Release() {
  std::vector<IMediaSamplePtr> held;
  {
    TLock lock(FRenderLock);
    // The samples are moved out under the lock and dropped when held goes out of scope after it,
    // so they return to their allocator outside FRenderLock.
    held.swap(FHeld);
  }
}
