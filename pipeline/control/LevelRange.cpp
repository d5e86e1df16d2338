// The black level in sensor units and the level range the camera applies.
#include "pipeline/control/PLHlperBase.h"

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
