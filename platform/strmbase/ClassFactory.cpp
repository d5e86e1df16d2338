/*
 * Creates COM objects from a table that maps class ids to creation functions.
 * GetClassObjectFromTable looks up the row and wraps it in a CClassFactory, whose CreateInstance
 * calls the row's function. Factories hold a server lock while they live, so CanUnloadServer
 * refuses unloading as long as one exists.
 */
#include "platform/strmbase/ClassFactory.h"

#include <new>

#include "platform/strmbase/Unknown.h"

const CFactoryTemplate* FactoryTable::Find(REFCLSID clsid) const {
  for (int i = 0; i < count; ++i) {
    // The first matching row wins, so a duplicate class id further down is never reached.
    if (IsEqualCLSID(*rows[i].clsid, clsid)) return &rows[i];
  }
  return nullptr;
}

// A factory keeps the module loaded like any object of it.
CClassFactory::CClassFactory(const CFactoryTemplate* row) : row_(row) {
  CUnknown::LockServer(true);
}

CClassFactory::~CClassFactory() { CUnknown::LockServer(false); }

HRESULT STDMETHODCALLTYPE CClassFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) {
    return E_NOINTERFACE;
  }
  *out = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE CClassFactory::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

ULONG STDMETHODCALLTYPE CClassFactory::Release() {
  // The count is kept in a local because refCount_ no longer exists after delete this.
  const LONG n = InterlockedDecrement(&refCount_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT STDMETHODCALLTYPE CClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An aggregated object hands out its non-delegating IUnknown only.
  if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  CUnknown* object = row_->create(outer, &hr);
  if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    // No reference has been handed out yet, so the object is deleted directly.
    delete object;
    return hr;
  }
  // A temporary reference holds the object during the query. On success the caller's reference
  // remains after the release; on failure nothing else holds the object.
  object->NonDelegatingAddRef();
  hr = object->NonDelegatingQueryInterface(iid, out);
  object->NonDelegatingRelease();
  return hr;
}

HRESULT STDMETHODCALLTYPE CClassFactory::LockServer(BOOL lock) {
  CUnknown::LockServer(lock != FALSE);
  return S_OK;
}

HRESULT GetClassObjectFromTable(const FactoryTable& table, REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Checked before the factory is created, so the final QueryInterface cannot fail and strand an
  // object. The new factory starts at count 0, and that call raises it to the caller's 1.
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) {
    return E_NOINTERFACE;
  }
  const CFactoryTemplate* row = table.Find(clsid);
  if (!row) return CLASS_E_CLASSNOTAVAILABLE;
  CClassFactory* factory = new (std::nothrow) CClassFactory(row);
  if (!factory) return E_OUTOFMEMORY;
  return factory->QueryInterface(iid, out);
}

HRESULT CanUnloadServer() {
  return CUnknown::ActiveObjects() == 0 && CUnknown::ServerLocks() == 0 ? S_OK : S_FALSE;
}
