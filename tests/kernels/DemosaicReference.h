// What the demosaic kernel tests share: the channel tables of the four
// layouts, a DIB target seen in image rows, and a literal border pass.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "kernels/InstructionSet.h"
#include "kernels/KernelTypes.h"

namespace demosaic_test {

// n samples of seeded noise in 0..max.
template <class T>
std::vector<T> SampleNoise(size_t n, uint32_t max, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<T> v(n);
  for (T& s : v) s = T(rng() % (max + 1));
  return v;
}

// Layouts of the first two rows per Bayer index.
inline const char* const kLayouts[4] = {"GRBG", "RGGB", "BGGR", "GBRG"};

// Channel table built from the letters: 1 green, red 2 and blue 0 in B,G,R.
inline std::vector<uint8_t> Table(bool bgr) {
  std::vector<uint8_t> t(16);
  for (int i = 0; i < 4; ++i)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const char c = kLayouts[i][2 * y + x];
        t[4 * i + 2 * x + y] = c == 'G' ? 1 : (c == 'R') == bgr ? 2 : 0;
      }
  return t;
}

template <class T>
struct Image {
  int w, h, spp;
  bool topDown;
  size_t stride;  // in samples
  std::vector<T> data;
  Image(int w_, int h_, int spp_, bool td)
      : w(w_),
        h(h_),
        spp(spp_),
        topDown(td),
        stride(kernels::DibRowBytes(w_, spp_, 8 * sizeof(T)) / sizeof(T)),
        data(stride * h_, T(0xA5A5 & (sizeof(T) == 1 ? 0xFF : 0xFFFF))) {}
  T* Px(int x, int y) { return data.data() + stride * size_t(topDown ? y : h - 1 - y) + x * spp; }
};

// Samples below 2^depth, seeded.
template <class T>
std::vector<T> Noise(int w, int h, int depth, std::mt19937& rng) {
  std::vector<T> src(size_t(w) * h);
  for (auto& v : src) v = T(rng() & ((1u << depth) - 1));
  return src;
}

// The border pass, pixel by pixel: the outer two rows and columns, each
// missing channel the mean of its 3 x 3 neighbours of that channel.
template <class T>
void ReferenceBorder(int idx, const uint8_t* table, const std::vector<T>& src, Image<T>& out,
                     int depth) {
  const int w = out.w, h = out.h;
  const uint32_t max = (1u << depth) - 1;
  auto at = [&](int x, int y) { return uint32_t(src[size_t(y) * w + x]); };
  auto ch = [&](int x, int y) { return table[4 * idx + 2 * (x & 1) + (y & 1)]; };
  if (std::min(w, h) / 2 < 2) return;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (x >= 2 && x < w - 2 && y >= 2 && y < h - 2) continue;
      double sum[3] = {};
      int count[3] = {};
      for (int ny = y - 1; ny <= y + 1; ++ny)
        for (int nx = x - 1; nx <= x + 1; ++nx) {
          if ((nx == x && ny == y) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          if (ch(nx, ny) == ch(x, y)) continue;
          sum[ch(nx, ny)] += at(nx, ny);
          ++count[ch(nx, ny)];
        }
      for (int c = 0; c < 3; ++c) {
        double v = c == ch(x, y) ? at(x, y) : sum[c] / count[c];
        if (c != ch(x, y) && v > max) v = max;
        out.Px(x, y)[c] = T(v);
      }
    }
}

// Sizes every kernel is compared over: tiny, 4 and 5 wide, odd and even,
// rows of several vectors with every tail length, and interiors of exactly
// one 16 or 32-pixel step (20 and 35 wide, the latter reading up to the
// last column).
inline const int kSizes[][2] = {{3, 6},   {6, 3},  {4, 4},  {4, 9},   {9, 4},  {5, 5},
                                {6, 7},   {7, 6},  {13, 9}, {64, 33}, {37, 6}, {70, 5},
                                {131, 8}, {21, 7}, {20, 5}, {35, 6}};

// fn() once with each instruction set this processor can run selected,
// scalar first; the choice is restored afterwards.
template <class Fn>
void ForEachInstructionSet(Fn fn) {
  using kernels::InstructionSet;
  const InstructionSet before = kernels::ActiveInstructionSet();
  for (InstructionSet set : {InstructionSet::Scalar, InstructionSet::Ssse3, InstructionSet::Sse41,
                             InstructionSet::Avx2}) {
    if (set == InstructionSet::Ssse3 && !__builtin_cpu_supports("ssse3")) continue;
    if (set == InstructionSet::Sse41 && !__builtin_cpu_supports("sse4.1")) continue;
    if (set == InstructionSet::Avx2 && !__builtin_cpu_supports("avx2")) continue;
    kernels::SelectInstructionSet(set);
    SCOPED_TRACE(testing::Message() << "instruction set " << int(set));
    fn();
  }
  kernels::SelectInstructionSet(before);
}

// A kernel against its reference over the sizes, Bayer indices, byte
// orders, samples per pixel and row orders, on seeded noise of the depth.
// run and reference take (index, table, source, image).
template <class T, class Run, class Ref>
void CompareOverTable(int depth, Run run, Ref reference) {
  std::mt19937 rng(depth * 7919 + int(sizeof(T)));
  for (const auto& s : kSizes)
    for (bool bgr : {true, false}) {
      const auto table = Table(bgr);
      for (int idx = 0; idx < 4; ++idx)
        for (int spp : {3, 4})
          for (bool topDown : {false, true}) {
            const auto src = Noise<T>(s[0], s[1], depth, rng);
            Image<T> got(s[0], s[1], spp, topDown), want(s[0], s[1], spp, topDown);
            run(idx, table.data(), src, got);
            reference(idx, table.data(), src, want);
            ASSERT_TRUE(got.data == want.data)
                << s[0] << "x" << s[1] << " index " << idx << " bgr " << bgr << " spp " << spp
                << " topDown " << topDown << " depth " << depth;
          }
    }
}

// A flat colour field in the layout of the index: red, green and blue sites
// each one value.
template <class T>
std::vector<T> FlatField(int idx, int w, int h, T red, T green, T blue) {
  std::vector<T> src(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const char c = kLayouts[idx][2 * (y & 1) + (x & 1)];
      src[size_t(y) * w + x] = c == 'R' ? red : c == 'G' ? green : blue;
    }
  return src;
}

// A flat colour field comes out exact everywhere, border included, with
// the fourth sample of 4-sample pixels kept; frames below 4 pixels in
// either dimension are left as they were. run takes (index, table, source,
// image).
template <class T, class Run>
void ExpectFlatFieldsAndTinyFrames(Run run, T red, T green, T blue) {
  for (bool bgr : {true, false}) {
    const auto table = Table(bgr);
    for (int idx = 0; idx < 4; ++idx) {
      const int w = 11, h = 8;
      const auto src = FlatField<T>(idx, w, h, red, green, blue);
      Image<T> out(w, h, 4, false);
      const T kept = out.data[3];
      run(idx, table.data(), src, out);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const T* p = out.Px(x, y);
          ASSERT_EQ(p[bgr ? 2 : 0], red) << x << "," << y << " index " << idx;
          ASSERT_EQ(p[1], green) << x << "," << y << " index " << idx;
          ASSERT_EQ(p[bgr ? 0 : 2], blue) << x << "," << y << " index " << idx;
          ASSERT_EQ(p[3], kept) << x << "," << y << " index " << idx;
        }
    }
    for (auto [w, h] : {std::pair{3, 6}, {6, 3}, {1, 1}}) {
      const std::vector<T> src(size_t(w) * h, T(77));
      Image<T> out(w, h, 3, true);
      const auto before = out.data;
      run(1, table.data(), src, out);
      EXPECT_TRUE(out.data == before) << w << "x" << h;
    }
  }
}

}  // namespace demosaic_test
