// Presets of the pipeline helper: a record filled from the running state,
// brought into this model's ranges, and applied to the running camera in a
// fixed order. Runs on the caller's thread; the parameter block of the
// context is replaced under its AE mutex, since the grab thread's exposure
// step reads it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/AeRegistry.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// The pixel format of a record sits in bits 16 to 19 of optionFlags, so 0x00030000 means format 3.
constexpr uint32_t kFormatShift = 16;
constexpr uint32_t kFormatMask = 0xFu << kFormatShift;
constexpr uint8_t kDefaultBandwidth = 90;
// The ABB rectangle of an empty or inverted record: the frame's middle.
constexpr int32_t kMiddleRect[4] = {4000000, 4000000, 6000000, 6000000};

template <class T, class U>
void Limit(T& v, U lo, U hi) {
  if (v < static_cast<T>(lo)) v = static_cast<T>(lo);
  if (v > static_cast<T>(hi)) v = static_cast<T>(hi);
}

uint8_t RecordFormat(const PresetRecord& r) {
  return static_cast<uint8_t>((r.params.optionFlags & kFormatMask) >> kFormatShift);
}

// Replaces only the four format bits and keeps the other option flags.
void SetRecordFormat(PresetRecord& r, uint8_t format) {
  r.params.optionFlags = (r.params.optionFlags & ~kFormatMask) |
                         (static_cast<uint32_t>(format & 0xF) << kFormatShift);
}

// The factory black level is the model's 8-bit level in sensor units.
uint32_t FactoryBlackLevelShift(ModelFlags f) {
  if (f & CAP_DEPTH10) return 2;
  if (f & CAP_DEPTH12) return 4;
  if (f & CAP_DEPTH14) return 6;
  if (f & CAP_DEPTH16) return 8;
  return 0;
}

// Binning byte: bit 7 mode, factor 1..8 in the low four bits.
uint8_t ClampBinning(uint8_t b) {
  if (b & 0x80) {
    const uint8_t factor = b & 0x0F;
    if (factor == 0) return 0x81;
    if (factor > 8) return 0x88;
    return b;
  }
  if (b == 0) return 1;
  return b > 8 ? 8 : b;
}

// A record's double in range; one that is not a number is taken as 0.
double Within(double v, double lo, double hi) {
  // std::clamp would hand a NaN back unchanged, as its comparisons are all false.
  if (std::isnan(v)) v = 0.0;
  return std::clamp(v, lo, hi);
}

// The colour and tone ranges of a parameter block.
void ClampPictureParams(PlParams& p, bool tempTint) {
  Limit(p.aeTarget, 16, 220);
  // In RGB-gain mode wbTemp holds two packed gains, and these ranges would destroy them: 19661056
  // would turn into 15000.
  if (tempTint) {
    Limit(p.wbTemp, 2000, 15000);
    Limit(p.wbTint, 200, 2500);
  }
  Limit(p.hue, -180, 180);
  Limit(p.saturation, 0, 255);
  Limit(p.brightness, -64, 64);
  Limit(p.contrast, -100, 100);
  Limit(p.gamma, 20, 180);
}

void ClampContextParams(PlParams& p, bool colour, bool tempTint) {
  if (colour) {
    ClampPictureParams(p, tempTint);
  } else {
    // A context without colour gets fixed neutral colour values whatever the record says; only
    // exposure target, contrast and gamma are kept, within their ranges.
    Limit(p.aeTarget, 16, 220);
    p.hue = 0;
    p.saturation = 128;
    p.brightness = 0;
    p.wbTemp = 6503;
    p.wbTint = 1000;
    p.monochrome = 1;
    Limit(p.contrast, -100, 100);
    Limit(p.gamma, 20, 180);
  }
  p.vignetAmount = Within(p.vignetAmount, -100.0, 100.0);
  p.vignetMidpoint = Within(p.vignetMidpoint, 0.0, 0.25);
  if (p.abbRect[0] >= p.abbRect[2] || p.abbRect[1] >= p.abbRect[3])
    std::copy_n(kMiddleRect, 4, p.abbRect);
  // The format bits belong to the record, not the context, so RecordFormat has to be read from the
  // record before this point.
  p.optionFlags &= ~kFormatMask;
}

void CopyName(PresetRecord& r, const wchar_t* name) {
  std::memset(r.name, 0, sizeof r.name);
  // Leaves at least one of the zeroed units as the terminator.
  const size_t length = std::min(std::wcslen(name), PRESET_NAME_UNITS - 1);
  std::memcpy(r.name, name, length * sizeof(wchar_t));
}

}  // namespace

// Converts the context's pixel rectangles to relative ones and writes just those three fields of
// out. PLInit relies on this to carry them to a context of another size.
void PLHlperBase::StoreRelativeRects(const PlContextBase& ctx, PlParams& out) const {
  const auto relative = [&ctx](const int32_t* px, int32_t* rel) {
    const PlRect r = PL_GetRelativeRect(&ctx, PlRect{px[0], px[1], px[2], px[3]});
    rel[0] = r.left;
    rel[1] = r.top;
    rel[2] = r.right;
    rel[3] = r.bottom;
  };
  relative(ctx.aeRectPx, out.aeRect);
  relative(ctx.awbRectPx, out.awbRect);
  relative(ctx.abbRectPx, out.abbRect);
}

// The name stays empty, and ApplyPreset refuses an empty name, so it has to be filled in before
// the record can be used. Without a context the picture parameters stay zero and the rest is still
// filled.
void PLHlperBase::FillPresetRecord(PresetRecord* r) {
  if (!r) return;
  std::memset(r, 0, sizeof *r);
  const ModelFlags flags = Flags();
  if (const PlContextBase* ctx = Context()) {
    r->params = ctx->params;
    StoreRelativeRects(*ctx, r->params);
    if (!StoreTempTintMode(settings)) {
      r->params.wbTemp = static_cast<int32_t>(static_cast<uint32_t>(ctx->wbGain[0]) |
                                              static_cast<uint32_t>(ctx->wbGain[1]) << 16);
      r->params.wbTint = ctx->wbGain[2];
    }
  }
  r->lightFrequency = r->params.hz50;
  r->speed = static_cast<uint8_t>(speed);
  r->skip = skip != 0 ? 1 : 0;
  r->fanLevel = static_cast<uint8_t>(
      std::min<uint32_t>(fanLevel & 0xFF, modelDescriptor->fanMaxSpeed));
  r->tecOn = tecOn != 0 ? 1 : 0;
  r->tecTarget = std::clamp(tecTarget, -300, 300);
  r->triggerTime = triggerTime;
  r->videoTime = videoTime;
  if (flags & CAP_BLACKLEVEL) r->blackLevel = blackLevel;

  // Has to follow the copy of the parameter block, which would otherwise overwrite the format
  // bits.
  SetRecordFormat(*r, pixelFormat);
  r->binning = PLHlperGetBinning();
  r->aeMaxTime = aeMaxTime;
  r->aeMaxGain = aeMaxGain;
  r->precise = precise;
  r->bandwidth = bandwidth;
  r->denoise = denoise;
  r->usmStrength = usmStrength;
  r->usmRadius = usmRadius;
  r->usmThreshold = usmThreshold;
  if (flags & CAP_HEAT) r->heat = static_cast<uint8_t>(heat);
  if (flags & CAP_LIGHTSOURCE) r->lightSource = static_cast<uint8_t>(lightSource);
  if (flags & CAP_LEVELRANGE_ISP) r->levelRangeMode = static_cast<uint8_t>(levelRangeMode);

  int32_t globalReset = 0;
  if (PLHlperHasGlobalReset(&globalReset) >= 0 && globalReset != 0) r->flags |= 1;
}

// Makes a record fit this model in place. Some bad values go to the nearest bound, others to a
// default: an AE threshold of 20 becomes 5, not 15, and a bandwidth of 0 or 120 becomes 90.
void PLHlperBase::ClampPresetRecord(PresetRecord* r) {
  if (!r) return;
  const ModelFlags flags = Flags();
  TerminatePresetName(*r);
  PlParams& p = r->params;
  ClampPictureParams(p, StoreTempTintMode(settings));
  if (p.hz50 > 2) p.hz50 = 2;
  if (p.aePolicy > 3) p.aePolicy = 1;
  if (p.aeThreshold < 2 || p.aeThreshold > 15) p.aeThreshold = 5;

  const uint8_t format = RecordFormat(*r);
  // An unknown or unsupported format is replaced by the lowest supported one, or by 0 if there is
  // none.
  if (format >= PixelFormatCount || !formatSupported[format]) {
    uint8_t first = 0;
    while (first < PixelFormatCount && !formatSupported[first]) ++first;
    SetRecordFormat(*r, first < PixelFormatCount ? first : 0);
  }
  // Sensor units: the sensor's own limit, whatever format the record has.
  r->blackLevel = std::min(r->blackLevel, BlackLevelMax(flags));
  r->binning = ClampBinning(r->binning);

  const uint8_t fanMax = static_cast<uint8_t>(std::min<uint32_t>(modelDescriptor->fanMaxSpeed, 0xFF));
  if (r->fanLevel > fanMax) r->fanLevel = fanMax;
  // The TEC is not left on with a still fan: a level of 0 is raised to the model's maximum.
  if (r->fanLevel == 0 && r->tecOn) r->fanLevel = fanMax;
  Limit(r->tecTarget, -300, 300);
  if (r->aeMaxTime == 0) r->aeMaxTime = AE_DEFAULT_MAX_TIME;
  if (r->aeMaxGain == 0) r->aeMaxGain = AE_DEFAULT_MAX_GAIN;
  if (r->bandwidth == 0 || r->bandwidth > 100) r->bandwidth = kDefaultBandwidth;
  if (r->denoise > 100) r->denoise = 100;
  if (!(flags & CAP_HEAT)) {
    r->heat = 0;
  } else {
    // A negative maximum counts as 0, which forces the heat to 0.
    const int heatMax = std::max(PLHlperGetHeatMax(), 0);
    if (r->heat > heatMax) r->heat = static_cast<uint8_t>(std::min(heatMax, 0xFF));
  }
  if (r->usmStrength > 500) r->usmStrength = 500;
  Limit(r->usmRadius, 1, 10);
  if (!(flags & CAP_LEVELRANGE_ISP))
    r->levelRangeMode = 0;
  else if (r->levelRangeMode > 2)
    r->levelRangeMode = 2;
}

// Layers the values: pipeline defaults, then the model's own through PLHlperDefaultPreset, then
// the fixed ones below, which win. The black level can only be shifted after the model has set it.
// The name is needed to pass ApplyPreset's check.
PresetRecord PLHlperBase::FactoryPreset(const PlContextBase& ctx) {
  const ModelFlags flags = Flags();
  PresetRecord r = {};
  PL_DefaultParams(&ctx, r.params);
  PLHlperDefaultPreset(&r);
  r.params.aeThreshold = 5;
  r.denoise = 0;
  r.usmStrength = 0;
  r.usmRadius = 2;
  r.usmThreshold = 0;
  r.binning = 1;
  r.aeMaxTime = AE_DEFAULT_MAX_TIME;
  r.aeMaxGain = AE_DEFAULT_MAX_GAIN;
  if (flags & CAP_BLACKLEVEL)
    r.blackLevel = static_cast<uint16_t>(r.blackLevel << FactoryBlackLevelShift(flags));
  r.skip = (flags & CAP_SKIP) ? 1 : 0;
  r.tecOn = (flags & CAP_TEC) ? 1 : 0;
  CopyName(r, L"default");
  // Copied last, because ApplyPreset takes the light frequency from this byte and not from the
  // parameter block.
  r.lightFrequency = r.params.hz50;
  return r;
}

// The block becomes the context's; its exposure is the applied one.
void PLHlperBase::ApplyPresetParams(PlContextBase& ctx, PlParams p) {
  ClampContextParams(p, ctx.colour != 0, StoreTempTintMode(settings));
  {
    std::lock_guard<std::mutex> lock(*ctx.aeMutex);
    // The exposure state is reset in the same locked section as the block, so the AE step does not
    // compare new parameters with old applied values.
    ctx.aeStatus = 0;
    ctx.aeMismatchCount = 0;
    ctx.params = p;
    ctx.appliedExpoTime = p.expoTime;
    ctx.appliedGain = p.expoGain;
  }
  if (context16)
    PL_ApplyParams(context16, true);
  else
    PL_ApplyParams(context8, true);
  PL_SaveParams(&ctx);
}

// Works on a copy, so limiting the record leaves the stored table untouched. Returns 0, or -1
// without a context or for a refused record.
int32_t PLHlperBase::ApplyPreset(int32_t n, bool started, uint8_t* formatOut) {
  if (LogInfoOn()) LogMessage("%s: %d", "ApplyPreset", static_cast<int>(n));
  PlContextBase* ctx = Context();
  if (!ctx) return -1;
  PresetRecord r = {};
  // -1 selects the factory preset, 0 and up a table entry. Any other number leaves the zeroed
  // record, which the empty-name check then turns away.
  if (n == -1)
    r = FactoryPreset(*ctx);
  else if (n >= 0 && static_cast<size_t>(n) < presets.size())
    r = presets[static_cast<size_t>(n)];
  if (r.name[0] == 0) return -1;

  const ModelFlags flags = Flags();
  ClampPresetRecord(&r);
  const uint8_t format = RecordFormat(r);
  if (settings) settings->PutU8("PixelFormat", format);
  PlParams p = r.params;
  // A light-frequency byte beyond "none" is taken as none.
  p.hz50 = std::min<uint8_t>(r.lightFrequency, 2);
  ApplyPresetParams(*ctx, p);

  // The record's gain limit is wider than the parameter, so larger values stop at 65535 instead of
  // wrapping.
  PL_SetAeMaxTimeGain(r.aeMaxTime, static_cast<uint16_t>(std::min<uint32_t>(r.aeMaxGain, 0xFFFF)));
  // Stored under the preset's format, where CarryBlackBalance finds the offsets when
  // SetPixelFormat follows with presetLoad set.
  SaveBlackBalance(p.blackOffset, format);
  PLHlperSetLightFrequency(p.hz50);
  ExpoProcTime(true);
  // Reads the gain back from the context, which ApplyPresetParams has just updated.
  ExpoProcGain(ctx->params.expoGain, true);
  PLHlperSetFrameRate(r.speed, false);
  PLHlperSetSkip(r.skip != 0);
  if (flags & CAP_SKIP) skip = r.skip != 0 ? 1 : 0;
  SetFan(r.fanLevel);
  SetTEC(r.tecOn);
  SetTECTarget(r.tecTarget);
  SetHeat(r.heat);
  SetLightSource(r.lightSource);
  if (PLHlperIspHasDenoise()) SetDenoise(r.denoise);
  if (PLHlperAePercentMode()) PL_SetAePercent(p.aePercent);
  if (PLHlperIspHasUSM())
    PL_SetUSM(r.usmStrength | uint32_t{r.usmRadius} << 16 | uint32_t{r.usmThreshold} << 24);
  triggerTime = r.triggerTime;
  videoTime = r.videoTime;
  SetBlackLevelRaw(r.blackLevel);
  const uint32_t option = r.params.optionFlags;
  // Two separate flags become a number from 0 to 3.
  PL_SetCG(static_cast<uint8_t>(((option & PL_OPT_CG_1) ? 1 : 0) | ((option & PL_OPT_CG_2) ? 2 : 0)));
  PL_SetLowNoise((option & PL_OPT_LOW_NOISE) != 0);
  PLHlperSetBinning(r.binning);
  if (flags & CAP_BANDWIDTH) {
    // The bandwidth goes to the device before FixPrecise asks for the limits, the same order as in
    // StartBandwidth. A record with precise 0 gets 90 percent of the maximum.
    PLHlperSetBandwidth(r.bandwidth, false);
    if (settings) settings->PutU8("Bandwidth", r.bandwidth);
    const uint32_t v = FixPrecise(r.precise);
    SetPrecise(v);
    PutPrecise(v);
  }
  if (flags & CAP_LEVELRANGE_ISP) {
    uint16_t low[4], high[4];
    std::copy_n(p.levelLow, 4, low);
    std::copy_n(p.levelHigh, 4, high);
    SetLevelRangeV2(r.levelRangeMode, nullptr, low, high);
  }
  int32_t globalReset = 0;
  if (PLHlperHasGlobalReset(&globalReset) >= 0) PLHlperSetGlobalReset((r.flags & 1) != 0);
  // A running stream keeps its format until SetPixelFormat switches it.
  if (!started) pixelFormat = format;
  // Reports the corrected format, which may differ from the one in the stored record; the pointer
  // may be null.
  if (formatOut) *formatOut = format;
  return 0;
}
