// One processed image of the back queues; also the record handed out by
// TakePreviewBuffer and TakeStillBuffer.
#pragma once
#include <cstdint>

#include "core/FrameInfo.h"

struct BackendBuffer {
  uint8_t* buffer;  // 256-byte aligned pool memory; null = no image
  FrameInfoEx info;
  uint8_t pixelFormat;  // raw pixel format of the frame
  uint8_t still;        // whose the buffer is: STILL_POOL, STILL_SPARE or STILL_CALLER
};

constexpr uint8_t STILL_POOL = 0;    // a back buffer of the camera's pool
constexpr uint8_t STILL_SPARE = 1;   // a spare still buffer of the camera
constexpr uint8_t STILL_CALLER = 2;  // the caller's own, from the buffer callback
