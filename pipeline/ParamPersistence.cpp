// The parameters of a context in the camera's settings store, one key per
// parameter: read when a context is created without a saved block, written
// at camera stop and around preset changes.
#include <algorithm>
#include <cstdio>

#include "pipeline/DibPixels.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PlSettingsStore.h"

namespace {

// Moves parameters between a context and its settings store, with a default and limits for the
// numbers it reads. Loading fills the parameter block and some context fields, then calls
// PL_ApplyParams, so the working tables match the loaded values. Saving writes the values back in
// the same encoding and first refreshes the relative rectangles from their pixel form. The
// context's capability flags, ranges and colour flag must be set before loading, because they
// decide which keys are read and how they are bounded.
constexpr int32_t kRectDefault[4] = {4000000, 4000000, 6000000, 6000000};
// The two defaults also mean "no limit chosen": LoadAeLimits leaves the context's limits alone
// when it reads them.
constexpr uint32_t kAeMaxTimeDefault = 350000;
constexpr uint32_t kAeMaxGainDefault = 500;

constexpr const char* kAeRectKeys[4] = {"AERectLeft", "AERectTop", "AERectRight", "AERectBottom"};
constexpr const char* kAwbRectKeys[4] = {"AWBRectLeft", "AWBRectTop", "AWBRectRight",
                                         "AWBRectBottom"};
constexpr const char* kAbbRectKeys[4] = {"ABBRectLeft", "ABBRectTop", "ABBRectRight",
                                         "ABBRectBottom"};
// Gains are stored as offsets from 128, so a stored 0 is a gain of 128 and -127..127 covers
// 1..255.
constexpr const char* kWbGainKeys[3] = {"WBGainR", "WBGainG", "WBGainB"};

// "ExposureTime", or "ExposureTime<n>" when the time is kept per resolution.
void ExposureTimeKey(const PlContextBase& ctx, char (&key)[32]) {
  if (ctx.expoTimePerResolution)
    std::snprintf(key, sizeof key, "ExposureTime%d", static_cast<int>(ctx.resolutionIndex));
  else
    std::snprintf(key, sizeof key, "ExposureTime");
}

void SetBit(uint32_t& flags, uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

// A value above the highest method falls back to method 0 rather than to the nearest valid one.
uint8_t Demosaic(PlSettingsStore& s, const char* key) {
  const uint8_t v = s.GetU8Unclamped(key);
  return v > DemosaicMethodMax ? 0 : v;
}

// The store's mode decides which white-balance form is read. Temperature and tint go to the
// parameters, whereas the three gains go straight to the context.
void LoadColour(PlContextBase& ctx, PlSettingsStore& s) {
  PlParams& p = ctx.params;
  if (StoreTempTintMode(&s)) {
    p.wbTemp = static_cast<int32_t>(s.GetDword("WhiteBalanceTemp", 6503, 2000, 15000));
    p.wbTint = static_cast<int32_t>(s.GetDword("WhiteBalanceTint", 1000, 200, 2500));
  } else {
    for (int c = 0; c < 3; ++c) ctx.wbGain[c] = s.GetI32(kWbGainKeys[c], 0, -127, 127) + 128;
  }
  p.hue = s.GetI32("Hue", 0, -180, 180);
  p.saturation = s.GetI32("Saturation", 128, 0, 255);
  p.brightness = s.GetI32("Brightness", 0, -64, 64);
  p.monochrome = static_cast<uint8_t>(s.GetI32("MonochromeEnable", 0, 0, 1));
}

// A monochrome camera keeps neutral colour values and its black offset per
// pixel format, bounded by the processing depth.
void LoadMonochrome(PlContextBase& ctx, PlSettingsStore& s) {
  PlParams& p = ctx.params;
  p.wbTemp = 6503;
  p.wbTint = 1000;
  p.hue = 0;
  p.saturation = 128;
  p.brightness = 0;
  p.monochrome = 1;
  char key[16];
  std::snprintf(key, sizeof key, "BBG%u", static_cast<unsigned>(ctx.pixelFormat));
  // Capping the depth at 16 keeps the maximum within the 16-bit type it is cast to.
  const uint16_t maximum = static_cast<uint16_t>(DepthMax(std::min<uint8_t>(ctx.depth, 16)));
  const uint16_t offset = s.GetU16(key, 0, 0, maximum);
  // One stored offset serves all three colour slots.
  std::fill_n(p.blackOffset, 3, offset);
}

// Values are taken without limits here; PixelCorner later clamps them to the image. The default
// spans the middle fifth of each axis, for example columns 768 to 1152 at width 1920.
void LoadRect(PlSettingsStore& s, const char* const (&keys)[4], int32_t* rect) {
  for (int i = 0; i < 4; ++i) rect[i] = s.GetLong(keys[i], kRectDefault[i]);
}

void LoadOptionFlags(PlContextBase& ctx, PlSettingsStore& s) {
  uint32_t& f = ctx.params.optionFlags;
  // The current bit serves as the default, so a missing key keeps the present setting.
  SetBit(f, PL_OPT_NEGATIVE, s.GetDword("Negative", (f & PL_OPT_NEGATIVE) ? 1 : 0, 0, 1) != 0);
  if (ctx.hasLowNoise)
    SetBit(f, PL_OPT_LOW_NOISE, s.GetDword("LowNoise", ctx.lowNoiseDefault, 0, 1) != 0);
  if (ctx.hasCg) {
    // The stored number is a bit pair: 0 clears both flags, 1 sets the first and 2 the second.
    const uint32_t cg = s.GetDword("CG", ctx.cgDefault, 0, 2);
    f &= ~uint32_t(PL_OPT_CG_MASK);
    if (cg & 1) f |= PL_OPT_CG_1;
    if (cg & 2) f |= PL_OPT_CG_2;
  }
  // Only the four right angles rotate; any other stored value does not.
  switch (s.GetDword("Rotate", 0, 0, 0xFFFFFFFFu)) {
    case 90:
      f |= PL_OPT_ROTATE_90;
      break;
    case 180:
      f |= PL_OPT_ROTATE_180;
      break;
    case 270:
      f |= PL_OPT_ROTATE_270;
      break;
    default:
      break;
  }
  // 1 adds the built-in bit beside a default ACES bit, which it then
  // takes precedence over.
  switch (s.GetDword("ToneMapping", 2, 0, 2)) {
    case 0:
      f &= ~uint32_t(PL_OPT_TONE_MASK);
      break;
    case 1:
      f |= PL_OPT_TONE_BUILTIN;
      break;
    default:
      f |= PL_OPT_TONE_ACES;
      break;
  }
  // The mask keeps nine bits, up to 511, so the largest strength of 500 fits the field.
  f |= (s.GetDword("USM", 0, 0, 500) & 0x1FF) << PL_OPT_USM_SHIFT;
}

// The auto-exposure limits written by PL_SetAeMax; a stored value other
// than the default is written back and applied when the camera allows it.
void LoadAeLimits(PlContextBase& ctx, PlSettingsStore& s) {
  const uint32_t time = s.GetDword("AeMaxTime", kAeMaxTimeDefault, 10000, 5000000);
  if (time != kAeMaxTimeDefault && time != 0) {
    s.PutDword("AeMaxTime", time);
    // The stored value is kept as it is, but the limit in use is cut to the camera's maximum. A
    // stored 400000 with timeMax 300000 gives 300000, provided that lies above timeMin.
    const uint32_t limit = std::min(time, ctx.timeMax);
    if (limit > ctx.timeMin) ctx.aeTimeMax = limit;
  }
  // The cap is at least 100, so the range passed below cannot have its upper end under its lower
  // one.
  const uint32_t gainCap = std::max<uint32_t>(ctx.gainMax, 100);
  const uint16_t gain =
      static_cast<uint16_t>(s.GetDword("AeMaxGain", kAeMaxGainDefault, 100, gainCap));
  if (gain != kAeMaxGainDefault && gain != 0) {
    s.PutU16("AeMaxGain", gain);
    const uint16_t limit = std::min(gain, ctx.gainMax);
    if (limit > ctx.gainMin) ctx.aeGainMax = limit;
  }
}

// Exposure time and gain are also copied to the applied fields, so requested and applied values
// start out equal. Policy, threshold and HZ50 use the value already in the block as their default.
void LoadKeys(PlContextBase& ctx, PlSettingsStore& s) {
  PlParams& p = ctx.params;
  if (ctx.colour) {
    p.videoDemosaic = Demosaic(s, "VideoDemosaic");
    p.stillDemosaic = Demosaic(s, "StillDemosaic");
  }
  p.aeEnable =
      static_cast<uint32_t>(s.GetI32("AutoExposureEnable", StoreAeAtStart(&s) ? 1 : 0, 0, 1));
  p.aeTarget = s.GetU8("AutoExposureTarget", 120, 16, 220);
  if (ctx.aePercentMode) p.aePercent = static_cast<uint8_t>(s.GetU32("AePercent", 10, 0, 100));
  char timeKey[32];
  ExposureTimeKey(ctx, timeKey);
  p.expoTime = ctx.appliedExpoTime = s.GetDword(timeKey, ctx.timeDefault, ctx.timeMin, ctx.timeMax);
  p.expoGain = ctx.appliedGain =
      s.GetU16("ExposureAGain", ctx.gainDefault, ctx.gainMin, ctx.gainMax);
  if (ctx.colour)
    LoadColour(ctx, s);
  else
    LoadMonochrome(ctx, s);
  p.contrast = s.GetI32("Contrast", 0, -100, 100);
  p.gamma = s.GetI32("Gamma", 100, 20, 180);
  p.mirrorDirection = static_cast<uint8_t>(s.GetU32("MirrorDirection", 0, 0, 3));
  p.aePolicy = s.GetU8("AePolicy", p.aePolicy, 0, 3);
  // The default is brought into 2..15 first, so that it obeys the same limits as a stored value.
  p.aeThreshold = s.GetU8("AeThreshold",
                          static_cast<uint8_t>(std::clamp<uint32_t>(p.aeThreshold, 2, 15)), 2, 15);
  LoadRect(s, kAeRectKeys, p.aeRect);
  LoadRect(s, kAwbRectKeys, p.awbRect);
  LoadRect(s, kAbbRectKeys, p.abbRect);
  p.hz50 = s.GetU8("HZ50", p.hz50, 0, 2);
  LoadOptionFlags(ctx, s);
  LoadAeLimits(ctx, s);
}

// Without a store the parameters stay as they are, yet the tables are still built. The false
// argument keeps the gains in the context, which LoadColour may just have read, from being
// replaced by values unpacked from wbTemp and wbTint.
template <class Ctx>
void LoadParams(Ctx* ctx) {
  if (!ctx) return;
  if (ctx->settings) LoadKeys(*ctx, *ctx->settings);
  PL_ApplyParams(ctx, false);
}

void SaveRect(PlSettingsStore& s, const char* const (&keys)[4], const int32_t* rect) {
  for (int i = 0; i < 4; ++i) s.PutLong(keys[i], rect[i]);
}

// The stored rectangle from its pixel form, so a rectangle set in pixels is
// kept as the relative value of those pixels.
void RefreshRect(const PlContextBase& ctx, const int32_t* px, int32_t* rel) {
  const PlRect r = PL_GetRelativeRect(&ctx, PlRect{px[0], px[1], px[2], px[3]});
  rel[0] = r.left;
  rel[1] = r.top;
  rel[2] = r.right;
  rel[3] = r.bottom;
}

// Tests the bits in the same order as FinalizeImage, so the stored angle is the one that is
// applied to the image.
uint32_t RotateValue(uint32_t f) {
  if (f & PL_OPT_ROTATE_90) return 90;
  if (f & PL_OPT_ROTATE_180) return 180;
  if (f & PL_OPT_ROTATE_270) return 270;
  return 0;
}

// The built-in bit is tested first because loading a 1 can leave the ACES bit set beside it; the
// other order would store such a setting as 2.
uint32_t ToneMappingValue(uint32_t f) {
  if (f & PL_OPT_TONE_BUILTIN) return 1;
  if (f & PL_OPT_TONE_ACES) return 2;
  return 0;
}

// Mirrors LoadColour, subtracting the 128 that loading adds. The monochrome flag is written by the
// caller.
void SaveColour(const PlContextBase& ctx, PlSettingsStore& s) {
  const PlParams& p = ctx.params;
  if (StoreTempTintMode(&s)) {
    s.PutI32("WhiteBalanceTemp", p.wbTemp);
    s.PutI32("WhiteBalanceTint", p.wbTint);
  } else {
    for (int c = 0; c < 3; ++c) s.PutI32(kWbGainKeys[c], ctx.wbGain[c] - 128);
  }
  s.PutI32("Hue", p.hue);
  s.PutI32("Saturation", p.saturation);
  s.PutI32("Brightness", p.brightness);
}

}  // namespace

void PL_LoadParams(PlContext* ctx) { LoadParams(ctx); }
void PL_LoadParams(PlContext16* ctx) { LoadParams(ctx); }

// Writes nothing without a context or store. A monochrome camera's fixed colour values and its
// black offset are not written, nor are the auto-exposure limits.
void PL_SaveParams(PlContextBase* ctx) {
  if (!ctx || !ctx->settings) return;
  PlSettingsStore& s = *ctx->settings;
  PlParams& p = ctx->params;
  if (ctx->colour) {
    s.PutU8("VideoDemosaic", p.videoDemosaic);
    s.PutU8("StillDemosaic", p.stillDemosaic);
  }
  s.PutU8("AutoExposureTarget", p.aeTarget);
  s.PutI32("AutoExposureEnable", static_cast<int32_t>(p.aeEnable));
  if (ctx->aePercentMode) s.PutU8("AePercent", p.aePercent);
  char timeKey[32];
  ExposureTimeKey(*ctx, timeKey);
  s.PutU32(timeKey, p.expoTime);
  s.PutU16("ExposureAGain", p.expoGain);
  if (ctx->colour) SaveColour(*ctx, s);
  s.PutI32("Contrast", p.contrast);
  s.PutI32("Gamma", p.gamma);
  if (ctx->colour) s.PutU8("MonochromeEnable", p.monochrome);
  s.PutU32("MirrorDirection", p.mirrorDirection);
  s.PutU8("AePolicy", p.aePolicy);
  s.PutI32("AeThreshold", static_cast<int32_t>(p.aeThreshold));
  // The refresh changes the parameter block itself and has to come before the rectangles are
  // saved; otherwise a rectangle set in pixels would be stored with its old relative value.
  RefreshRect(*ctx, ctx->aeRectPx, p.aeRect);
  RefreshRect(*ctx, ctx->awbRectPx, p.awbRect);
  RefreshRect(*ctx, ctx->abbRectPx, p.abbRect);
  SaveRect(s, kAeRectKeys, p.aeRect);
  SaveRect(s, kAwbRectKeys, p.awbRect);
  SaveRect(s, kAbbRectKeys, p.abbRect);
  s.PutU32("HZ50", p.hz50);
  const uint32_t f = p.optionFlags;
  s.PutI32("Negative", (f & PL_OPT_NEGATIVE) ? 1 : 0);
  if (ctx->hasLowNoise) s.PutI32("LowNoise", (f & PL_OPT_LOW_NOISE) ? 1 : 0);
  s.PutDword("Rotate", RotateValue(f));
  s.PutDword("ToneMapping", ToneMappingValue(f));
  if (ctx->hasCg)
    s.PutU8("CG", static_cast<uint8_t>(((f & PL_OPT_CG_2) ? 2 : 0) + ((f & PL_OPT_CG_1) ? 1 : 0)));
  s.PutI32("USM", static_cast<int32_t>((f & PL_OPT_USM_MASK) >> PL_OPT_USM_SHIFT));
}
