// Argument checks shared by the demosaic kernels' entry points.
#pragma once

#include <cstdint>
#include <optional>

#include "kernels/BayerCell.h"

// The Bayer cell when the arguments describe a frame a kernel can write:
// buffers present, a valid index and table, 3 or 4 samples per pixel and a
// size that is not negative.
inline std::optional<BayerCell> CheckDemosaicArgs(int32_t bayerIndex, const uint8_t* bayerChannel,
                                                  int32_t width, int32_t height, const void* source,
                                                  const void* target, uint8_t samplesPerPixel) {
  if (!source || !target || width < 0 || height < 0) return std::nullopt;
  if (samplesPerPixel != 3 && samplesPerPixel != 4) return std::nullopt;
  return ReadBayerCell(bayerIndex, bayerChannel);
}
