// Helpers of the calibration tests: a context whose raw-frame stages after
// the calibration change nothing (so a video run leaves the corrected raw
// frame in place), and video runs of whole raw frames.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "PipelineFixture.h"
#include "pipeline/Pipeline.h"

// No white-balance LUT and no user LUT on the raw frame.
inline void RawStagesOnlyCalibrate(PlContextBase& c) {
  c.wbLutOn = 0;
  c.params.processFlags = 0;
  std::fill_n(c.params.blackOffset, 3, uint16_t{0});
}

// One video run of a raw frame (the Bayer run for a colour context, the
// monochrome run otherwise), corrected in place.
template <class Ctx>
void RunRaw(Ctx* ctx, std::vector<typename Ctx::Sample>& frame, const PlRect* roi = nullptr,
            uint8_t binning = 1) {
  std::vector<uint8_t> out(size_t(DibStride(ctx->width, 4, 16)) * ctx->height);
  if (!ctx->colour) {
    PL_ProcessVideoMono(ctx, frame.data(), out.data(), nullptr, roi, binning);
  } else if constexpr (sizeof(typename Ctx::Sample) == 1) {
    PL_ProcessVideo(ctx, frame.data(), out.data(), roi, binning, 0);
  } else {
    PL_ProcessVideo(ctx, frame.data(), out.data(), nullptr, roi, binning, 0);
  }
}

inline size_t CountCalls(const CallbackRecorder& r, const char* name) {
  return size_t(std::count(r.calls.begin(), r.calls.end(), std::string(name)));
}
