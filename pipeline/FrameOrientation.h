// Mirror, negative and rotation of a finished DIB in place: rows of w pixels
// of spp samples (8- or 16-bit) padded to 4 bytes, memory row 0 first.
#pragma once

#include <cstdint>

// mirrorDirection bit 0 left-right, bit 1 top-bottom. With the image library
// both bits are one library mirror, bit 0 alone the library's left-right
// mirror; the top-bottom row swap is always our own.
template <typename T>
void MirrorFrame(T* image, int32_t w, int32_t h, uint8_t spp, uint8_t mirrorDirection, bool useIpp);
template <typename T>
void FlipRows(T* image, int32_t w, int32_t h, uint8_t spp);

// Every sample, the fourth included: 255 - v, or (2^depth - 1) - v with
// 16-bit wrap-around for samples above the depth's maximum.
void ApplyNegative(uint8_t* image, int32_t w, int32_t h, uint8_t spp, bool useSimd);
void ApplyNegative(uint16_t* image, int32_t w, int32_t h, uint8_t spp, uint8_t depth, bool useSimd);

// 90 and 270 copy the image into work (at least one image of stride(w) x h)
// and write it back h pixels wide and w rows high.
//   90: (row y, column x) -> (row w - 1 - x, column y)
//  270: (row y, column x) -> (row x, column h - 1 - y)
//  180: in place, (y, x) <-> (h - 1 - y, w - 1 - x)
template <typename T>
void Rotate90(T* image, uint8_t* work, int32_t w, int32_t h, uint8_t spp);
template <typename T>
void Rotate180(T* image, int32_t w, int32_t h, uint8_t spp);
template <typename T>
void Rotate270(T* image, uint8_t* work, int32_t w, int32_t h, uint8_t spp);

inline void MirrorFrameByte(uint8_t* image, int32_t w, int32_t h, uint8_t spp, uint8_t direction,
                            bool useIpp) {
  MirrorFrame(image, w, h, spp, direction, useIpp);
}
inline void MirrorFrameUshort(uint16_t* image, int32_t w, int32_t h, uint8_t spp, uint8_t direction,
                              bool useIpp) {
  MirrorFrame(image, w, h, spp, direction, useIpp);
}
inline void FlipRowsByte(uint8_t* image, int32_t w, int32_t h, uint8_t spp) {
  FlipRows(image, w, h, spp);
}
inline void FlipRowsUshort(uint16_t* image, int32_t w, int32_t h, uint8_t spp) {
  FlipRows(image, w, h, spp);
}
inline void Rotate90Byte(uint8_t* image, uint8_t* work, int32_t w, int32_t h, uint8_t spp) {
  Rotate90(image, work, w, h, spp);
}
inline void Rotate90Ushort(uint16_t* image, uint8_t* work, int32_t w, int32_t h, uint8_t spp) {
  Rotate90(image, work, w, h, spp);
}
inline void Rotate180Byte(uint8_t* image, int32_t w, int32_t h, uint8_t spp) {
  Rotate180(image, w, h, spp);
}
inline void Rotate180Ushort(uint16_t* image, int32_t w, int32_t h, uint8_t spp) {
  Rotate180(image, w, h, spp);
}
inline void Rotate270Byte(uint8_t* image, uint8_t* work, int32_t w, int32_t h, uint8_t spp) {
  Rotate270(image, work, w, h, spp);
}
inline void Rotate270Ushort(uint16_t* image, uint8_t* work, int32_t w, int32_t h, uint8_t spp) {
  Rotate270(image, work, w, h, spp);
}
