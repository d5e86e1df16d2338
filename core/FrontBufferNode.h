// One raw-frame buffer of the camera's front-buffer pool: the frame as the
// transport read it, with what the grab thread and the device layer record
// for it. The pool itself (FrontBufferImpl) owns the nodes.
#pragma once
#include <windows.h>

#include <cstdint>

#include "core/FrameInfo.h"

struct FrontBufferNode {
  FrontBufferNode* next;
  FrontBufferNode* previous;
  uint8_t pixelFormat;    // 12 = none, written before each read
  uint8_t roiFlag;        // the rectangles below are valid
  uint8_t binningMode;    // 0x00 saturating sum, 0x40 plain sum, 0x80 average
  uint8_t binningFactor;  // 1..8
  RECT roi;               // within the full frame
  RECT full;              // the frame as read; all zero = the preview resolution
  uint8_t* data;          // start of the frame in buffer
  uint8_t* buffer;        // owned by the pool, 256-byte aligned
  uint32_t trailerLength;
  FrameInfoEx info;
};
