/*
 * Connects a filter's pin to a peer and keeps the agreed media type. The connecting side runs
 * Connect, AgreeMediaType, TryTypes and AttemptConnection, which calls the peer's
 * ReceiveConnection; both sides pass through the CheckConnect, CheckMediaType, SetMediaType and
 * CompleteConnect hooks, with BreakConnect as the undo step. Connections are made and broken only
 * while the filter is stopped, under the lock passed to the constructor. Streaming calls have
 * refusing defaults here, which derived pins replace where they take data.
 */
#include "platform/strmbase/BasePin.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "platform/strmbase/BaseFilter.h"
#include "platform/strmbase/CritSec.h"
#include "platform/strmbase/EnumMediaTypes.h"

// The filter pointer is stored without a reference. As the pin's own references are counted on the
// filter, holding one here would keep the filter alive for good.
CBasePin::CBasePin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock,
                   HRESULT* /*result*/, const wchar_t* pinName, PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr),
      filter_(filter),
      lock_(lock),
      pinName_(pinName ? pinName : L""),
      direction_(direction) {}

CBasePin::~CBasePin() {
  if (connected_) connected_->Release();
}

HRESULT STDMETHODCALLTYPE CBasePin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IPin)) return GetInterface(static_cast<IPin*>(this), out);
  if (IsEqualIID(iid, IID_IQualityControl)) {
    return GetInterface(static_cast<IQualityControl*>(this), out);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// A pin lives as long as its filter: its references are the filter's.
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingAddRef() { return filter_->AddRef(); }
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingRelease() { return filter_->Release(); }

HRESULT STDMETHODCALLTYPE CBasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
  if (!receiver) return E_POINTER;
  CAutoLock lock(lock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  // Without a type the choice is left entirely to negotiation; otherwise the caller's type is
  // copied and may be complete or only a filter on the candidates.
  if (!type) return AgreeMediaType(receiver, nullptr);
  CMediaType partial;
  if (!partial.Set(*type)) return E_OUTOFMEMORY;
  return AgreeMediaType(receiver, &partial);
}

HRESULT CBasePin::AgreeMediaType(IPin* receiver, const CMediaType* partial) {
  // A complete type leaves nothing to negotiate, so it gets a single attempt and its result is
  // final.
  if (partial && !partial->IsPartiallySpecified()) return AttemptConnection(receiver, partial);
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    IEnumMediaTypes* types = nullptr;
    // This pin's own types are tried first, then the receiver's. A side that cannot enumerate is
    // skipped.
    const HRESULT got = pass == 0 ? EnumMediaTypes(&types) : receiver->EnumMediaTypes(&types);
    if (FAILED(got) || !types) continue;
    const HRESULT hr = TryTypes(receiver, partial, types);
    types->Release();
    if (SUCCEEDED(hr)) return hr;
    // Keeps the more telling error. If the first pass ends in VFW_E_TYPE_NOT_ACCEPTED and the
    // second finds no candidate, the caller gets VFW_E_TYPE_NOT_ACCEPTED.
    if (hr != VFW_E_NO_ACCEPTABLE_TYPES) last = hr;
  }
  return last;
}

HRESULT CBasePin::TryTypes(IPin* receiver, const CMediaType* partial, IEnumMediaTypes* types) {
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  AM_MEDIA_TYPE* next = nullptr;
  ULONG fetched = 0;
  while (types->Next(1, &next, &fetched) == S_OK && fetched == 1) {
    CMediaType candidate;
    // The enumerator's allocated type is copied and freed at once, so no path out of the loop body
    // has to free it.
    const bool copied = candidate.Set(*next);
    DeleteMediaType(next);
    if (!copied) return E_OUTOFMEMORY;
    if (partial && !candidate.MatchesPartial(*partial)) continue;
    const HRESULT hr = AttemptConnection(receiver, &candidate);
    if (SUCCEEDED(hr)) return hr;
    // A refused candidate does not end the search; if all are refused, the last refusal is
    // reported.
    last = hr;
  }
  return last;
}

HRESULT CBasePin::AttemptConnection(IPin* receiver, const CMediaType* type) {
  HRESULT hr = CheckConnect(receiver);
  if (FAILED(hr)) {
    // BreakConnect also runs after a failed CheckConnect, so an override must cope with a check
    // that got only part of the way.
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(type);
  if (hr == S_OK) hr = SetMediaType(type);
  if (hr != S_OK) {
    BreakConnect();
    // Anything but S_OK is a refusal. A success code such as S_FALSE must be turned into an error
    // here, or the caller would take it for a connection.
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Set before the peer is called, so that a peer calling back during ReceiveConnection, and
  // CompleteConnect after it, find the connection in place.
  connected_ = receiver;
  connected_->AddRef();
  hr = receiver->ReceiveConnection(static_cast<IPin*>(this), type);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(receiver);
    if (SUCCEEDED(hr)) return S_OK;
    // The receiver has already accepted and holds a reference to this pin, so it must be told to
    // let go.
    receiver->Disconnect();
  }
  connected_->Release();
  connected_ = nullptr;
  // Here connected_ is already null, whereas Disconnect calls BreakConnect with it still set; an
  // override has to handle both.
  BreakConnect();
  FreeMediaType(mediaType_);
  return hr;
}

HRESULT STDMETHODCALLTYPE CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (!connector || !type) return E_POINTER;
  CAutoLock lock(lock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  // Starting from this pin's own direction means that a peer which reports success without writing
  // a value is refused.
  PIN_DIRECTION peer = direction_;
  if (FAILED(connector->QueryDirection(&peer)) || peer == direction_) {
    return VFW_E_INVALID_DIRECTION;
  }
  CMediaType offered;
  if (!offered.Set(*type)) return E_OUTOFMEMORY;
  HRESULT hr = CheckConnect(connector);
  // The exact verdict of CheckMediaType is dropped: any result but S_OK reaches the connector as
  // VFW_E_TYPE_NOT_ACCEPTED.
  if (SUCCEEDED(hr)) hr = CheckMediaType(&offered) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  if (SUCCEEDED(hr)) hr = SetMediaType(&offered);
  if (SUCCEEDED(hr)) {
    connected_ = connector;
    connected_->AddRef();
    hr = CompleteConnect(connector);
    if (SUCCEEDED(hr)) return S_OK;
    connected_->Release();
    connected_ = nullptr;
  }
  BreakConnect();
  return hr;
}

// Ends this side only. The peer keeps its own reference until its Disconnect is called too; an
// unconnected pin returns S_FALSE.
HRESULT STDMETHODCALLTYPE CBasePin::Disconnect() {
  CAutoLock lock(lock_);
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  if (!connected_) return S_FALSE;
  BreakConnect();
  connected_->Release();
  connected_ = nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  CAutoLock lock(lock_);
  *pin = connected_;
  if (!connected_) return VFW_E_NOT_CONNECTED;
  connected_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  CAutoLock lock(lock_);
  if (!connected_) {
    *type = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  // The caller gets its own copy and frees it; in the unconnected case above the structure is
  // cleared.
  return CopyMediaType(type, mediaType_);
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = filter_;
  filter_->AddRef();
  // Cuts the name to MAX_PIN_NAME - 1 characters, which is 127, and leaves the last place for the
  // terminator.
  const size_t n = pinName_.size() < MAX_PIN_NAME - 1 ? pinName_.size() : MAX_PIN_NAME - 1;
  std::wmemcpy(info->achName, pinName_.c_str(), n);
  info->achName[n] = L'\0';
  info->dir = direction_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  // Includes the terminator: the name "Out" takes (3 + 1) * 2 = 8 bytes. The caller frees the
  // block with CoTaskMemFree.
  const size_t bytes = (pinName_.size() + 1) * sizeof(wchar_t);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*id) return E_OUTOFMEMORY;
  std::memcpy(*id, pinName_.c_str(), bytes);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  CMediaType offered;
  if (!offered.Set(*type)) return E_OUTOFMEMORY;
  // Failures of the check also become S_FALSE, so the caller sees a plain yes or no.
  return CheckMediaType(&offered) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = nullptr;
  auto* e = new (std::nothrow) CEnumMediaTypes(this, 0);
  if (!e) return E_OUTOFMEMORY;
  return GetInterface(static_cast<IEnumMediaTypes*>(e), reinterpret_cast<void**>(types));
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
// Stream control travels downstream only: an output pin takes none.
HRESULT STDMETHODCALLTYPE CBasePin::EndOfStream() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE CBasePin::BeginFlush() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE CBasePin::EndFlush() { return E_UNEXPECTED; }

// Only records the segment; a pin that must pass it downstream has to override this.
HRESULT STDMETHODCALLTYPE CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                               double rate) {
  segmentStart_ = start;
  segmentStop_ = stop;
  segmentRate_ = rate;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CBasePin::SetSink(IQualityControl* sink) {
  qualitySink_ = sink;
  return S_OK;
}

// VFW_S_NO_MORE_ITEMS is a success code, so callers must compare with S_OK rather than use
// SUCCEEDED.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
  return mediaType_.Set(*type) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::CheckConnect(IPin* peer) {
  PIN_DIRECTION peerDirection = direction_;
  if (FAILED(peer->QueryDirection(&peerDirection))) return E_FAIL;
  return peerDirection == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }
// The callers in this class ignore the result, so an override cannot stop a disconnection by
// failing.
HRESULT CBasePin::BreakConnect() { return S_OK; }
