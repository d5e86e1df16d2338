// The block the pipeline helper fills (all zero first) and hands to PL_New;
// the context copies what it needs and keeps no pointer to the block.
#pragma once

#include <cstdint>

#include "pipeline/PlCallbacks.h"
#include "pipeline/PlParams.h"

class PlSettingsStore;

struct PlGainRange {
  uint16_t min;
  uint16_t max;
  uint16_t def;
};

struct PlTimeRange {
  uint32_t min;
  uint32_t max;
  uint32_t def;
};

struct PlCreateInfo {
  PlCallbacks callbacks;
  uint8_t pixelFormat;
  uint32_t outputFormat;
  uint8_t allowWorkers;
  uint8_t upsideDown;
  uint32_t resolutionIndex;
  int32_t outWidth;
  int32_t outHeight;
  int32_t width;
  int32_t height;
  int32_t maxWidth;
  int32_t maxHeight;
  uint8_t expoTimePerResolution;
  uint8_t colour;
  uint8_t usb3;
  uint8_t hasIsp;
  uint8_t ispHasAbb;
  uint8_t ispNoGamma;
  uint8_t hasToneMapping;
  uint8_t hasCg;
  uint8_t aePercentMode;
  uint8_t colorBgr;
  uint8_t hasLowNoise;
  uint8_t lowNoiseDefault;
  uint8_t ispLevelRange;
  uint8_t cgDefault;        // 0..2
  uint8_t aePolicyDefault;  // the helper passes 1
  uint32_t bayerIndex;
  uint32_t baseGain[3];  // R, G, B; 256 = 1
  double acesParam[3];
  double colorMatrix[9];  // row-major
  const PlGainRange* gainRange;
  const PlTimeRange* expoTimeRange;
  const PlParams* savedParams;  // null: load from the settings store
  const uint8_t* formatTable;   // 12 bytes, one per PixelFormat code
  const uint8_t* userLut8;
  const uint16_t* userLut16;
  PlSettingsStore* settings;
};
