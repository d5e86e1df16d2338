/*
 * Connects an output pin to a memory input pin and passes samples and stream notices to it.
 * CheckConnect obtains the transport interface, CompleteConnect then settles the allocator through
 * DecideAllocator, and BreakConnect drops both. Between these, Active and Inactive commit and
 * decommit the allocator that GetDeliveryBuffer draws from. Samples travel through input_, end of
 * stream and new segments through connected_.
 */
#include "platform/strmbase/OutputPin.h"

#include <uuids.h>

CBaseOutputPin::CBaseOutputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock,
                               HRESULT* result, const wchar_t* pinName)
    : CBasePin(objectName, filter, lock, result, pinName, PINDIR_OUTPUT) {}

// Virtual calls no longer reach derived classes here, so this class's own BreakConnect runs.
CBaseOutputPin::~CBaseOutputPin() { BreakConnect(); }

HRESULT CBaseOutputPin::CheckConnect(IPin* peer) {
  HRESULT hr = CBasePin::CheckConnect(peer);
  if (FAILED(hr)) return hr;
  IMemInputPin* input = nullptr;
  hr = peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  if (FAILED(hr)) return VFW_E_NO_TRANSPORT;
  // An earlier attempt may have left an interface here; its reference is dropped before the new
  // one is stored.
  if (input_) input_->Release();
  input_ = input;
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
  if (!input_) return E_UNEXPECTED;
  if (allocator_) {
    allocator_->Release();
    allocator_ = nullptr;
  }
  return DecideAllocator(input_, &allocator_);
}

// Each pointer is nulled after its release, so a repeated call, such as the destructor's after a
// disconnect, finds nothing to do.
HRESULT CBaseOutputPin::BreakConnect() {
  if (allocator_) {
    // The input pin may hold its own reference to the allocator, so releasing ours need not end
    // it; decommitting stops it from giving out buffers.
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  if (input_) {
    input_->Release();
    input_ = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::TryAllocator(IMemInputPin* input, IMemAllocator* allocator) {
  ALLOCATOR_PROPERTIES request{};
  // The result is not checked: an input pin without requirements leaves the request at zero.
  input->GetAllocatorRequirements(&request);
  // The memory allocator refuses an alignment of 0.
  if (request.cbAlign == 0) request.cbAlign = 1;
  HRESULT hr = DecideBufferSize(allocator, &request);
  if (FAILED(hr)) return hr;
  // FALSE tells the input pin that the samples are not read-only.
  return input->NotifyAllocator(allocator, FALSE);
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* input, IMemAllocator** allocator) {
  *allocator = nullptr;
  HRESULT hr = input->GetAllocator(allocator);
  if (SUCCEEDED(hr) && *allocator) {
    hr = TryAllocator(input, *allocator);
    if (SUCCEEDED(hr)) return S_OK;
  }
  // The input pin's allocator can be present yet refused by TryAllocator; its reference must go
  // before the pointer is reused for the fallback.
  if (*allocator) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                        reinterpret_cast<void**>(allocator));
  if (FAILED(hr)) return hr;
  hr = TryAllocator(input, *allocator);
  if (SUCCEEDED(hr)) return S_OK;
  (*allocator)->Release();
  *allocator = nullptr;
  return hr;
}

HRESULT CBaseOutputPin::Active() {
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  return allocator_->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  // Without an allocator this is a failure, so a caller that accepts unconnected pins must test
  // for a connection first.
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  return allocator_->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                          REFERENCE_TIME* stop, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  if (!input_) return VFW_E_NOT_CONNECTED;
  return input_->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!connected_) return VFW_E_NOT_CONNECTED;
  return connected_->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (!connected_) return VFW_E_NOT_CONNECTED;
  return connected_->NewSegment(start, stop, rate);
}
