// What the settings store needs of the camera object: transfers to and
// from the configuration area behind the camera's name block.
#pragma once
#include <windows.h>

#include <cstdint>

// Bytes of the configuration area the camera object reaches: addresses are
// 16 bits and the first 192 bytes hold the name block.
constexpr uint32_t CFG_AREA_NAME_BLOCK_SIZE = 192;
constexpr uint32_t CFG_AREA_USER_SIZE = 0x10000 - CFG_AREA_NAME_BLOCK_SIZE;

// A transfer of length bytes from address (counted from the end of the
// name block) stays within the area; it could otherwise wrap into the
// name block.
constexpr bool CfgAreaRangeOk(uint32_t address, uint32_t length) {
  return uint64_t{address} + length <= CFG_AREA_USER_SIZE;
}

class CfgAreaAccess {
 public:
  // address counts from the end of the name block. Both answer the number
  // of bytes transferred, or a failure HRESULT.
  virtual HRESULT ReadEEPROM(int32_t address, uint8_t* buffer, uint32_t length) = 0;
  virtual HRESULT WriteEEPROM(int32_t address, const uint8_t* buffer, uint32_t length) = 0;

 protected:
  ~CfgAreaAccess() = default;
};
