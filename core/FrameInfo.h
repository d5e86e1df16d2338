// Frame information handed out with every image; callers rely on the
// byte layout.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t FRAMEINFO_FLAG_SEQ = 0x1;        // seq is valid
constexpr uint32_t FRAMEINFO_FLAG_TIMESTAMP = 0x2;  // timestamp is valid

struct FrameInfo {
  uint32_t width;  // as delivered: after ROI, binning and a transposing rotation
  uint32_t height;
  uint32_t flag;       // FRAMEINFO_FLAG_*
  uint32_t seq;        // the device's frame sequence number
  uint64_t timestamp;  // microseconds of the device clock
};

struct FrameInfoEx {
  uint32_t width;
  uint32_t height;
  uint32_t flag;
  uint32_t seq;
  uint64_t timestamp;
  uint8_t reserved[16];  // always zero
};

static_assert(sizeof(FrameInfo) == 24, "FrameInfo is a 24-byte record");
static_assert(offsetof(FrameInfo, timestamp) == 16);
static_assert(sizeof(FrameInfoEx) == 40, "FrameInfoEx is a 40-byte record");
static_assert(offsetof(FrameInfoEx, timestamp) == 16);
static_assert(offsetof(FrameInfoEx, reserved) == 24);
