// Colour and tone of the processed image on the camera object: white
// balance in either mode, black balance, the one-push passes, hue to
// gamma, grey mode, mirror, negative, vignetting, the processing flag,
// user LUTs, curves and matrix, histograms and the level range. Most of
// them check and forward to the pipeline helper, or write a field of the
// context that exists at the moment of the call and rebuild its tables.
//
// Threads: the caller's, while frames may be processed; the fields are
// written plainly (the vignetting tables are replaced under the context's
// lock). The one-push passes report on the thread that processes frames.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/BaseImpl.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "pipeline/ColourTemperature.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// The white balance, contrast and gamma limits here are inclusive: a setter returns E_INVALIDARG
// for a value outside them and does not clamp it.
constexpr int32_t kTempMin = 2000, kTempMax = 15000;
constexpr int32_t kTintMin = 200, kTintMax = 2500;
constexpr int32_t kContrastMin = -100, kContrastMax = 100;
constexpr int32_t kGammaMin = 20, kGammaMax = 180;
// Stored gains sit 128 above the public ones, so a stored 138 reads back as 10 and a stored 128 as
// 0.
constexpr int32_t kWbGainOffset = 128;
constexpr double kVignetAmountMax = 100.0;
constexpr double kVignetMidpointMax = 0.25;
// Used for the ROI check when no model object is present to give its own alignment.
constexpr int32_t kLevelRangeAlignDefault = 4;
// Bits of one mirrorDirection word, so both mirrors can be on together as 3.
constexpr uint8_t kMirrorHorizontal = 1, kMirrorVertical = 2;

// The helper's one-pass receivers: context is the camera object's
// QuillonImplCallback.
QuillonImplCallback* Callbacks(void* c) { return static_cast<QuillonImplCallback*>(c); }
// These free functions fit the helper's plain function-pointer hooks. The void* must hold a
// QuillonImplCallback*, because Callbacks casts it back to exactly that type.
void FireTempTintProc(int32_t t, int32_t tint, void* c) { Callbacks(c)->FireTempTint(t, tint); }
void FireWbGainProc(const int32_t* gains, void* c) { Callbacks(c)->FireWhiteBalanceGain(gains); }
void FireBlackBalanceProc(const uint16_t* offsets, void* c) {
  Callbacks(c)->FireBlackBalance(offsets);
}

// The largest black-balance offset the model's current format takes.
uint32_t BlackBalanceCeiling(ModelFlags flags, uint8_t pixelFormat) {
  // The pixel format is tested first: outside the high-depth formats the ceiling is 256 whatever
  // depth flags the model has. Among the flags the first match wins, so a model with both
  // CAP_DEPTH10 and CAP_DEPTH12 gets 1024.
  if (!IsHighDepthPixelFormat(pixelFormat)) return 256;
  if (flags & CAP_DEPTH10) return 1024;
  if (flags & (CAP_DEPTH12 | CAP_FORMAT10)) return 4096;
  if (flags & CAP_DEPTH14) return 16384;
  return 65536;
}

// Reads one integer parameter through a member pointer. Without a context it still writes the
// fallback but returns E_FAIL, so a caller that ignores the result gets a usable value.
HRESULT ReadInt(const PlContextBase* ctx, int32_t PlParams::*field, int32_t fallback,
                int32_t* out) {
  if (!out) return E_POINTER;
  if (!ctx) {
    *out = fallback;
    return E_FAIL;
  }
  *out = ctx->params.*field;
  return S_OK;
}

// The counterpart of ReadInt for doubles. A missing context also yields the fallback, but the code
// here is E_UNEXPECTED, not E_FAIL.
HRESULT ReadReal(const PlContextBase* ctx, double PlParams::*field, double fallback, double* out) {
  if (!out) return E_POINTER;
  if (!ctx) {
    *out = fallback;
    return E_UNEXPECTED;
  }
  *out = ctx->params.*field;
  return S_OK;
}

// The caller works out set before this function tests ctx, so it must guard its own read with "ctx
// &&". Without a context, out is left untouched.
HRESULT ReadFlag(const PlContextBase* ctx, bool set, BOOL* out) {
  if (!out) return E_POINTER;
  if (!ctx) return E_UNEXPECTED;
  *out = set ? TRUE : FALSE;
  return S_OK;
}

template <class Int>
void SetBit(Int& word, Int bit, bool on) {
  // The casts back to Int are needed because the bit operators promote narrow types to int.
  // Clearing bit 2 in a uint8_t word of 3 gives 3 & ~2 = 1 and leaves the other mirror bit alone.
  word = on ? Int(word | bit) : Int(word & ~bit);
}

void LogContrastGamma(int32_t contrast, int32_t gamma) {
  if (LogInfoOn()) LogMessage("%s: %d, %d", "PL_SetContrastGamma", contrast, gamma);
}

// Contrast and gamma of one context; true when either changed.
bool StoreContrastGamma(PlContextBase& ctx, int32_t contrast, int32_t gamma) {
  PlParams& p = ctx.params;
  // An unchanged pair returns false, which lets the setters skip rebuilding the tone table.
  if (p.contrast == contrast && p.gamma == gamma) return false;
  p.contrast = contrast;
  p.gamma = gamma;
  return true;
}

}  // namespace

bool BaseImpl::Mono() const { return (descriptor->flags & CAP_MONO) != 0; }

bool BaseImpl::TempTintMode() const { return StoreTempTintMode(settings.get()); }

// --- white balance ---

HRESULT STDMETHODCALLTYPE BaseImpl::put_WhiteBalanceGain(const int32_t* gains) {
  if (Mono()) return E_NOTIMPL;
  if (!gains) return E_POINTER;
  if (!helper) return E_FAIL;
  return helper->PL_SetWhiteBalanceGain(gains);
}

// Gains can be read only outside temperature/tint mode. With a context that is not colour the call
// succeeds and leaves the caller's array as it was.
HRESULT STDMETHODCALLTYPE BaseImpl::get_WhiteBalanceGain(int32_t* gains) {
  if (Mono()) return E_NOTIMPL;
  if (!gains) return E_POINTER;
  if (TempTintMode()) return E_NOTIMPL;
  const PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (!ctx->colour) return S_OK;
  for (int c = 0; c < 3; ++c) gains[c] = ctx->wbGain[c] - kWbGainOffset;
  return S_OK;
}

// Accepted only in temperature/tint mode, the opposite of get_WhiteBalanceGain. The pair is kept
// in the context for the getter, turned into gains, and also stored in the settings when there are
// any.
HRESULT STDMETHODCALLTYPE BaseImpl::put_WhiteBalanceTempTint(int32_t temperature, int32_t tint) {
  if (Mono() || !TempTintMode()) return E_NOTIMPL;
  if (temperature < kTempMin || temperature > kTempMax || tint < kTintMin || tint > kTintMax)
    return E_INVALIDARG;
  PlContextBase* ctx = Context();
  if (!ctx) return E_FAIL;
  if (LogInfoOn()) LogMessage("%s: %d, %d", "PL_SetWhiteBalanceTempTint", temperature, tint);
  if (!ctx->colour) return S_OK;
  ctx->params.wbTemp = temperature;
  ctx->params.wbTint = tint;
  // The gains must be written before the rebuild, which turns the context's white balance into its
  // table. The helper is used unchecked here, relying on a non-null Context() to imply one.
  TempTintToGain(temperature, tint, ctx->wbGain);
  helper->RebuildWhiteBalanceLut();
  if (settings) {
    settings->PutI32("WhiteBalanceTemp", temperature);
    settings->PutI32("WhiteBalanceTint", tint);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_WhiteBalanceTempTint(int32_t* temperature, int32_t* tint) {
  if (Mono()) return E_NOTIMPL;
  // Either pointer may be null when the caller wants one value; only two nulls are an error.
  if (!temperature && !tint) return E_POINTER;
  if (!TempTintMode()) return E_NOTIMPL;
  const PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (temperature) *temperature = ctx->params.wbTemp;
  if (tint) *tint = ctx->params.wbTint;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_WBGainDefault(const uint16_t* gains) {
  if (Mono()) return E_NOTIMPL;
  if (!gains) return E_POINTER;
  if (!helper) return E_UNEXPECTED;
  // The three values are copied first, so the apply step works from the new defaults and the
  // caller's array is not needed after the return.
  std::copy_n(gains, 3, helper->defaultWbGain);
  helper->PL_ApplyModelWbGain();
  return S_OK;
}

// --- black balance ---

HRESULT STDMETHODCALLTYPE BaseImpl::put_BlackBalance(const uint16_t* offsets) {
  if (!offsets) return E_POINTER;
  // A mono camera has a single level, so its three offsets must be equal: 5, 5, 5 passes and 5, 5,
  // 6 is refused.
  if (Mono() && (offsets[0] != offsets[1] || offsets[1] != offsets[2])) return E_INVALIDARG;
  if (!helper) return E_FAIL;
  const uint32_t ceiling = BlackBalanceCeiling(descriptor->flags, helper->pixelFormat);
  // All three offsets are checked before any is passed on, so a refused call changes nothing. The
  // ceiling itself is allowed: at 256, an offset of 256 passes and 257 fails.
  for (int c = 0; c < 3; ++c)
    if (offsets[c] > ceiling) return E_INVALIDARG;
  return helper->PL_SetBlackBalance(offsets);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_BlackBalance(uint16_t* offsets) {
  if (!offsets) return E_POINTER;
  const PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  std::copy_n(ctx->params.blackOffset, 3, offsets);
  return S_OK;
}

// --- one-push passes ---

HRESULT STDMETHODCALLTYPE BaseImpl::AwbInit(WbGainCallback callback, uint32_t context) {
  if (!started) return E_UNEXPECTED;
  wbGainCallback = callback;
  wbGainContext = context;
  if (TempTintMode()) return E_NOTIMPL;
  if (!helper) return E_UNEXPECTED;
  // The cast to QuillonImplCallback* has to happen before the pointer becomes void*. With several
  // base classes the address of that base can differ from this, and FireWbGainProc casts back to
  // the base.
  helper->wbGainCallback.Arm(FireWbGainProc, static_cast<QuillonImplCallback*>(this));
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (LogInfoOn()) LogMessage("%s", "PL_AwbInit");
  // This only raises a request; the pass itself runs later, on processed frames. It comes after
  // arming because the result is reported through that receiver. A context that is not colour gets
  // no request, though the call still returns S_OK.
  if (ctx->colour) ctx->awbRequest = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::AwbOnce(TempTintCallback callback, uint32_t context) {
  if (Mono()) return E_NOTIMPL;
  if (!started) return E_UNEXPECTED;
  tempTintCallback = callback;
  tempTintContext = context;
  if (!TempTintMode()) return E_NOTIMPL;
  if (!helper) return E_UNEXPECTED;
  helper->tempTintCallback.Arm(FireTempTintProc, static_cast<QuillonImplCallback*>(this));
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (LogInfoOn()) LogMessage("%s", "PL_AwbOnce");
  if (ctx->colour) ctx->awbRequest = 1;
  return S_OK;
}

// Unlike the white balance passes, this one tests neither the mode nor the colour flag, so a mono
// stream can request it too.
HRESULT STDMETHODCALLTYPE BaseImpl::AbbOnce(BlackBalanceCallback callback, uint32_t context) {
  if (!started) return E_UNEXPECTED;
  blackBalanceCallback = callback;
  blackBalanceContext = context;
  if (!helper) return E_UNEXPECTED;
  helper->blackBalanceCallback.Arm(FireBlackBalanceProc, static_cast<QuillonImplCallback*>(this));
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (LogInfoOn()) LogMessage("%s", "PL_AbbOnce");
  ctx->abbRequest = 1;
  return S_OK;
}

// --- hue, saturation, brightness, contrast, gamma, grey mode ---

HRESULT STDMETHODCALLTYPE BaseImpl::put_Hue(int32_t hue) {
  if (Mono()) return E_NOTIMPL;
  return helper ? helper->PL_SetHue(hue) : E_FAIL;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Hue(int32_t* hue) {
  if (Mono()) return E_NOTIMPL;
  // Without a context the caller gets 0 together with E_FAIL.
  return ReadInt(Context(), &PlParams::hue, 0, hue);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_Saturation(int32_t saturation) {
  if (Mono()) return E_NOTIMPL;
  return helper ? helper->PL_SetSaturation(saturation) : E_FAIL;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Saturation(int32_t* saturation) {
  if (Mono()) return E_NOTIMPL;
  return ReadInt(Context(), &PlParams::saturation, 128, saturation);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_Brightness(int32_t brightness) {
  if (Mono()) return E_NOTIMPL;
  return helper ? helper->PL_SetBrightness(brightness) : E_FAIL;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Brightness(int32_t* brightness) {
  if (Mono()) return E_NOTIMPL;
  return ReadInt(Context(), &PlParams::brightness, 0, brightness);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Contrast(int32_t* contrast) {
  return ReadInt(Context(), &PlParams::contrast, 0, contrast);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_Contrast(int32_t contrast) {
  if (contrast < kContrastMin || contrast > kContrastMax) return E_INVALIDARG;
  PlContextBase* ctx = Context();
  if (!ctx) return E_FAIL;
  // The line logs the stored gamma as it is, before the clamp below.
  LogContrastGamma(contrast, ctx->params.gamma);
  // Contrast and gamma are stored as a pair, so the partner is brought into range as well: a
  // stored gamma of 10 would become 20. If that changes it, the table is rebuilt even when the
  // contrast is the same.
  const int32_t gamma = std::clamp(ctx->params.gamma, kGammaMin, kGammaMax);
  if (StoreContrastGamma(*ctx, contrast, gamma)) helper->RebuildToneLut();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Gamma(int32_t* gamma) {
  return ReadInt(Context(), &PlParams::gamma, 100, gamma);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_Gamma(int32_t gamma) {
  if (gamma < kGammaMin || gamma > kGammaMax) return E_INVALIDARG;
  if (!helper || !Context()) return E_FAIL;
  // The lambda is generic because the 8-bit and 16-bit contexts are different types and
  // PL_UpdateToneLut is given the concrete one. Each context keeps its own contrast and rebuilds
  // only if its own pair changed. put_Contrast, in contrast, touches the current context alone.
  const auto apply = [gamma](auto* ctx) {
    if (!ctx) return;
    LogContrastGamma(ctx->params.contrast, gamma);
    const int32_t contrast = std::clamp(ctx->params.contrast, kContrastMin, kContrastMax);
    if (StoreContrastGamma(*ctx, contrast, gamma)) PL_UpdateToneLut(ctx);
  };
  apply(helper->context8);
  apply(helper->context16);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Chrome(BOOL* grey) {
  if (!grey) return E_POINTER;
  // A mono camera is grey by nature, so the answer needs no context; S_FALSE tells it apart from a
  // colour camera switched to grey.
  if (Mono()) {
    *grey = TRUE;
    return S_FALSE;
  }
  const PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  *grey = ctx->params.monochrome ? TRUE : FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_Chrome(BOOL grey) {
  if (Mono()) return E_NOTIMPL;
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (LogInfoOn()) LogMessage("%s: %d", "PL_SetChrome", grey != 0);
  if (ctx->colour) ctx->params.monochrome = grey ? 1 : 0;
  // The hook is called after the flag is written, and on each successful call, even when the value
  // did not change or the context is not colour.
  const auto& notify = helper->chromeCallback;
  if (notify.fn) notify.fn(notify.context);
  return S_OK;
}

// --- mirror, negative ---

HRESULT STDMETHODCALLTYPE BaseImpl::get_MirrorVertical(BOOL* on) {
  const PlContextBase* ctx = Context();
  // The "ctx &&" guard keeps the flag from being read through a null context; ReadFlag then
  // returns the error.
  return ReadFlag(ctx, ctx && (ctx->params.mirrorDirection & kMirrorVertical), on);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_MirrorVertical(BOOL on) {
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  // Only this direction's bit changes, and no table needs rebuilding.
  SetBit(ctx->params.mirrorDirection, kMirrorVertical, on != 0);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_MirrorHorizontal(BOOL* on) {
  const PlContextBase* ctx = Context();
  return ReadFlag(ctx, ctx && (ctx->params.mirrorDirection & kMirrorHorizontal), on);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_MirrorHorizontal(BOOL on) {
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  SetBit(ctx->params.mirrorDirection, kMirrorHorizontal, on != 0);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Negative(BOOL* on) {
  const PlContextBase* ctx = Context();
  return ReadFlag(ctx, ctx && (ctx->params.optionFlags & PL_OPT_NEGATIVE), on);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_Negative(BOOL on) {
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (LogInfoOn()) LogMessage("%s: %d", "PL_SetNegative", on != 0);
  SetBit(ctx->params.optionFlags, uint32_t{PL_OPT_NEGATIVE}, on != 0);
  return S_OK;
}

// --- vignetting ---

HRESULT STDMETHODCALLTYPE BaseImpl::put_VignetEnable(BOOL on) {
  return helper ? helper->PL_SetVignetEnable(on != 0) : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_VignetEnable(BOOL* on) {
  const PlContextBase* ctx = Context();
  return ReadFlag(ctx, ctx && ctx->params.vignetEnable, on);
}

// Shared by both vignetting setters, each of which passes the current value of the other
// parameter. Values out of range are clamped, not refused: an amount of 150 is stored as 100.
HRESULT BaseImpl::PutVignet(double amount, double midpoint) {
  // NaN would pass every clamp.
  if (std::isnan(amount) || std::isnan(midpoint)) return E_INVALIDARG;
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  ctx->params.vignetAmount = std::clamp(amount, -kVignetAmountMax, kVignetAmountMax);
  ctx->params.vignetMidpoint = std::clamp(midpoint, 0.0, kVignetMidpointMax);
  // With vignetting off, the values are just stored and no table is built. If the replacement
  // fails, the new amount and midpoint stay in the parameters although E_OUTOFMEMORY is returned.
  if (ctx->params.vignetEnable && !PL_ReplaceVignetTables(ctx)) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_VignetStrength(double amount) {
  const PlContextBase* ctx = Context();
  return ctx ? PutVignet(amount, ctx->params.vignetMidpoint) : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_VignetStrength(double* amount) {
  return ReadReal(Context(), &PlParams::vignetAmount, 0.0, amount);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_VignetInnerRadius(double midpoint) {
  const PlContextBase* ctx = Context();
  return ctx ? PutVignet(ctx->params.vignetAmount, midpoint) : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_VignetInnerRadius(double* midpoint) {
  return ReadReal(Context(), &PlParams::vignetMidpoint, 0.125, midpoint);
}

// The integer forms go through the double slots, so a class that replaces
// those is used.
HRESULT STDMETHODCALLTYPE BaseImpl::put_VignetStrengthInt(int32_t value) {
  // The integer is scaled as degrees to radians, times 0.6: 100 becomes about 1.047. The limit of
  // 100 on the amount is reached near 9549.
  return put_VignetStrength(double(value) * std::numbers::pi / 180.0 * 0.6);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_VignetStrengthInt(int32_t* value) {
  if (!value) return E_POINTER;
  double amount = 0;
  const HRESULT hr = get_VignetStrength(&amount);
  // The divisor is 0.6 times pi, which inverts the scaling of the setter. The cast drops the
  // fraction: an amount of 1.0 gives 95.49 and reads as 95.
  if (SUCCEEDED(hr)) *value = static_cast<int32_t>(amount * 180.0 / 1.8849555921538759);
  return hr;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_VignetInnerRadiusInt(int32_t percent) {
  // Percent of the largest midpoint, 0.25: 50 gives 0.125 and 100 gives 0.25. PutVignet clamps
  // what lies beyond, so 120 is stored as 0.25 and reads back as 100.
  return put_VignetInnerRadius(double(percent) / 100.0 * 0.25);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_VignetInnerRadiusInt(int32_t* percent) {
  if (!percent) return E_POINTER;
  double midpoint = 0;
  const HRESULT hr = get_VignetInnerRadius(&midpoint);
  // Written only on success, so the 0.125 fallback that ReadReal supplies without a context does
  // not reach the caller.
  if (SUCCEEDED(hr)) *percent = static_cast<int32_t>(midpoint * 100.0 * 4.0);
  return hr;
}

// --- processing flag, LUTs, curves, matrix ---

HRESULT STDMETHODCALLTYPE BaseImpl::put_ProcessFlag(uint32_t flags) {
  // Only the low byte is passed on: 0x101 arrives as 1.
  return helper ? helper->PL_SetLinear(static_cast<uint8_t>(flags & 0xFF)) : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_ProcessFlag(uint32_t* flags) {
  if (!flags) return E_POINTER;
  *flags = helper ? helper->PL_GetLinear() : 0;
  return S_OK;
}

// The tables stay the caller's: it keeps them alive while the camera is open.
HRESULT STDMETHODCALLTYPE BaseImpl::put_Lut(const uint8_t* lut8, const uint16_t* lut16) {
  if (!helper) return E_UNEXPECTED;
  // The helper keeps both pointers, whichever context runs now; the running context takes just the
  // table of its own depth.
  helper->userLut8 = lut8;
  helper->userLut16 = lut16;
  if (helper->context8) {
    // A null table does not clear the one in use: the context keeps its earlier pointer.
    if (lut8) helper->context8->userLut = lut8;
  } else if (helper->context16 && lut16) {
    helper->context16->userLut = lut16;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_Curve(const uint8_t* curve8, const uint16_t* curve16) {
  if (!helper) return E_UNEXPECTED;
  helper->userCurve8 = curve8;
  helper->userCurve16 = curve16;
  // The casts give the list one element type, which the loop needs since the two contexts differ.
  // Both contexts get both curves, and here a null pointer does replace the earlier one. The
  // curves are not copied, so they must outlive their use.
  for (PlContextBase* ctx : {static_cast<PlContextBase*>(helper->context8),
                             static_cast<PlContextBase*>(helper->context16)}) {
    if (!ctx) continue;
    ctx->userCurve8 = curve8;
    ctx->userCurve16 = curve16;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_ColorMatrix(const double* matrix) {
  if (!matrix) return E_POINTER;
  if (!helper) return E_UNEXPECTED;
  // The nine coefficients are copied before they are applied, so the caller's array may go after
  // the call.
  std::copy_n(matrix, 9, helper->colorMatrix);
  helper->PL_ApplyColorMatrix();
  return S_OK;
}

// --- histograms and level range ---

HRESULT STDMETHODCALLTYPE BaseImpl::RequestHistogram(HistogramCallback callback, uint32_t context) {
  return RequestHistogramEx(callback, context, optHistogram ? 3 : 1);
}

HRESULT STDMETHODCALLTYPE BaseImpl::RequestHistogramEx(HistogramCallback callback, uint32_t context,
                                                       uint32_t mode) {
  if (!started || !helper) return E_UNEXPECTED;
  // Both are __stdcall with five 32-bit arguments; the context travels as
  // the pointer-sized word.
  helper->histogramCallback = {reinterpret_cast<PlHistogramHook>(callback),
                               reinterpret_cast<void*>(static_cast<uintptr_t>(context))};
  // The receiver and mode are set before PL_SetHistogramCallback, which takes no arguments and so
  // has to find them in the helper.
  helper->histogramMode = mode;
  helper->PL_SetHistogramCallback();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::LevelRangeAuto() {
  if (!started || !helper) return E_UNEXPECTED;
  if (LogInfoOn()) LogMessage("%s", "LevelRangeAuto");
  helper->PL_LevelRangeAuto();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_LevelRange(const uint16_t* low, const uint16_t* high) {
  if (!low || !high) return E_POINTER;
  // Logged before the helper test and before narrowing, so the log shows the caller's full values
  // even for a call that fails.
  if (LogInfoOn())
    LogMessage("%s: low = %hu, %hu, %hu, %hu; high = %hu, %hu, %hu, %hu", "put_LevelRange", low[0],
               low[1], low[2], low[3], high[0], high[1], high[2], high[3]);
  if (!helper) return E_UNEXPECTED;
  uint8_t lo[4], hi[4];
  for (int c = 0; c < 4; ++c) {
    // The public arrays are 16-bit, but the helper takes bytes and only the low byte survives: 255
    // stays 255, while 300 becomes 44.
    lo[c] = static_cast<uint8_t>(low[c] & 0xFF);
    hi[c] = static_cast<uint8_t>(high[c] & 0xFF);
  }
  return helper->PL_SetLevelRange(lo, hi);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_LevelRange(uint16_t* low, uint16_t* high) {
  if (!low || !high) return E_POINTER;
  const PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  std::copy_n(ctx->params.levelLow, 4, low);
  std::copy_n(ctx->params.levelHigh, 4, high);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_LevelRangeV2(uint16_t mode, const RECT* roi,
                                                     const uint16_t* low, const uint16_t* high) {
  if (!helper) return E_UNEXPECTED;
  if (roi) {
    // An alignment below 1 asks for none.
    const int64_t align =
        std::max<int64_t>(model ? model->GetLevelRangeAlign() : kLevelRangeAlignDefault, 1);
    // Only the left edge and the width are checked, not the vertical ones. With an alignment of 4,
    // left 8 and right 28 pass (width 20); left 8 and right 30 fail (width 22).
    if (roi->left % align != 0 || (int64_t(roi->right) - roi->left) % align != 0)
      return E_INVALIDARG;
  }
  return helper->SetLevelRangeV2(mode, roi, low, high);
}

// Each output is optional and the call always returns S_OK. Mode and ROI come from the helper only
// for models with CAP_LEVELRANGE_ISP, otherwise they read 0 and an empty rectangle; the levels
// come from the context, or are 0 without one.
HRESULT STDMETHODCALLTYPE BaseImpl::get_LevelRangeV2(uint16_t* mode, RECT* roi, uint16_t* low,
                                                     uint16_t* high) {
  const bool inCamera = helper && (descriptor->flags & CAP_LEVELRANGE_ISP);
  if (mode) *mode = inCamera ? helper->levelRangeMode : 0;
  if (roi) *roi = inCamera ? helper->levelRangeRoi : RECT{};
  const PlContextBase* ctx = Context();
  for (int c = 0; c < 4; ++c) {
    if (low) low[c] = ctx ? ctx->params.levelLow[c] : 0;
    if (high) high[c] = ctx ? ctx->params.levelHigh[c] : 0;
  }
  return S_OK;
}
