// Histograms of the processed image: counted per stripe in software, or
// taken from the statistics block a camera appends to monochrome frames;
// and the raw per-value counts handed to the frame hook.
#include <algorithm>
#include <cstring>

#include "pipeline/DibPixels.h"
#include "pipeline/RunSteps.h"
#include "pipeline/Stages.h"

namespace {

// Offsets inside the statistics block, from the byte after its first 64.
constexpr size_t kCameraCountsValid = 2128 - 64;

// Bin of a sample: v >> shift, the last bin for samples above the depth.
inline uint32_t Bin(uint32_t v, uint32_t shift, uint32_t last) {
  return std::min(v >> shift, last);
}

// Red and blue of a pixel by the context's channel order.
struct ChannelOrder {
  // Sample offsets within a pixel; green is at offset 1 in both orders.
  uint32_t red;
  uint32_t blue;
};

inline ChannelOrder OrderOf(const PlContextBase& ctx) {
  return ctx.colorBgr ? ChannelOrder{2, 0} : ChannelOrder{0, 2};
}

}  // namespace

// Publishes counts as fractions of the frame: 50 of 200 pixels become 0.25. pixels is the divisor
// and must be positive. The lock is the one UseCameraHistogram takes, so the two writers cannot
// mix their results.
void NormaliseHistogram(PlContextBase& ctx, const PlHistogramCounts& counts, int64_t pixels,
                        uint8_t grey) {
  std::lock_guard lock(*ctx.histogramMutex);
  const float n = static_cast<float>(pixels);
  for (int c = 0; c < 4; ++c)
    for (int bin = 0; bin < 256; ++bin)
      ctx.histogram[c][bin] = static_cast<float>(static_cast<double>(counts[c][bin])) / n;
  // A grey count fills only plane 0, so the colour planes repeat it.
  if (grey)
    for (int c = 1; c < 4; ++c) std::copy_n(ctx.histogram[0], 256, ctx.histogram[c]);
}

// Plane 0 counts luma or grey, planes 1 to 3 red, green and blue. The counts cover only the rows
// of this call; with finish unset nothing is published, and partial counts can be added up before
// NormaliseHistogram.
template <class Ctx>
void CalcHistogram(Ctx& ctx, uint8_t grey, const SampleOf<Ctx>* image, int32_t w, int32_t rows,
                   bool finish, PlHistogramCounts& counts) {
  using Sample = SampleOf<Ctx>;
  std::fill_n(&counts[0][0], 4 * 256, 0);
  // Depth 12 shifts by 4, so 4095 falls in bin 255. Depths up to 8 are not shifted, and a lower
  // depth fills only the low bins.
  const uint32_t shift = ctx.depth > 8 ? ctx.depth - 8u : 0u;
  const uint32_t spp = ctx.outBytesPerPixel;
  if (grey) {
    ForEachDibPixel(image, w, rows, spp,
                    [&](const Sample* px) { ++counts[0][Bin(px[0], shift, 255)]; });
  } else if (spp >= 3) {
    const ChannelOrder o = OrderOf(ctx);
    const auto& weight = ctx.lumaWeight;
    ForEachDibPixel(image, w, rows, spp, [&](const Sample* px) {
      const Sample r = px[o.red], g = px[1], b = px[o.blue];
      // The weight tables are indexed by the sample itself, so they need an entry for each value
      // the image can hold.
      const Sample y = Sample(weight[0][r] + weight[1][g] + weight[2][b]);
      ++counts[0][Bin(y, shift, 255)];
      ++counts[1][Bin(r, shift, 255)];
      ++counts[2][Bin(g, shift, 255)];
      ++counts[3][Bin(b, shift, 255)];
    });
  }
  if (finish && w > 0 && rows > 0) NormaliseHistogram(ctx, counts, int64_t(w) * rows, grey);
}

template <class Ctx>
void UseCameraHistogram(Ctx& ctx, const uint8_t* statistics, int32_t w, int32_t h) {
  // The block starts with 256 counts of 8 bytes; bit 0 of the flag byte behind them must be set,
  // or the previous histogram stays.
  if (!statistics || w <= 0 || h <= 0 || !(statistics[kCameraCountsValid] & 1)) return;
  const float pixels = static_cast<float>(int64_t(w) * h);
  std::lock_guard lock(*ctx.histogramMutex);
  for (int bin = 0; bin < 256; ++bin) {
    uint64_t count;
    // Copied bytewise, as the block need not be aligned for a 64-bit read.
    std::memcpy(&count, statistics + 8 * bin, sizeof count);
    const float v = static_cast<float>(count) / pixels;
    for (int c = 0; c < 4; ++c) ctx.histogram[c][bin] = v;
  }
}

template <class Ctx>
int32_t CallFrameHook(Ctx& ctx, const SampleOf<Ctx>* image, int32_t w, int32_t h, uint8_t grey) {
  using Sample = SampleOf<Ctx>;
  if (!ctx.onFrameHook || !image) return 0;
  // Keeps the shift below within the sample's width: a depth of 0 counts as 1, and 8-bit samples
  // get at most 256 bins.
  const uint32_t depth = std::clamp<uint32_t>(ctx.depth, 1, 8 * sizeof(Sample));
  const size_t bins = size_t(1) << depth;
  const uint32_t spp = ctx.outBytesPerPixel;
  const size_t needed = grey ? bins : 3 * bins;
  if (!grey && spp < 3) return 0;
  // Kept in the context: up to 768 KiB, too much for a thread's stack.
  if (ctx.frameHookCountCapacity < needed) {
    ctx.frameHookCounts = AllocPlBuffer<uint32_t>(needed);
    // Zero after a failed allocation, so the next call tries again. A buffer that is large enough
    // is reused, which is why it is cleared before counting.
    ctx.frameHookCountCapacity = ctx.frameHookCounts ? needed : 0;
    if (!ctx.frameHookCounts) return 0;
  }
  uint32_t* counts = ctx.frameHookCounts.get();
  std::fill_n(counts, needed, 0u);
  const uint32_t last = uint32_t(bins - 1);
  if (grey) {
    ForEachDibPixel(image, w, h, spp,
                    [&](const Sample* px) { ++counts[std::min<uint32_t>(px[0], last)]; });
  } else {
    const ChannelOrder o = OrderOf(ctx);
    // Three runs of bins in one buffer, red first whatever the context's channel order.
    uint32_t* red = counts;
    uint32_t* green = counts + bins;
    uint32_t* blue = counts + 2 * bins;
    ForEachDibPixel(image, w, h, spp, [&](const Sample* px) {
      ++red[std::min<uint32_t>(px[o.red], last)];
      ++green[std::min<uint32_t>(px[1], last)];
      ++blue[std::min<uint32_t>(px[o.blue], last)];
    });
  }
  // Bit 15 tells the hook that there is a single grey run: 12-bit grey passes 0x800C, 12-bit
  // colour 12.
  return ctx.onFrameHook(counts, grey ? depth + 0x8000u : depth, ctx.onFrameHookContext);
}

#define PL_HISTOGRAM_FOR(Ctx)                                                              \
  template void CalcHistogram(Ctx&, uint8_t, const SampleOf<Ctx>*, int32_t, int32_t, bool, \
                              PlHistogramCounts&);                                         \
  template void UseCameraHistogram(Ctx&, const uint8_t*, int32_t, int32_t);                \
  template int32_t CallFrameHook(Ctx&, const SampleOf<Ctx>*, int32_t, int32_t, uint8_t);

PL_HISTOGRAM_FOR(PlContext)
PL_HISTOGRAM_FOR(PlContext16)
