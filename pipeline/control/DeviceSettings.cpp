// Device settings the start step re-applies: fan, cooler, heater and black
// level, and the ISP uploads. The ISP tables and rectangles, the level
// range and the defect lists have their own code; the members here are the
// minimal forms the start step needs until it lands.
#include <windows.h>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/PLHlperBase.h"

HRESULT PLHlperBase::SetFan(uint16_t level) {
  if (!(modelDescriptor->flags & CAP_FAN)) return E_NOTIMPL;
  if (level > modelDescriptor->fanMaxSpeed) return E_INVALIDARG;
  fanLevel = level;
  if (level == 0) SetTEC(0);
  return PLHlperSetFan(level);
}

HRESULT PLHlperBase::SetTEC(uint32_t on) {
  const ModelFlags flags = modelDescriptor->flags;
  if (!(flags & CAP_TEC) || !(flags & CAP_COOLER)) return E_NOTIMPL;
  tecOn = on;
  if (on && fanLevel == 0) SetFan(static_cast<uint16_t>(modelDescriptor->fanMaxSpeed));
  while (tecBusy.exchange(1)) Sleep(10);
  const HRESULT hr = PLHlperSetTEC(on != 0);
  tecBusy = 0;
  return hr;
}

HRESULT PLHlperBase::SetHeat(int16_t level) {
  if (!(modelDescriptor->flags & CAP_HEAT)) return E_NOTIMPL;
  if (level < 0 || level > PLHlperGetHeatMax()) return E_INVALIDARG;
  heat = level;
  return PLHlperSetHeat(level);
}

HRESULT PLHlperBase::SetBlackLevelRaw(int32_t level) {
  const ModelFlags flags = modelDescriptor->flags;
  if (!(flags & CAP_BLACKLEVEL)) return E_NOTIMPL;
  if (level < 0 || level > BlackLevelMax(flags)) return E_INVALIDARG;
  blackLevel = static_cast<uint16_t>(level);
  return PLHlperSetBlackLevel(blackLevel);
}

HRESULT PLHlperBase::SetLevelRangeV2(uint16_t mode, const RECT* roi, const uint16_t* low,
                                     const uint16_t* high) {
  return PLHlperSetLevelRange(mode, roi, low, high);
}

void PLHlperBase::PushIspTables() {}
void PLHlperBase::PushIspAERect() {}
void PLHlperBase::PushIspAWBRect() {}
void PLHlperBase::PushIspABBRect() {}
void PLHlperBase::SelectDefectList() {}
