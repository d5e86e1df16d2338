// Clamping of signed intermediate values to a sample range.
#pragma once

#include <cstdint>

template <typename T>
inline T ClampSample(const int32_t* value, T max) {
  if (*value > int32_t(max)) return max;
  if (*value < 0) return 0;
  return T(*value);
}

inline uint8_t ClampByte(const int32_t* value, uint8_t max) { return ClampSample(value, max); }
inline uint16_t ClampUshort(const int32_t* value, uint16_t max) { return ClampSample(value, max); }
