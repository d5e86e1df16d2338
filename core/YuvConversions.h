// YUV 4:2:2 frames to 24-bit B G R through the BT.601 limited-range tables
// (core/YuvTables.h). Rows are packed; width x height / 2 groups of four
// bytes make width x height pixels.
#pragma once
#include <cstdint>

// Groups U, Y0, V, Y1.
void Yuv422ToRgb(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height);
// Groups V, U, Y1, Y0: pixel 0 from the fourth byte, pixel 1 from the third.
void VuyyToBgr(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height);
