// The block behind every frame of the on-camera-ISP models: 52 bytes, or
// 60 when the FPGA version lies in the model's range, the last 12 holding
// the camera's time count (u64) and frame sequence number (u32), little
// endian. Nothing else of it is read.
#pragma once
#include <cstdint>

#include "core/FrameInfo.h"

constexpr uint32_t TRAILER_SHORT = 52;
constexpr uint32_t TRAILER_EXTENDED = 60;
constexpr uint32_t FRAME_INFO_SEQ_AND_TIME = 3;  // FrameInfoEx flag bits 0 and 1

// One model's trailer: the extended form for versions first..last (both
// inclusive; first > last: never), counting clock ticks a microsecond
// (clockFrom1280 from version 0x500 on, when non-zero).
struct TrailerForm {
  uint16_t first;
  uint16_t last;
  double clock;
  double clockFrom1280;
};

bool IsExtendedTrailer(const TrailerForm& form, uint16_t fpgaVersion);
uint32_t TrailerLength(const TrailerForm& form, uint16_t fpgaVersion);
// Sequence number and time stamp of a frame of total bytes (trailer
// included) read whole; info is left alone, and false returned, for the
// short form or a transfer too short to hold the fields.
bool TakeTrailer(const TrailerForm& form, uint16_t fpgaVersion, const uint8_t* frame,
                 uint32_t total, FrameInfoEx* info);
