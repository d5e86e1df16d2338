// The image processor of a simulated ISP camera: its version answer, its
// gamma memory, and decoded views of its registers.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/SimFirmware.h"

class SimIsp {
 public:
  // Installs the ISP's request handlers on fw, which must not outlive this.
  SimIsp(SimFirmware& fw, uint8_t version);

  // The register's value: the last bulk write of it, else the last
  // scrambled write.
  uint16_t Register(uint16_t address) const;
  std::array<int16_t, 9> Matrix() const;
  // x / 4, y, width / 4, height as the registers from base on hold them.
  std::array<uint16_t, 4> Rect(uint16_t base) const;

  uint8_t version;
  std::vector<uint16_t> gamma;           // the whole memory, 65536 entries
  std::vector<uint16_t> gammaBlockIndex;  // wIndex of each block, in order

 private:
  DWORD GammaBlock(SimControl& c);
  DWORD Version(SimControl& c);
  SimFirmware& fw_;
};
