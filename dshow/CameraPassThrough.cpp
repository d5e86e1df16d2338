// The filter's camera interface family: the table's bodies pass each call
// on to the camera object; the methods marked OWN follow below.
#include <cmath>
#include <cstring>
#include <type_traits>
#include <limits>

#include "core/BaseImpl.h"
#include "dshow/Camera.h"
#include "dshow/CameraPins.h"

namespace {

// Fits the error code to the method's return type. As an unsigned 32-bit number it reads
// 0x8000FFFF, which could pass for a value; the ZERO body returns 0 instead.
template <class T>
T NoCamera() {
  return static_cast<T>(E_UNEXPECTED);
}

inline bool AnyNull() { return false; }
// Walks the arguments and tests only the pointers, so an integer argument of 0 does not count as
// null.
template <class First, class... Rest>
bool AnyNull(First first, Rest... rest) {
  if constexpr (std::is_pointer_v<First>) {
    if (!first) return true;
  }
  return AnyNull(rest...);
}

constexpr double kPi = 3.141592653589793;
// The double nearest 0.6 x pi.
constexpr double kStrengthScale = 1.8849555921538759;

// Toward zero, after a nudge away from it: a value that is an integer but
// for the last bit of the product (99.99999999999999) stays that integer.
int32_t ToInteger(double value) {
  // NaN here and out-of-range values below are settled before the cast, which is undefined for
  // them.
  if (std::isnan(value)) return 0;
  value += std::copysign(1e-9, value);
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

IQuillon* CCamera::Quillon() const { return camera_; }

// Null means either no camera or a camera without this interface; the bodies below treat both
// alike.
template <class I>
I* CCamera::Reach(REFIID iid) const {
  if (!camera_) return nullptr;
  if constexpr (std::is_same_v<I, IQuillon>) {
    return camera_;
  } else {
    // The camera object's interfaces count no references: none to drop.
    I* face = nullptr;
    if (FAILED(camera_->QueryInterface(iid, reinterpret_cast<void**>(&face)))) {
      return nullptr;
    }
    return face;
  }
}

#define NEBRYX_BODY_PASS(iface, result, name, params, args)   \
  result STDMETHODCALLTYPE CCamera::name params {             \
    iface* face = Reach<iface>(IID_##iface);                             \
    if (!face) return NoCamera<result>();                     \
    return face->name args;                                   \
  }
// Null arguments are refused before the camera is looked up, so they give E_POINTER even when
// there is no camera.
#define NEBRYX_BODY_PTR(iface, result, name, params, args)    \
  result STDMETHODCALLTYPE CCamera::name params {             \
    if (AnyNull args) return static_cast<result>(E_POINTER);  \
    iface* face = Reach<iface>(IID_##iface);                             \
    if (!face) return NoCamera<result>();                     \
    return face->name args;                                   \
  }
#define NEBRYX_BODY_ZERO(iface, result, name, params, args)   \
  result STDMETHODCALLTYPE CCamera::name params {             \
    iface* face = Reach<iface>(IID_##iface);                             \
    if (!face) return 0;                                      \
    return face->name args;                                   \
  }
// Empty, so that the method list can name a method whose body is written by hand.
#define NEBRYX_BODY_OWN(iface, result, name, params, args)
// The mark in the method list picks the body by token pasting. A new method needs a list entry
// with its mark and, if that is OWN, a definition below.
#define NEBRYX_BODY(iface, result, name, params, args, mark) \
  NEBRYX_BODY_##mark(iface, result, name, params, args)
NEBRYX_FILTER_QUILLON_METHODS(NEBRYX_BODY)
#undef NEBRYX_BODY
#undef NEBRYX_BODY_OWN
#undef NEBRYX_BODY_ZERO
#undef NEBRYX_BODY_PTR
#undef NEBRYX_BODY_PASS

HRESULT STDMETHODCALLTYPE CCamera::put_VignetStrengthInt(int32_t strength) {
  // 100 becomes 100 x pi / 180 x 0.6, about 1.0472. The getter multiplies by 180 and divides by
  // 0.6 x pi, which leads back to 100.
  return put_VignetStrength(static_cast<double>(strength) * kPi / 180 * 0.6);
}

HRESULT STDMETHODCALLTYPE CCamera::get_VignetStrengthInt(int32_t* strength) {
  double value = 0;
  const HRESULT hr = get_VignetStrength(&value);
  if (SUCCEEDED(hr) && strength) *strength = ToInteger(value * 180 / kStrengthScale);
  return hr;
}

HRESULT STDMETHODCALLTYPE CCamera::put_VignetInnerRadiusInt(int32_t percent) {
  // 100 percent is stored as 0.25 and 50 percent as 0.125; the getter's factor of 100 x 4 undoes
  // this.
  return put_VignetInnerRadius(static_cast<double>(percent) / 100 * 0.25);
}

HRESULT STDMETHODCALLTYPE CCamera::get_VignetInnerRadiusInt(int32_t* percent) {
  double value = 0;
  const HRESULT hr = get_VignetInnerRadius(&value);
  if (SUCCEEDED(hr) && percent) *percent = ToInteger(value * 100 * 4);
  return hr;
}

HRESULT STDMETHODCALLTYPE CCamera::put_HighBitDepth(BOOL on) {
  if (!camera_) return E_UNEXPECTED;
  // A camera limited to 8 bits has nothing to switch, and the request counts as done.
  if (Quillon()->get_MaxBitDepth() <= 8) return S_OK;
  BOOL current = on;
  const HRESULT hr = Quillon()->get_HighBitDepth(&current);
  if (FAILED(hr)) return hr;
  // Any non-zero BOOL is true, so truth values are compared, not numbers. An unchanged setting
  // returns here without interrupting the pins.
  if ((current != 0) == (on != 0)) return S_OK;
  PausePins();
  // The result is kept so that ResumePins also runs when the switch fails.
  const HRESULT result = Quillon()->put_HighBitDepth(on);
  ResumePins();
  return result;
}

HRESULT STDMETHODCALLTYPE CCamera::put_Roi(uint32_t x, uint32_t y, uint32_t width,
                                           uint32_t height) {
  if (!camera_) return E_UNEXPECTED;
  if (!previewPin_ || !previewPin_->IsConnected()) return Quillon()->put_Roi(x, y, width, height);
  // A connected preview pin keeps its size: only the offsets may move.
  uint32_t currentWidth = 0, currentHeight = 0;
  if (FAILED(Quillon()->get_Roi(nullptr, nullptr, &currentWidth, &currentHeight))) {
    return E_UNEXPECTED;
  }
  // Offsets of 0 with a width of 0 ask for the whole frame, whatever the height. The full size is
  // filled in for the comparison below, so the request passes only if the current region already
  // has that size.
  if (x == 0 && y == 0 && width == 0) {
    int32_t fullWidth = 0, fullHeight = 0;
    const HRESULT hr = Quillon()->get_PreviewSize(&fullWidth, &fullHeight);
    if (FAILED(hr)) return hr;
    width = static_cast<uint32_t>(fullWidth);
    height = static_cast<uint32_t>(fullHeight);
  }
  if (width != currentWidth || height != currentHeight) return E_UNEXPECTED;
  return Quillon()->put_Roi(x, y, width, height);
}

HRESULT STDMETHODCALLTYPE CCamera::get_ModelName(char* buffer) {
  if (!buffer) return E_POINTER;
  if (modelNameText_.empty()) return E_UNEXPECTED;
  // The extra byte is the terminating zero. No length is passed in, so the caller's buffer must
  // have room for the whole name.
  std::memcpy(buffer, modelNameText_.c_str(), modelNameText_.size() + 1);
  return S_OK;
}

int32_t STDMETHODCALLTYPE CCamera::LoadPreset(int32_t index) {
  IQuillonPreset* presets = Reach<IQuillonPreset>(IID_IQuillonPreset);
  if (!presets) return static_cast<int32_t>(E_UNEXPECTED);
  // Decided once, so that pause and resume stay paired. Reach has succeeded by now, so Quillon()
  // is not null.
  const bool pause = Quillon()->get_MaxBitDepth() > 8;
  if (pause) PausePins();
  const int32_t result = presets->LoadPreset(index);
  if (pause) ResumePins();
  return result;
}

// Answered from the filter's own field, so it works without a camera.
HRESULT STDMETHODCALLTYPE CCamera::get_Index(uint32_t* index) {
  if (!index) return E_POINTER;
  *index = cameraIndex_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CCamera::put_Index(uint32_t) { return E_NOTIMPL; }
