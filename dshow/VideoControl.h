// IAMVideoControl of the filter: the still trigger only. GetCaps offers
// the trigger when the camera has still resolutions; SetMode with the
// trigger flag calls Trigger, which the filter overrides.
#pragma once
#include <strmif.h>

#include "core/IQuillon.h"

template <class T>
class IAMVideoControlImpl : public IAMVideoControl {
 public:
  HRESULT STDMETHODCALLTYPE GetCaps(IPin*, LONG* flags) override {
    if (!flags) return E_POINTER;
    IQuillonStillImage* still = static_cast<T*>(this);
    *flags = still->get_StillSizeCount() >= 1 ? VideoControlFlag_Trigger : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMode(IPin* pin, LONG mode) override {
    return (mode & VideoControlFlag_Trigger) ? Trigger(pin) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMode(IPin*, LONG* mode) override {
    if (!mode) return E_POINTER;
    *mode = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentActualFrameRate(IPin*, LONGLONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMaxAvailableFrameRate(IPin*, LONG, SIZE, LONGLONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetFrameRateList(IPin*, LONG, SIZE, LONG*, LONGLONG**) override {
    return E_NOTIMPL;
  }

  // Takes one still on the pin.
  virtual HRESULT Trigger(IPin*) { return E_FAIL; }
};
