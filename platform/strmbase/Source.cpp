#include "platform/strmbase/Source.h"

#include <algorithm>
#include <new>

#include "platform/strmbase/SourceStream.h"

// The state lock is a member that the base filter points to: the base is
// built first but does not touch the lock before this constructor ran.
CSource::CSource(const wchar_t* name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &stateLock_, clsid) {}

CSource::~CSource() = default;

int CSource::GetPinCount() {
  CAutoLock lock(&stateLock_);
  return static_cast<int>(pins_.size());
}

CBasePin* CSource::GetPin(int index) {
  CAutoLock lock(&stateLock_);
  if (index < 0 || index >= static_cast<int>(pins_.size())) return nullptr;
  return pins_[static_cast<size_t>(index)];
}

HRESULT CSource::AddPin(CSourceStream* pin) {
  CAutoLock lock(&stateLock_);
  try {
    pins_.push_back(pin);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin) {
  CAutoLock lock(&stateLock_);
  auto it = std::find(pins_.begin(), pins_.end(), pin);
  if (it == pins_.end()) return S_FALSE;
  pins_.erase(it);
  IncrementPinVersion();
  return S_OK;
}
