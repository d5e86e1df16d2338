// The one-push black balance: one video frame measured over the
// black-balance rectangle, each colour's mean becoming its black offset.
#include <algorithm>

#include "core/TraceLog.h"
#include "pipeline/BalanceArea.h"
#include "pipeline/OnePushBalance.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Stages.h"

namespace {

// sum / count truncated into 16 bits; 0 without samples.
uint16_t MeanOffset(double sum, uint32_t count) {
  if (count == 0) return 0;
  // Clamping comes before the cast because converting a double outside the 16-bit range is
  // undefined. A sum of 1000 over 300 samples gives 3.33 and is stored as 3.
  return static_cast<uint16_t>(std::clamp(sum / count, 0.0, 65535.0));
}

void SetOffsets(PlContextBase& ctx, const uint16_t (&offsets)[3]) {
  std::copy_n(offsets, 3, ctx.params.blackOffset);
  // The callback is handed the context's own array, so the new offsets have to be stored before it
  // runs.
  if (ctx.ispHasAbb) ctx.callbacks.OnIspBlackBalance(ctx.params.blackOffset, ctx.callbacks.context);
}

}  // namespace

void CalcBlackBalance(PlContextBase& ctx, const ColourSums& s) {
  const uint16_t offsets[3] = {MeanOffset(s.sum[0], s.count[0]), MeanOffset(s.sum[1], s.count[1]),
                               MeanOffset(s.sum[2], s.count[2])};
  SetOffsets(ctx, offsets);
}

template <class Ctx>
void BlackBalanceInit(Ctx& ctx, const SampleOf<Ctx>* frame, const PlRect* roi, uint8_t binning) {
  BalanceArea a;
  // Returning here keeps the black offsets of the previous balance.
  if (!frame || !BalanceRect(ctx, ctx.abbRectPx, roi, "BlackBalanceInit", a)) return;
  ColourSums s;
  if (ctx.ispHasAbb) {
    // The camera's sums lie behind the w x h samples of the frame. The first step counts in
    // samples, so it covers two bytes each for 16-bit frames; the 48 is added after the cast and
    // counts bytes. The area must still have its unbinned size here, or the address would fall
    // inside the image.
    const auto* block = reinterpret_cast<const uint8_t*>(frame + size_t(a.w) * size_t(a.h)) + 48;
    s = StatisticsSums(block, a);
    if (LogInfoOn()) LogMessage("%s: %f, %f, %f", "BlackBalanceInit", s.sum[0], s.sum[1], s.sum[2]);
  } else {
    // Without camera sums the pixels themselves are added up, and they are already binned, so
    // frame size and rectangle have to shrink before rows are addressed.
    BinBalanceArea(a, binning);
    s = SumBayerSites(ctx, frame, a);
  }
  CalcBlackBalance(ctx, s);
}

template void BlackBalanceInit(PlContext&, const uint8_t*, const PlRect*, uint8_t);
template void BlackBalanceInit(PlContext16&, const uint16_t*, const PlRect*, uint8_t);

// Without the camera's sums the RGB frame is not measured: the offsets
// become 0, which switches the RGB run's black level off.
void BlackBalanceInitBmp(PlContext& ctx, const PlRect* roi, uint8_t, const uint8_t* cameraFrame) {
  BalanceArea a;
  if (!BalanceRect(ctx, ctx.abbRectPx, roi, "BlackBalanceInitBmp", a)) return;
  ColourSums s{};
  if (ctx.ispHasAbb) {
    // Unlike the case without camera sums, a missing camera frame leaves the old offsets in place.
    if (!cameraFrame) return;
    // The camera frame takes two bytes per pixel, so for 1920 x 1080 the sums are read from byte
    // 4147200 + 48.
    s = StatisticsSums(cameraFrame + 2 * size_t(a.w) * size_t(a.h) + 48, a);
  }
  CalcBlackBalance(ctx, s);
}

template <class Ctx>
void BlackBalanceInitMono(Ctx& ctx, const SampleOf<Ctx>* frame, const PlRect* roi,
                          uint8_t binning) {
  BalanceArea a;
  if (!frame || !BalanceRect(ctx, ctx.abbRectPx, roi, "BlackBalanceInitMono", a)) return;
  double sum = 0;
  uint32_t count = 0;
  if (ctx.ispHasAbb) {
    // A monochrome frame uses a single u64 sum, 24 bytes behind the last sample.
    uint64_t block;
    std::memcpy(&block, reinterpret_cast<const uint8_t*>(frame + size_t(a.w) * size_t(a.h)) + 24,
                sizeof block);
    sum = double(block);
    count = a.Pixels();
  } else {
    BinBalanceArea(a, binning);
    for (int32_t y = a.top; y < a.bottom; ++y) {
      // Rows are stored bottom-up: in a frame of height 4, image row 0 is stored row 3.
      const SampleOf<Ctx>* row = frame + size_t(a.h - 1 - y) * size_t(a.w);
      for (int32_t x = a.left; x < a.right; ++x) sum += row[x];
    }
    // Checked again because scaling may leave the rectangle empty. A count of 0 makes the offset 0
    // instead of dividing by zero.
    count = a.right > a.left && a.bottom > a.top ? a.Pixels() : 0;
  }
  const uint16_t m = MeanOffset(sum, count);
  SetOffsets(ctx, {m, m, m});
}

template void BlackBalanceInitMono(PlContext&, const uint8_t*, const PlRect*, uint8_t);
template void BlackBalanceInitMono(PlContext16&, const uint16_t*, const PlRect*, uint8_t);
