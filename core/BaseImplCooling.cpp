// Cooler, fan and temperature of the camera object. The setters open a
// transport a stop closed, so cooling works while the camera is stopped.
// A good temperature is kept for TEMPERATURE_HOLD_MS and answers for
// reads that fail meanwhile.
#include "core/BaseImpl.h"
#include "device/CUsb.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

constexpr int16_t TEMPERATURE_LIMIT = 1000;  // tenths of a degree, either way
constexpr DWORD TEMPERATURE_HOLD_MS = 1000;

bool Plausible(int16_t tenths) {
  return tenths >= -TEMPERATURE_LIMIT && tenths <= TEMPERATURE_LIMIT;
}

}  // namespace

// Reads on models whose cooler switches must not overlap a read take
// tecBusy; when it stays taken the read counts as failed.
HRESULT BaseImpl::ReadTemperature(int16_t* tenths) {
  const ModelFlags f = helper->modelDescriptor->flags;
  if (!(f & CAP_TEC) || !(f & CAP_COOLER)) return helper->PLHlperGetTemperature(tenths);
  if (!helper->TakeTecBusy()) return E_FAIL;
  const HRESULT hr = helper->PLHlperGetTemperature(tenths);
  helper->tecBusy = 0;
  return hr;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Temperature(int16_t* tenths) {
  if (!(descriptor->flags & CAP_TEMPERATURE)) return E_NOTIMPL;
  if (!tenths) return E_POINTER;
  if (!helper) return E_UNEXPECTED;
  int16_t value = 1001;  // a read that answers without a value is out of range
  const HRESULT hr = ReadTemperature(&value);
  const DWORD now = tickCount();
  if (SUCCEEDED(hr) && Plausible(value)) {
    temperatureCache = value;
    temperatureTick = now;
    *tenths = value;
    return hr;
  }
  if (Plausible(temperatureCache) && now - temperatureTick <= TEMPERATURE_HOLD_MS) {
    *tenths = temperatureCache;
    return S_OK;
  }
  return FAILED(hr) ? hr : E_FAIL;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_Temperature(int16_t tenths) {
  return put_TECTarget(tenths);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_FanMaxSpeed() {
  if (!(descriptor->flags & CAP_FAN)) return E_NOTIMPL;
  return static_cast<HRESULT>(descriptor->fanMaxSpeed);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Fan(int16_t* level) {
  if (!(descriptor->flags & CAP_FAN)) return E_NOTIMPL;
  if (!level) return E_POINTER;
  if (!helper) return E_UNEXPECTED;
  *level = (helper->modelDescriptor->flags & CAP_FAN) ? static_cast<int16_t>(helper->fanLevel) : 0;
  return S_OK;
}

// Levels beyond 16 bits are refused before they could wrap to a small one.
HRESULT STDMETHODCALLTYPE BaseImpl::put_Fan(uint32_t level) {
  if (!(descriptor->flags & CAP_FAN)) return E_NOTIMPL;
  if (!helper) return E_UNEXPECTED;
  if (level > 0xFFFF) return E_INVALIDARG;
  if (started && level == helper->fanLevel) return S_FALSE;
  const HRESULT hr = ReopenTransport();
  if (FAILED(hr)) return hr;
  return helper->SetFan(static_cast<uint16_t>(level));
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_TEC(BOOL* on) {
  if (!(descriptor->flags & CAP_TEC)) return E_NOTIMPL;
  if (!on) return E_POINTER;
  if (!helper) return E_UNEXPECTED;
  *on = helper->GetTEC();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_TEC(BOOL on) {
  if (!(descriptor->flags & CAP_TEC)) return E_NOTIMPL;
  if (!helper) return E_UNEXPECTED;
  if (started && helper->GetTEC() == on) return S_FALSE;
  const HRESULT hr = ReopenTransport();
  if (FAILED(hr)) return hr;
  return helper->SetTEC(static_cast<uint32_t>(on));
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_TECTarget(int32_t* tenths) {
  if (!(descriptor->flags & CAP_TEC)) return E_NOTIMPL;
  if (!tenths) return E_POINTER;
  if (!helper) return E_UNEXPECTED;
  *tenths = helper->tecTarget;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_TECTarget(int32_t tenths) {
  if (!(descriptor->flags & CAP_TEC)) return E_NOTIMPL;
  if (!helper) return E_UNEXPECTED;
  if (started && tenths == helper->tecTarget) return S_FALSE;
  const HRESULT hr = ReopenTransport();
  if (FAILED(hr)) return hr;
  return helper->SetTECTarget(tenths);
}
