// The Bayer frame the demosaic benchmarks time: 4000 x 3000 samples of
// smooth ramps with a little seeded noise, and the B,G,R channel table.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace bench {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

// B,G,R channel table of the four layouts; index 1 is R G / G B.
inline const uint8_t kTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};

template <class T>
std::vector<T> Frame(int depth) {
  std::vector<T> f(size_t(kWidth) * kHeight);
  std::mt19937 rng(1);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double v = 0.5 + 0.25 * ((x % 397) / 397.0) + 0.25 * ((y % 211) / 211.0);
      f[size_t(y) * kWidth + x] = T(v * ((1 << depth) - 1) * 0.9 + (rng() & 7));
    }
  return f;
}

}  // namespace bench
