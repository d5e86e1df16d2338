// The brightness measurements of auto exposure: the mean of the AE
// rectangle on the 0..255 scale, from the samples or from the camera's
// statistics block; -1 when the rectangle clips to nothing.
#pragma once

#include <cstdint>

#include "pipeline/PlCodes.h"

int32_t GetAverageIntensityByte(int32_t w, int32_t h, const PlRect& rect, uint8_t bits, bool hasIsp,
                                const uint8_t* frame);
int32_t GetAverageIntensityUshort(int32_t w, int32_t h, const PlRect& rect, uint8_t bits,
                                  bool hasIsp, const uint16_t* frame);
int32_t GetAverageIntensityYuv(int32_t w, int32_t h, const uint8_t* frame,
                               const int32_t* yuvLumaTable, bool hasIsp, uint8_t pixelFormat,
                               uint8_t bits, const PlRect& rect);
// Formats 9 and 10: the first byte plane, w bytes a row.
int32_t GetAverageIntensityPlane(int32_t w, int32_t h, const PlRect& rect, const uint8_t* frame);
