/*
 * Translates exposure between the camera's microseconds and DirectShow's power-of-two seconds,
 * together with the auto or manual flag. The public calls go through one shared reader and one
 * shared writer, so both scales treat the flag and errors alike; the ranges are read separately.
 * No state is kept here: each call asks the camera afresh.
 */
#include "dshow/CameraControl.h"

#include <algorithm>

// Must stay ascending, because the search takes the first entry that fits. Entry 19 is one second,
// control value 0.
const int32_t ExposureLog2Table[31] = {
    1,         3,         7,         15,        30,        61,        122,       244,
    488,       976,       1953,      3906,      7812,      15625,     31250,     62500,
    125000,    250000,    500000,    1000000,   2000000,   4000000,   8000000,   16000000,
    32000000,  64000000,  128000000, 256000000, 512000000, 1024000000, 2048000000};

namespace {

constexpr LONG kAutoAndManual = CameraControl_Flags_Auto | CameraControl_Flags_Manual;

void Put(LONG* out, LONG value) {
  // Callers may pass null for results they do not want.
  if (out) *out = value;
}

// The time, as a power of two or in µs, and auto exposure's state.
HRESULT ReadExposure(IQuillon* camera, LONG* value, LONG* flags, bool log2) {
  // A null value skips reading the time, so a caller can ask for the flag alone.
  if (value) {
    uint32_t time = 0;
    const HRESULT hr = camera->get_ExpoTime(&time);
    if (FAILED(hr)) return hr;
    *value = log2 ? ExposureTimeToLog2(static_cast<int32_t>(time)) : static_cast<LONG>(time);
  }
  return exposure::ReadAutoFlags(camera, flags);
}

// Writes the time, then the auto switch. A manual write reports a refused
// time; an automatic one reports the switch, as the time is only a start.
HRESULT WriteExposure(IQuillon* camera, uint32_t microseconds, bool writeTime, LONG flags) {
  // The auto bit decides alone: with both bits set the write is automatic, with neither it is
  // manual.
  const bool automatic = (flags & CameraControl_Flags_Auto) != 0;
  const HRESULT timeResult = writeTime ? camera->put_ExpoTime(microseconds) : S_OK;
  const HRESULT autoResult = camera->put_AutoExpoEnable(automatic ? 1 : 0);
  if (!automatic && FAILED(timeResult)) return timeResult;
  return autoResult;
}

}  // namespace

int32_t ExposureTimeToLog2(int32_t microseconds) {
  for (int i = 0; i < 31; ++i) {
    // Rounds up to the next power: 10000 µs first fits under 15625, entry 13, giving -6.
    // Converting -6 back gives 15625, not 10000. Anything up to 1 µs gives -19.
    if (microseconds <= ExposureLog2Table[i]) return i - 19;
  }
  return 11;
}

int32_t ExposureLog2ToTime(int32_t value) {
  // The upper limit keeps the product within 32 bits: 11 gives 2048000000, while 12 would
  // overflow.
  value = std::clamp(value, -31, 11);
  if (value >= 0) return 1000000 * (int32_t{1} << value);
  // The 64-bit shift is needed for -31. Values below -19 divide by more than a million and give 0.
  return static_cast<int32_t>(1000000 / (int64_t{1} << -value));
}

namespace exposure {

HRESULT ReadAutoFlags(IQuillon* camera, LONG* flags) {
  if (!flags) return S_OK;
  int32_t enabled = 1;
  const HRESULT hr = camera->get_AutoExpoEnable(&enabled);
  if (FAILED(hr)) return hr;
  *flags = enabled ? CameraControl_Flags_Auto : CameraControl_Flags_Manual;
  return S_OK;
}

HRESULT GetRange(IQuillon* camera, LONG* minimum, LONG* maximum, LONG* delta, LONG* def,
                 LONG* capsFlags) {
  // Flags and step do not depend on the camera and are filled in even if the range query fails;
  // GetRangeRelative writes nothing in that case.
  Put(capsFlags, kAutoAndManual);
  Put(delta, 1);
  uint32_t low = 0, high = 0, standard = 0;
  const HRESULT hr = camera->get_ExpoTimeRange(&low, &high, &standard);
  if (FAILED(hr)) return hr;
  Put(minimum, ExposureTimeToLog2(static_cast<int32_t>(low)));
  Put(maximum, ExposureTimeToLog2(static_cast<int32_t>(high)));
  Put(def, ExposureTimeToLog2(static_cast<int32_t>(standard)));
  return S_OK;
}

HRESULT Get(IQuillon* camera, LONG* value, LONG* flags) {
  return ReadExposure(camera, value, flags, true);
}

HRESULT Set(IQuillon* camera, LONG value, LONG flags) {
  const int32_t time = ExposureLog2ToTime(static_cast<int32_t>(value));
  // The time is written in automatic mode too, since 0 is a valid control value here, meaning one
  // second.
  return WriteExposure(camera, static_cast<uint32_t>(time), true, flags);
}

HRESULT GetRelative(IQuillon* camera, LONG* value, LONG* flags) {
  return ReadExposure(camera, value, flags, false);
}

HRESULT SetRelative(IQuillon* camera, LONG value, LONG flags) {
  // Switching to automatic keeps the time unless one is given.
  const bool writeTime = !(flags & CameraControl_Flags_Auto) || value > 0;
  return WriteExposure(camera, static_cast<uint32_t>(value), writeTime, flags);
}

HRESULT GetRangeRelative(IQuillon* camera, LONG* minimum, LONG* maximum, LONG* delta, LONG* def,
                         LONG* capsFlags) {
  uint32_t low = 0, high = 0, standard = 0;
  const HRESULT hr = camera->get_ExpoTimeRange(&low, &high, &standard);
  if (FAILED(hr)) return hr;
  Put(minimum, static_cast<LONG>(low));
  Put(maximum, static_cast<LONG>(high));
  Put(delta, 1);
  Put(def, static_cast<LONG>(standard));
  Put(capsFlags, kAutoAndManual);
  return S_OK;
}

}  // namespace exposure
