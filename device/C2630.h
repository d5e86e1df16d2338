// Transport base of the models whose CMOS sensor sits behind the 2630 USB
// bridge: frames in block mode with more reads outstanding.
#pragma once
#include "device/CCmos.h"

constexpr uint32_t BRIDGE_READS = 14;

class C2630 : public CCmos {
 public:
  C2630(uint8_t* resolutionIndex, uint32_t blockSize, uint8_t endpoint,
        const ModelDescriptor* descriptor, Implcfg* settings, const wchar_t* deviceId)
      : CCmos(resolutionIndex, blockSize, endpoint, descriptor, settings, deviceId, BRIDGE_READS,
              1) {}
};
