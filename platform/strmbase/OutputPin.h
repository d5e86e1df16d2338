// CBaseOutputPin: an output pin that delivers samples to an IMemInputPin
// through an allocator agreed at connection: the input pin's own, else the
// system memory allocator, sized by DecideBufferSize.
#pragma once
#include <strmif.h>

#include "platform/strmbase/BasePin.h"

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                 const wchar_t* pinName);
  ~CBaseOutputPin() override;

  HRESULT CheckConnect(IPin* peer) override;
  HRESULT CompleteConnect(IPin* receiver) override;
  HRESULT BreakConnect() override;
  // Commits the allocator; Inactive decommits it, which also ends a
  // GetDeliveryBuffer that waits for a free sample.
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Sets the allocator's properties from the request.
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** allocator);

  HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                            DWORD flags);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  IMemAllocator* Allocator() const { return allocator_; }

 protected:
  IMemAllocator* allocator_ = nullptr;  // referenced while connected
  IMemInputPin* input_ = nullptr;       // referenced while connected

 private:
  HRESULT TryAllocator(IMemInputPin* input, IMemAllocator* allocator);
};
