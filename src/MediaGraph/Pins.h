// Pins: the two ends of a connection between filters.
//
// An output pin connects to an input pin by proposing media types (its own
// first, then the input pin's) until one is accepted by both sides:
// CheckMediaType on the output pin, ReceiveConnection on the input pin, then
// SetMediaType on both and CompleteConnect, where the output pin settles the
// allocator (the input pin's, sized by the output pin's DecideBufferSize, and
// announced back with NotifyAllocator). A connected input pin accepts a new
// type from the same output pin through ReceiveConnection at any time: that
// is how a source changes the picture size while it streams.
//
// Negotiation runs under the filter's state lock of the pin that is asked.
// The streaming calls (Receive, EndOfStream, NewSegment, the flush pair) run
// on the upstream filter's streaming thread and take no state lock.
#pragma once

#include "Allocator.h"
#include "BaseFilter.h"

#include <QString>

#include <atomic>
#include <memory>

enum class TPinDirection { Input, Output };

class TBCBaseInputPin;

class TBCBasePin {
public:
  TBCBasePin(const QString &objectName, TBCBaseFilter *filter, const QString &pinName,
             TPinDirection direction);
  virtual ~TBCBasePin() = default;
  TBCBasePin(const TBCBasePin &) = delete;
  TBCBasePin &operator=(const TBCBasePin &) = delete;

  QString Name() const { return FPinName; }
  QString ObjectName() const { return FObjectName; }
  TPinDirection Direction() const { return FDirection; }
  TBCBaseFilter *Filter() const { return FFilter; }

  // Connection state. The connected pin and the type change only under the
  // filter's state lock.
  bool IsConnected() const { return FConnected.load() != nullptr; }
  TBCBasePin *GetConnected() const { return FConnected; }
  // A copy of the connection's type; VFW_E_NOT_CONNECTED when unconnected.
  HRESULT ConnectionMediaType(TMediaType &mt) const;
  const TMediaType &CurrentMediaType() const { return FMt; }

  // Output pins: connect to receivePin, with the given type only when mt is
  // set. Input pins refuse with E_UNEXPECTED.
  virtual HRESULT Connect(TBCBasePin *receivePin, const TMediaType *mt);
  // Input pins: accept a connection (or a new type from the pin already
  // connected) when CheckMediaType accepts the type.
  virtual HRESULT ReceiveConnection(TBCBasePin *connector, const TMediaType &mt);
  // Breaks this side of the connection; S_FALSE when not connected.
  virtual HRESULT Disconnect();
  // S_OK when CheckMediaType accepts the type, else S_FALSE.
  HRESULT QueryAccept(const TMediaType &mt);

  // Hooks. GetMediaType: the types this pin proposes, position 0 first;
  // VFW_S_NO_MORE_ITEMS past the last.
  virtual HRESULT CheckMediaType(const TMediaType *mt) = 0;
  virtual HRESULT SetMediaType(const TMediaType *mt);
  virtual HRESULT GetMediaType(int position, TMediaType *mt);
  virtual HRESULT CheckConnect(TBCBasePin *pin);
  virtual HRESULT CompleteConnect(TBCBasePin *receivePin);
  virtual HRESULT BreakConnect();

  // State changes of the owning filter, for connected pins only.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(TReferenceTime /*start*/) { return S_OK; }

  // In-band stream control (input pins act on them).
  virtual HRESULT EndOfStream() { return S_OK; }
  virtual HRESULT BeginFlush() { return S_OK; }
  virtual HRESULT EndFlush() { return S_OK; }
  virtual HRESULT NewSegment(TReferenceTime start, TReferenceTime stop, double rate);

protected:
  HRESULT AttemptConnection(TBCBasePin *receivePin, const TMediaType &mt);
  HRESULT TryMediaTypes(TBCBasePin *receivePin, TBCBasePin *proposer);

  TBCBaseFilter *FFilter;
  std::atomic<TBCBasePin *> FConnected{nullptr};
  TMediaType FMt;
  TReferenceTime FSegmentStart = 0, FSegmentStop = MAX_TIME;
  double FSegmentRate = 1.0;

private:
  QString FObjectName;
  QString FPinName;
  TPinDirection FDirection;
};

class TBCBaseOutputPin : public TBCBasePin {
public:
  TBCBaseOutputPin(const QString &objectName, TBCBaseFilter *filter, const QString &pinName);

  // Sizes the allocator: ask it for count and size with SetProperties and
  // check what it granted.
  virtual HRESULT DecideBufferSize(TMemAllocator *allocator, TAllocatorProperties *request) = 0;
  // Takes the input pin's allocator (or a new one), sizes it from the input
  // pin's requirements through DecideBufferSize and announces it.
  virtual HRESULT DecideAllocator(TBCBaseInputPin *pin, std::shared_ptr<TMemAllocator> &allocator);

  HRESULT CompleteConnect(TBCBasePin *receivePin) override;
  HRESULT BreakConnect() override;
  HRESULT CheckConnect(TBCBasePin *pin) override;
  // Commit / decommit the allocator.
  HRESULT Active() override;
  HRESULT Inactive() override;

  // A free buffer of the allocator; blocks while none is free. Fails with
  // VFW_E_NOT_COMMITTED once the allocator is decommitted (graph stopping).
  virtual HRESULT GetDeliveryBuffer(IMediaSamplePtr &sample);
  // Hands a filled sample to the connected input pin.
  virtual HRESULT Deliver(const IMediaSamplePtr &sample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(TReferenceTime start, TReferenceTime stop, double rate);

  TBCBaseInputPin *ConnectedInput() const { return FInputPin; }
  std::shared_ptr<TMemAllocator> Allocator() const { return FAllocator; }

protected:
  std::shared_ptr<TMemAllocator> FAllocator;
  std::atomic<TBCBaseInputPin *> FInputPin{nullptr};
};

class TBCBaseInputPin : public TBCBasePin {
public:
  TBCBaseInputPin(const QString &objectName, TBCBaseFilter *filter, const QString &pinName);

  // One sample from upstream. S_OK to go on; S_FALSE or a failure tells the
  // source to stop delivering (flushing, stopped, end of stream).
  virtual HRESULT Receive(const IMediaSamplePtr &sample);

  // The allocator this pin offers (made on first use).
  virtual HRESULT GetAllocator(std::shared_ptr<TMemAllocator> &allocator);
  // The allocator the output pin settled on.
  virtual HRESULT NotifyAllocator(const std::shared_ptr<TMemAllocator> &allocator, bool readOnly);
  // Count and size this pin would like; zero means no wish.
  virtual HRESULT GetAllocatorRequirements(TAllocatorProperties *props);

  HRESULT ReceiveConnection(TBCBasePin *connector, const TMediaType &mt) override;
  HRESULT CheckConnect(TBCBasePin *pin) override;
  HRESULT BreakConnect() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  bool IsFlushing() const { return FFlushing; }
  bool IsReadOnly() const { return FReadOnly; }

protected:
  std::shared_ptr<TMemAllocator> FAllocator;
  bool FReadOnly = false;
  std::atomic<bool> FFlushing{false};
};
