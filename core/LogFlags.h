// The process-wide log and feature word, written only during process attach.
#pragma once
#include <cstdint>

extern uint32_t LogFlags;

constexpr uint32_t LOG_ERROR = 0x100;
constexpr uint32_t LOG_DEBUG = 0x200;
constexpr uint32_t LOG_LUT = 0x1000;
constexpr uint32_t ENABLE_IPP = 0x2000;
constexpr uint32_t ENABLE_SIMD = 0x4000;
constexpr uint32_t LOG_VERBOSE = 0x8000;
constexpr uint32_t LOG_DEVICE = 0x10000;

// The masks call sites test before they format a line.
constexpr uint32_t LOG_INFO_MASK = 0x8200;
constexpr uint32_t LOG_ERROR_MASK = 0x8300;
constexpr uint32_t LOG_FRAME_MASK = 0x8000;

inline bool LogInfoOn() { return (LogFlags & LOG_INFO_MASK) != 0; }
inline bool LogErrorOn() { return (LogFlags & LOG_ERROR_MASK) != 0; }
inline bool LogFrameOn() { return (LogFlags & LOG_FRAME_MASK) != 0; }
inline bool LogDeviceOn() { return (LogFlags & LOG_DEVICE) != 0 && LogInfoOn(); }
inline bool LogDeviceErrorOn() { return (LogFlags & LOG_DEVICE) != 0 && LogErrorOn(); }
inline bool LogLutOn() { return (LogFlags & LOG_LUT) != 0; }
