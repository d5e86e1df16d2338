// Exposure time, gain and auto exposure with its limits, the frame-rate
// level, skip readout, the anti-flicker frequency, the trigger- and
// video-mode exposure times and the measurement rectangles, on the
// camera object. Most forward to the pipeline helper or read the context
// that exists at the moment of the call.
//
// Threads: the caller's. The AE target is written under the context's AE
// mutex; the other context fields are written plainly and read per frame.
#include <algorithm>

#include "core/BaseImpl.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// These two replace a zero passed to put_AeMinTimeGain.
constexpr uint32_t kAeMinTimeDefault = 10000;
constexpr uint16_t kAeMinGainDefault = 100;
// Both target bounds are inclusive.
constexpr uint8_t kAeTargetMin = 16;
constexpr uint8_t kAeTargetMax = 220;

// Rescales v from a length of from to a length of to, rounding toward zero: 500 on a width of 960
// becomes 1000 on 1920. The product is formed in 64 bits so that it cannot overflow, and a length
// of zero or less gives 0 instead of a division by zero.
int32_t ScaleBack(int32_t v, int32_t to, int32_t from) {
  if (from <= 0) return 0;
  return static_cast<int32_t>(int64_t(v) * to / from);
}

// A context rectangle in processing pixels as output pixels.
HRESULT ReadRect(const PlContextBase* ctx, const int32_t* px, RECT* out) {
  if (!out) return E_POINTER;
  // This test must come before px is read: the getters pass a null px together with a null
  // context.
  if (!ctx) return E_UNEXPECTED;
  out->left = ScaleBack(px[0], ctx->outWidth, ctx->width);
  out->top = ScaleBack(px[1], ctx->outHeight, ctx->height);
  out->right = ScaleBack(px[2], ctx->outWidth, ctx->width);
  out->bottom = ScaleBack(px[3], ctx->outHeight, ctx->height);
  return S_OK;
}

}  // namespace

// The result can be null, with or without a helper. Callers fetch it once per call and test that
// pointer instead of asking again.
PlContextBase* BaseImpl::Context() const { return helper ? helper->Context() : nullptr; }

// Works out from several settings whether the DDR runs in real-time mode, then stores the result
// in the model and passes it on. Any one of three cases turns it on: realTime is 1, optDdrDepth is
// 1, or auto exposure is on with no trigger budget and trigger mode 0. Since it reads them afresh,
// it has to be called again after one of them changes.
void BaseImpl::ApplyDdrMode() {
  if (!(descriptor->flags & CAP_DDR) || !model) return;
  int32_t ae = 0;
  // The auto exposure state is asked last, only if the cheaper tests have not decided. Without a
  // context that query fails, which counts as auto exposure off.
  const bool on = realTime == 1 || optDdrDepth == 1 ||
                  (triggerBudget == 0 && model->triggerMode == 0 &&
                   SUCCEEDED(get_AutoExpoEnable(&ae)) && ae != 0);
  model->ddrRealtime = on ? 1 : 0;
  model->DdrRealtime(on);
}

// --- callbacks ---

HRESULT STDMETHODCALLTYPE BaseImpl::put_ExpoCallback(NotifyCallback callback, uint32_t context) {
  exposureCallback = callback;
  exposureContext = context;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_ChromeCallback(NotifyCallback callback, uint32_t context) {
  chromeCallback = callback;
  chromeContext = context;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_GrabNotifyCallback(GrabNotifyCallback callback,
                                                           uint32_t context) {
  grabNotifyCallback = callback;
  grabNotifyContext = context;
  return S_OK;
}

// --- auto exposure ---

HRESULT STDMETHODCALLTYPE BaseImpl::get_AutoExpoEnable(int32_t* enable) {
  if (!enable) return E_POINTER;
  const PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  *enable = static_cast<int32_t>(ctx->params.aeEnable);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_AutoExpoEnable(int32_t enable) {
  if (!helper) return E_UNEXPECTED;
  const HRESULT hr = helper->PL_SetAutoExpoEnable(enable);
  // Auto exposure is one of the inputs of ApplyDdrMode, so the mode is worked out again here. Any
  // optDdrDepth other than 0 leaves it as it is. The caller gets the result of the exposure call,
  // not of this step.
  if (optDdrDepth == 0) ApplyDdrMode();
  return hr;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_AutoExpoTarget(uint16_t* target) {
  if (!target) return E_POINTER;
  const PlContextBase* ctx = Context();
  if (!ctx) return E_FAIL;
  *target = ctx->params.aeTarget;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_AutoExpoTarget(uint16_t value) {
  const uint8_t target = static_cast<uint8_t>(value);
  if (target < kAeTargetMin || target > kAeTargetMax) return E_INVALIDARG;
  PlContextBase* ctx = Context();
  if (!ctx) return E_FAIL;
  if (LogInfoOn()) LogMessage("%s: %hhu", "PL_SetAutoExpoTarget", target);
  // Target, status and mismatch count change together under the mutex, so a thread that holds it
  // does not see a new target with an old count.
  std::lock_guard<std::mutex> lock(*ctx->aeMutex);
  // Setting the same target again changes nothing, so repeated calls do not reset the status and
  // the count.
  if (ctx->params.aeTarget != target) {
    ctx->params.aeTarget = target;
    ctx->aeStatus = 2;
    ctx->aeMismatchCount = 0;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_AeMaxTimeGain(uint32_t time, uint16_t gain) {
  if (!helper) return E_UNEXPECTED;
  helper->PL_SetAeMaxTimeGain(time, gain);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_AeMaxTimeGain(uint32_t* time, uint16_t* gain) {
  if (!helper) return E_UNEXPECTED;
  // Either pointer may be null to skip that value. The limits come from the helper, so they can be
  // read before a context exists.
  if (time) *time = helper->aeMaxTime;
  if (gain) *gain = helper->aeMaxGain;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_AeMinTimeGain(uint32_t time, uint16_t gain) {
  if (!helper) return E_UNEXPECTED;
  // Zero is replaced by the default first and then raised to the model's minimum, so the default
  // obeys that minimum too: time 0 with an expoMin of 20000 ends as 20000. Gain goes through the
  // same two steps.
  if (time == 0) time = kAeMinTimeDefault;
  time = std::max(time, helper->expoMin);
  if (gain == 0) gain = kAeMinGainDefault;
  gain = std::max(gain, helper->gainMin);
  helper->aeMinTime = time;
  helper->aeMinGain = gain;
  // The helper keeps the limits, and a context that exists now gets its own copy so that they
  // apply to it at once.
  if (PlContextBase* ctx = Context()) {
    ctx->aeTimeMin = time;
    ctx->aeGainMin = gain;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_AeMinTimeGain(uint32_t* time, uint16_t* gain) {
  if (!helper) return E_UNEXPECTED;
  if (time) *time = helper->aeMinTime;
  if (gain) *gain = helper->aeMinGain;
  return S_OK;
}

// --- exposure time and gain ---

HRESULT STDMETHODCALLTYPE BaseImpl::get_ExpoTime(uint32_t* microseconds) {
  if (!microseconds) return E_POINTER;
  const PlContextBase* ctx = Context();
  // Without a context the default time is still written, or 0 without a helper, but the call
  // reports E_UNEXPECTED. A caller that ignores the result would take the default for the live
  // value. get_ExpoGain does the same.
  if (!ctx) {
    *microseconds = helper ? helper->expoDefault : 0;
    return E_UNEXPECTED;
  }
  *microseconds = ctx->params.expoTime;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_ExpoTime(uint32_t microseconds) {
  if (!helper) return E_UNEXPECTED;
  return helper->PL_SetExpoTime(microseconds);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_ExpoGain(uint16_t* gain) {
  if (!gain) return E_POINTER;
  const PlContextBase* ctx = Context();
  if (!ctx) {
    *gain = helper ? helper->gainDefault : 0;
    return E_UNEXPECTED;
  }
  *gain = ctx->params.expoGain;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_ExpoGain(uint16_t gain) {
  if (!helper) return E_UNEXPECTED;
  return helper->PL_SetExpoGain(gain);
}

// Passes the requested time through PL_RoundExpoTime, so the answer can differ from that of
// get_ExpoTime.
HRESULT STDMETHODCALLTYPE BaseImpl::get_RealExpoTime(uint32_t* microseconds) {
  if (!microseconds) return E_POINTER;
  const PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  *microseconds = PL_RoundExpoTime(ctx, ctx->params.expoTime);
  return S_OK;
}

// Keeps separate exposure times for trigger and video mode. The time is stored in the helper and
// the settings in either case, but set on the camera only if it belongs to the current mode. A
// trigger time given in video mode therefore leaves the running exposure alone.
HRESULT STDMETHODCALLTYPE BaseImpl::put_ModeExpoTime(BOOL trigger, uint32_t microseconds) {
  if (!(descriptor->flags & (CAP_TRIGGER1 | CAP_TRIGGER2))) return E_NOTIMPL;
  if (!helper) return E_UNEXPECTED;
  const bool triggerMode = helper->PLHlperIsTriggerMode();
  if (trigger) {
    helper->triggerTime = microseconds;
    if (triggerMode) helper->PL_SetExpoTime(microseconds);
    if (settings) settings->PutU32("TriggerModeTime", microseconds);
  } else {
    helper->videoTime = microseconds;
    if (!triggerMode) helper->PL_SetExpoTime(microseconds);
    if (settings) settings->PutU32("VideoModeTime", microseconds);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_ModeExpoTime(BOOL trigger, uint32_t* microseconds) {
  if (!microseconds) return E_POINTER;
  if (!(descriptor->flags & (CAP_TRIGGER1 | CAP_TRIGGER2))) return E_NOTIMPL;
  if (!helper) return E_UNEXPECTED;
  *microseconds = trigger ? helper->triggerTime : helper->videoTime;
  return S_OK;
}

// --- frame rate, skip, flicker ---

HRESULT STDMETHODCALLTYPE BaseImpl::put_FrameRate(uint32_t value) {
  const uint32_t maximum = get_MaxFrameRate();
  // A maximum of 0 means there are no levels to choose from. This is tested before the helper, so
  // such a model answers E_NOTIMPL in any state.
  if (maximum < 1) return E_NOTIMPL;
  if (!helper) return E_UNEXPECTED;
  // Levels above the maximum are lowered to it rather than refused: with a maximum of 3, a 9 sets
  // 3. The settings receive the lowered level.
  const uint16_t level = static_cast<uint16_t>(std::min<uint32_t>(value & 0xFFFF, maximum));
  if (settings) settings->PutU16("FrameRate", level);
  helper->PLHlperSetFrameRate(level, false);
  helper->bandwidthChosen = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_FrameRate(uint16_t* level) {
  if (get_MaxFrameRate() < 1) return E_UNEXPECTED;
  if (!level) return E_POINTER;
  if (!helper) return E_UNEXPECTED;
  *level = helper->speed;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_Skip(BOOL value) {
  if (!(descriptor->flags & CAP_SKIP)) return E_NOTIMPL;
  if (!helper) return E_UNEXPECTED;
  helper->PLHlperSetSkip(value != FALSE);
  // Any nonzero value is stored as 1, so the settings hold 0 or 1 whatever the caller passed as
  // TRUE.
  helper->skip = value != FALSE ? 1 : 0;
  if (settings) settings->PutI32("Skip", static_cast<int32_t>(helper->skip));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Skip(BOOL* value) {
  if (!(descriptor->flags & CAP_SKIP)) return E_NOTIMPL;
  if (!value) return E_POINTER;
  if (!helper) return E_UNEXPECTED;
  *value = helper->skip ? TRUE : FALSE;
  return S_OK;
}

// Values beyond a byte are refused before they are cut to one.
HRESULT STDMETHODCALLTYPE BaseImpl::put_LightFrequency(int32_t value) {
  // Without this test 258 would pass the cast below as 2.
  if (value < 0 || value > 2) return E_INVALIDARG;
  if (!helper) return E_UNEXPECTED;
  return helper->PL_SetLightFrquency(static_cast<uint8_t>(value));
}

// Without a context the stored frequency (0 when none is stored).
HRESULT STDMETHODCALLTYPE BaseImpl::get_LightFrequency(int32_t* value) {
  if (!value) return E_POINTER;
  if (const PlContextBase* ctx = Context()) {
    *value = ctx->params.hz50;
    return S_OK;
  }
  *value = settings ? static_cast<int32_t>(settings->GetU32("HZ50", 0, 0, 2)) : 0;
  return S_OK;
}

// --- measurement rectangles ---

HRESULT STDMETHODCALLTYPE BaseImpl::put_AERect(const RECT* rect) {
  // The rectangle is not checked here; the pointer goes to the helper as it came, even when null.
  return helper ? helper->PL_SetAERect(rect) : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_AWBRect(const RECT* rect) {
  return helper ? helper->PL_SetAWBRect(rect) : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_ABBRect(const RECT* rect) {
  return helper ? helper->PL_SetABBRect(rect) : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_AllRect(const RECT* rect) {
  return helper ? helper->PL_SetAuxRectAll(rect) : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_AERect(RECT* rect) {
  if (!rect) return E_POINTER;
  const PlContextBase* ctx = Context();
  // The inner test keeps a null context from being dereferenced; ReadRect then answers
  // E_UNEXPECTED. The two getters below follow the same pattern.
  return ReadRect(ctx, ctx ? ctx->aeRectPx : nullptr, rect);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_AWBRect(RECT* rect) {
  if (!rect) return E_POINTER;
  const PlContextBase* ctx = Context();
  return ReadRect(ctx, ctx ? ctx->awbRectPx : nullptr, rect);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_ABBRect(RECT* rect) {
  if (!rect) return E_POINTER;
  const PlContextBase* ctx = Context();
  return ReadRect(ctx, ctx ? ctx->abbRectPx : nullptr, rect);
}

// There is no separate record of a common rectangle: the white balance one answers for all. If the
// rectangles were set one by one, the others may differ from it.
HRESULT STDMETHODCALLTYPE BaseImpl::get_AllRect(RECT* rect) { return get_AWBRect(rect); }

HRESULT STDMETHODCALLTYPE BaseImpl::put_AERectShow(BOOL show) {
  PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  // Any nonzero value becomes 1.
  ctx->aeRectShow = show ? 1 : 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_AERectShow(BOOL* show) {
  if (!show) return E_POINTER;
  const PlContextBase* ctx = Context();
  if (!ctx) return E_UNEXPECTED;
  *show = ctx->aeRectShow ? TRUE : FALSE;
  return S_OK;
}
