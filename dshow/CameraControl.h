// Exposure through DirectShow's IAMCameraControl (as a power of two in
// seconds) and ICameraControl of the video-capture interfaces (also in
// microseconds). Both reach the camera through the IQuillon of the same
// object T; every other camera property is unsupported.
#pragma once
#include <strmif.h>
#include <vfwmsgs.h>

#include <cstdint>

#include "core/IQuillon.h"
#include "platform/strmbase/VidCap.h"

// Entry i is 1,000,000 x 2^(i - 19) µs, truncated: the control value i - 19.
extern const int32_t ExposureLog2Table[31];

// The control value of a time: the first entry the time does not exceed,
// 11 above the table.
int32_t ExposureTimeToLog2(int32_t microseconds);
// The time of a control value; values outside -31..11 are clamped.
int32_t ExposureLog2ToTime(int32_t value);

// The exposure calls of both interfaces, over a camera interface.
namespace exposure {
// Auto (1) while auto exposure is on, else manual (2); nothing for null.
HRESULT ReadAutoFlags(IQuillon* camera, LONG* flags);
HRESULT GetRange(IQuillon* camera, LONG* minimum, LONG* maximum, LONG* delta, LONG* def,
                 LONG* capsFlags);
HRESULT Get(IQuillon* camera, LONG* value, LONG* flags);
HRESULT Set(IQuillon* camera, LONG value, LONG flags);
HRESULT GetRelative(IQuillon* camera, LONG* value, LONG* flags);
HRESULT SetRelative(IQuillon* camera, LONG value, LONG flags);
HRESULT GetRangeRelative(IQuillon* camera, LONG* minimum, LONG* maximum, LONG* delta, LONG* def,
                         LONG* capsFlags);
}  // namespace exposure

template <class T>
class IAMCameraControlImpl : public IAMCameraControl {
 public:
  HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* delta,
                                     LONG* def, LONG* capsFlags) override {
    if (property != CameraControl_Exposure) return E_PROP_ID_UNSUPPORTED;
    return exposure::GetRange(Quillon(), minimum, maximum, delta, def, capsFlags);
  }
  HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override {
    if (property != CameraControl_Exposure) return E_PROP_ID_UNSUPPORTED;
    return exposure::Set(Quillon(), value, flags);
  }
  HRESULT STDMETHODCALLTYPE Get(LONG property, LONG* value, LONG* flags) override {
    if (property != CameraControl_Exposure) return E_PROP_ID_UNSUPPORTED;
    return exposure::Get(Quillon(), value, flags);
  }

 private:
  IQuillon* Quillon() { return static_cast<IQuillon*>(static_cast<T*>(this)); }
};

template <class T>
class ICameraControlImpl : public ICameraControl {
// The camera has none of these: refused with the arguments untouched.
#define NEBRYX_NO_PROPERTY(X)                                                              \
  HRESULT STDMETHODCALLTYPE get_##X(long*, long*) override { return E_PROP_ID_UNSUPPORTED; } \
  HRESULT STDMETHODCALLTYPE put_##X(long, long) override { return E_PROP_ID_UNSUPPORTED; }   \
  HRESULT STDMETHODCALLTYPE getRange_##X(long*, long*, long*, long*, long*) override {       \
    return E_PROP_ID_UNSUPPORTED;                                                          \
  }

 public:
  HRESULT STDMETHODCALLTYPE get_Exposure(long* value, long* flags) override {
    return exposure::Get(Quillon(), value, flags);
  }
  HRESULT STDMETHODCALLTYPE put_Exposure(long value, long flags) override {
    return exposure::Set(Quillon(), value, flags);
  }
  HRESULT STDMETHODCALLTYPE getRange_Exposure(long* minimum, long* maximum, long* delta,
                                              long* def, long* capsFlags) override {
    return exposure::GetRange(Quillon(), minimum, maximum, delta, def, capsFlags);
  }
  HRESULT STDMETHODCALLTYPE get_ExposureRelative(long* value, long* flags) override {
    return exposure::GetRelative(Quillon(), value, flags);
  }
  HRESULT STDMETHODCALLTYPE put_ExposureRelative(long value, long flags) override {
    return exposure::SetRelative(Quillon(), value, flags);
  }
  HRESULT STDMETHODCALLTYPE getRange_ExposureRelative(long* minimum, long* maximum, long* delta,
                                                      long* def, long* capsFlags) override {
    return exposure::GetRangeRelative(Quillon(), minimum, maximum, delta, def, capsFlags);
  }

  NEBRYX_NO_PROPERTY(Focus)
  NEBRYX_NO_PROPERTY(Iris)
  NEBRYX_NO_PROPERTY(Zoom)
  HRESULT STDMETHODCALLTYPE get_FocalLengths(long*, long*, long*) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  NEBRYX_NO_PROPERTY(Pan)
  NEBRYX_NO_PROPERTY(Tilt)
  HRESULT STDMETHODCALLTYPE get_PanTilt(long*, long*, long*) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE put_PanTilt(long, long, long) override { return E_PROP_ID_UNSUPPORTED; }
  NEBRYX_NO_PROPERTY(Roll)
  NEBRYX_NO_PROPERTY(FocusRelative)
  NEBRYX_NO_PROPERTY(IrisRelative)
  NEBRYX_NO_PROPERTY(ZoomRelative)
  HRESULT STDMETHODCALLTYPE get_PanRelative(long*, long*) override { return E_PROP_ID_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE put_PanRelative(long, long) override { return E_PROP_ID_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE get_TiltRelative(long*, long*) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE put_TiltRelative(long, long) override { return E_PROP_ID_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE getRange_TiltRelative(long*, long*, long*, long*, long*) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE get_PanTiltRelative(long*, long*, long*) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE put_PanTiltRelative(long, long, long) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE getRange_PanRelative(long*, long*, long*, long*, long*) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  NEBRYX_NO_PROPERTY(RollRelative)
  HRESULT STDMETHODCALLTYPE get_ScanMode(long*, long*) override { return E_PROP_ID_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE put_ScanMode(long, long) override { return E_PROP_ID_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE get_PrivacyMode(long*, long*) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE put_PrivacyMode(long, long) override { return E_PROP_ID_UNSUPPORTED; }
#undef NEBRYX_NO_PROPERTY

 private:
  IQuillon* Quillon() { return static_cast<IQuillon*>(static_cast<T*>(this)); }
};
