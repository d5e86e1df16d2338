// The camera's 32-byte serial and production stamp: two letters A-Z,
// YYMMDDhhmmss (YY 11..38), seventeen digits 0-9 or A-F, a zero byte.
#pragma once
#include <cstdint>

constexpr uint32_t SERIAL_STAMP_SIZE = 32;

bool IsValidSerialStamp(const uint8_t* stamp);

// A stamp of this moment: "KX" and the UTC time, then the digits of a new
// GUID (or, without one, of the tick count and process id), zero-ended.
void MakeSerialStamp(char stamp[SERIAL_STAMP_SIZE]);
