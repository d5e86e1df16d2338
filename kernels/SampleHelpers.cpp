/*
 * Treats width x height samples as one packed run and hands it to RunBody, which calls the AVX2 or
 * the 128-bit body and passes the number of samples done to the scalar loop for the tail. Where no
 * body serves the active set, the constant subtractions run the scalar loop over the whole run
 * themselves, while the dark-frame and gain helpers leave that to their caller.
 */
#include "kernels/SampleHelpers.h"

#include "kernels/HelperDispatch.h"

namespace kernels {

namespace {

// Widened before the multiply, so with a 64-bit size_t a product above 32 bits does not wrap.
size_t Count(uint32_t width, uint32_t height) { return size_t(width) * size_t(height); }

}  // namespace

void SubConstByte(uint32_t width, uint32_t height, uint8_t* image, uint8_t c) {
  const size_t n = Count(width, height);
  auto rest = [&](size_t done) { SubConstScalar(image, done, n, c); };
  // rest finishes after a body, or does the whole run from sample 0 when none ran.
  if (!RunBody(
          kAnyVectorSet, [&] { return SubConstByteAvx2(image, n, c); },
          [&] { return SubConstByteSse2(image, n, c); }, rest))
    rest(0);
}

void SubConstUshort(uint32_t width, uint32_t height, uint16_t* image, uint16_t c) {
  const size_t n = Count(width, height);
  auto rest = [&](size_t done) { SubConstScalar(image, done, n, c); };
  if (!RunBody(
          kAnyVectorSet, [&] { return SubConstUshortAvx2(image, n, c); },
          [&] { return SubConstUshortSse2(image, n, c); }, rest))
    rest(0);
}

bool SubImageByte(uint32_t width, uint32_t height, uint8_t* image, const uint8_t* dark) {
  const size_t n = Count(width, height);
  return RunBody(
      kAnyVectorSet, [&] { return SubImageByteAvx2(image, dark, n); },
      [&] { return SubImageByteSse2(image, dark, n); },
      [&](size_t done) { SubImageScalar(image, dark, done, n); });
}

bool SubImageUshort(uint32_t width, uint32_t height, uint16_t* image, const uint16_t* dark) {
  const size_t n = Count(width, height);
  return RunBody(
      kAnyVectorSet, [&] { return SubImageUshortAvx2(image, dark, n); },
      [&] { return SubImageUshortSse2(image, dark, n); },
      [&](size_t done) { SubImageScalar(image, dark, done, n); });
}

// The 128-bit gain body needs SSE4.1 (32-bit multiply and pack).
bool MulGainByte(uint32_t width, uint32_t height, uint8_t* image, const uint32_t* gains) {
  const size_t n = Count(width, height);
  // Ssse3 orders below Sse41, so with that set active this returns false.
  return RunBody(
      InstructionSet::Sse41, [&] { return MulGainByteAvx2(image, gains, n); },
      [&] { return MulGainByteSse41(image, gains, n); },
      [&](size_t done) { MulGainScalar(image, gains, done, n, 255u); });
}

bool MulGainUshort(uint32_t width, uint32_t height, uint16_t* image, uint8_t depth,
                   const uint32_t* gains) {
  const size_t n = Count(width, height);
  // Depth is held to 1..16, which keeps the shift in 0..15: depth 12 gives 0xFFFF >> 4 = 4095, and
  // depth 0 counts as 1.
  const uint32_t max = 0xFFFFu >> (16 - std::min<uint8_t>(std::max<uint8_t>(depth, 1), 16));
  return RunBody(
      InstructionSet::Sse41, [&] { return MulGainUshortAvx2(image, gains, n, max); },
      [&] { return MulGainUshortSse41(image, gains, n, max); },
      [&](size_t done) { MulGainScalar(image, gains, done, n, max); });
}

}  // namespace kernels
