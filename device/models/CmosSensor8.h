// Laws and writes the CMOS sensors with 8-bit register addresses share:
// the gain code, the four colour gains, the clock sequence and the user
// LUT of the 5 MP sensors.
#pragma once
#include <array>
#include <cstdint>

#include "device/CCmos.h"

// Gain code of x percent: 0x100 + v for v = 12x/100 in 8..63, 0x140 + v/2
// for v in 64..upper, else 0x10C.
uint16_t CmosGainCode(uint32_t percent, uint32_t upper);
// Green 1, blue (x1.41), red (x1.42) and green 2 gains; results passed over
// but the last.
HRESULT WriteCmosGains(CCmos& sensor, uint16_t percent, uint32_t upper);

// Clock multiplier M and divider P of a speed level and the pixel clock
// they give.
struct CmosClock {
  uint16_t m, p;
  uint32_t mhz;
};
// Holds the clock, writes M and P, then runs it again after 30 ms.
HRESULT WriteCmosClock(CCmos& sensor, const CmosClock& clock);

// The 8-bit user LUT of the 5 MP sensors.
extern const std::array<uint8_t, 256> kCmosUserLut8;
