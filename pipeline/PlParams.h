// The pipeline parameter block: 160 bytes at the start of every pipeline
// context, and stored whole inside preset records, so its byte layout is a
// stored format (little-endian, offsets pinned below).
#pragma once

#include <cstddef>
#include <cstdint>

// Bits of PlParams::optionFlags.
enum PlOptionFlags : uint32_t {
  PL_OPT_NEGATIVE = 0x1,
  PL_OPT_ROTATE_90 = 0x8,
  PL_OPT_ROTATE_180 = 0x10,
  PL_OPT_ROTATE_270 = 0x20,
  PL_OPT_ROTATE_MASK = 0x38,
  PL_OPT_CG_1 = 0x40,
  PL_OPT_CG_2 = 0x200,
  PL_OPT_CG_MASK = 0x240,
  PL_OPT_TONE_BUILTIN = 0x80,
  PL_OPT_TONE_ACES = 0x100,
  PL_OPT_TONE_MASK = 0x180,
  PL_OPT_DEFECT = 0x1000,
  PL_OPT_LOW_NOISE = 0x4000,
  PL_OPT_USM_MASK = 0x1FF00000,
  PL_OPT_USM_SHIFT = 20,
};

// processFlags bit that lets the runs apply the user LUT.
constexpr uint8_t PL_PROCESS_LINEAR = 0x04;

struct PlParams {
  uint8_t processFlags;  // 0xFF after PL_New
  uint8_t aeTarget;      // 16..220
  uint16_t expoGain;     // 100 = unity
  uint32_t aeEnable;     // 0 off, 1 on, 2 once
  uint32_t expoTime;     // microseconds
  int32_t hue;           // -180..180
  int32_t saturation;    // 0..255
  int32_t brightness;    // -64..64
  int32_t contrast;      // -100..100
  int32_t gamma;         // 20..180
  uint8_t monochrome;
  uint8_t aePercent;        // 0..100
  uint8_t videoDemosaic;    // DemosaicMethod
  uint8_t stillDemosaic;    // DemosaicMethod
  uint8_t mirrorDirection;  // bit 0 horizontal, bit 1 vertical
  uint8_t reserved37[3];
  int32_t wbTemp;  // kelvin, or packed red/green gains in RGB-gain mode
  int32_t wbTint;  // tint, or the blue gain in RGB-gain mode
  uint8_t levelLow[4];
  uint8_t levelHigh[4];
  int32_t aeRect[4];  // left, top, right, bottom in 1e-7 of the frame size
  int32_t awbRect[4];
  uint8_t vignetEnable;
  uint8_t reserved89[3];
  uint32_t reserved92;    // copied unchanged
  double vignetAmount;    // -100..100
  double vignetMidpoint;  // 0..0.25
  uint8_t hz50;           // 0 = 60 Hz, 1 = 50 Hz, 2 = DC
  uint8_t reserved113[3];
  uint32_t optionFlags;  // PlOptionFlags
  int32_t abbRect[4];
  uint16_t blackOffset[3];
  uint16_t reserved142;
  uint8_t aePolicy;  // AePolicy 0..3
  uint8_t reserved145[3];
  uint32_t reserved148;  // copied unchanged
  uint32_t aeThreshold;  // 2..15
  uint32_t reserved156;  // copied unchanged
};

static_assert(sizeof(PlParams) == 160);
static_assert(offsetof(PlParams, processFlags) == 0);
static_assert(offsetof(PlParams, aeTarget) == 1);
static_assert(offsetof(PlParams, expoGain) == 2);
static_assert(offsetof(PlParams, aeEnable) == 4);
static_assert(offsetof(PlParams, expoTime) == 8);
static_assert(offsetof(PlParams, hue) == 12);
static_assert(offsetof(PlParams, saturation) == 16);
static_assert(offsetof(PlParams, brightness) == 20);
static_assert(offsetof(PlParams, contrast) == 24);
static_assert(offsetof(PlParams, gamma) == 28);
static_assert(offsetof(PlParams, monochrome) == 32);
static_assert(offsetof(PlParams, aePercent) == 33);
static_assert(offsetof(PlParams, videoDemosaic) == 34);
static_assert(offsetof(PlParams, stillDemosaic) == 35);
static_assert(offsetof(PlParams, mirrorDirection) == 36);
static_assert(offsetof(PlParams, wbTemp) == 40);
static_assert(offsetof(PlParams, wbTint) == 44);
static_assert(offsetof(PlParams, levelLow) == 48);
static_assert(offsetof(PlParams, levelHigh) == 52);
static_assert(offsetof(PlParams, aeRect) == 56);
static_assert(offsetof(PlParams, awbRect) == 72);
static_assert(offsetof(PlParams, vignetEnable) == 88);
static_assert(offsetof(PlParams, reserved92) == 92);
static_assert(offsetof(PlParams, vignetAmount) == 96);
static_assert(offsetof(PlParams, vignetMidpoint) == 104);
static_assert(offsetof(PlParams, hz50) == 112);
static_assert(offsetof(PlParams, optionFlags) == 116);
static_assert(offsetof(PlParams, abbRect) == 120);
static_assert(offsetof(PlParams, blackOffset) == 136);
static_assert(offsetof(PlParams, reserved142) == 142);
static_assert(offsetof(PlParams, aePolicy) == 144);
static_assert(offsetof(PlParams, reserved148) == 148);
static_assert(offsetof(PlParams, aeThreshold) == 152);
static_assert(offsetof(PlParams, reserved156) == 156);
