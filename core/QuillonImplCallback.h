// What the pipeline helper reports back to the camera object: each slot
// raises its event, then calls the caller's notification callback. No
// IUnknown part.
#pragma once
#include <windows.h>

#include <cstdint>

class QuillonImplCallback {
 public:
  virtual void STDMETHODCALLTYPE FireExposure() = 0;  // 0
  virtual void STDMETHODCALLTYPE FireTempTint(int32_t temperature, int32_t tint) = 0;
  virtual void STDMETHODCALLTYPE FireWhiteBalanceGain(const int32_t* gains) = 0;
  virtual void STDMETHODCALLTYPE FireChrome() = 0;
  virtual void STDMETHODCALLTYPE FireBlackBalance(const uint16_t* offsets) = 0;
  virtual void STDMETHODCALLTYPE FireFfc() = 0;
  virtual void STDMETHODCALLTYPE FireDfc() = 0;  // 6

 protected:
  ~QuillonImplCallback() = default;
};
