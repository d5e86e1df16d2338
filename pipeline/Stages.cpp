// Stages still to be filled in: each is called in its place by the runs and
// does nothing yet.
#include "pipeline/Stages.h"

#include <cmath>

#include "pipeline/Pipeline.h"

// The parameters are unnamed because the empty bodies read none of them: image and counts come
// back exactly as the caller left them.
template <class Ctx>
void CalcHistogram(Ctx&, uint8_t, const SampleOf<Ctx>*, int32_t, int32_t, bool,
                   PlHistogramCounts&) {}
template <class Ctx>
void UseCameraHistogram(Ctx&, const uint8_t*, int32_t, int32_t) {}
template <class Ctx>
void CallFrameHook(Ctx&, const SampleOf<Ctx>*, int32_t, int32_t, uint8_t) {}
template <class Ctx>
void ApplyUsm(Ctx&, SampleOf<Ctx>*, int32_t, int32_t) {}
template <class Ctx>
void DrawAeRect(Ctx&, SampleOf<Ctx>*) {}

// The bodies are visible only in this source file, so callers elsewhere link against the
// instantiations listed here. A signature changed above has to be changed in this list too.
#define PL_STAGES_FOR(Ctx)                                                                 \
  template void CalcHistogram(Ctx&, uint8_t, const SampleOf<Ctx>*, int32_t, int32_t, bool, \
                              PlHistogramCounts&);                                         \
  template void UseCameraHistogram(Ctx&, const uint8_t*, int32_t, int32_t);                \
  template void CallFrameHook(Ctx&, const SampleOf<Ctx>*, int32_t, int32_t, uint8_t);      \
  template void ApplyUsm(Ctx&, SampleOf<Ctx>*, int32_t, int32_t);                          \
  template void DrawAeRect(Ctx&, SampleOf<Ctx>*);

// SampleOf resolves to 8-bit samples for the first context kind and to 16-bit samples for the
// second.
PL_STAGES_FOR(PlContext)
PL_STAGES_FOR(PlContext16)
