// Exposure time and gain between the pipeline context and the sensor: the
// context's values are rounded to the flicker grid, limited to the model's
// range and written only when they changed (or when forced). The sensor
// writes and lastExpoTime/lastGain are under expoMutex; the exposure
// callback runs after it is released.
#include <algorithm>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/AeRegistry.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

void Notify(const HelperCallback<HelperNotifyFn>& cb) {
  if (cb.fn) cb.fn(cb.context);
}

// A manual value replaces the auto-exposure state under the AE mutex.
template <class Set>
void TakeManual(PlContextBase& ctx, Set set) {
  // The new value and the reset form one step, so another holder of the mutex cannot see the
  // manual value beside the old counters.
  std::lock_guard<std::mutex> lock(*ctx.aeMutex);
  set();
  ctx.aeStatus = 0;
  ctx.aeMismatchCount = 0;
}

}  // namespace

void PLHlperBase::ExpoProcTime(bool force) {
  if (LogInfoOn()) LogMessage("%s: force = %s", "ExpoProcTime", TrueFalse(force));
  if (PlContextBase* ctx = Context()) {
    // The time is taken under the mutex, so the last writer sends the latest.
    std::lock_guard<std::mutex> lock(expoMutex);
    // The limits apply after rounding, so a time rounded out of the model's range is pulled back
    // to expoMin or expoMax.
    const uint32_t t =
        std::clamp(PL_RoundExpoTime(ctx, ctx->params.expoTime), expoMin, expoMax);
    if (LogInfoOn()) LogMessage("%s: %u, force = %s", "ExpoProcTime", t, TrueFalse(force));
    if (force || t != lastExpoTime) {
      lastExpoTime = t;
      if (LogInfoOn()) LogMessage("%s: real = %u", "ExpoProcTime", t);
      PLHlperSetExpoTime(t);
    }
  }
  // Runs even when nothing was written or there is no context. expoMutex is not recursive, so a
  // callback that sets the exposure again would deadlock if it were called under the lock.
  Notify(exposureCallback);
}

// The gain comes from the caller, not from the context as the time does, so this also works
// without a context.
void PLHlperBase::ExpoProcGain(uint16_t gain, bool force) {
  if (LogInfoOn()) LogMessage("%s: %hu, force = %s", "ExpoProcGain", gain, TrueFalse(force));
  const uint16_t g = std::clamp(gain, gainMin, gainMax);
  {
    std::lock_guard<std::mutex> lock(expoMutex);
    if (force || g != lastGain) {
      lastGain = g;
      if (LogInfoOn()) LogMessage("%s: %hu", "ExpoProcGain", g);
      PLHlperSetExpoGain(g);
    }
  }
  Notify(exposureCallback);
}

// Callback form: context is the helper, the gain is an argument and the time is read from the
// pipeline context. Unlike the two methods above, it does not notify when neither value changed.
void PLHlperBase::ExpoProcBoth(uint16_t gain, void* context) {
  PLHlperBase* h = static_cast<PLHlperBase*>(context);
  if (!h) return;
  if (LogInfoOn()) LogMessage("%s: %hu, force = %s", "ExpoProcBoth", gain, "false");
  PlContextBase* ctx = h->Context();
  if (!ctx) return;
  const uint16_t g = std::clamp(gain, h->gainMin, h->gainMax);
  {
    std::lock_guard<std::mutex> lock(h->expoMutex);
    const uint32_t t =
        std::clamp(PL_RoundExpoTime(ctx, ctx->params.expoTime), h->expoMin, h->expoMax);
    if (t == h->lastExpoTime && g == h->lastGain) return;
    // Both comparisons must precede the assignments below; after them each value would look
    // unchanged.
    const bool timeChanged = t != h->lastExpoTime;
    const bool gainChanged = g != h->lastGain;
    h->lastGain = g;
    h->lastExpoTime = t;
    // In percent mode both values go out in one call even if only one changed; otherwise just the
    // changed ones are written, time before gain.
    if (h->PLHlperAePercentMode()) {
      if (LogInfoOn()) LogMessage("%s: both = %u, %hu", "ExpoProcBoth", t, g);
      h->PLHlperSetExpoTimeGain(t, g);
    } else {
      if (timeChanged) {
        if (LogInfoOn()) LogMessage("%s: time, real = %u", "ExpoProcBoth", t);
        h->PLHlperSetExpoTime(t);
      }
      if (gainChanged) {
        if (LogInfoOn()) LogMessage("%s: gain = %hu", "ExpoProcBoth", g);
        h->PLHlperSetExpoGain(g);
      }
    }
  }
  Notify(h->exposureCallback);
}

HRESULT PLHlperBase::PL_SetExpoTime(uint32_t t) {
  if (t < expoMin || t > expoMax) return E_INVALIDARG;
  PlContextBase* ctx = Context();
  if (!ctx) return E_FAIL;
  if (LogInfoOn()) LogMessage("%s: %u", "PL_SetExpoTime", t);
  TakeManual(*ctx, [&] {
    // t is already inside the model's range; the context's own range may be narrower, so its copy
    // is limited again.
    ctx->params.expoTime = std::clamp(t, ctx->timeMin, ctx->timeMax);
    ctx->appliedExpoTime = ctx->params.expoTime;
  });
  // Keeps t as requested, separately for trigger and video mode, so that ReapplyExpoTime can set
  // it again.
  if (PLHlperIsTriggerMode())
    triggerTime = t;
  else
    videoTime = t;
  // Picks up the time just stored in the context; the AE mutex is free again by now.
  ExpoProcTime(false);
  return S_OK;
}

HRESULT PLHlperBase::PL_SetExpoGain(uint16_t g) {
  if (g < gainMin || g > gainMax) return E_INVALIDARG;
  PlContextBase* ctx = Context();
  if (!ctx) return E_FAIL;
  if (LogInfoOn()) LogMessage("%s: %hu", "PL_SetExpoGain", g);
  TakeManual(*ctx, [&] {
    ctx->params.expoGain = std::clamp(g, ctx->gainMin, ctx->gainMax);
    ctx->appliedGain = ctx->params.expoGain;
  });
  ExpoProcGain(g, false);
  return S_OK;
}

HRESULT PLHlperBase::PL_SetAutoExpoEnable(int32_t e) {
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (LogInfoOn()) LogMessage("%s: %d", "PL_SetAutoExpoEnable", e);
  {
    std::lock_guard<std::mutex> lock(*ctx->aeMutex);
    // Only switching on resets the state, and with a mismatch count of 2, where a manual value
    // sets 0. Switching off leaves both fields alone.
    if (e) {
      ctx->aeStatus = 0;
      ctx->aeMismatchCount = 2;
    }
    ctx->params.aeEnable = static_cast<uint32_t>(e);
  }
  ExpoProcTime(false);
  return S_OK;
}

// Substitutes for 0 or a value below the minimum never exceed the model's
// maximum.
void PLHlperBase::PL_SetAeMaxTimeGain(uint32_t t, uint16_t g) {
  // With expoMax at 200000, a t of 0 first becomes 350000 and then 200000. The separate test for 0
  // matters when expoMin is 0, since 0 is not below it.
  aeMaxTime = (t == 0 || t < expoMin) ? AE_DEFAULT_MAX_TIME : t;
  aeMaxTime = std::min(aeMaxTime, expoMax);
  aeMaxGain = (g == 0 || g < gainMin) ? AE_DEFAULT_MAX_GAIN : g;
  aeMaxGain = std::min(aeMaxGain, gainMax);
  if (PlContextBase* ctx = Context()) PL_SetAeMax(ctx, aeMaxTime, aeMaxGain);
}

void PLHlperBase::ReapplyExpoTime() {
  if (!settings || !settings->HasTree()) return;
  // The stored time passes the usual range check; one outside the model's range is refused and the
  // exposure stays as it was.
  PL_SetExpoTime(PLHlperIsTriggerMode() ? triggerTime : videoTime);
}

HRESULT PLHlperBase::PL_SetAePolicy(uint8_t policy) {
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (LogInfoOn()) LogMessage("%s: %u", "PL_SetAePolicy", policy);
  ctx->params.aePolicy = policy;
  return S_OK;
}

HRESULT PLHlperBase::PL_SetAeThreshold(int32_t threshold) {
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  if (LogInfoOn()) LogMessage("%s: %d", "PL_SetAeThreshold", threshold);
  ctx->params.aeThreshold = static_cast<uint32_t>(threshold);
  return S_OK;
}

HRESULT PLHlperBase::PL_SetLightFrquency(uint8_t frequency) {
  if (frequency > 2) return E_INVALIDARG;
  PlContextBase* ctx = Context();
  if (!ctx) return S_OK;
  if (LogInfoOn()) LogMessage("%s: %u", "PL_SetLightFrquency", frequency);
  if (ctx->params.hz50 == frequency) return S_OK;
  ctx->params.hz50 = frequency;
  // The flicker setting affects rounding, so a manual time is rounded anew and written if the
  // result differs. With auto exposure on, nothing is sent from here.
  if (!ctx->params.aeEnable) ExpoProcTime(false);
  return S_OK;
}
