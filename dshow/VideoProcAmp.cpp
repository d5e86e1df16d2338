/*
 * Answers DirectShow's picture property calls by turning them into calls on the camera interface.
 * Get, Set and GetRange first look the property up in kProperties and refuse unknown ids, as well
 * as colour-only ones on a monochrome camera. With HostCompatMode set, such a camera instead
 * reports fixed values and ignores writes. Five properties then map directly to a camera getter
 * and setter; colour enable, white balance, gain and power line frequency need a conversion or a
 * check of the camera first.
 */
#include "dshow/VideoProcAmp.h"

#include <cstdint>

#include "core/IQuillon.h"
#include "core/ProcessFlags.h"
#include "dshow/CameraControl.h"

namespace {

constexpr LONG kManual = VideoProcAmp_Flags_Manual;
constexpr LONG kAutoAndManual = VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual;
constexpr LONG kPowerlineFrequency = 13;
constexpr int32_t kDefaultTemperature = 6503;
constexpr int32_t kDefaultTint = 1000;

struct Property {
  LONG id;
  LONG minimum, maximum, def, caps;
  bool colourOnly;
  LONG fixedValue;  // what a monochrome camera reports in compatibility mode
};

// The first column is the lookup key, so each id may appear once. The zero limits of the gain row
// are replaced in GetRange by the camera's own.
constexpr Property kProperties[] = {
    {VideoProcAmp_Brightness, -64, 64, 0, kManual, true, 0},
    {VideoProcAmp_Contrast, -100, 100, 0, kManual, false, 0},
    {VideoProcAmp_Hue, -180, 180, 0, kManual, true, 0},
    {VideoProcAmp_Saturation, 0, 255, 128, kManual, true, 128},
    {VideoProcAmp_Gamma, 20, 180, 100, kManual, false, 0},
    {VideoProcAmp_ColorEnable, 0, 1, 1, kManual, true, 0},
    {VideoProcAmp_WhiteBalance, 2000, 15000, kDefaultTemperature, kAutoAndManual, false, 0},
    {VideoProcAmp_Gain, 0, 0, 0, kAutoAndManual, false, 0},
    {kPowerlineFrequency, 0, 2, 0, kManual, false, 0},
};

const Property* Find(LONG id) {
  for (const Property& p : kProperties) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// Lets callers pass null for results they do not want.
void Put(LONG* out, LONG value) {
  if (out) *out = value;
}

bool Monochrome(IQuillon* camera) { return camera->IsMonochrome() == S_OK; }

// Colour-only properties on a monochrome camera: refused, unless the host
// asks for compatibility.
bool Refused(IQuillon* camera, const Property& p) {
  return p.colourOnly && !HostCompatMode && Monochrome(camera);
}
bool Fixed(IQuillon* camera, const Property& p) {
  return p.colourOnly && HostCompatMode && Monochrome(camera);
}

// Property 0 (no anti-flicker), 1 (50 Hz), 2 (60 Hz) against the camera's
// 2 (DC), 1 (AC 50 Hz), 0 (AC 60 Hz); both ways alike.
LONG MapPowerline(LONG value) { return value >= 0 && value <= 2 ? 2 - value : value; }

using Getter = HRESULT (STDMETHODCALLTYPE IQuillon::*)(int32_t*);
using Setter = HRESULT (STDMETHODCALLTYPE IQuillon::*)(int32_t);

// The properties that pass straight through to one camera getter and setter.
bool Plain(LONG id, Getter* get, Setter* set) {
  // Fills both pointers or, on false, neither; Get and Set each use one of them.
  switch (id) {
    case VideoProcAmp_Brightness:
      *get = &IQuillon::get_Brightness;
      *set = &IQuillon::put_Brightness;
      return true;
    case VideoProcAmp_Contrast:
      *get = &IQuillon::get_Contrast;
      *set = &IQuillon::put_Contrast;
      return true;
    case VideoProcAmp_Hue:
      *get = &IQuillon::get_Hue;
      *set = &IQuillon::put_Hue;
      return true;
    case VideoProcAmp_Saturation:
      *get = &IQuillon::get_Saturation;
      *set = &IQuillon::put_Saturation;
      return true;
    case VideoProcAmp_Gamma:
      *get = &IQuillon::get_Gamma;
      *set = &IQuillon::put_Gamma;
      return true;
    default:
      return false;
  }
}

// A null value skips the gain read, but the flags are still filled in.
HRESULT GetGain(IQuillon* camera, LONG* value, LONG* flags) {
  if (value) {
    uint16_t gain = 0;
    const HRESULT hr = camera->get_ExpoGain(&gain);
    if (FAILED(hr)) return hr;
    *value = gain;
  }
  // The gain is automatic while auto exposure is.
  return exposure::ReadAutoFlags(camera, flags);
}

}  // namespace

template <class Camera>
HRESULT STDMETHODCALLTYPE IAMVideoProcAmpImpl<Camera>::GetRange(LONG property, LONG* minimum,
                                                                LONG* maximum, LONG* delta,
                                                                LONG* def, LONG* capsFlags) {
  const Property* p = Find(property);
  if (!p || Refused(quillon_, *p)) return E_PROP_ID_UNSUPPORTED;
  // A copy, because the gain limits are written into it and the table is constant.
  Property row = *p;
  switch (property) {
    case VideoProcAmp_WhiteBalance:
      // Colour only as well: the camera has no white balance without colour.
      if (!HostCompatMode && Monochrome(quillon_)) return E_PROP_ID_UNSUPPORTED;
      break;
    case VideoProcAmp_Gain: {
      uint16_t low = 0, high = 0, standard = 0;
      const HRESULT hr = quillon_->get_ExpoGainRange(&low, &high, &standard);
      if (FAILED(hr)) return hr;
      row.minimum = low;
      row.maximum = high;
      row.def = standard;
      break;
    }
    case kPowerlineFrequency: {
      int32_t mode = 0;
      // The mode is not used: the call only finds out whether the camera has this setting, and
      // anything but S_OK counts as no.
      if (quillon_->get_LightFrequency(&mode) != S_OK) return E_PROP_ID_UNSUPPORTED;
      break;
    }
    default:
      break;
  }
  Put(minimum, row.minimum);
  Put(maximum, row.maximum);
  Put(delta, 1);
  Put(def, row.def);
  Put(capsFlags, row.caps);
  return S_OK;
}

template <class Camera>
HRESULT STDMETHODCALLTYPE IAMVideoProcAmpImpl<Camera>::Get(LONG property, LONG* value,
                                                           LONG* flags) {
  const Property* p = Find(property);
  if (!p || Refused(quillon_, *p)) return E_PROP_ID_UNSUPPORTED;
  if (Fixed(quillon_, *p)) {
    Put(value, p->fixedValue);
    Put(flags, kManual);
    return S_OK;
  }
  Getter get = nullptr;
  Setter set = nullptr;
  // LONG and int32_t are both 32 bits wide on Windows, so the camera can write straight into the
  // caller's variable.
  if (Plain(property, &get, &set)) {
    // The caller's pointer goes on: a null one is the camera's to refuse.
    const HRESULT hr = (quillon_->*get)(reinterpret_cast<int32_t*>(value));
    if (FAILED(hr)) return hr;
  } else if (property == VideoProcAmp_ColorEnable) {
    if (value) {
      BOOL grey = FALSE;
      const HRESULT hr = quillon_->get_Chrome(&grey);
      if (FAILED(hr)) return hr;
      *value = grey ? 0 : 1;
    }
  } else if (property == VideoProcAmp_WhiteBalance) {
    if (value) {
      int32_t temperature = kDefaultTemperature, tint = kDefaultTint;
      const HRESULT hr = quillon_->get_WhiteBalanceTempTint(&temperature, &tint);
      if (hr == E_NOTIMPL && !HostCompatMode) return E_PROP_ID_UNSUPPORTED;
      // In compatibility mode a camera without temperature and tint reports the default, 6503,
      // rather than an error.
      if (hr == E_NOTIMPL) {
        temperature = kDefaultTemperature;
      } else if (FAILED(hr)) {
        return hr;
      }
      *value = temperature;
    }
  } else if (property == VideoProcAmp_Gain) {
    return GetGain(quillon_, value, flags);
  } else if (property == kPowerlineFrequency) {
    int32_t mode = 0;
    if (quillon_->get_LightFrequency(&mode) != S_OK) return E_PROP_ID_UNSUPPORTED;
    // A camera mode of 0 (60 Hz) is reported as 2; a mode outside 0 to 2 comes back unchanged.
    Put(value, MapPowerline(mode));
  }
  Put(flags, kManual);
  return S_OK;
}

template <class Camera>
HRESULT STDMETHODCALLTYPE IAMVideoProcAmpImpl<Camera>::Set(LONG property, LONG value,
                                                           LONG flags) {
  const Property* p = Find(property);
  if (!p || Refused(quillon_, *p)) return E_PROP_ID_UNSUPPORTED;
  // Success without a write, so a compatible host can set colour properties on a monochrome camera
  // without seeing errors.
  if (Fixed(quillon_, *p)) return S_OK;
  Getter get = nullptr;
  Setter set = nullptr;
  if (Plain(property, &get, &set)) return (quillon_->*set)(static_cast<int32_t>(value));
  switch (property) {
    case VideoProcAmp_ColorEnable:
      // The camera's flag means grey, the property means colour, so the sense is inverted: 0 sends
      // TRUE, 1 sends FALSE.
      return quillon_->put_Chrome(value == 0 ? TRUE : FALSE);
    case VideoProcAmp_WhiteBalance: {
      // The camera takes temperature and tint together, so the present tint is read first and sent
      // back. Setting 5000 while the tint is 1100 sends (5000, 1100); without the read the tint
      // would fall back to 1000.
      int32_t temperature = static_cast<int32_t>(value), tint = kDefaultTint;
      const HRESULT hr = quillon_->get_WhiteBalanceTempTint(&temperature, &tint);
      if (hr == E_NOTIMPL) return HostCompatMode ? S_OK : E_PROP_ID_UNSUPPORTED;
      if (FAILED(hr)) return hr;
      return quillon_->put_WhiteBalanceTempTint(static_cast<int32_t>(value), tint);
    }
    case VideoProcAmp_Gain:
      // A gain the camera's 16 bits cannot hold would arrive as another one.
      if (value < 0 || value > 0xFFFF) return E_INVALIDARG;
      // The cast keeps the low 16 bits: 65535 fits, while 65536 would have become 0.
      return quillon_->put_ExpoGain(static_cast<uint16_t>(value));
    case kPowerlineFrequency: {
      if (flags & VideoProcAmp_Flags_Auto) return E_PROP_ID_UNSUPPORTED;
      // Has to come before the mapping, which hands values outside 0 to 2 on unchanged.
      if (value < 0 || value > 2) return E_INVALIDARG;
      int32_t mode = 0;
      if (quillon_->get_LightFrequency(&mode) != S_OK) return E_PROP_ID_UNSUPPORTED;
      return quillon_->put_LightFrequency(static_cast<int32_t>(MapPowerline(value)));
    }
    default:
      return E_PROP_ID_UNSUPPORTED;
  }
}

// The method bodies are in this source file, so other files can link only against instantiations
// made here; another Camera type needs its own line.
template class IAMVideoProcAmpImpl<IQuillon>;
