// Result record of a still-frame read (GrabStillFrame).
#pragma once
#include <cstdint>

#include "core/FrameInfo.h"

struct StillGrabResult {
  int32_t result;  // 1 frame, 0 none, negative error
  uint8_t pixelFormat;
  FrameInfoEx info;
};
