// Unsharp masking: the step-edge golden through the own and the library
// blur, the kernels by radius, the vector combination against the plain
// loop over whole buffers, and frames larger than the context's maximum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "PipelineFixture.h"
#include "kernels/InstructionSet.h"
#include "kernels/KernelTypes.h"
#include "pipeline/Stages.h"

namespace {

using kernels::InstructionSet;

struct Format {
  const char* name;
  uint32_t outputFormat;
  uint8_t spp;
};

const Format kFormats[] = {{"grey", OutputFormatGrey8, 1},
                           {"3 samples", OutputFormatRgb24, 3},
                           {"4 samples", OutputFormatRgb32, 4}};

// Writes the context's fields directly, so one context can be switched between formats without
// being created again. The format given at creation is overwritten; usm 0 leaves the sharpening
// bits clear.
template <class C>
void Configure(C& ctx, const Format& f, uint32_t usm, int32_t radius, uint8_t ipp, uint8_t simd) {
  ctx.outputFormat = f.outputFormat;
  // Grey is the only entry of kFormats whose output format is swapped for 16-bit samples; the
  // colour entries keep their value and differ only in sample type.
  if (sizeof(typename C::Sample) == 2 && f.outputFormat == OutputFormatGrey8)
    ctx.outputFormat = OutputFormatGrey16;
  ctx.outBytesPerPixel = f.spp;
  ctx.params.optionFlags = usm << PL_OPT_USM_SHIFT;
  ctx.usmRadius = radius;
  ctx.usmThreshold = 0;
  ctx.useIpp = ipp;
  ctx.useSimd = simd;
}

// A w x h DIB whose first `edge` columns are lo and the rest hi in the
// first three samples; a fourth sample and the padding hold 7.
template <class T>
std::vector<T> Step(int32_t w, int32_t h, uint32_t spp, int32_t edge, T lo, T hi) {
  // The stride counts samples, not bytes. DIB rows are padded to four bytes, so six 8-bit grey
  // samples take a stride of 8.
  const size_t stride = kernels::DibRowBytes(w, spp, 8 * sizeof(T)) / sizeof(T);
  std::vector<T> v(stride * h, T(7));
  // With edge 0 no column is below the edge, so the first three samples are hi everywhere and the
  // image is uniform.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < std::min(spp, 3u); ++c)
        v[stride * y + size_t(x) * spp + c] = x < edge ? lo : hi;
  return v;
}

// Picks one sample of each pixel in row y and widens it to int, so both sample types compare
// against the same expected vectors. The padding is left out.
template <class T>
std::vector<int> Row(const std::vector<T>& image, int32_t w, uint32_t spp, int32_t y,
                     uint32_t sample) {
  const size_t stride = kernels::DibRowBytes(w, spp, 8 * sizeof(T)) / sizeof(T);
  std::vector<int> r;
  for (int32_t x = 0; x < w; ++x) r.push_back(image[stride * y + size_t(x) * spp + sample]);
  return r;
}

// The widest set the processor has beside the scalar one.
std::vector<InstructionSet> Sets() {
  // Scalar comes first on every machine; without AVX2 the callers' loops simply run once.
  std::vector<InstructionSet> s{InstructionSet::Scalar};
  if (__builtin_cpu_supports("avx2")) s.push_back(InstructionSet::Avx2);
  return s;
}

// Switches the active instruction set for a scope and puts the earlier one back on exit, so a test
// does not change the set used by those after it.
class ScopedSet {
 public:
  explicit ScopedSet(InstructionSet s) : before_(kernels::ActiveInstructionSet()) {
    kernels::SelectInstructionSet(s);
  }
  ~ScopedSet() { kernels::SelectInstructionSet(before_); }

 private:
  InstructionSet before_;
};

// run(context) on an 8-bit context, or a 16-bit one at depth 12.
template <class Run>
void WithContext(CreateBlock& cb, bool high, Run run) {
  // The 12-bit raw format has to be in the table before PL_New16 reads the create info. A failed
  // ASSERT leaves only this function: run is skipped, but the calling loop goes on.
  if (high) {
    cb.formats[PixelFormatRaw12] = 1;
    Context16Ptr ctx(PL_New16(cb.info));
    ASSERT_TRUE(ctx);
    run(*ctx);
  } else {
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    run(*ctx);
  }
}

TEST(Sharpening, StepEdgeGolden) {
  // A 0 | 100 step, radius 1, USM 100 (amount 1): the own blur gives 25 | 75
  // and the sharpened edge 0 | 125; the library's (sigma 0.8, replicated
  // border) 24 | 76 and 0 | 124. Far from the edge nothing changes.
  struct Case {
    uint8_t ipp;
    // With weights 0.25, 0.5, 0.25 column 2 blurs to 0.25 * 100 = 25 and column 3 to 75. Adding
    // the difference from the blur gives 0 - 25, held at 0, and 100 + 25 = 125. The library's 76
    // gives 100 + 24 = 124.
    std::vector<int> expected;
  } cases[] = {{0, {0, 0, 0, 125, 100, 100}}, {1, {0, 0, 0, 124, 100, 100}}};
  for (const Case& k : cases)
    for (const Format& f : kFormats)
      for (InstructionSet set : Sets())
        for (const bool high : {false, true}) {
          SCOPED_TRACE(testing::Message() << f.name << ", library " << int(k.ipp) << ", set "
                                          << int(set) << (high ? ", 16-bit" : ", 8-bit"));
          ScopedSet scoped(set);
          CreateBlock cb(6, 3);
          auto run = [&](auto& ctx) {
            using T = typename std::remove_reference_t<decltype(ctx)>::Sample;
            Configure(ctx, f, 100, 1, k.ipp, set != InstructionSet::Scalar);
            auto image = Step<T>(6, 3, f.spp, 3, 0, 100);
            ApplyUsm(ctx, image.data(), 6, 3);
            for (int32_t y = 0; y < 3; ++y)
              for (uint32_t c = 0; c < std::min<uint32_t>(f.spp, 3); ++c)
                EXPECT_EQ(Row(image, 6, f.spp, y, c), k.expected) << "row " << y;
            // The fourth sample must still hold the 7 that Step put there, in all six columns.
            if (f.spp == 4) {
              EXPECT_EQ(Row(image, 6, 4, 1, 3), std::vector<int>(6, 7));
            }
          };
          WithContext(cb, high, run);
        }
}

TEST(Sharpening, OffAndUniformImagesAreLeftAlone) {
  CreateBlock cb(8, 4);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  // Amount 0 has to come first on this new context: a sharpening run could allocate the buffers,
  // and the check that usm.copy is empty would then say nothing.
  Configure(*ctx, kFormats[1], 0, 2, 0, 1);
  auto image = Step<uint8_t>(8, 4, 3, 4, 0, 200);
  const auto before = image;
  ApplyUsm(*ctx, image.data(), 8, 4);
  EXPECT_EQ(image, before);
  EXPECT_FALSE(ctx->usm.copy);  // nothing allocated

  for (const uint8_t ipp : {0, 1}) {
    // USM 100 is amount 1, so 511 multiplies any difference from the blur by about five. A blur
    // that is off by one on a flat area would become visible.
    Configure(*ctx, kFormats[2], 511, 3, ipp, 1);
    auto flat = Step<uint8_t>(8, 4, 4, 0, 0, 90);
    const auto same = flat;
    ApplyUsm(*ctx, flat.data(), 8, 4);
    EXPECT_EQ(flat, same) << "library " << int(ipp);
  }
}

TEST(Sharpening, KernelsByRadius) {
  struct Case {
    int32_t n;
    std::vector<double> weights;
  } fixed[] = {{1, {1}},
               {3, {0.25, 0.5, 0.25}},
               {5, {0.0625, 0.25, 0.375, 0.25, 0.0625}},
               {7, {0.03125, 0.109375, 0.21875, 0.28125, 0.21875, 0.109375, 0.03125}}};
  for (const Case& c : fixed) {
    std::vector<double> w(size_t(c.n));
    GaussianKernel(w.data(), c.n);
    // Exact comparison works because these weights are multiples of 1/64, which a double holds
    // without rounding.
    EXPECT_EQ(w, c.weights) << c.n;
  }
  // Radius 4 and 10: sigma 1.7 and 3.5, normalised.
  for (const auto& [n, sigma] : {std::pair{9, 1.7}, std::pair{21, 3.5}}) {
    // Both sigmas fit 0.3 * (radius - 1) + 0.8: radius 4 gives 1.7 and radius 10 gives 3.5.
    std::vector<double> w(static_cast<size_t>(n));
    GaussianKernel(w.data(), n);
    double sum = 0;
    for (double v : w) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    const int c = n / 2;
    // Dividing by the centre weight cancels the normalisation and leaves the bare Gaussian, at
    // distance 1 here and at the outermost distance c below.
    EXPECT_NEAR(w[c - 1] / w[c], std::exp(-1 / (2 * sigma * sigma)), 1e-12) << n;
    EXPECT_NEAR(w[0] / w[c], std::exp(-c * c / (2 * sigma * sigma)), 1e-12) << n;
  }
}

// Noise through the plain loop and through the vector combination: the
// whole buffers, padding and fourth samples included, are equal.
TEST(Sharpening, VectorCombinationEqualsThePlainLoop) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  for (const Format& f : kFormats)
    for (const bool high : {false, true})
      for (const int32_t threshold : {0, 9})
        for (const auto& [w, h] : {std::pair{37, 5}, std::pair{64, 3}, std::pair{5, 7}}) {
          SCOPED_TRACE(testing::Message() << f.name << (high ? ", 16-bit" : ", 8-bit") << ", " << w
                                          << " x " << h << ", threshold " << threshold);
          // The maximum of 64 x 8 covers all three sizes below, so this test does not depend on
          // buffers growing. Width 5 in 8-bit grey is a row shorter than one AVX2 register.
          CreateBlock cb(64, 8);
          auto run = [&](auto& ctx) {
            using T = typename std::remove_reference_t<decltype(ctx)>::Sample;
            // Counts the padding too, so a vector write past the last pixel of a row shows up in
            // the comparison.
            const size_t n = kernels::DibRowBytes(w, f.spp, 8 * sizeof(T)) / sizeof(T) * h;
            std::vector<T> noise(n);
            std::mt19937 rng(w * 3 + h);
            const uint32_t max = kernels::MaxSample<T>(ctx.depth);
            // The modulus keeps the noise within 0..max for the context's depth, both ends
            // included.
            for (T& s : noise) s = T(rng() % (max + 1));
            std::vector<T> results[2];
            for (const uint8_t simd : {0, 1}) {
              ScopedSet scoped(simd ? InstructionSet::Avx2 : InstructionSet::Scalar);
              Configure(ctx, f, 250, 2, 0, simd);
              ctx.usmThreshold = threshold;
              // ApplyUsm works in place, so each pass needs its own copy of the same noise.
              results[simd] = noise;
              ApplyUsm(ctx, results[simd].data(), w, h);
            }
            // Without this, two runs that did nothing would also compare equal.
            EXPECT_NE(results[0], noise);
            EXPECT_EQ(results[0], results[1]);
          };
          WithContext(cb, high, run);
        }
}

TEST(Sharpening, FramesLargerThanTheMaximumGetBuffersOfTheirSize) {
  CreateBlock cb(6, 3);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  for (const uint8_t ipp : {0, 1}) {
    Configure(*ctx, kFormats[1], 100, 1, ipp, 1);
    auto image = Step<uint8_t>(60, 30, 3, 30, 0, 100);
    ApplyUsm(*ctx, image.data(), 60, 30);
    // The context was made for 6 x 3, while this frame needs 60 * 3 * 30 = 5400 bytes. The second
    // pass reuses the same context, so it meets the buffers left by the first.
    EXPECT_GE(ctx->usm.bytes, image.size());
    // Column 30 is the first bright one and row 29 the last row, so the golden edge value must
    // reach the end of the enlarged frame.
    EXPECT_EQ(Row(image, 60, 3, 29, 0)[30], ipp ? 124 : 125);
  }
}

}  // namespace
