// One preset: a named snapshot of the pipeline's parameter block and the
// camera settings of the pipeline helper. Stored in preset files and blobs,
// so every offset is fixed (little-endian).
#pragma once
#include <cstddef>
#include <cstdint>

#include "pipeline/PlParams.h"

constexpr size_t PRESET_NAME_UNITS = 128;
constexpr size_t PRESET_PARAMS_SIZE = sizeof(PlParams);

struct PresetRecord {
  wchar_t name[PRESET_NAME_UNITS];  // zero-terminated; empty marks an empty record
  PlParams params;
  uint8_t speed;
  uint8_t skip;
  uint8_t lightFrequency;  // copy of the block's HZ50
  uint8_t fanLevel;
  uint8_t tecOn;
  uint8_t binning;  // low four bits factor, bit 7 mode
  uint16_t blackLevel;
  int32_t tecTarget;  // tenths of a degree
  uint32_t triggerTime;
  uint32_t videoTime;
  uint32_t aeMaxTime;
  uint32_t aeMaxGain;
  uint32_t precise;
  uint8_t bandwidth;
  uint8_t denoise;
  uint8_t heat;
  uint8_t flags;  // bit 0 global-reset mode
  uint16_t usmStrength;
  uint8_t usmRadius;
  uint8_t usmThreshold;
  uint8_t levelRangeMode;
  uint8_t lightSource;
  uint8_t reserved[22];
};

constexpr size_t PRESET_RECORD_SIZE = 480;
constexpr size_t PRESET_PARAMS_OFFSET = 256;
// Fields inside the parameter block, as record offsets.
constexpr size_t PRESET_AE_POLICY_OFFSET = PRESET_PARAMS_OFFSET + offsetof(PlParams, aePolicy);
constexpr size_t PRESET_AE_THRESHOLD_OFFSET =
    PRESET_PARAMS_OFFSET + offsetof(PlParams, aeThreshold);
static_assert(PRESET_AE_POLICY_OFFSET == 400 && PRESET_AE_THRESHOLD_OFFSET == 408);

static_assert(sizeof(wchar_t) == 2);
static_assert(sizeof(PresetRecord) == PRESET_RECORD_SIZE);
static_assert(offsetof(PresetRecord, params) == PRESET_PARAMS_OFFSET);
static_assert(offsetof(PresetRecord, speed) == 416);
static_assert(offsetof(PresetRecord, binning) == 421);
static_assert(offsetof(PresetRecord, blackLevel) == 422);
static_assert(offsetof(PresetRecord, tecTarget) == 424);
static_assert(offsetof(PresetRecord, aeMaxTime) == 436);
static_assert(offsetof(PresetRecord, aeMaxGain) == 440);
static_assert(offsetof(PresetRecord, precise) == 444);
static_assert(offsetof(PresetRecord, bandwidth) == 448);
static_assert(offsetof(PresetRecord, denoise) == 449);
static_assert(offsetof(PresetRecord, usmStrength) == 452);
static_assert(offsetof(PresetRecord, levelRangeMode) == 456);
static_assert(offsetof(PresetRecord, reserved) == 458);
