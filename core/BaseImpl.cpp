/*
 * Builds the camera object's shared base and answers the calls that need no device traffic:
 * interface lookup, resolution search, buffer sizing and frame-rate queries. The constructor takes
 * over the settings store and makes the wake-up events that the camera threads later wait on. A
 * start calls init_frontbuffer, which sizes the front nodes from the preview resolution and the
 * helper's current pixel format. The frame-rate slots only forward to the limiter and counters
 * inherited through FrontBufferImpl.
 */
#include "core/BaseImpl.h"

#include "core/LogFlags.h"
#include "core/ProcessFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

int32_t FindResolution(const ResolutionEntry* table, uint32_t count, uint32_t width,
                       uint32_t height) {
  // A zero side acts as a wildcard, so without this check two zeros would match entry 0.
  if (!table || (width == 0 && height == 0)) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    const bool widthOk = width == 0 || table[i].width == width;
    const bool heightOk = height == 0 || table[i].height == height;
    if (widthOk && heightOk) return static_cast<int32_t>(i);
  }
  return -1;
}

// The choice rests on what the model can do, not on its current format, so one two-byte flag
// doubles the size. For 1920 x 1080 that is 1920 * 1081 + 512 = 2076032 bytes, or 4152064 doubled.
// The arithmetic is 32-bit and wraps for larger products.
uint32_t FullFrameBufferSize(ModelFlags flags, uint32_t width, uint32_t height) {
  constexpr ModelFlags twoBytes =
      CAP_DEPTH10 | CAP_DEPTH12 | CAP_DEPTH14 | CAP_DEPTH16 | CAP_Y411 | CAP_VUYY | CAP_FORMAT10;
  const uint32_t oneByte = width * (height + 1) + 512;
  return (flags & twoBytes) ? 2 * oneByte : oneByte;
}

BaseImpl::BaseImpl(uint32_t frameBufferSize, uint32_t initialPreviewIndex,
                   const ModelDescriptor* descriptor, Implcfg* settings,
                   const ResolutionEntry* resolutions)
    : resolutions(resolutions),
      settings(settings),
      realTime(static_cast<int32_t>(Switches.RealTime)),
      previewIndex(initialPreviewIndex),
      backendCount(static_cast<int32_t>(Switches.BackEnd)),
      descriptor(descriptor),
      frameBufferSize(frameBufferSize) {
  if (LogFlags & (LOG_DEBUG | LOG_VERBOSE)) LogMessage("%s: %ls", "BaseImpl", descriptor->name);
  // Auto-reset, so one set releases one wait; with either trigger flag the event is not created.
  if (!(descriptor->flags & (CAP_TRIGGER1 | CAP_TRIGGER2))) triggerEvent.create(false);
  // Manual-reset events stay set until reset explicitly, so a wait that begins after the set still
  // returns at once.
  interruptGrabEvent.create(true);
  stopEvent.create(true);
  stillCancelEvent.create(true);
}

// Records only: the back buffers' pixels are freed by stop, which close
// runs first. The destructor neither stops the camera nor waits.
BaseImpl::~BaseImpl() {
  interruptGrabEvent.reset();
  stopEvent.reset();
  triggerEvent.reset();
  callbackWakeEvent.reset();
  settings.reset();
  eventCodes.clear();
  readyPreview.clear();
  freeQueue.clear();
  readyStill.clear();
  spareStill.clear();
  snapQueue.clear();
}

// Each cast moves the pointer to that base's own vtable, so the casts cannot be replaced by a
// plain this. No reference is added, since AddRef does not count.
HRESULT STDMETHODCALLTYPE BaseImpl::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IQuillonStillImage)) {
    *out = static_cast<IQuillonStillImage*>(this);
  } else if (IsEqualIID(iid, IID_IQuillon)) {
    *out = static_cast<IQuillon*>(this);
  } else if (IsEqualIID(iid, IID_IQuillonSerialNumber)) {
    *out = static_cast<IQuillonSerialNumber*>(this);
  } else if (IsEqualIID(iid, IID_IQuillonInternal)) {
    *out = static_cast<IQuillonInternal*>(this);
  } else if (IsEqualIID(iid, IID_IQuillonProcessFlag)) {
    *out = static_cast<IQuillonProcessFlag*>(this);
  } else if (IsEqualIID(iid, IID_IQuillonInternalInternal)) {
    *out = static_cast<IQuillonInternalInternal*>(this);
  } else if (IsEqualIID(iid, IID_IQuillonPreset)) {
    *out = static_cast<IQuillonPreset*>(this);
  } else if (IsEqualIID(iid, IID_IQuillonVersion)) {
    *out = static_cast<IQuillonVersion*>(this);
  } else if (IsEqualIID(iid, IID_IQuillonST4)) {
    *out = static_cast<IQuillonST4*>(this);
  } else if (IsEqualIID(iid, IID_IUnknown)) {
    *out = static_cast<IQuillon*>(this);
  } else {
    // The output is already null here, so a failed query leaves no stale pointer.
    return E_NOINTERFACE;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_RealTime(int32_t* mode) {
  if (!mode) return E_POINTER;
  *mode = realTime;
  return S_OK;
}

int32_t BaseImpl::FindResolution(uint32_t width, uint32_t height) const {
  // The :: is required: the member of the same name hides the free function.
  return ::FindResolution(resolutions, descriptor->previewCount, width, height);
}

void BaseImpl::init_frontbuffer() {
  const uint8_t rawFormat = helper ? helper->pixelFormat : 0;
  // previewIndex must be a valid table index, as it is not checked here.
  const uint32_t size = FrontBufferSize(frameBufferSize, descriptor->flags, resolutions[0],
                                        resolutions[previewIndex], rawFormat);
  if (LogInfoOn())
    LogMessage("%s: frontend = %d, size = %u", "init_frontbuffer", static_cast<int>(frontEnd), size);
  AllocateFrontBuffers(size);
  // The helper gets the same size as the nodes, so the two must change together.
  if (helper) helper->rawFrameCapacity = size;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_FrameRateStats(uint32_t* frames, uint32_t* milliseconds,
                                                       uint32_t* total) {
  ReadFrameRateStats(frames, milliseconds, total, nullptr, nullptr);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_FrameRateStatsEx(uint32_t* frames, uint32_t* milliseconds,
                                                         uint32_t* total, uint32_t* delivered,
                                                         uint32_t* totalDelivered) {
  ReadFrameRateStats(frames, milliseconds, total, delivered, totalDelivered);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_FrameRateBypass(BOOL bypass) {
  // Any nonzero BOOL turns the bypass on, so 2 counts the same as TRUE.
  SetFrameRateBypass(bypass != FALSE);
  return S_OK;
}
