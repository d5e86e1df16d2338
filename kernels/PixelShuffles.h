// Byte-shuffle tables of the vector pixel stores: where the bytes of three
// planes go among 3-byte pixels. Plain data, shared by the stores of every
// instruction set.
#pragma once

#include <cstdint>

namespace kernels {

// 16 byte indices of a shuffle; -128 makes the byte 0.
struct ByteShuffle {
  alignas(16) int8_t index[16];
};

// Sixteen 3-byte pixels fill three blocks of 16 bytes; byte b of block k is
// byte 16k + b of the pixels, sample (16k + b) % 3 of pixel (16k + b) / 3.
// Plane p's bytes in block k, the rest 0.
constexpr ByteShuffle PlaneInBlock(int block, int plane) {
  ByteShuffle s{};
  for (int b = 0; b < 16; ++b) {
    const int at = 16 * block + b;
    s.index[b] = int8_t(at % 3 == plane ? at / 3 : -128);
  }
  return s;
}

// Plane p's byte for position b of whichever block holds sample p there
// (block (p - b) mod 3): one shuffle per plane serves all three blocks,
// which then take each byte from the plane of their sample.
constexpr ByteShuffle PlaneInAnyBlock(int plane) {
  ByteShuffle s{};
  for (int b = 0; b < 16; ++b) {
    const int block = ((plane - b) % 3 + 3) % 3;
    s.index[b] = int8_t((16 * block + b) / 3);
  }
  return s;
}

// The bytes of a block whose position b is sample `sample` (b % 3 == sample):
// the blend masks of the blocks (high bit set).
constexpr ByteShuffle PositionsOfSample(int sample) {
  ByteShuffle s{};
  for (int b = 0; b < 16; ++b) s.index[b] = int8_t(b % 3 == sample ? -128 : 0);
  return s;
}

// Two vectors of pixels of four samples of `size` bytes (32 bytes) to 24
// bytes of three-sample pixels, the fourth samples dropped: output block 0
// (bytes 0-15) or block 1 (bytes 16-23) from the first vector (from 0) or the
// second (from 1), the rest 0.
constexpr ByteShuffle DropFourth(int size, int block, int from) {
  ByteShuffle s{};
  for (int b = 0; b < 16; ++b) {
    const int at = 16 * block + b;
    const int source = at / (3 * size) * 4 * size + at % (3 * size);
    s.index[b] = int8_t(at < 24 && source / 16 == from ? source % 16 : -128);
  }
  return s;
}

}  // namespace kernels
