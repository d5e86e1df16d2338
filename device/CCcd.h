// Transport base of the CCD model.
#pragma once
#include "device/CUsb.h"

class CCcd : public CUsb {
 public:
  // Outstanding reads and block mode of the CCD's transport.
  static constexpr uint32_t kReads = 4;
  static constexpr uint8_t kBlockMode = 0;

  using CUsb::CUsb;
};
