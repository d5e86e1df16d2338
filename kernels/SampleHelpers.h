// Per-sample helpers of the pipeline's stages over packed runs of
// width x height samples: black-level and dark-frame subtraction saturating
// at zero, and the flat-field gain (12 fraction bits, 4096 = 1). Each has a
// scalar reference loop (below) and vector bodies chosen by the active
// instruction set (InstructionSet.h). A helper with a bool result returns
// false, having touched nothing, when no vector body serves the active set;
// the caller's scalar loop then gives the same samples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kernels {

void SubConstByte(uint32_t width, uint32_t height, uint8_t* image, uint8_t c);
void SubConstUshort(uint32_t width, uint32_t height, uint16_t* image, uint16_t c);
bool SubImageByte(uint32_t width, uint32_t height, uint8_t* image, const uint8_t* dark);
bool SubImageUshort(uint32_t width, uint32_t height, uint16_t* image, const uint16_t* dark);
bool MulGainByte(uint32_t width, uint32_t height, uint8_t* image, const uint32_t* gains);
bool MulGainUshort(uint32_t width, uint32_t height, uint16_t* image, uint8_t depth,
                   const uint32_t* gains);

// The scalar loops over samples [begin, end): the reference of the bodies.
template <class T>
void SubConstScalar(T* image, size_t begin, size_t end, T c) {
  for (size_t i = begin; i < end; ++i) image[i] = image[i] > c ? T(image[i] - c) : T(0);
}

template <class T>
void SubImageScalar(T* image, const T* dark, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) image[i] = image[i] > dark[i] ? T(image[i] - dark[i]) : T(0);
}

template <class T>
void MulGainScalar(T* image, const uint32_t* gains, size_t begin, size_t end, uint32_t max) {
  for (size_t i = begin; i < end; ++i)
    image[i] = T(std::min((uint32_t(image[i]) * gains[i]) >> 12, max));
}

// Vector bodies: each does the samples it can from the first and returns
// how many.
size_t SubConstByteSse2(uint8_t* image, size_t n, uint8_t c);
size_t SubConstUshortSse2(uint16_t* image, size_t n, uint16_t c);
size_t SubImageByteSse2(uint8_t* image, const uint8_t* dark, size_t n);
size_t SubImageUshortSse2(uint16_t* image, const uint16_t* dark, size_t n);
size_t MulGainByteSse41(uint8_t* image, const uint32_t* gains, size_t n);
size_t MulGainUshortSse41(uint16_t* image, const uint32_t* gains, size_t n, uint32_t max);
size_t SubConstByteAvx2(uint8_t* image, size_t n, uint8_t c);
size_t SubConstUshortAvx2(uint16_t* image, size_t n, uint16_t c);
size_t SubImageByteAvx2(uint8_t* image, const uint8_t* dark, size_t n);
size_t SubImageUshortAvx2(uint16_t* image, const uint16_t* dark, size_t n);
size_t MulGainByteAvx2(uint8_t* image, const uint32_t* gains, size_t n);
size_t MulGainUshortAvx2(uint16_t* image, const uint32_t* gains, size_t n, uint32_t max);

}  // namespace kernels
