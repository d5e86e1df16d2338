/*
 * Implements reference counting and identity for COM objects that may be aggregated. Construction
 * and destruction keep a module-wide count of live objects, next to a separate count of server
 * locks, and both change only through interlocked calls. The non-delegating methods act on the
 * object's own count, and the pointer handed out for IID_IUnknown leads to them.
 */
#include "platform/strmbase/Unknown.h"

namespace {
volatile LONG activeObjects = 0;
volatile LONG serverLocks = 0;
}  // namespace

CUnknown::CUnknown(const wchar_t* name, IUnknown* outer)
    : name_(name),
      owner_(outer ? outer
                   : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this))) {
  InterlockedIncrement(&activeObjects);
}

CUnknown::~CUnknown() { InterlockedDecrement(&activeObjects); }

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown)) {
    // The cast works because INonDelegatingUnknown declares its three methods in IUnknown's order,
    // so AddRef through this pointer lands in NonDelegatingAddRef, not in the owner.
    return GetInterface(reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)),
                        out);
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
  const LONG n = InterlockedDecrement(&refCount_);
  if (n > 0) return static_cast<ULONG>(n);
  // A count raised and lowered again inside the destructor must not delete
  // a second time.
  refCount_ = 1;
  delete this;
  return 0;
}

LONG CUnknown::ActiveObjects() { return activeObjects; }
LONG CUnknown::ServerLocks() { return serverLocks; }
void CUnknown::LockServer(bool lock) {
  if (lock) {
    InterlockedIncrement(&serverLocks);
  } else {
    InterlockedDecrement(&serverLocks);
  }
}

HRESULT GetInterface(IUnknown* unknown, void** out) {
  if (!out) return E_POINTER;
  *out = unknown;
  unknown->AddRef();
  return S_OK;
}
