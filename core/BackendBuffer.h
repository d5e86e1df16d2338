// One processed image of the back queues; also the record handed out by
// TakePreviewBuffer and TakeStillBuffer.
#pragma once
#include <cstdint>

#include "core/FrameInfo.h"

struct BackendBuffer {
  uint8_t* buffer;  // 256-byte aligned pool memory; null = no image
  FrameInfoEx info;
  uint8_t pixelFormat;  // raw pixel format of the frame
  uint8_t still;        // 1: a spare still buffer, 0: a back buffer
};
