// Settings of the camera hardware rather than the pipeline: cooler, fan,
// heater, light source, bandwidth, denoise, conversion gain, low noise and
// byte order, and the size and depth helpers the camera object uses.
//
// Threads: the caller's. Cooler switches and the temperature reads that
// must not overlap them take tecBusy by exchange; nothing else is locked.
#include <windows.h>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

// An exchange that returns 0 means this caller has set the flag and must clear it when done. A
// returned 1 means someone else holds it and the exchange changed nothing; once the sleeps add up
// to TEC_BUSY_WAIT_MS the wait ends with that holder's flag left alone.
bool PLHlperBase::TakeTecBusy() {
  for (DWORD waited = 0; tecBusy.exchange(1); waited += TEC_BUSY_POLL_MS) {
    if (waited >= TEC_BUSY_WAIT_MS) return false;
    Sleep(TEC_BUSY_POLL_MS);
  }
  return true;
}

int32_t PLHlperBase::GetTEC() const {
  if (!(Flags() & CAP_COOLER)) return 0;
  // A cooler without CAP_TEC cannot be switched, as SetTEC refuses it, so it is reported as on.
  if (!(Flags() & CAP_TEC)) return 1;
  return static_cast<int32_t>(tecOn);
}

HRESULT PLHlperBase::SetFan(uint16_t level) {
  if (!(Flags() & CAP_FAN)) return E_NOTIMPL;
  if (level > modelDescriptor->fanMaxSpeed) return E_INVALIDARG;
  fanLevel = level;
  // Stopping the fan switches the cooler off first. SetTEC(0) does not call back here although
  // fanLevel is already 0, because it starts the fan only when switching on. Its result is
  // dropped, so a model without a cooler still gets its fan set.
  if (level == 0) SetTEC(0);
  return PLHlperSetFan(level);
}

// A switch still in progress after TEC_BUSY_WAIT_MS fails this one.
HRESULT PLHlperBase::SetTEC(uint32_t on) {
  const ModelFlags flags = Flags();
  if (!(flags & CAP_TEC) || !(flags & CAP_COOLER)) return E_NOTIMPL;
  tecOn = on;
  // A stopped fan is asked for its top speed before the cooler starts. This happens before tecBusy
  // is taken, since SetFan can itself reach SetTEC, which would then wait for a flag held by its
  // own caller.
  if (on && fanLevel == 0) SetFan(static_cast<uint16_t>(modelDescriptor->fanMaxSpeed));
  if (!TakeTecBusy()) {
    if (LogErrorOn()) LogMessage("%s: busy", "SetTEC");
    return E_FAIL;
  }
  const HRESULT hr = PLHlperSetTEC(on != 0);
  tecBusy = 0;
  return hr;
}

HRESULT PLHlperBase::SetTECTarget(int32_t tenths) {
  const ModelFlags flags = Flags();
  if (!(flags & CAP_TEC) || !(flags & CAP_COOLER)) return E_NOTIMPL;
  // In tenths, so the accepted range is -30.0 to 30.0.
  if (tenths < -300 || tenths > 300) return E_INVALIDARG;
  tecTarget = tenths;
  return PLHlperSetTECTarget(tenths);
}

HRESULT PLHlperBase::SetHeat(int16_t level) {
  if (!(Flags() & CAP_HEAT)) return E_NOTIMPL;
  if (level < 0 || level > PLHlperGetHeatMax()) return E_INVALIDARG;
  heat = level;
  return PLHlperSetHeat(level);
}

HRESULT PLHlperBase::SetLightSource(uint16_t level) {
  if (!(Flags() & CAP_LIGHTSOURCE)) return E_NOTIMPL;
  if (level > PLHlperGetLightSourceMax()) return E_INVALIDARG;
  lightSource = level;
  return PLHlperSetLightSource(level);
}

HRESULT PLHlperBase::SetBandwidthLoose(uint32_t percent) {
  if (percent == bandwidth) {
    if (LogInfoOn()) LogMessage("%s: ignore, %u", "SetBandwidthLoose", percent);
    return S_FALSE;
  }
  if (LogInfoOn()) LogMessage("%s: %u", "SetBandwidthLoose", percent);
  // Capped before narrowing: 300 becomes 100, where the cast alone would give 44.
  const uint8_t value = static_cast<uint8_t>(percent > 100 ? 100 : percent);
  const HRESULT hr = PLHlperSetBandwidth(value, true);
  if (SUCCEEDED(hr) && settings) settings->PutU8("Bandwidth", bandwidth);
  return hr;
}

HRESULT PLHlperBase::SetDenoise(uint8_t level) {
  if (level == denoise) return S_FALSE;
  // Stored and saved before the hardware call, so the level stays recorded whatever that call
  // returns.
  denoise = level;
  if (settings) settings->PutU8("Denoise", level);
  return PLHlperSetDenoise(level);
}

HRESULT PLHlperBase::PL_SetCG(uint8_t value) {
  if (!(Flags() & CAP_CG)) return E_NOTIMPL;
  if (LogInfoOn()) LogMessage("%s: %u", "PL_SetCG", unsigned(value));
  PlContextBase* ctx = Context();
  if (ctx && ctx->hasCg) {
    uint32_t& flags = ctx->params.optionFlags;
    // Both bits are cleared first, so value selects the exact set: 0 leaves none, 2 only
    // PL_OPT_CG_2, 3 both. PL_GetCG rebuilds the same number from these bits.
    flags &= ~PL_OPT_CG_MASK;
    if (value & 1) flags |= PL_OPT_CG_1;
    if (value & 2) flags |= PL_OPT_CG_2;
  }
  return PLHlperSetCG(value);
}

uint8_t PLHlperBase::PL_GetCG() const {
  const PlContextBase* ctx = Context();
  if (!ctx) return cgDefault;
  if (!ctx->hasCg) return 0;
  const uint32_t flags = ctx->params.optionFlags;
  return static_cast<uint8_t>(((flags & PL_OPT_CG_1) ? 1 : 0) | ((flags & PL_OPT_CG_2) ? 2 : 0));
}

HRESULT PLHlperBase::PL_SetLowNoise(bool on) {
  if (!(Flags() & CAP_LOWNOISE)) return E_NOTIMPL;
  if (LogInfoOn()) LogMessage("%s: %d", "PL_SetLowNoise", on ? 1 : 0);
  // PLHlperSetLowNoise takes no argument, so the option bit is updated before it is called.
  if (PlContextBase* ctx = Context()) {
    if (on)
      ctx->params.optionFlags |= PL_OPT_LOW_NOISE;
    else
      ctx->params.optionFlags &= ~PL_OPT_LOW_NOISE;
  }
  return PLHlperSetLowNoise();
}

uint8_t PLHlperBase::PL_GetLowNoise() const {
  const PlContextBase* ctx = Context();
  if (!ctx) return 1;
  return (ctx->params.optionFlags & PL_OPT_LOW_NOISE) ? 1 : 0;
}

void PLHlperBase::SetByteOrder(uint8_t order) {
  byteOrder = order;
  if (PlContextBase* ctx = Context()) PL_SetByteOrder(ctx, order != 0);
}

void PLHlperBase::GetOutputSize(int32_t* width, int32_t* height) {
  RECT roi = {};
  PLHlperGetRoi(&roi);
  int32_t w, h;
  // An all-zero rectangle counts as no region; the size then comes from the current resolution,
  // with rawSizes preferred over resolutions.
  if (roi.left || roi.top || roi.right || roi.bottom) {
    w = roi.right - roi.left;
    h = roi.bottom - roi.top;
  } else {
    const ResolutionEntry& size = (rawSizes ? rawSizes : resolutions)[resolutionIndex];
    w = static_cast<int32_t>(size.width);
    h = static_cast<int32_t>(size.height);
  }
  // Only the low seven bits are the factor, so 0x83 divides by 3. The quotient is then rounded
  // down to an even number: 1000 / 3 gives 333, then 332. Without binning an odd size stays odd.
  const int32_t factor = PLHlperGetBinning() & 0x7F;
  if (factor > 1) {
    w /= factor;
    h /= factor;
    w -= w & 1;
    h -= h & 1;
  }
  if (width) *width = w;
  if (height) *height = h;
}

// The first match wins and the tests run from deep to shallow, so a model with several depth flags
// reports the greatest. CAP_FORMAT10 counts as 12 bits.
uint32_t PLHlperBase::GetSensorBitDepth() const {
  const ModelFlags f = Flags();
  if (f & CAP_RGB888) return 24;
  if (f & CAP_DEPTH16) return 16;
  if (f & CAP_DEPTH14) return 14;
  if (f & (CAP_DEPTH12 | CAP_FORMAT10)) return 12;
  if (f & CAP_DEPTH10) return 10;
  return 8;
}

uint32_t PLHlperBase::IspGammaDepth() const {
  const uint32_t depth = GetSensorBitDepth();
  return depth > ISP_GAMMA_MAX_DEPTH ? ISP_GAMMA_MAX_DEPTH : depth;
}

bool PLHlperBase::IsHighDepthActive() const {
  return (Flags() & HIGH_DEPTH_CAPS) && IsHighDepthPixelFormat(pixelFormat);
}
