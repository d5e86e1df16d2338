// Transport base of the Sony-sensor models behind the camera FPGA, which
// latch a status word for the host to read.
#pragma once
#include "device/CSony.h"

class CSonyCmos : public CSony {
 public:
  using CSony::CSony;

  int32_t ReadLatchedWord() override;         // 32
  virtual HRESULT SetLatchMode(uint8_t mode);  // 78

  // Non-zero: the word is read without latching it first.
  uint8_t latchMode = 0;
};
