// The image properties of DirectShow's IAMVideoProcAmp over the camera's
// own calls, and IVideoProcAmp of the video-capture interfaces, which
// forwards to it. Neither keeps a value: every call goes through the
// IQuillon of the same object (the filter's pass-through, or a pin's).
//
// Colour-only properties (brightness, hue, saturation, colour on/off) are
// refused on monochrome cameras, or served with fixed values while the
// host asks for compatibility.
#pragma once
#include <strmif.h>
#include <vfwmsgs.h>

#include "platform/strmbase/VidCap.h"

class IQuillon;

template <class Camera>
class IAMVideoProcAmpImpl : public IAMVideoProcAmp {
 public:
  HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* delta,
                                     LONG* def, LONG* capsFlags) override;
  HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override;
  HRESULT STDMETHODCALLTYPE Get(LONG property, LONG* value, LONG* flags) override;

 protected:
  // The owner's own camera interface; not referenced (same object).
  void SetQuillon(Camera* quillon) { quillon_ = quillon; }

 private:
  Camera* quillon_ = nullptr;
};

extern template class IAMVideoProcAmpImpl<IQuillon>;

// IVideoProcAmp over the IAMVideoProcAmp of the same object T.
template <class T>
class IVideoProcAmpImpl : public IVideoProcAmp {
#define NEBRYX_PROCAMP_FORWARD(X, id)                                                      \
  HRESULT STDMETHODCALLTYPE get_##X(long* value, long* flags) override {                   \
    return ProcAmp()->Get(id, value, flags);                                               \
  }                                                                                        \
  HRESULT STDMETHODCALLTYPE put_##X(long value, long flags) override {                     \
    return ProcAmp()->Set(id, value, flags);                                               \
  }                                                                                        \
  HRESULT STDMETHODCALLTYPE getRange_##X(long* minimum, long* maximum, long* delta, long* def, \
                                         long* capsFlags) override {                       \
    return ProcAmp()->GetRange(id, minimum, maximum, delta, def, capsFlags);               \
  }

 public:
  NEBRYX_PROCAMP_FORWARD(BacklightCompensation, 8)
  NEBRYX_PROCAMP_FORWARD(Brightness, 0)
  NEBRYX_PROCAMP_FORWARD(ColorEnable, 6)
  NEBRYX_PROCAMP_FORWARD(Contrast, 1)
  NEBRYX_PROCAMP_FORWARD(Gamma, 5)
  NEBRYX_PROCAMP_FORWARD(Saturation, 3)
  NEBRYX_PROCAMP_FORWARD(Sharpness, 4)
  NEBRYX_PROCAMP_FORWARD(WhiteBalance, 7)
  NEBRYX_PROCAMP_FORWARD(Gain, 9)
  NEBRYX_PROCAMP_FORWARD(Hue, 2)
  NEBRYX_PROCAMP_FORWARD(PowerlineFrequency, 13)
#undef NEBRYX_PROCAMP_FORWARD

  HRESULT STDMETHODCALLTYPE get_DigitalMultiplier(long*, long*) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE put_DigitalMultiplier(long, long) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE getRange_DigitalMultiplier(long*, long*, long*, long*,
                                                       long*) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE get_WhiteBalanceComponent(long*, long*, long*) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE put_WhiteBalanceComponent(long, long, long) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE getRange_WhiteBalanceComponent(long*, long*, long*, long*,
                                                           long*) override {
    return E_PROP_ID_UNSUPPORTED;
  }

 private:
  IAMVideoProcAmp* ProcAmp() { return static_cast<IAMVideoProcAmp*>(static_cast<T*>(this)); }
};
