// The class factory over a table row, and the module-level calls behind
// DllGetClassObject and DllCanUnloadNow.
#pragma once
#include <unknwn.h>

#include "platform/strmbase/FactoryTemplate.h"

class CClassFactory final : public IClassFactory {
 public:
  explicit CClassFactory(const CFactoryTemplate* row);
  CClassFactory(const CClassFactory&) = delete;
  CClassFactory& operator=(const CClassFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // Deletes an object that its creation function built with a failure.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ~CClassFactory();
  const CFactoryTemplate* row_;
  volatile LONG refCount_ = 0;
};

// CLASS_E_CLASSNOTAVAILABLE for a class not in the table.
HRESULT GetClassObjectFromTable(const FactoryTable& table, REFCLSID clsid, REFIID iid, void** out);
// S_OK when no object of the module lives and no lock is held.
HRESULT CanUnloadServer();
