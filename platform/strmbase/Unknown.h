// CUnknown: the reference-counted base of every COM object of the module,
// with the non-delegating IUnknown that COM aggregation needs. An object
// starts with a count of 0; the creator raises it. Objects and server
// locks are counted module-wide for DllCanUnloadNow.
#pragma once
#include <unknwn.h>
#include <windows.h>

class INonDelegatingUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  // A null outer object means the object is its own owner.
  CUnknown(const wchar_t* name, IUnknown* outer);
  virtual ~CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // The IUnknown that every interface of the object delegates to.
  IUnknown* GetOwner() const { return owner_; }
  const wchar_t* ObjectName() const { return name_; }

  // Live objects and server locks of the module.
  static LONG ActiveObjects();
  static LONG ServerLocks();
  static void LockServer(bool lock);

 protected:
  volatile LONG refCount_ = 0;

 private:
  const wchar_t* name_;
  IUnknown* owner_;
};

// Hands out an interface pointer with one reference.
HRESULT GetInterface(IUnknown* unknown, void** out);

// The IUnknown of an interface of a CUnknown, delegating to the owner.
#define DECLARE_IUNKNOWN                                                      \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { \
    return GetOwner()->QueryInterface(iid, out);                              \
  }                                                                           \
  ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); }  \
  ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }
