// The helper's frame paths between the device and the pipeline: the video
// grab of the grab thread (read, defect correction, one auto-exposure
// step), the still read of a still path, and the video runs of the fill
// or pulling thread.
//
// Context choice per frame: the high-depth context for formats 1-4 and 10
// on a high-depth model, the 8-bit context for every other format; a
// format without its context is neither corrected nor processed.
#include <algorithm>
#include <cstring>

#include "core/CameraEvent.h"
#include "core/FrontBufferNode.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "core/YuvConversions.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

static_assert(sizeof(RECT) == sizeof(PlRect), "a RECT is handed on as a PlRect");

namespace {

// Where the statistics block of monochrome ISP frames keeps its levels,
// counted from the first byte behind the image.
constexpr uint32_t TRAILER_LOW = 2112;
constexpr uint32_t TRAILER_HIGH = 2120;
constexpr uint32_t TRAILER_VALID = 2129;
constexpr uint32_t TRAILER_BYTES = TRAILER_VALID + 1;

bool AnyNonZero(const RECT& r) { return r.left || r.top || r.right || r.bottom; }

const PlRect* AsPlRect(const RECT* r) { return reinterpret_cast<const PlRect*>(r); }

// Grey samples of one byte or two (high-depth, shifted down by shift) to
// B = G = R bytes, in place: the wider rows are filled from the last
// pixel backwards, so no sample is overwritten before it is read.
void SpreadGreyTo24(uint8_t* image, int32_t w, int32_t h, uint32_t sampleBytes, uint32_t shift) {
  const size_t inStride = DibStride(w, 1, 8 * sampleBytes);
  const size_t outStride = DibStride(w, 3, 8);
  for (int32_t y = h - 1; y >= 0; --y) {
    const uint8_t* in = image + inStride * size_t(y);
    uint8_t* out = image + outStride * size_t(y);
    for (int32_t x = w - 1; x >= 0; --x) {
      uint8_t v = in[x];
      if (sampleBytes == 2) {
        uint16_t s;
        std::memcpy(&s, in + 2 * size_t(x), 2);
        v = static_cast<uint8_t>(std::min<uint32_t>(s >> shift, 255));
      }
      out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
    }
  }
}

}  // namespace

PLHlperBase::FrameContext PLHlperBase::ContextFor(uint8_t format) const {
  if (IsHighDepthPixelFormat(format)) {
    if ((Flags() & HIGH_DEPTH_CAPS) && context16) return {nullptr, context16};
    return {};
  }
  return {context8, nullptr};
}

void PLHlperBase::CorrectDefects(const FrameContext& ctx, uint32_t count,
                                 const DefectRecord* list, int32_t w, int32_t h, uint8_t* data,
                                 const PlRect* rect) {
  if (ctx.c16)
    PL_CorrectDefect(ctx.c16, count, list, w, h, reinterpret_cast<uint16_t*>(data), rect);
  else if (ctx.c8)
    PL_CorrectDefect(ctx.c8, count, list, w, h, data, rect);
}

const ResolutionEntry& PLHlperBase::RawSize(uint32_t index) const {
  return rawSizes ? rawSizes[index] : resolutions[index];
}

int PLHlperBase::GrabVideoFrame(FrontBufferNode* frame, HANDLE cancel) {
  PLHlperBeforeGrab(frame);
  frame->roiFlag = AnyNonZero(frame->roi) ? 1 : 0;
  const bool hasRect = frame->roiFlag && AnyNonZero(frame->full);
  RECT rect = hasRect ? frame->full : RECT{};
  frame->pixelFormat = pixelFormat;
  const ResolutionEntry& res = resolutions[resolutionIndex];
  if (LogInfoOn()) LogMessage("%s: <--", "GrabFrame");
  const int r = PLHlperGrabFrame(frame, static_cast<int32_t>(res.width),
                                 static_cast<int32_t>(res.height), hasRect ? &frame->full : nullptr,
                                 cancel, 1);
  if (LogInfoOn()) LogMessage("%s: -->, %d", "GrabFrame", r);
  if (r != 1) return r;

  const FrameContext ctx = ContextFor(frame->pixelFormat);
  if (currentDefectCount > 0 && currentDefects) {
    const ResolutionEntry& raw = RawSize(resolutionIndex);
    CorrectDefects(ctx, static_cast<uint32_t>(currentDefectCount), currentDefects,
                   static_cast<int32_t>(raw.width), static_cast<int32_t>(raw.height), frame->data,
                   hasRect ? AsPlRect(&rect) : nullptr);
  }
  if (PLHlperIsTriggerMode()) return 1;
  if (hasRect && upsideDown) {
    const LONG H = static_cast<LONG>(res.height);
    const LONG top = rect.top;
    rect.top = H - rect.bottom;
    rect.bottom = H - top;
  }
  AutoExposureStep(ctx, frame->data, hasRect ? AsPlRect(&rect) : nullptr);
  return 1;
}

// One auto-exposure step; the sensor hears of it only when the requested
// time or gain differs from what was applied. The applied values are
// compared and updated under the AE mutex, which the host's setters take
// too; OnExpo and OnEvent run after it is released.
void PLHlperBase::AutoExposureStep(const FrameContext& ctx, const uint8_t* data,
                                   const PlRect* rect) {
  PlContextBase* base = ctx.Base();
  if (!base || base->params.aeEnable == 0) return;
  const int32_t before = base->aeStatus;
  // No model records exposure or brightness with its frames.
  const PlFrameInfo info = {};
  const bool reached =
      ctx.c16 ? PL_AutoExposure(ctx.c16, reinterpret_cast<const uint16_t*>(data), rect, &info)
              : PL_AutoExposure(ctx.c8, data, rect, &info);
  bool call = false;
  uint16_t gain = 0;
  {
    std::lock_guard<std::mutex> lock(*base->aeMutex);
    const uint32_t time = base->params.expoTime;
    gain = base->params.expoGain;
    call = time != base->appliedExpoTime || gain != base->appliedGain;
    if (LogInfoOn())
      LogMessage("%s: %s, new = %u, %hu, old = %u, %hu", "PL_AutoExposure",
                 call ? "do call" : "do nothing", time, gain, base->appliedExpoTime,
                 base->appliedGain);
    if (call) {
      base->appliedGain = gain;
      base->aeMismatchCount = 0;
      base->appliedExpoTime = time;
    } else if (base->aeStatus == 0 && before != 0) {
      base->aeMismatchCount = 2;
    }
  }
  const PlCallbacks& cb = base->callbacks;
  if (call && cb.OnExpo) cb.OnExpo(gain, cb.context);
  if (reached && cb.OnEvent) cb.OnEvent(EVENT_AE_REACHED, cb.context);
}

// The still read. The frame is read into stillBuffer only when the read
// and the image both fit it; a run that fails gives "no still" (0), so the
// caller never delivers an unfilled buffer.
void PLHlperBase::GrabFrame(StillGrabResult* result, uint8_t* output, uint8_t* copy,
                            uint32_t bits, HANDLE cancel, int32_t gw, int32_t gh, int32_t w,
                            int32_t h, uint32_t res) {
  if (!result) return;
  *result = StillGrabResult{-1, 12, {}};
  if (!stillBuffer) stillBuffer = AllocPlBuffer<uint8_t>(stillBufferSize);
  if (!stillBuffer) return;
  const uint8_t format = pixelFormat;
  result->pixelFormat = format;
  const uint64_t bpp = PixelFormatBytes(format);
  const uint64_t readBytes = uint64_t(std::max(gw, 0)) * uint64_t(std::max(gh, 0)) * bpp;
  const uint64_t imageBytes = uint64_t(std::max(w, 0)) * uint64_t(std::max(h, 0)) * bpp;
  if (gw <= 0 || gh <= 0 || w <= 0 || h <= 0 || readBytes > stillBufferSize ||
      imageBytes > stillBufferSize) {
    if (LogErrorOn()) LogMessage("%s: %d x %d too large", "GrabFrame", gw, gh);
    return;
  }
  FrontBufferNode node = {};
  node.buffer = node.data = stillBuffer.get();
  node.pixelFormat = format;
  for (;;) {
    if (LogInfoOn()) LogMessage("%s: <--", "GrabFrame");
    const int r = PLHlperGrabFrame(&node, gw, gh, nullptr, cancel, 0);
    if (LogInfoOn()) LogMessage("%s: -->, %d", "GrabFrame", r);
    result->result = r;
    if (r < 0) return;
    if (r > 0) break;
    // Without a cancel event nothing could end the wait: one read only.
    if (!cancel || WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) {
      result->result = 0;
      return;
    }
  }
  const FrameContext ctx = ContextFor(format);
  DefectList* list = PrepareDefectList(DefectListIndex(res), w, h);
  if (list && list->count > 0)
    CorrectDefects(ctx, static_cast<uint32_t>(list->count), list->records.get(), w, h,
                   stillBuffer.get(), nullptr);
  if (bits == 0) {
    if (output) std::memcpy(output, stillBuffer.get(), size_t(imageBytes));
  } else if (ctx.Base()) {
    if (copy) std::memcpy(copy, stillBuffer.get(), size_t(imageBytes));
    if (!ProcessStill(ctx, output, bits, gw, gh, w, h)) {
      result->result = 0;
      return;
    }
  }
  result->result = 1;
  result->info = node.info;
}

// A grey still asked for 24 bits is rendered grey at its own sample size
// (so it is finalised as what it is) and spread to B = G = R.
bool PLHlperBase::ProcessStill(const FrameContext& ctx, uint8_t* output, uint32_t bits,
                               int32_t outW, int32_t outH, int32_t w, int32_t h) {
  if (!output) return false;
  PlContextBase* base = ctx.Base();
  const bool grey = base->outputFormat == OutputFormatGrey8 || base->outputFormat == OutputFormatGrey16;
  const uint8_t b = static_cast<uint8_t>(bits);
  const bool ok = ctx.c16 ? PL_ProcessStill(ctx.c16, reinterpret_cast<uint16_t*>(stillBuffer.get()),
                                            output, b, outW, outH, w, h)
                          : PL_ProcessStill(ctx.c8, stillBuffer.get(), output, b, outW, outH, w, h);
  if (!ok) return false;
  if (grey && bits == 24) {
    const bool wide = ctx.c16 && base->outputFormat == OutputFormatGrey16;
    const uint32_t shift = wide && base->depth > 8 ? base->depth - 8u : 0u;
    SpreadGreyTo24(output, outW, outH, wide ? 2 : 1, shift);
  }
  return true;
}

// The level range the camera measured, when its statistics block is in the
// frame buffer and marked valid.
void PLHlperBase::TakeTrailerLevels(const FrameContext& ctx, const uint8_t* frame,
                                    uint64_t imageBytes) {
  if (!(Flags() & CAP_LEVELRANGE_ISP)) return;
  if (imageBytes + TRAILER_BYTES > rawFrameCapacity) return;
  const uint8_t* trailer = frame + imageBytes;
  if (!(trailer[TRAILER_VALID] & 1)) return;
  const uint8_t low = trailer[TRAILER_LOW], high = trailer[TRAILER_HIGH];
  const uint8_t lows[4] = {low, low, low, low};
  const uint8_t highs[4] = {high, high, high, high};
  if (PlContextBase* base = ctx.Base()) {
    for (int i = 0; i < 4; ++i) {
      base->params.levelLow[i] = low < high ? low : 0;
      base->params.levelHigh[i] = low < high ? high : 255;
    }
    // A camera that applies the levels itself needs no tables.
    if (!base->ispLevelRange) {
      if (ctx.c16)
        PL_UpdateLevelLut(ctx.c16);
      else
        PL_UpdateLevelLut(ctx.c8);
    }
  }
  if (eventCallback.fn) eventCallback.fn(EVENT_LEVELRANGE, eventCallback.context);
  SaveLevelRange(lows, highs);
}

// The image behind which the statistics block starts: of the ROI, else of
// the current resolution's raw size.
uint64_t PLHlperBase::ImageBytes(const RECT* roi, uint32_t sampleBytes) const {
  uint64_t w, h;
  if (roi) {
    w = uint64_t(std::max<LONG>(roi->right - roi->left, 0));
    h = uint64_t(std::max<LONG>(roi->bottom - roi->top, 0));
  } else {
    const ResolutionEntry& raw = RawSize(resolutionIndex);
    w = raw.width;
    h = raw.height;
  }
  return w * h * sampleBytes;
}

void PLHlperBase::ProcessFrame8(uint8_t* frame, uint8_t* output, const RECT* roi,
                                uint8_t binning, bool still) {
  const PlRect* rect = AsPlRect(roi);
  const FrameContext ctx{context8, nullptr};
  if (Flags() & CAP_MONO) {
    TakeTrailerLevels(ctx, frame, ImageBytes(roi, 1));
    PL_ProcessVideoMono(context8, frame, output, nullptr, rect, binning);
    return;
  }
  // A frame cut to its ROI holds only the ROI's pixels.
  const ResolutionEntry& res = resolutions[resolutionIndex];
  const uint32_t w = roi ? uint32_t(std::max<LONG>(roi->right - roi->left, 0)) : res.width;
  const uint32_t h = roi ? uint32_t(std::max<LONG>(roi->bottom - roi->top, 0)) : res.height;
  switch (pixelFormat) {
    case 6:
      VuyyToBgr(frame, output, w, h);
      PL_ProcessVideoBmp(context8, output, rect, binning, frame);
      return;
    case 11:
      Yuv422ToRgb(frame, output, w, h);
      PL_ProcessVideoBmp(context8, output, rect, binning, frame);
      return;
    default:
      PL_ProcessVideo(context8, frame, output, rect, binning, still ? 1 : 0);
  }
}

// With 48- or 64-bit output the output itself holds the 16-bit image, so
// the run works there and finalises it; the extra buffer is for the 16-bit
// image beside an 8-bit output only.
void PLHlperBase::ProcessFrame16(uint8_t* frame, uint8_t* output, void* extra, const RECT* roi,
                                 uint8_t binning, bool still) {
  if (!(Flags() & HIGH_DEPTH_CAPS)) return;
  const PlRect* rect = AsPlRect(roi);
  uint16_t* samples = reinterpret_cast<uint16_t*>(frame);
  uint16_t* result16 = static_cast<uint16_t*>(extra);
  if (Flags() & CAP_MONO) {
    TakeTrailerLevels(FrameContext{nullptr, context16}, frame, ImageBytes(roi, 2));
    PL_ProcessVideoMono(context16, samples, output, result16, rect, binning);
    return;
  }
  if (context16 && IsWideColourOutput(context16->outputFormat)) result16 = nullptr;
  PL_ProcessVideo(context16, samples, output, result16, rect, binning, still ? 1 : 0);
}

void PLHlperBase::SaveLevelRange(const uint8_t* low, const uint8_t* high) {
  if (levelRangeMode != 1) return;
  if (++levelRangeSaveCount != 2) return;
  if (LogInfoOn())
    LogMessage("%s: low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)", "SaveLevelRange",
               low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]);
  if (!settings || !settings->HasTree()) return;
  const auto pack = [](const uint8_t* b) {
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
  };
  settings->PutU16("LevelRange", 0);
  settings->PutI32("LevelRangeLow", pack(low));
  settings->PutI32("LevelRangeHigh", pack(high));
}
