// The black level: the offset of each site's colour subtracted from every
// raw Bayer sample, floored at 0.
#include "pipeline/BayerSite.h"
#include "pipeline/Stages.h"

template <class Ctx>
void ApplyBlackLevel(Ctx& ctx, int32_t bayerIndex, SampleOf<Ctx>* frame, int32_t w, int32_t h) {
  using Sample = SampleOf<Ctx>;
  // The 8-bit stage takes the low byte of each offset.
  const Sample off[3] = {static_cast<Sample>(ctx.params.blackOffset[0]),
                         static_cast<Sample>(ctx.params.blackOffset[1]),
                         static_cast<Sample>(ctx.params.blackOffset[2])};
  ForEachBayerSite(bayerIndex, frame, w, h, [&off](Sample& v, uint8_t colour) {
    const Sample d = off[colour];
    v = v > d ? static_cast<Sample>(v - d) : Sample{0};
  });
}

template void ApplyBlackLevel(PlContext&, int32_t, uint8_t*, int32_t, int32_t);
template void ApplyBlackLevel(PlContext16&, int32_t, uint16_t*, int32_t, int32_t);
