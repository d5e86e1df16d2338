// The video-capture camera interfaces of the Windows SDK that the mingw-w64
// headers lack. Every method is __stdcall and pops its own arguments, so
// each one keeps its documented argument list even where an object only
// refuses it.
#pragma once
#include <unknwn.h>
#include <windows.h>

// An inline constexpr definition lets several source files include the header without duplicate
// symbols.
inline constexpr IID IID_IVideoProcAmp = {
    0x4050560e, 0x42a7, 0x413a, {0x85, 0xc2, 0x09, 0x26, 0x9a, 0x2d, 0x0f, 0x44}};
inline constexpr IID IID_ICameraControl = {
    0x2ba1785d, 0x4d1b, 0x44ef, {0x85, 0xe8, 0xc7, 0xf1, 0xd3, 0xf2, 0x01, 0x84}};

// get_X (value, flags), put_X (value, flags), getRange_X (minimum,
// maximum, stepping delta, default, caps flags).
#define VIDCAP_PROPERTY(X)                                                                  \
  virtual HRESULT STDMETHODCALLTYPE get_##X(long* value, long* flags) = 0;                  \
  virtual HRESULT STDMETHODCALLTYPE put_##X(long value, long flags) = 0;                    \
  virtual HRESULT STDMETHODCALLTYPE getRange_##X(long* minimum, long* maximum, long* delta, \
                                                 long* def, long* capsFlags) = 0;
// Supplies the range method alone, for controls whose get and put are written out by hand.
#define VIDCAP_RANGE(X)                                                                     \
  virtual HRESULT STDMETHODCALLTYPE getRange_##X(long* minimum, long* maximum, long* delta, \
                                                 long* def, long* capsFlags) = 0;

// 39 methods.
class IVideoProcAmp : public IUnknown {
 public:
  // Declaration order is the vtable order a binary caller relies on, so no entry may be moved,
  // dropped or inserted. After the three IUnknown slots 0 to 2, this entry takes 3 to 5,
  // Brightness 6 to 8, and PowerlineFrequency ends at 38.
  VIDCAP_PROPERTY(BacklightCompensation)
  VIDCAP_PROPERTY(Brightness)
  VIDCAP_PROPERTY(ColorEnable)
  VIDCAP_PROPERTY(Contrast)
  VIDCAP_PROPERTY(Gamma)
  VIDCAP_PROPERTY(Saturation)
  VIDCAP_PROPERTY(Sharpness)
  VIDCAP_PROPERTY(WhiteBalance)
  VIDCAP_PROPERTY(Gain)
  VIDCAP_PROPERTY(Hue)
  VIDCAP_PROPERTY(DigitalMultiplier)
  VIDCAP_PROPERTY(PowerlineFrequency)
  virtual HRESULT STDMETHODCALLTYPE get_WhiteBalanceComponent(long* value1, long* value2,
                                                              long* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_WhiteBalanceComponent(long value1, long value2,
                                                              long flags) = 0;
  // One range serves both component values. It takes the last slot, 41, which gives 12 x 3 + 3 =
  // 39 methods after IUnknown.
  VIDCAP_RANGE(WhiteBalanceComponent)
};

// 51 methods.
class ICameraControl : public IUnknown {
 public:
  // Slots run from 3 here as well. Four controls of three methods fill 3 to 14, and
  // get_FocalLengths, which has neither put nor range, takes 15 alone.
  VIDCAP_PROPERTY(Exposure)
  VIDCAP_PROPERTY(Focus)
  VIDCAP_PROPERTY(Iris)
  VIDCAP_PROPERTY(Zoom)
  virtual HRESULT STDMETHODCALLTYPE get_FocalLengths(long* ocular, long* objectiveMinimum,
                                                     long* objectiveMaximum) = 0;
  VIDCAP_PROPERTY(Pan)
  VIDCAP_PROPERTY(Tilt)
  virtual HRESULT STDMETHODCALLTYPE get_PanTilt(long* pan, long* tilt, long* flags) = 0;
  // Sets pan and tilt together; no range method follows, so Roll starts right after it at slot 24.
  virtual HRESULT STDMETHODCALLTYPE put_PanTilt(long pan, long tilt, long flags) = 0;
  VIDCAP_PROPERTY(Roll)
  VIDCAP_PROPERTY(ExposureRelative)
  VIDCAP_PROPERTY(FocusRelative)
  VIDCAP_PROPERTY(IrisRelative)
  VIDCAP_PROPERTY(ZoomRelative)
  virtual HRESULT STDMETHODCALLTYPE get_PanRelative(long* value, long* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PanRelative(long value, long flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TiltRelative(long* value, long* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TiltRelative(long value, long flags) = 0;
  VIDCAP_RANGE(TiltRelative)
  virtual HRESULT STDMETHODCALLTYPE get_PanTiltRelative(long* pan, long* tilt, long* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PanTiltRelative(long pan, long tilt, long flags) = 0;
  // The range of PanRelative stands here, at slot 46, and not beside its get and put at 39 and 40;
  // grouping the three would shift every method in between.
  VIDCAP_RANGE(PanRelative)
  VIDCAP_PROPERTY(RollRelative)
  virtual HRESULT STDMETHODCALLTYPE get_ScanMode(long* value, long* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ScanMode(long value, long flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PrivacyMode(long* value, long* flags) = 0;
  // Slot 53, the last: 51 methods plus the three of IUnknown make 54 entries.
  virtual HRESULT STDMETHODCALLTYPE put_PrivacyMode(long value, long flags) = 0;
};

#undef VIDCAP_PROPERTY
#undef VIDCAP_RANGE
