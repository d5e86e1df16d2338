// The description of one camera model, and its capability word.
#pragma once
#include <cstdint>

using ModelFlags = uint64_t;

constexpr ModelFlags CAP_CMOS = 0x1;
constexpr ModelFlags CAP_CCD = 0x4;
constexpr ModelFlags CAP_ROI_HW = 0x8;
constexpr ModelFlags CAP_MONO = 0x10;
constexpr ModelFlags CAP_SKIP = 0x20;
// A USB 2.0 registration swaps this bit for CAP_USB2: 0x81002041 becomes 0x81002101.
constexpr ModelFlags CAP_USB3 = 0x40;
constexpr ModelFlags CAP_COOLER = 0x80;
constexpr ModelFlags CAP_USB2 = 0x100;
constexpr ModelFlags CAP_ST4 = 0x200;
constexpr ModelFlags CAP_TEMPERATURE = 0x400;
constexpr ModelFlags CAP_DEPTH10 = 0x1000;
constexpr ModelFlags CAP_DEPTH12 = 0x2000;
constexpr ModelFlags CAP_DEPTH14 = 0x4000;
constexpr ModelFlags CAP_DEPTH16 = 0x8000;
constexpr ModelFlags CAP_FAN = 0x10000;
constexpr ModelFlags CAP_TEC = 0x20000;
constexpr ModelFlags CAP_ISP = 0x40000;
constexpr ModelFlags CAP_TRIGGER1 = 0x80000;
constexpr ModelFlags CAP_TRIGGER2 = 0x100000;
constexpr ModelFlags CAP_TRIGGER_SINGLE = 0x200000;
constexpr ModelFlags CAP_BLACKLEVEL = 0x400000;
constexpr ModelFlags CAP_FOCUSMOTOR = 0x800000;
constexpr ModelFlags CAP_FRAMEBUFFER = 0x1000000;
// Registration adds CAP_FRAMEBUFFER to a model with this bit, just as CAP_CG2 brings CAP_CG.
constexpr ModelFlags CAP_DDR = 0x2000000;
constexpr ModelFlags CAP_CG = 0x4000000;
constexpr ModelFlags CAP_Y411 = 0x8000000;
constexpr ModelFlags CAP_VUYY = 0x10000000;
constexpr ModelFlags CAP_Y444 = 0x20000000;
constexpr ModelFlags CAP_RGB888 = 0x40000000;
constexpr ModelFlags CAP_RAW8 = 0x80000000;
// From here on the bits lie above 31, so the shift needs a 64-bit operand; shifting a plain int
// that far is undefined.
constexpr ModelFlags CAP_FORMAT9 = 1ull << 32;
constexpr ModelFlags CAP_FORMAT10 = 1ull << 33;
constexpr ModelFlags CAP_UYVY = 1ull << 34;
constexpr ModelFlags CAP_CG2 = 1ull << 35;
constexpr ModelFlags CAP_FOCUSPOS = 1ull << 37;
constexpr ModelFlags CAP_BANDWIDTH = 1ull << 38;
constexpr ModelFlags CAP_HEAT = 1ull << 39;
constexpr ModelFlags CAP_LOWNOISE = 1ull << 40;
constexpr ModelFlags CAP_LEVELRANGE_ISP = 1ull << 41;
constexpr ModelFlags CAP_EVENT_HARDWARE = 1ull << 42;
constexpr ModelFlags CAP_LIGHTSOURCE = 1ull << 43;
constexpr ModelFlags CAP_FILTERWHEEL = 1ull << 44;

// Bits with no name of their own: 0x2 implies bit 36 as CAP_CCD does.
constexpr ModelFlags MODEL_FLAG_0x2 = 0x2;
constexpr ModelFlags MODEL_FLAG_BIT36 = 1ull << 36;

struct ModelResolution {
  uint32_t width;
  uint32_t height;
};

struct ModelDescriptor {
  // Only the pointer is stored, so the text must live as long as the registry; the model table
  // passes string literals.
  const wchar_t* name;
  ModelFlags flags;
  uint32_t maxSpeed;
  // In the model table this equals the number of sizes listed, while stillCount can be smaller,
  // even 0.
  uint32_t previewCount;
  uint32_t stillCount;
  uint32_t fanMaxSpeed;
  uint32_t ioLineCount;
  float pixelWidth;
  float pixelHeight;
  // Entries past the listed sizes are 0 x 0.
  ModelResolution resolutions[16];
};
// The fields before the array end at byte 44 with 4-byte or 8-byte pointers, the array adds 128,
// and 8-byte alignment rounds 172 up to 176.
static_assert(sizeof(ModelDescriptor) == 176, "ModelDescriptor is a 176-byte record");

// 10, 12, 14 or 16 by the first depth bit set (CAP_FORMAT10 counts as 12),
// else 8.
constexpr uint32_t SensorDepth(ModelFlags f) {
  // The lowest depth wins when several bits are set. Flags 0x81041449 hold 0x1000 and give 10,
  // 0x81004041 gives 14, and 0x81000061 has no depth bit and gives 8.
  if (f & CAP_DEPTH10) return 10;
  if (f & (CAP_DEPTH12 | CAP_FORMAT10)) return 12;
  if (f & CAP_DEPTH14) return 14;
  if (f & CAP_DEPTH16) return 16;
  return 8;
}
