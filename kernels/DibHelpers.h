// Per-sample helpers over DIB rows (width x channels samples a row, rows
// at the DIB stride, padding never touched): the negative, the depth clamp
// and the reduction of high-depth samples to 8 bits. A frame whose rows have
// no padding is one run; otherwise each row is. Each has a scalar reference
// loop (below) and vector bodies chosen by the active instruction set
// (InstructionSet.h); the scalar loop finishes every run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kernels {

// v -> 255 - v, and v -> max - v modulo 65536 (max of depth).
void NegativeByte(uint8_t* image, uint32_t width, uint32_t height, uint32_t channels);
void NegativeUshort(uint16_t* image, uint32_t width, uint32_t height, uint32_t channels,
                    uint8_t depth);
// v -> min(v, max of depth).
void ClampUshort(uint16_t* image, uint32_t width, uint32_t height, uint32_t channels,
                 uint8_t depth);
// target (8-bit DIB) <- low 8 bits of (source >> (depth - 8)); target may be
// the source buffer itself. False, touching nothing, without a vector body.
bool ShiftUshortToByte(const uint16_t* source, uint8_t* target, uint32_t width, uint32_t height,
                       uint32_t channels, uint8_t depth);

// The scalar loops over samples [begin, end): the reference of the bodies.
template <class T>
void NegativeScalar(T* image, size_t begin, size_t end, T top) {
  for (size_t i = begin; i < end; ++i) image[i] = T(top - image[i]);
}

inline void ClampScalar(uint16_t* image, size_t begin, size_t end, uint16_t max) {
  for (size_t i = begin; i < end; ++i) image[i] = std::min(image[i], max);
}

inline void ShiftScalar(const uint16_t* source, uint8_t* target, size_t begin, size_t end,
                        uint32_t shift) {
  for (size_t i = begin; i < end; ++i) target[i] = uint8_t(source[i] >> shift);
}

// Vector bodies: each does the samples it can from the first and returns
// how many. The shift reads each step's samples before it writes.
size_t NegativeByteSse2(uint8_t* image, size_t n);
size_t NegativeUshortSse2(uint16_t* image, size_t n, uint16_t top);
size_t ClampUshortSse41(uint16_t* image, size_t n, uint16_t max);
size_t ShiftUshortToByteSse2(const uint16_t* source, uint8_t* target, size_t n, uint32_t shift);
size_t NegativeByteAvx2(uint8_t* image, size_t n);
size_t NegativeUshortAvx2(uint16_t* image, size_t n, uint16_t top);
size_t ClampUshortAvx2(uint16_t* image, size_t n, uint16_t max);
size_t ShiftUshortToByteAvx2(const uint16_t* source, uint8_t* target, size_t n, uint32_t shift);

}  // namespace kernels
