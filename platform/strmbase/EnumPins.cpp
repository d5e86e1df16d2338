/*
 * Walks a filter's pins by index and hands out referenced IPin pointers. A position and the
 * filter's pin version seen at construction are compared with the filter's current version before
 * Next, Skip or Clone does its work, because an index means nothing once pins were added or
 * removed. Reset takes the new version and returns to the first pin.
 */
#include "platform/strmbase/EnumPins.h"

#include <new>

#include "platform/strmbase/BaseFilter.h"
#include "platform/strmbase/BasePin.h"

CEnumPins::CEnumPins(CBaseFilter* filter, int position)
    : CUnknown(L"CEnumPins", nullptr),
      filter_(filter),
      position_(position),
      version_(filter->PinVersion()) {
  filter_->AddRef();
}

CEnumPins::~CEnumPins() { filter_->Release(); }

HRESULT STDMETHODCALLTYPE CEnumPins::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IEnumPins)) return GetInterface(static_cast<IEnumPins*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

bool CEnumPins::OutOfSync() const { return version_ != filter_->PinVersion(); }

HRESULT STDMETHODCALLTYPE CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins) return E_POINTER;
  if (count > 1 && !fetched) return E_INVALIDARG;
  if (fetched) *fetched = 0;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG got = 0;
  while (got < count) {
    CBasePin* pin = filter_->GetPin(position_);
    if (!pin) break;
    pins[got] = static_cast<IPin*>(pin);
    // The caller owns one reference for each pin returned and must release it.
    pins[got]->AddRef();
    ++got;
    ++position_;
  }
  if (fetched) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Skip(ULONG count) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  const int left = filter_->GetPinCount() - position_;
  // The 64-bit compare keeps a huge count from turning negative. With 3 pins and position 1, left
  // is 2: Skip(2) moves to 3 with S_OK, while Skip(3) also ends at 3 but returns S_FALSE.
  if (static_cast<LONGLONG>(count) > left) {
    position_ = filter_->GetPinCount();
    return S_FALSE;
  }
  position_ += static_cast<int>(count);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Reset() {
  position_ = 0;
  version_ = filter_->PinVersion();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Clone(IEnumPins** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  // The copy reads the filter's version itself; the check above is what keeps an outdated position
  // from being paired with a new version.
  auto* e = new (std::nothrow) CEnumPins(filter_, position_);
  if (!e) return E_OUTOFMEMORY;
  return GetInterface(static_cast<IEnumPins*>(e), reinterpret_cast<void**>(clone));
}
