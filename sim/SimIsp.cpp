/*
 * Adds an image processor to a simulated camera by installing two request handlers on its
 * firmware. One copies gamma blocks into a table, the other answers the version. The register
 * views hold no state: they decode what the firmware recorded from earlier writes.
 */
#include "sim/SimIsp.h"

#include <cstring>

#include "device/FpgaRegisters.h"
#include "device/UsbProtocol.h"

// Both handlers capture this, so the object must stay at its address while fw can still call them.
SimIsp::SimIsp(SimFirmware& fw, uint8_t version)
    : version(version), gamma(size_t(1) << GAMMA_MAX_DEPTH, 0), fw_(fw) {
  fw.SetHandler(VENREQ_GAMMA, [this](SimFirmware&, SimControl& c) { return GammaBlock(c); });
  fw.SetHandler(VENREQ_ISP_VERSION, [this](SimFirmware&, SimControl& c) { return Version(c); });
}

DWORD SimIsp::GammaBlock(SimControl& c) {
  const uint32_t bytes = GAMMA_BLOCK_ENTRIES * sizeof(uint16_t);
  if (c.in || c.value || c.length != bytes || c.index < GAMMA_WINDEX_BASE) {
    fw_.Journal().Add(SimFormat("reject 0x%02X form", c.request));
    return ERROR_INVALID_PARAMETER;
  }
  // Each wIndex step covers two entries, so 0x200 above the base starts at entry 1024. The earlier
  // check for a smaller index keeps the subtraction from wrapping.
  const uint32_t first = (c.index - GAMMA_WINDEX_BASE) * 2u;
  if (first + GAMMA_BLOCK_ENTRIES > gamma.size()) {
    fw_.Journal().Add(SimFormat("reject 0x%02X index", c.request));
    return ERROR_INVALID_PARAMETER;
  }
  memcpy(gamma.data() + first, c.data, bytes);
  gammaBlockIndex.push_back(c.index);
  fw_.Journal().Add(SimFormat("gamma 0x%04X", c.index));
  return 0;
}

DWORD SimIsp::Version(SimControl& c) {
  if (!c.in || c.length != 1) {
    fw_.Journal().Add(SimFormat("reject 0x%02X form", c.request));
    return ERROR_INVALID_PARAMETER;
  }
  c.data[0] = version;
  c.transferred = 1;
  fw_.Journal().Add(SimFormat("isp version %u", version));
  return 0;
}

uint16_t SimIsp::Register(uint16_t address) const {
  // Searching backwards finds the newest bulk write, which wins even over a later scrambled write.
  for (auto it = fw_.bulkPairs.rbegin(); it != fw_.bulkPairs.rend(); ++it) {
    if (it->first == address) return it->second;
  }
  auto space = fw_.regs.find(SIM_SPACE_FPGA);
  if (space == fw_.regs.end()) return 0;
  auto r = space->second.find(address);
  return r != space->second.end() ? r->second : 0;
}

std::array<int16_t, 9> SimIsp::Matrix() const {
  std::array<int16_t, 9> m;
  for (int i = 0; i < 9; ++i) {
    // The word is read as two's complement: 0xFFFF becomes -1.
    m[i] = static_cast<int16_t>(Register(static_cast<uint16_t>(REG_ISP_MATRIX + REG_ISP_STEP * i)));
  }
  return m;
}

std::array<uint16_t, 4> SimIsp::Rect(uint16_t base) const {
  std::array<uint16_t, 4> r;
  for (int i = 0; i < 4; ++i) r[i] = Register(static_cast<uint16_t>(base + REG_ISP_RECT_STEP * i));
  return r;
}
