// BMP files of the demos' pictures.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Bottom-up RGB24 rows (each padded to four bytes) as a 24-bit BMP; h < 0
// for top-down rows. False when size holds fewer rows than the picture.
bool WriteRgb24Bmp(const std::wstring& path, const uint8_t* rows, size_t size, int32_t w,
                   int32_t h);

// Packed samples (one byte each, or two, little-endian) as an 8-bit grey
// BMP, each sample shifted right by shift and clamped to 255. The rows keep
// their order: first row at the bottom, as the header the camera object
// gives a RAW frame (biHeight > 0) has it, so RAW and processed pictures
// stand the same way up.
bool WriteGreyBmp(const std::wstring& path, const uint8_t* samples, uint32_t w, uint32_t h,
                  uint32_t sampleBytes, uint32_t shift);
