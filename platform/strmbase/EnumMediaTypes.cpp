/*
 * Walks a pin's media types by index and hands out task-memory copies. The state is a position and
 * the pin's type version seen at construction; Next, Skip and Clone refuse to go on when the pin's
 * version has moved, and Reset takes the new version and starts again at the first type.
 */
#include "platform/strmbase/EnumMediaTypes.h"

#include <new>

#include "platform/strmbase/BasePin.h"
#include "platform/strmbase/MediaType.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, int position)
    : CUnknown(L"CEnumMediaTypes", nullptr),
      pin_(pin),
      position_(position),
      version_(pin->MediaTypeVersion()) {
  // Next, Skip and Reset all call into the pin, so it must outlive the enumerator; the destructor
  // gives this reference back.
  pin_->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { pin_->Release(); }

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IEnumMediaTypes)) {
    return GetInterface(static_cast<IEnumMediaTypes*>(this), out);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

bool CEnumMediaTypes::OutOfSync() const { return version_ != pin_->MediaTypeVersion(); }

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types,
                                                ULONG* fetched) {
  if (!types) return E_POINTER;
  // Without fetched, a caller asking for several types could not tell how many entries a short
  // result filled.
  if (count > 1 && !fetched) return E_INVALIDARG;
  if (fetched) *fetched = 0;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG got = 0;
  while (got < count) {
    CMediaType type;
    if (pin_->GetMediaType(position_, &type) != S_OK) break;
    AM_MEDIA_TYPE* copy = CreateMediaType(type);
    // A failed copy ends the batch as the end of the list does: S_FALSE, with the position still
    // on this type.
    if (!copy) break;
    types[got++] = copy;
    ++position_;
  }
  if (fetched) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Skip(ULONG count) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  for (ULONG i = 0; i < count; ++i) {
    CMediaType type;
    // The end shows only when the pin refuses a position: with 3 types, Skip(5) from 0 stops at 3
    // and returns S_FALSE.
    if (pin_->GetMediaType(position_, &type) != S_OK) return S_FALSE;
    ++position_;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Reset() {
  position_ = 0;
  version_ = pin_->MediaTypeVersion();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Clone(IEnumMediaTypes** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  auto* e = new (std::nothrow) CEnumMediaTypes(pin_, position_);
  if (!e) return E_OUTOFMEMORY;
  return GetInterface(static_cast<IEnumMediaTypes*>(e), reinterpret_cast<void**>(clone));
}
