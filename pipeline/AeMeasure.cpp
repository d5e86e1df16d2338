/*
 * Averages the luma or raw samples of a rectangle and returns the mean capped at 255. Each
 * measurement first clips the rectangle to the image, returning -1 if nothing is left, and later
 * divides by the clipped area. The sum comes either from the pixels, whose rows are stored
 * bottom-up, or from three 64-bit sums that lie directly behind the pixel data when hasIsp is set.
 * The functions keep no state, so the caller must pass sizes that match the buffer.
 */
#include "pipeline/AeMeasure.h"

#include <algorithm>
#include <cstring>

#include "core/TraceLog.h"

namespace {

// The rectangle clipped to w x h; false when nothing is left.
bool Clip(int32_t w, int32_t h, const PlRect& in, PlRect& out) {
  // The strict comparisons below also reject an inverted rectangle, so Area gets a positive width
  // and height and can serve as a divisor.
  out = {std::max(in.left, 0), std::max(in.top, 0), std::min(in.right, w), std::min(in.bottom, h)};
  return out.right > out.left && out.bottom > out.top;
}

uint64_t Area(const PlRect& r) { return uint64_t(r.right - r.left) * uint64_t(r.bottom - r.top); }

// The camera's AE sums weighted as luma, each first scaled to 8 bits by
// shift.
uint64_t StatisticsLuma(const uint8_t* block, uint32_t shift, const char* name) {
  // The block is 24 bytes at an address that may not be aligned for 64-bit reads, hence the copy.
  // Words 0, 1 and 2 get the weights 0.299, 0.587 and 0.114.
  uint64_t s[3];
  std::memcpy(s, block, sizeof s);
  if (LogInfoOn())
    LogMessage("%s: %lld, %lld, %lld", name, (long long)s[0], (long long)s[1], (long long)s[2]);
  for (uint64_t& v : s) v >>= shift;
  return uint64_t((0.587 * double(s[1]) + 0.299 * double(s[0])) + 0.114 * double(s[2]));
}

// 12 bits give a shift of 4. The cap of 63 keeps the shift of a 64-bit sum defined for large bit
// counts.
uint32_t ShiftTo8(uint8_t bits) { return bits > 8 ? std::min<uint32_t>(bits - 8, 63) : 0; }

// Sum of fn(row, x) over the rectangle, image row y stored at buffer row
// h - 1 - y.
template <class Sample, class Fn>
uint64_t SumRect(const Sample* frame, size_t rowSamples, int32_t h, const PlRect& r, Fn fn) {
  uint64_t sum = 0;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const Sample* row = frame + rowSamples * size_t(h - 1 - y);
    for (int32_t x = r.left; x < r.right; ++x) sum += fn(row, x);
  }
  return sum;
}

int32_t Capped(uint64_t mean) { return int32_t(std::min<uint64_t>(mean, 255)); }

}  // namespace

int32_t GetAverageIntensityByte(int32_t w, int32_t h, const PlRect& rect, uint8_t bits, bool hasIsp,
                                const uint8_t* frame) {
  PlRect r;
  if (!Clip(w, h, rect, r)) return -1;
  // The camera's sums are divided by the same clipped area as the pixel sum, so they have to cover
  // that rectangle.
  const uint64_t sum =
      hasIsp
          ? StatisticsLuma(frame + size_t(w) * size_t(h), ShiftTo8(bits), "GetAverageIntensityByte")
          : SumRect(frame, size_t(w), h, r, [](const uint8_t* row, int32_t x) { return row[x]; });
  const uint64_t mean = sum / Area(r);
  if (LogInfoOn()) LogMessage("%s = %u", "GetAverageIntensityByte", unsigned(mean));
  return Capped(mean);
}

int32_t GetAverageIntensityUshort(int32_t w, int32_t h, const PlRect& rect, uint8_t bits,
                                  bool hasIsp, const uint16_t* frame) {
  PlRect r;
  if (!Clip(w, h, rect, r)) {
    if (LogInfoOn())
      LogMessage("%s: bad, w = %d, h = %d, rc = [%d, %d, %d, %d]", "GetAverageIntensityUshort", w,
                 h, rect.left, rect.top, rect.right, rect.bottom);
    return -1;
  }
  const auto* block = reinterpret_cast<const uint8_t*>(frame + size_t(w) * size_t(h));
  // The sums are passed with shift 0 because the mean is brought to 8 bits below for both sources.
  // With 12 bits, a mean of 2048 becomes 2048 >> 4 = 128.
  const uint64_t sum = hasIsp ? StatisticsLuma(block, 0, "GetAverageIntensityUshort")
                              : SumRect(frame, size_t(w), h, r,
                                        [](const uint16_t* row, int32_t x) { return row[x]; });
  const uint64_t mean = (sum / Area(r)) >> ShiftTo8(bits);
  if (LogInfoOn()) LogMessage("%s = %lld", "GetAverageIntensityUshort", (long long)mean);
  return Capped(mean);
}

int32_t GetAverageIntensityYuv(int32_t w, int32_t h, const uint8_t* frame,
                               const int32_t* yuvLumaTable, bool hasIsp, uint8_t pixelFormat,
                               uint8_t bits, const PlRect& rect) {
  PlRect r;
  if (!Clip(w, h, rect, r)) return -1;
  int64_t sum = 0;
  if (hasIsp) {
    sum = int64_t(StatisticsLuma(frame + 2 * size_t(w) * size_t(h), ShiftTo8(bits),
                                 "GetAverageIntensityYuv"));
  } else if (pixelFormat == PixelFormatUyvy) {
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const uint8_t* row = frame + 2 * size_t(w) * size_t(h - 1 - y);
      // Luma is the odd byte of each two-byte pixel, so pixel x is at 2x + 1.
      for (int32_t x = r.left; x < r.right; ++x) sum += yuvLumaTable[row[2 * x + 1]];
    }
  } else if (pixelFormat == PixelFormatVuyy) {
    // Pairs of pixels as V, U, Y, Y: the rectangle starts at an even
    // column, so only luma is read and the groups stay inside the row.
    r.left &= ~1;
    const int32_t left = r.left;
    const int32_t groups = (r.right - left + 1) / 2;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      // The extra 2 skips V and U of the first group. For columns 3 to 8, left becomes 2 and three
      // groups cover pixels 2 to 7.
      const uint8_t* g = frame + 2 * size_t(w) * size_t(h - 1 - y) + 2 * size_t(left) + 2;
      for (int32_t i = 0; i < groups; ++i, g += 4) sum += yuvLumaTable[g[0]] + yuvLumaTable[g[1]];
    }
  }
  // Table entries are signed, so a sum at or below zero reads as 0 and is not converted to a huge
  // unsigned value.
  const uint64_t mean = sum > 0 ? uint64_t(sum) / Area(r) : 0;
  if (LogInfoOn()) LogMessage("%s = %llu", "GetAverageIntensityYuv", (unsigned long long)mean);
  return Capped(mean);
}

int32_t GetAverageIntensityPlane(int32_t w, int32_t h, const PlRect& rect, const uint8_t* frame) {
  PlRect r;
  if (!Clip(w, h, rect, r)) return -1;
  const uint64_t sum =
      SumRect(frame, size_t(w), h, r, [](const uint8_t* row, int32_t x) { return row[x]; });
  // The plane's mean is raised by half: 100 gives 150, and 200 gives 300, which is capped to 255.
  return Capped((3 * sum / 2) / Area(r));
}
