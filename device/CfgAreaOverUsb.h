// The settings store's view of a camera's configuration area: the bytes
// behind the name block, reached through the transport.
#pragma once
#include "device/CUsb.h"
#include "pipeline/control/CfgAreaAccess.h"

class CfgAreaOverUsb final : public CfgAreaAccess {
 public:
  explicit CfgAreaOverUsb(CUsb& usb) : usb_(usb) {}
  HRESULT ReadEEPROM(int32_t address, uint8_t* buffer, uint32_t length) override {
    if (address < 0 || !CfgAreaRangeOk(uint32_t(address), length)) return E_INVALIDARG;
    return usb_.ReadCfgArea(static_cast<uint16_t>(address + NAME_BLOCK_SIZE), buffer, length);
  }
  HRESULT WriteEEPROM(int32_t address, const uint8_t* buffer, uint32_t length) override {
    if (address < 0 || !CfgAreaRangeOk(uint32_t(address), length)) return E_INVALIDARG;
    return usb_.WriteCfgArea(static_cast<uint16_t>(address + NAME_BLOCK_SIZE), buffer, length);
  }

 private:
  CUsb& usb_;
};
