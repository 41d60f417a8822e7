/*
 * Implements pin connection, allocator negotiation and in-band delivery. Connect on an output pin
 * checks the peer, then tries types through AttemptConnection. That sets the type on this side,
 * has the input pin accept it in ReceiveConnection, and finishes with CompleteConnect, where the
 * output pin picks and sizes an allocator and announces it to the input pin. Each failed attempt
 * is undone before the next. Once connected, the Deliver calls forward to the input pin held in
 * FInputPin, and Active and Inactive commit and decommit the allocator.
 */
#include "Pins.h"

TBCBasePin::TBCBasePin(const QString &objectName, TBCBaseFilter *filter, const QString &pinName,
                       TPinDirection direction)
    : FFilter(filter), FObjectName(objectName), FPinName(pinName), FDirection(direction) {}

HRESULT TBCBasePin::ConnectionMediaType(TMediaType &mt) const {
  std::lock_guard lock(FFilter->StateLock());
  if (!IsConnected())
    return VFW_E_NOT_CONNECTED;
  mt = FMt;
  return S_OK;
}

HRESULT TBCBasePin::Connect(TBCBasePin *receivePin, const TMediaType *mt) {
  if (!receivePin)
    return E_POINTER;
  if (FDirection != TPinDirection::Output)
    return E_UNEXPECTED;
  std::lock_guard lock(FFilter->StateLock());
  if (IsConnected())
    return VFW_E_ALREADY_CONNECTED;
  if (FFilter->GetState() != TFilterState::Stopped)
    return VFW_E_NOT_STOPPED;
  // CheckConnect may already have recorded the peer, so a refusal still runs BreakConnect to clear
  // it.
  HRESULT hr = CheckConnect(receivePin);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  if (mt) {
    hr = AttemptConnection(receivePin, *mt);
  } else {
    // Our own types first, then the ones the other side would like.
    hr = TryMediaTypes(receivePin, this);
    if (FAILED(hr)) {
      const HRESULT theirs = TryMediaTypes(receivePin, receivePin);
      // The receiver's result wins when it succeeded or when this pin had nothing acceptable to
      // offer; otherwise the error from this pin's own attempts is kept.
      if (SUCCEEDED(theirs) || hr == VFW_E_NO_ACCEPTABLE_TYPES)
        hr = theirs;
    }
  }
  if (FAILED(hr))
    BreakConnect();
  return hr;
}

HRESULT TBCBasePin::TryMediaTypes(TBCBasePin *receivePin, TBCBasePin *proposer) {
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  // The loop stops at the first result other than S_OK, including VFW_S_NO_MORE_ITEMS. Types the
  // receiver proposes still have to pass this pin's CheckMediaType in AttemptConnection. With no
  // type proposed the result is VFW_E_NO_ACCEPTABLE_TYPES, otherwise the first success or the last
  // failure.
  for (int position = 0;; ++position) {
    TMediaType mt;
    if (proposer->GetMediaType(position, &mt) != S_OK)
      break;
    const HRESULT hr = AttemptConnection(receivePin, mt);
    if (SUCCEEDED(hr))
      return hr;
    last = hr;
  }
  return last;
}

HRESULT TBCBasePin::AttemptConnection(TBCBasePin *receivePin, const TMediaType &mt) {
  if (CheckMediaType(&mt) != S_OK)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // The peer is recorded before SetMediaType and ReceiveConnection so those hooks already see it.
  FConnected = receivePin;
  HRESULT hr = SetMediaType(&mt);
  if (SUCCEEDED(hr)) {
    hr = receivePin->ReceiveConnection(this, mt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(receivePin);
      if (SUCCEEDED(hr))
        return S_OK;
      // The receiver has already accepted the type by now, so a failed CompleteConnect disconnects
      // it too.
      receivePin->Disconnect();
    }
  }
  // Every failure path clears the peer and the type, so the next proposed type starts from an
  // unconnected pin.
  FConnected = nullptr;
  FMt = TMediaType();
  return hr;
}

HRESULT TBCBasePin::ReceiveConnection(TBCBasePin *, const TMediaType &) {
  return E_UNEXPECTED;
}

HRESULT TBCBasePin::Disconnect() {
  std::lock_guard lock(FFilter->StateLock());
  if (!IsConnected())
    return S_FALSE;
  if (FFilter->GetState() != TFilterState::Stopped)
    return VFW_E_NOT_STOPPED;
  // BreakConnect runs while the peer is still recorded, so it can release what the connection set
  // up.
  BreakConnect();
  FConnected = nullptr;
  FMt = TMediaType();
  return S_OK;
}

HRESULT TBCBasePin::QueryAccept(const TMediaType &mt) {
  std::lock_guard lock(FFilter->StateLock());
  // Only S_OK counts as acceptance; any other result, success code or not, becomes S_FALSE.
  return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT TBCBasePin::SetMediaType(const TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  FMt = *mt;
  return S_OK;
}

HRESULT TBCBasePin::GetMediaType(int position, TMediaType *mt) {
  if (!mt)
    return E_POINTER;
  if (position < 0)
    return E_INVALIDARG;
  // The base pin proposes no types, so Connect without a type relies on the receiver's list.
  return VFW_S_NO_MORE_ITEMS;
}

HRESULT TBCBasePin::CheckConnect(TBCBasePin *pin) {
  if (!pin)
    return E_POINTER;
  return pin->Direction() == FDirection ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT TBCBasePin::CompleteConnect(TBCBasePin *) {
  return S_OK;
}

HRESULT TBCBasePin::BreakConnect() {
  return S_OK;
}

HRESULT TBCBasePin::NewSegment(TReferenceTime start, TReferenceTime stop, double rate) {
  FSegmentStart = start;
  FSegmentStop = stop;
  FSegmentRate = rate;
  return S_OK;
}

// Output pin -------------------------------------------------------------

TBCBaseOutputPin::TBCBaseOutputPin(const QString &objectName, TBCBaseFilter *filter, const QString &pinName)
    : TBCBasePin(objectName, filter, pinName, TPinDirection::Output) {}

HRESULT TBCBaseOutputPin::CheckConnect(TBCBasePin *pin) {
  HRESULT hr = TBCBasePin::CheckConnect(pin);
  if (FAILED(hr))
    return hr;
  // Only an input pin derived from TBCBaseInputPin is accepted, because delivery and allocator
  // negotiation call its methods directly.
  auto *input = dynamic_cast<TBCBaseInputPin *>(pin);
  if (!input)
    return E_NOINTERFACE;
  FInputPin = input;
  return S_OK;
}

HRESULT TBCBaseOutputPin::CompleteConnect(TBCBasePin *) {
  TBCBaseInputPin *input = FInputPin;
  if (!input)
    return VFW_E_NOT_CONNECTED;
  return DecideAllocator(input, FAllocator);
}

HRESULT TBCBaseOutputPin::DecideAllocator(TBCBaseInputPin *pin, std::shared_ptr<TMemAllocator> &allocator) {
  TAllocatorProperties props;
  pin->GetAllocatorRequirements(&props);
  std::shared_ptr<TMemAllocator> candidate;
  // If the input pin fails or returns no allocator, a fresh one is made instead.
  if (FAILED(pin->GetAllocator(candidate)) || !candidate)
    candidate = TMemAllocator::Create();
  HRESULT hr = DecideBufferSize(candidate.get(), &props);
  if (FAILED(hr))
    return hr;
  hr = pin->NotifyAllocator(candidate, false);
  if (FAILED(hr))
    return hr;
  // The allocator is stored only after the input pin has accepted it, so a failure leaves
  // FAllocator empty and Active then returns VFW_E_NO_ALLOCATOR.
  allocator = std::move(candidate);
  return S_OK;
}

HRESULT TBCBaseOutputPin::BreakConnect() {
  if (FAllocator) {
    // Decommitting before dropping the reference means samples still held elsewhere are freed on
    // return, and a thread blocked in GetDeliveryBuffer gets VFW_E_NOT_COMMITTED.
    FAllocator->Decommit();
    FAllocator.reset();
  }
  FInputPin = nullptr;
  return S_OK;
}

HRESULT TBCBaseOutputPin::Active() {
  if (!FAllocator)
    return VFW_E_NO_ALLOCATOR;
  return FAllocator->Commit();
}

HRESULT TBCBaseOutputPin::Inactive() {
  if (!FAllocator)
    return VFW_E_NO_ALLOCATOR;
  return FAllocator->Decommit();
}

HRESULT TBCBaseOutputPin::GetDeliveryBuffer(IMediaSamplePtr &sample) {
  // The local copy keeps a reference to the allocator for the whole GetBuffer call, which may
  // block.
  std::shared_ptr<TMemAllocator> allocator = FAllocator;
  if (!allocator)
    return VFW_E_NO_ALLOCATOR;
  return allocator->GetBuffer(sample, true);
}

HRESULT TBCBaseOutputPin::Deliver(const IMediaSamplePtr &sample) {
  // The atomic pin pointer is read once, so the null check and the call use the same value.
  TBCBaseInputPin *input = FInputPin;
  if (!input)
    return VFW_E_NOT_CONNECTED;
  return input->Receive(sample);
}

HRESULT TBCBaseOutputPin::DeliverEndOfStream() {
  TBCBaseInputPin *input = FInputPin;
  return input ? input->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT TBCBaseOutputPin::DeliverBeginFlush() {
  TBCBaseInputPin *input = FInputPin;
  return input ? input->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT TBCBaseOutputPin::DeliverEndFlush() {
  TBCBaseInputPin *input = FInputPin;
  return input ? input->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT TBCBaseOutputPin::DeliverNewSegment(TReferenceTime start, TReferenceTime stop, double rate) {
  TBCBaseInputPin *input = FInputPin;
  return input ? input->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

// Input pin --------------------------------------------------------------

TBCBaseInputPin::TBCBaseInputPin(const QString &objectName, TBCBaseFilter *filter, const QString &pinName)
    : TBCBasePin(objectName, filter, pinName, TPinDirection::Input) {}

HRESULT TBCBaseInputPin::Receive(const IMediaSamplePtr &sample) {
  if (!sample)
    return E_POINTER;
  // While flushing, the sample is dropped with S_FALSE rather than an error; a stopped filter
  // refuses it with VFW_E_WRONG_STATE.
  if (FFlushing)
    return S_FALSE;
  if (FFilter->GetState() == TFilterState::Stopped)
    return VFW_E_WRONG_STATE;
  return S_OK;
}

HRESULT TBCBaseInputPin::GetAllocator(std::shared_ptr<TMemAllocator> &allocator) {
  std::lock_guard lock(FFilter->StateLock());
  if (!FAllocator)
    FAllocator = TMemAllocator::Create();
  allocator = FAllocator;
  return S_OK;
}

HRESULT TBCBaseInputPin::NotifyAllocator(const std::shared_ptr<TMemAllocator> &allocator, bool readOnly) {
  if (!allocator)
    return E_POINTER;
  std::lock_guard lock(FFilter->StateLock());
  FAllocator = allocator;
  FReadOnly = readOnly;
  return S_OK;
}

HRESULT TBCBaseInputPin::GetAllocatorRequirements(TAllocatorProperties *props) {
  if (!props)
    return E_POINTER;
  *props = TAllocatorProperties();
  return S_OK;
}

HRESULT TBCBaseInputPin::CheckConnect(TBCBasePin *pin) {
  HRESULT hr = TBCBasePin::CheckConnect(pin);
  if (FAILED(hr))
    return hr;
  return dynamic_cast<TBCBaseOutputPin *>(pin) ? S_OK : E_NOINTERFACE;
}

HRESULT TBCBaseInputPin::ReceiveConnection(TBCBasePin *connector, const TMediaType &mt) {
  if (!connector)
    return E_POINTER;
  std::lock_guard lock(FFilter->StateLock());
  // A connected pin takes a new type only from its current peer. That path skips the stopped check
  // and CompleteConnect, and a refused type leaves the old one in place.
  TBCBasePin *current = FConnected;
  if (current) {
    // A new type from the pin we are connected to: renegotiation, allowed
    // while streaming.
    if (current != connector)
      return VFW_E_ALREADY_CONNECTED;
    if (CheckMediaType(&mt) != S_OK)
      return VFW_E_TYPE_NOT_ACCEPTED;
    return SetMediaType(&mt);
  }
  if (FFilter->GetState() != TFilterState::Stopped)
    return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (SUCCEEDED(hr) && CheckMediaType(&mt) != S_OK)
    hr = VFW_E_TYPE_NOT_ACCEPTED;
  if (SUCCEEDED(hr)) {
    FConnected = connector;
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr))
      hr = CompleteConnect(connector);
    if (SUCCEEDED(hr))
      return S_OK;
    FConnected = nullptr;
    FMt = TMediaType();
  }
  // Reached only on failure: BreakConnect releases anything CheckConnect or CompleteConnect set
  // up, after the peer and type were cleared.
  BreakConnect();
  return hr;
}

HRESULT TBCBaseInputPin::BreakConnect() {
  if (FAllocator) {
    // The allocator from NotifyAllocator or GetAllocator is decommitted before it is dropped, the
    // same way as on the output side.
    FAllocator->Decommit();
    FAllocator.reset();
  }
  return S_OK;
}

HRESULT TBCBaseInputPin::BeginFlush() {
  // Between BeginFlush and EndFlush, Receive returns S_FALSE for every sample.
  FFlushing = true;
  return S_OK;
}

HRESULT TBCBaseInputPin::EndFlush() {
  FFlushing = false;
  return S_OK;
}
