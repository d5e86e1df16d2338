// The helper's image settings: each takes the current context, checks its
// argument, writes one field of the context and has the pipeline rebuild
// the tables built from it.
//
// Threads: the caller's, while frames may be processed. Only the flat- and
// dark-field members lock (the context's mutexes, inside the pipeline) and
// the vignetting tables are replaced under the context's vignetting lock;
// the other fields are written plainly and the tables rebuilt in place.
#include <algorithm>
#include <cmath>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

constexpr int32_t kHueMin = -180, kHueMax = 180;
constexpr int32_t kSaturationMax = 255;
constexpr int32_t kBrightnessMin = -64, kBrightnessMax = 64;
// A caller's gain runs from -127 to 127 and is held with the offset added: -127 becomes 1, 0
// becomes 128 and 127 becomes 255.
constexpr int32_t kWbGainLimit = 127;
constexpr int32_t kWbGainOffset = 128;
// 500 fits the nine bits (0x1FF, at most 511) that PL_SetUSM keeps for the strength in the option
// flags; a limit above 511 would lose its top bits there.
constexpr uint16_t kUsmStrengthMax = 500;
constexpr uint8_t kUsmRadiusDefault = 2;
constexpr uint8_t kUsmRadiusMax = 10;
constexpr uint8_t kAePercentMax = 100;
constexpr const char* kWbGainKeys[3] = {"WBGainR", "WBGainG", "WBGainB"};

// f with the typed current context: the 8-bit one, else the high-depth one.
template <class F>
void WithContext(PlContext* c8, PlContext16* c16, F f) {
  // f is compiled for both context types, so an auto* lambda reaches the pipeline overload of the
  // matching type. With neither context f is not called, and the Rebuild methods below then do
  // nothing.
  if (c8)
    f(c8);
  else if (c16)
    f(c16);
}

// Any angle other than 90, 180 or 270 gives no flag and no error, so PL_SetRotate(45) clears the
// rotation just as 0 does.
uint32_t RotateFlag(uint32_t degrees) {
  switch (degrees) {
    case 90:
      return PL_OPT_ROTATE_90;
    case 180:
      return PL_OPT_ROTATE_180;
    case 270:
      return PL_OPT_ROTATE_270;
    default:
      return 0;
  }
}

// An unknown curve number falls back to 0, which PL_GetCurve reads as no curve.
uint32_t CurveFlag(uint32_t curve) {
  if (curve == 1) return PL_OPT_TONE_BUILTIN;
  if (curve == 2) return PL_OPT_TONE_ACES;
  return 0;
}

void LogHsb(const PlParams& p) {
  if (LogInfoOn()) LogMessage("%s: %d, %d, %d", "PL_SetHSB", p.hue, p.saturation, p.brightness);
}

// Radius 0 means the default; false for a strength or radius out of range.
bool CheckUsm(uint16_t strength, uint8_t& radius) {
  if (strength > kUsmStrengthMax) return false;
  // Written through the reference, so the caller goes on with the radius in force: a request of 0
  // is stored and passed on as 2.
  if (radius == 0) radius = kUsmRadiusDefault;
  return radius >= 1 && radius <= kUsmRadiusMax;
}

}  // namespace

// Hands out the high-depth context only when the model's flags carry a high-depth capability. The
// result may be null, and callers must test it.
PlContextBase* PLHlperBase::CapableContext() const {
  if (context8) return context8;
  return (Flags() & HIGH_DEPTH_CAPS) ? context16 : nullptr;
}

void PLHlperBase::RebuildToneLut() {
  WithContext(context8, context16, [](auto* c) { PL_UpdateToneLut(c); });
}

void PLHlperBase::RebuildWhiteBalanceLut() {
  WithContext(context8, context16, [](auto* c) { PL_UpdateWhiteBalanceLut(c); });
}

void PLHlperBase::RebuildColorMatrix() {
  WithContext(context8, context16, [](auto* c) { PL_UpdateColorMatrix(c); });
}

// --- hue, saturation, brightness ---

HRESULT PLHlperBase::SetHsb(int32_t hue, int32_t saturation, int32_t brightness) {
  // Used without a null test: the three setters below return E_FAIL before they come here without
  // a context.
  PlContextBase* ctx = Context();
  PlParams& p = ctx->params;
  // A setter checks only the value it was given and takes the other two from the stored
  // parameters, so all three are brought into range here.
  const int32_t h = std::clamp(hue, kHueMin, kHueMax);
  const int32_t s = std::clamp(saturation, 0, kSaturationMax);
  const int32_t b = std::clamp(brightness, kBrightnessMin, kBrightnessMax);
  // A context without colour keeps its old values and still reports success; an unchanged triple
  // skips the rebuilds.
  if (!ctx->colour || (h == p.hue && s == p.saturation && b == p.brightness)) return S_OK;
  // Must be worked out before p.brightness is overwritten below, or the change would go unnoticed
  // and the tone table would stay as it was.
  const bool brightnessChanged = b != p.brightness;
  p.hue = h;
  p.saturation = s;
  p.brightness = b;
  LogHsb(p);
  // Runs after the new values are stored, for a change of any of the three; the tone table follows
  // for brightness alone.
  RebuildColorMatrix();
  if (brightnessChanged) RebuildToneLut();
  return S_OK;
}

HRESULT PLHlperBase::PL_SetHue(int32_t hue) {
  const PlContextBase* ctx = Context();
  if (!ctx) return E_FAIL;
  // Out of range is refused here rather than clamped: 181 gives E_INVALIDARG and leaves the hue as
  // it was.
  if (hue < kHueMin || hue > kHueMax) return E_INVALIDARG;
  return SetHsb(hue, ctx->params.saturation, ctx->params.brightness);
}

HRESULT PLHlperBase::PL_SetSaturation(int32_t saturation) {
  const PlContextBase* ctx = Context();
  if (!ctx) return E_FAIL;
  // The cast turns a negative value into a very large one, so a single comparison refuses both -1
  // and 256.
  if (static_cast<uint32_t>(saturation) > kSaturationMax) return E_INVALIDARG;
  return SetHsb(ctx->params.hue, saturation, ctx->params.brightness);
}

HRESULT PLHlperBase::PL_SetBrightness(int32_t brightness) {
  const PlContextBase* ctx = Context();
  if (!ctx) return E_FAIL;
  if (brightness < kBrightnessMin || brightness > kBrightnessMax) return E_INVALIDARG;
  return SetHsb(ctx->params.hue, ctx->params.saturation, brightness);
}

// --- white and black balance, model gains and matrix ---

HRESULT PLHlperBase::PL_SetWhiteBalanceGain(const int32_t* gains) {
  if (!gains) return E_POINTER;
  // Tested before the context is fetched, so in this mode the gains stay untouched and the caller
  // gets E_NOTIMPL.
  if (StoreTempTintMode(settings)) return E_NOTIMPL;
  PlContextBase* ctx = Context();
  if (!ctx) return E_FAIL;
  if (!ctx->colour) return S_OK;
  // gains must hold three entries. Out-of-range values are clamped, not refused: 200 becomes 127
  // and is stored as 255.
  for (int c = 0; c < 3; ++c)
    ctx->wbGain[c] = std::clamp(gains[c], -kWbGainLimit, kWbGainLimit) + kWbGainOffset;
  RebuildWhiteBalanceLut();
  if (LogInfoOn())
    LogMessage("%s: %d, %d, %d", "PL_SetWhiteBalanceGain", ctx->wbGain[0], ctx->wbGain[1],
               ctx->wbGain[2]);
  // Saved without the offset, as the caller's clamped value: a stored 255 is written as 127.
  for (int c = 0; c < 3; ++c) settings->PutI32(kWbGainKeys[c], ctx->wbGain[c] - kWbGainOffset);
  return S_OK;
}

HRESULT PLHlperBase::PL_SetBlackBalance(const uint16_t* offsets) {
  if (!offsets) return E_POINTER;
  PlContextBase* ctx = Context();
  if (!ctx) return E_FAIL;
  if (LogInfoOn())
    LogMessage("%s: %d, %d, %d", "PL_SetBlackBalance", offsets[0], offsets[1], offsets[2]);
  // Copies exactly three entries, unclamped; no table is rebuilt for them.
  std::copy_n(offsets, 3, ctx->params.blackOffset);
  return S_OK;
}

void PLHlperBase::PL_ApplyModelWbGain() {
  PlContextBase* ctx = Context();
  // A first gain of zero or less marks the model as having no gains of its own, and the context
  // keeps its base gains.
  if (!ctx || defaultWbGain[0] <= 0) return;
  // With the model gains switched off each channel gets the same 256, so switching back and forth
  // replaces the base gains fully and leaves wbGain alone.
  for (int c = 0; c < 3; ++c) ctx->baseGain[c] = useModelWbGain ? defaultWbGain[c] : 256;
  RebuildWhiteBalanceLut();
}

void PLHlperBase::PL_ApplyColorMatrix() {
  PlContextBase* ctx = Context();
  // As with the gains, the first entry decides whether the model has a matrix; without one the
  // context is left as it is.
  if (!ctx || !(colorMatrix[0] > 0)) return;
  if (useModelColorMatrix) {
    std::copy_n(colorMatrix, 9, ctx->colorMatrix);
    // Works on the context's copy, so the model's own matrix stays as it was for the next call.
    NormalizeColorMatrix(ctx->colorMatrix);
  } else {
    // Entries 0, 4 and 8 are the diagonal of the 3 x 3 matrix, which makes this the identity.
    for (int i = 0; i < 9; ++i) ctx->colorMatrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
  }
  // Judged from the final entries, so a model matrix that turns out to be the identity is marked
  // inactive too.
  ctx->matrixActive = IsIdentityMatrix(ctx->colorMatrix) ? 0 : 1;
  RebuildColorMatrix();
}

// --- processing flags, curve, rotation, defects, sharpening ---

HRESULT PLHlperBase::PL_SetLinear(uint8_t flags) {
  PlContextBase* ctx = CapableContext();
  if (!ctx) return E_UNEXPECTED;
  // Stored first, then both the tone and the white balance tables are rebuilt, as either may
  // depend on the flags.
  ctx->params.processFlags = flags;
  RebuildToneLut();
  RebuildWhiteBalanceLut();
  return S_OK;
}

uint8_t PLHlperBase::PL_GetLinear() const {
  const PlContextBase* ctx = Context();
  return ctx ? ctx->params.processFlags : 0;
}

HRESULT PLHlperBase::PL_SetCurve(uint32_t curve) {
  PlContextBase* ctx = CapableContext();
  if (!ctx) return E_UNEXPECTED;
  if (!ctx->hasToneMapping) return E_NOTIMPL;
  if (LogInfoOn()) LogMessage("%s: %d", "PL_SetCurve", curve);
  // Clears both curve bits before setting the new one, so the curves exclude each other and the
  // other options in the word survive.
  const uint32_t flags = (ctx->params.optionFlags & ~PL_OPT_TONE_MASK) | CurveFlag(curve);
  // S_FALSE tells the caller that nothing changed; it still counts as success for SUCCEEDED.
  if (flags == ctx->params.optionFlags) return S_FALSE;
  ctx->params.optionFlags = flags;
  if (ctx->hasIsp) RebuildToneLut();
  return S_OK;
}

uint32_t PLHlperBase::PL_GetCurve() const {
  const PlContextBase* ctx = CapableContext();
  if (!ctx || !ctx->hasToneMapping) return 0;
  if (ctx->params.optionFlags & PL_OPT_TONE_BUILTIN) return 1;
  if (ctx->params.optionFlags & PL_OPT_TONE_ACES) return 2;
  return 0;
}

HRESULT PLHlperBase::PL_SetRotate(uint32_t degrees) {
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (LogInfoOn()) LogMessage("%s: %d", "PL_SetRotate", degrees);
  const uint32_t flags = (ctx->params.optionFlags & ~PL_OPT_ROTATE_MASK) | RotateFlag(degrees);
  if (flags == ctx->params.optionFlags) return S_FALSE;
  ctx->params.optionFlags = flags;
  return S_OK;
}

HRESULT PLHlperBase::PL_GetRotate(uint32_t* degrees) const {
  if (!degrees) return E_POINTER;
  const PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  // If several rotation bits were set, 90 would win over 180 and 180 over 270; PL_IsRotate90 has
  // to keep the same order.
  const uint32_t f = ctx->params.optionFlags;
  *degrees = (f & PL_OPT_ROTATE_90)    ? 90
             : (f & PL_OPT_ROTATE_180) ? 180
             : (f & PL_OPT_ROTATE_270) ? 270
                                       : 0;
  return S_OK;
}

// True for a quarter turn either way, 90 or 270, that is when width and height change places.
bool PLHlperBase::PL_IsRotate90() const {
  const PlContextBase* ctx = Context();
  if (!ctx) return false;
  const uint32_t f = ctx->params.optionFlags;
  return (f & PL_OPT_ROTATE_90) || ((f & PL_OPT_ROTATE_270) && !(f & PL_OPT_ROTATE_180));
}

HRESULT PLHlperBase::PL_SetDefectPixel(bool on) {
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (on)
    ctx->params.optionFlags |= PL_OPT_DEFECT;
  else
    ctx->params.optionFlags &= ~PL_OPT_DEFECT;
  return S_OK;
}

// Packs three values: strength in the low 16 bits, radius in the next 8, threshold in the top 8.
// 0x05030064 means strength 100, radius 3, threshold 5.
HRESULT PLHlperBase::PL_SetUSM(uint32_t value) {
  const uint16_t strength = static_cast<uint16_t>(value & 0xFFFF);
  uint8_t radius = static_cast<uint8_t>((value >> 16) & 0xFF);
  const uint8_t threshold = static_cast<uint8_t>(value >> 24);
  // Without sharpening in the ISP the values go into the context for the pipeline; otherwise they
  // go to the device through PLHlperSetUSM and need no context.
  if (!PLHlperIspHasUSM()) {
    PlContextBase* ctx = CapableContext();
    if (!ctx) return E_UNEXPECTED;
    if (LogInfoOn()) LogMessage("%s: 0x%08x", "PL_SetUSM", value);
    if (!CheckUsm(strength, radius)) return E_INVALIDARG;
    ctx->params.optionFlags = (ctx->params.optionFlags & ~PL_OPT_USM_MASK) |
                              ((uint32_t{strength} & 0x1FF) << PL_OPT_USM_SHIFT);
    ctx->usmRadius = radius;
    ctx->usmThreshold = threshold;
    return S_OK;
  }
  if (LogInfoOn()) LogMessage("%s: 0x%08x", "PL_SetUSM", value);
  if (!CheckUsm(strength, radius)) return E_INVALIDARG;
  if (strength == usmStrength && radius == usmRadius && threshold == usmThreshold) return S_FALSE;
  usmStrength = strength;
  usmRadius = radius;
  usmThreshold = threshold;
  const HRESULT hr = PLHlperSetUSM(strength, radius, threshold);
  if (hr < 0) return hr;
  // Reached only after the device call succeeded, so refused values are not written to the
  // settings.
  if (settings) {
    settings->PutU16("UsmStrength", strength);
    settings->PutU8("UsmRadius", radius);
    settings->PutU8("UsmThreshold", threshold);
  }
  return S_OK;
}

// --- auto-exposure percent, demosaic ---

HRESULT PLHlperBase::PL_SetAePercent(uint8_t percent) {
  PLHlperSetAePercent(percent);
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (percent > kAePercentMax) return E_INVALIDARG;
  ctx->params.aePercent = percent;
  return S_OK;
}

HRESULT PLHlperBase::PL_GetAePercent(uint8_t* percent) const {
  if (!percent) return E_POINTER;
  const PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  *percent = ctx->params.aePercent;
  return S_OK;
}

HRESULT PLHlperBase::GetDemosaicMethod(int32_t which, uint8_t* method) const {
  // The pipeline function takes the method pointer before which, the reverse of this member's
  // order.
  return PL_GetDemosaic(Context(), method, which);
}

// --- vignetting, calibration, histogram ---

HRESULT PLHlperBase::PL_SetVignetEnable(bool on) {
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  // The tables come first, so the runs never see vignetting on without them.
  if (on && !PL_ReplaceVignetTables(ctx)) return E_OUTOFMEMORY;
  // A failed table replacement has returned above, leaving the earlier setting. Switching off only
  // clears the flag.
  ctx->params.vignetEnable = on ? 1 : 0;
  return S_OK;
}

HRESULT PLHlperBase::PL_SetFfcStatus(int32_t status) {
  // The leading :: is needed: inside the class the member of the same name hides the pipeline
  // function. The same holds for the wrappers below.
  return ::PL_SetFfcStatus(Context(), status);
}

HRESULT PLHlperBase::PL_SetDfcStatus(int32_t status) {
  return ::PL_SetDfcStatus(Context(), status);
}

HRESULT PLHlperBase::PL_FfcOnce() { return ::PL_FfcOnce(Context()); }

HRESULT PLHlperBase::PL_DfcOnce() { return ::PL_DfcOnce(Context()); }

// Passes on the callback, its context pointer and the mode held by the helper, so these must be
// set before the call.
void PLHlperBase::PL_SetHistogramCallback() {
  ::PL_SetHistogramCallback(Context(), histogramCallback.fn, histogramCallback.context,
                            histogramMode);
}
