// The black level in sensor units and the level range: set by hand, found
// from the pipeline's histograms, or applied by the camera itself.
//
// Threads: the caller's; the level bytes are written without a lock while
// frames may be processed (one byte a channel, each final when written).
// The histograms are copied under the context's histogram mutex.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// The running sum that LowOf and HighOf try to come closest to, each from its own end of the
// histogram.
constexpr double kLevelThreshold = 0.006;
// Positive, so it passes as success, yet callers can tell it from S_OK: no range was computed
// here.
constexpr HRESULT kLevelRangeInCamera = 0x200;

// The first bin from below (low) or above (high) at which the running sum
// would move away from the threshold.
uint8_t LowOf(const float* h) {
  // Bins of 0.001, 0.002, 0.004 and 0.5 give sums of 0.001, 0.003 and 0.007; adding the 0.5 would
  // lead away from 0.006, so the answer is 3, the first bin left out.
  float sum = 0;
  for (int i = 0; i < 255; ++i) {
    sum += h[i];
    // The comparison is strict, so empty bins, which leave the distance equal, are walked over.
    if (std::fabs(double(sum + h[i + 1]) - kLevelThreshold) >
        std::fabs(double(sum) - kLevelThreshold))
      return static_cast<uint8_t>(i + 1);
  }
  // Reached when no bin led away, as with an empty histogram; 0 here and 255 in HighOf make the
  // full range.
  return 0;
}

// The mirror of LowOf. With 0.004 in bin 255 and 0.5 in bin 254, adding the second would
// overshoot, so the answer is 254. The loop ends at 1 because it reads bin i - 1.
uint8_t HighOf(const float* h) {
  float sum = 0;
  for (int i = 255; i >= 1; --i) {
    sum += h[i];
    if (std::fabs(double(sum + h[i - 1]) - kLevelThreshold) >
        std::fabs(double(sum) - kLevelThreshold))
      return static_cast<uint8_t>(i - 1);
  }
  return 255;
}

// Higher bits are cut, not clamped: 256 gives 0, so levels are expected within 0 to 255.
void LowBytes(const uint16_t* in, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(in[i] & 0xFF);
}

}  // namespace

// The channels share one range, the lowest low and the highest high, so no channel is cut tighter
// than its own histogram asks and all are stretched alike. Lows of 12, 9, 15 and 10 give 9 for all
// four.
void CalcLevelRangeAuto(const float* const histograms[4], uint8_t* low, uint8_t* high) {
  uint8_t lo = 255, hi = 0;
  for (int c = 0; c < 4; ++c) {
    lo = std::min(lo, LowOf(histograms[c]));
    hi = std::max(hi, HighOf(histograms[c]));
  }
  std::fill_n(low, 4, lo);
  std::fill_n(high, 4, hi);
  if (LogInfoOn()) LogMessage("%s: %hhu, %hhu", "CalcLevelRangeAuto", lo, hi);
}

// The bits between sensor units, in which blackLevel is kept, and the caller's units. A 12-bit
// sensor with an 8-bit format gives 4; a high-depth format gives 0, so both units are the same.
uint32_t PLHlperBase::BlackLevelShift() const {
  const uint32_t depth = SensorDepth(Flags());
  if (depth <= 8 || IsHighDepthPixelFormat(pixelFormat)) return 0;
  return depth - 8;
}

HRESULT PLHlperBase::GetBlackLevelRaw(uint32_t* level) const {
  if (!level) return E_POINTER;
  if (!(Flags() & CAP_BLACKLEVEL)) return E_NOTIMPL;
  *level = blackLevel;
  return S_OK;
}

// The shift drops low bits: with a shift of 4, a raw 165 reads as 10, and setting 10 again stores
// 160.
HRESULT PLHlperBase::GetBlackLevel(uint32_t* level) const {
  if (!level) return E_POINTER;
  if (!(Flags() & CAP_BLACKLEVEL)) return E_NOTIMPL;
  *level = uint32_t{blackLevel} >> BlackLevelShift();
  return S_OK;
}

HRESULT PLHlperBase::SetBlackLevelRaw(int32_t level) {
  const ModelFlags flags = Flags();
  if (!(flags & CAP_BLACKLEVEL)) return E_NOTIMPL;
  if (level < 0 || level > BlackLevelMax(flags)) return E_INVALIDARG;
  // Kept at full sensor precision for GetBlackLevelRaw; the camera is sent the shifted value.
  blackLevel = static_cast<uint16_t>(level);
  return PLHlperSetBlackLevel(static_cast<uint16_t>(blackLevel >> BlackLevelShift()));
}

HRESULT PLHlperBase::SetBlackLevel(int32_t level) {
  const ModelFlags flags = Flags();
  if (!(flags & CAP_BLACKLEVEL)) return E_NOTIMPL;
  // Checked in the caller's units, before the shift can overflow.
  const uint32_t shift = BlackLevelShift();
  if (level < 0 || level > (BlackLevelMax(flags) >> shift)) return E_INVALIDARG;
  // SetBlackLevelRaw shifts back down, so the camera gets the level just as the caller gave it.
  return SetBlackLevelRaw(level << shift);
}

HRESULT PLHlperBase::PL_SetLevelRange(const uint8_t* low, const uint8_t* high) {
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  for (int c = 0; c < 4; ++c) {
    // Judged channel by channel: a low of 200 with a high of 100 opens that channel to 0 to 255
    // and leaves the others alone.
    const bool ordered = low[c] < high[c];
    ctx->params.levelLow[c] = ordered ? low[c] : 0;
    ctx->params.levelHigh[c] = ordered ? high[c] : 255;
  }
  // With ispLevelRange set the levels are only recorded in the parameters, and no software table
  // is rebuilt.
  if (ctx->ispLevelRange) return S_OK;
  if (context8)
    PL_UpdateLevelLut(context8);
  else
    PL_UpdateLevelLut(context16);
  return S_OK;
}

HRESULT PLHlperBase::PL_LevelRangeAuto() {
  if (Flags() & CAP_LEVELRANGE_ISP) return kLevelRangeInCamera;
  // Ties the memcpy below to the member's size, so a change of the histogram's shape stops the
  // build instead of overrunning the copy.
  static_assert(sizeof(PlContextBase::histogram) == 4 * 256 * sizeof(float));
  float copy[4][256] = {};
  if (PlContextBase* ctx = Context()) {
    // Held for the copy only; the search for the levels runs on the copy after the mutex is
    // released.
    std::lock_guard<std::mutex> lock(*ctx->histogramMutex);
    std::memcpy(copy, ctx->histogram, sizeof copy);
  }
  uint8_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
  const float* const channels[4] = {copy[0], copy[1], copy[2], copy[3]};
  CalcLevelRangeAuto(channels, low, high);
  return PL_SetLevelRange(low, high);
}

// A null rectangle fits, as callers then leave levelRangeRoi unchanged. Unlike in SetAuxRects,
// right and bottom may equal the frame's size.
bool PLHlperBase::LevelRangeRectFits(const RECT* roi) const {
  if (!roi) return true;
  const ResolutionEntry& res = resolutions[resolutionIndex];
  return roi->left >= 0 && roi->top >= 0 && roi->right <= LONG(res.width) &&
         roi->bottom <= LONG(res.height);
}

HRESULT PLHlperBase::SetLevelRangeV2(uint16_t mode, const RECT* roi, const uint16_t* low,
                                     const uint16_t* high) {
  // Without the capability the range is the software's work: only modes 0 and 1 are taken and roi
  // is not looked at.
  if (!(Flags() & CAP_LEVELRANGE_ISP)) {
    if (mode == 1) {
      PL_LevelRangeAuto();
      return S_OK;
    }
    if (mode != 0) return E_INVALIDARG;
    if (!low || !high) return E_POINTER;
    uint8_t lo[4], hi[4];
    LowBytes(low, lo);
    LowBytes(high, hi);
    return PL_SetLevelRange(lo, hi);
  }
  if (mode == 1 || mode == 2) return SetCameraLevelRangeAuto(mode, roi);
  if (mode == 0 || mode == LEVEL_RANGE_SOFTWARE)
    return SetCameraLevelRangeManual(mode, roi, low, high);
  // Moves the rectangle alone; levelRangeMode and the saved settings stay as they are.
  if (mode == LEVEL_RANGE_RECT_ONLY) {
    if (!LevelRangeRectFits(roi)) return E_INVALIDARG;
    if (roi) levelRangeRoi = *roi;
    return PLHlperSetLevelRange(LEVEL_RANGE_RECT_ONLY, roi, nullptr, nullptr);
  }
  return E_INVALIDARG;
}

HRESULT PLHlperBase::SetCameraLevelRangeAuto(uint16_t mode, const RECT* roi) {
  if (!LevelRangeRectFits(roi)) return E_INVALIDARG;
  if (roi) levelRangeRoi = *roi;
  levelRangeMode = mode;
  if (LogInfoOn()) LogMessage("%s: %hu", "SetLevelRangeV2", mode);
  const HRESULT hr = PLHlperSetLevelRange(mode, roi, nullptr, nullptr);
  // A refusal by the camera returns before the settings are touched, so a mode 2 it did not take
  // is not saved.
  if (hr < 0) return hr;
  if (mode == 1)
    levelRangeSaveCount = 0;
  else if (settings)
    settings->PutU16("LevelRange", 2);
  return S_OK;
}

HRESULT PLHlperBase::SetCameraLevelRangeManual(uint16_t mode, const RECT* roi, const uint16_t* low,
                                               const uint16_t* high) {
  // Checked first, so that a refused call changes neither the rectangle nor the mode.
  if (!low || !high) return E_POINTER;
  if (!LevelRangeRectFits(roi)) return E_INVALIDARG;
  if (roi) levelRangeRoi = *roi;
  levelRangeMode = mode;
  uint8_t lo[4], hi[4];
  LowBytes(low, lo);
  LowBytes(high, hi);
  PL_SetLevelRange(lo, hi);
  // Saves the bytes as given, not the 0 and 255 that PL_SetLevelRange puts in for a channel out of
  // order.
  if (settings) settings->PutLevelRange(mode, lo, hi);
  if (LogInfoOn())
    LogMessage("%s: %hu, low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)",
               "SetLevelRangeV2", mode, low[0], low[1], low[2], low[3], high[0], high[1], high[2],
               high[3]);
  if (mode == 0) return PLHlperSetLevelRange(0, roi, low, high);
  // The camera's levels neutral: the software applies the range.
  static const uint16_t kNeutralLow[4] = {0, 0, 0, 0};
  static const uint16_t kNeutralHigh[4] = {255, 255, 255, 255};
  // The camera is told mode 0 here, while levelRangeMode and the settings keep the software mode.
  return PLHlperSetLevelRange(0, roi, kNeutralLow, kNeutralHigh);
}
