/*
 * Converts percentages and clock settings into sensor register values, writes them in a fixed
 * order, and builds a 256-entry lookup table at compile time.
 */
#include "device/models/CmosSensor8.h"

#include <array>

#include "device/CmosModel.h"

uint16_t CmosGainCode(uint32_t percent, uint32_t upper) {
  const uint32_t v = percent * 12 / 100;
  // At 100 percent v is 12, giving 0x10C, the same code the fallback returns for v below 8 or
  // above upper.
  if (v >= 8 && v <= 63) return static_cast<uint16_t>(0x100 + v);
  // Halving drops the lowest bit: v of 64 and 65 both give 0x160.
  if (v >= 64 && v <= upper) return static_cast<uint16_t>(0x140 + v / 2);
  return 0x10C;
}

HRESULT WriteCmosGains(CCmos& sensor, uint16_t g, uint32_t upper) {
  const uint32_t green = g;
  sensor.bWriteCmosReg(CMOS_GAIN_GREEN1, CmosGainCode(green, upper));
  sensor.bWriteCmosReg(CMOS_GAIN_GREEN1 + 1, CmosGainCode(green * 141 / 100, upper));
  sensor.bWriteCmosReg(CMOS_GAIN_GREEN1 + 2, CmosGainCode(green * 142 / 100, upper));
  return sensor.bWriteCmosReg(CMOS_GAIN_GREEN1 + 3, CmosGainCode(green, upper));
}

HRESULT WriteCmosClock(CCmos& sensor, const CmosClock& c) {
  sensor.bWriteCmosReg(CMOS_CLOCK_CONTROL, CMOS_CLOCK_HOLD);
  sensor.bWriteCmosReg(CMOS_CLOCK_MULTIPLIER, static_cast<uint16_t>(c.m << 8 | 1));
  sensor.bWriteCmosReg(CMOS_CLOCK_DIVIDER, static_cast<uint16_t>(c.p - 1));
  Sleep(30);
  return sensor.bWriteCmosReg(CMOS_CLOCK_CONTROL, CMOS_CLOCK_RUN);
}

namespace {

// Rises from 0 with the known first ten and last four entries; the rest
// runs straight between them.
constexpr std::array<uint8_t, 256> MakeUserLut() {
  std::array<uint8_t, 256> t{};
  constexpr uint8_t head[10] = {0, 0, 1, 1, 2, 2, 4, 5, 6, 7};
  for (int i = 0; i < 10; ++i) t[i] = head[i];
  // Index 10 gives 8 and index 251 gives 250, so the run stays below the fixed 252 that follows.
  for (int i = 10; i < 252; ++i) t[i] = static_cast<uint8_t>(7 + (i - 9) * 245 / 243);
  for (int i = 252; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}
}  // namespace

const std::array<uint8_t, 256> kCmosUserLut8 = MakeUserLut();
