// Transport base of the CMOS models whose sensor registers the camera
// reaches with a read and a write request code of the model's choosing.
#pragma once
#include "device/CUsb.h"

class CCmos : public CUsb {
 public:
  // Outstanding reads and block mode of the family's transport.
  static constexpr uint32_t kReads = 4;
  static constexpr uint8_t kBlockMode = 0;

  using CUsb::CUsb;

  virtual uint8_t GetSensorReadReq() { return VENREQ_REG_READ; }    // 78
  virtual uint8_t GetSensorWriteReq() { return VENREQ_REG_WRITE; }  // 79

  // Sensor registers through the model's request codes.
  using CUsb::bGetCmosReg;
  using CUsb::bWriteCmosReg;
  using CUsb::bWriteCmosTable;
  HRESULT bWriteCmosReg(uint16_t address, uint16_t value) {
    return CUsb::bWriteCmosReg(GetSensorWriteReq(), address, value);
  }
  HRESULT bWriteCmosTable(const RegPair* table, uint32_t words) {
    return CUsb::bWriteCmosTable(GetSensorWriteReq(), table, words);
  }
  HRESULT bGetCmosReg(uint16_t address, uint16_t* value) {
    return CUsb::bGetCmosReg(GetSensorReadReq(), address, value);
  }
};
