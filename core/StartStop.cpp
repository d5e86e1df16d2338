// Start, stop and close of a stream. start_step builds the front buffers,
// starts the device and creates the camera's threads suspended, then
// resumes them; stop_step stops and joins them, waits for the pin threads
// that still hold a front node, and frees the front buffers.
//
// Threads: start, stop and close run on the caller's thread. On one of the
// camera's own threads (a callback) stop and close refuse: stop_step
// would wait for the thread it runs on.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/BaseImpl.h"
#include "core/CpuPolicy.h"
#include "core/ImageBuffer.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "device/CfgAreaOverUsb.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// Indexed by the helper's outputFormat, so format 1 gives 48 bits and format 3 gives 8.
constexpr uint32_t kOutputBits[6] = {24, 48, 32, 8, 16, 64};

// Receivers the helper and the transport raise events and notifications
// through; their context is the camera object.
void HelperEvent(uint32_t code, void* self) { static_cast<BaseImpl*>(self)->RaiseEvent(code); }
HRESULT TransportEvent(uint32_t code, void* self) {
  static_cast<BaseImpl*>(self)->RaiseEvent(code);
  return S_OK;
}
// The context must be stored as a QuillonImplCallback pointer, because a cast from void* does not
// adjust for a base class at another address.
QuillonImplCallback* Callbacks(void* c) { return static_cast<QuillonImplCallback*>(c); }
void FireExposureProc(void* c) { Callbacks(c)->FireExposure(); }
void FireChromeProc(void* c) { Callbacks(c)->FireChrome(); }
void FireFfcProc(void* c) { Callbacks(c)->FireFfc(); }
void FireDfcProc(void* c) { Callbacks(c)->FireDfc(); }

}  // namespace

// Without a helper, or with a format outside the table, the answer is 24 bits.
uint32_t BaseImpl::OutputBits() const {
  const uint32_t format = helper ? helper->outputFormat : 0;
  return format < 6 ? kOutputBits[format] : 24;
}

// Large enough for the image in either orientation at the output bits,
// and for the raw frame of the widest pixel format the copy may hold.
uint64_t BaseImpl::BackBufferBytes() const {
  const ResolutionEntry& r = resolutions[previewIndex];
  const uint32_t bits = OutputBits();
  const uint64_t image = std::max(DibBytes(bits, r.width, r.height), DibBytes(bits, r.height, r.width));
  // Widening before the multiplication keeps the product from wrapping at 32 bits. At 8 output
  // bits this term decides the size: 1000 x 1000 pixels need 3,000,000 bytes raw, about three
  // times the image.
  const uint64_t raw = uint64_t(r.width) * r.height * 3;
  return std::max(image, raw);
}

bool BaseImpl::CheckStopThread(const char* name) {
  if (!OnCameraThread()) return true;
  if (LogErrorOn()) LogMessage("%s: wrong thread", name);
  return false;
}

HRESULT STDMETHODCALLTYPE BaseImpl::start(DataCallback1 form1, DataCallback2 form2,
                                          DataCallback3 form3, DataCallback4 form4,
                                          BufferCallback buffer, uint32_t context,
                                          EventCallback event, uint32_t eventCtx, HWND hwnd,
                                          uint32_t message, BOOL startPaused) {
  if (LogInfoOn()) LogMessage("%s", "start");
  if (descriptor->flags & CAP_FILTERWHEEL) return S_FALSE;
  std::unique_lock<std::recursive_mutex> control = ControlLock();
  if (started) {
    if (LogErrorOn()) LogMessage("%s: already start", "start");
    return E_UNEXPECTED;
  }
  // E_UNEXPECTED is let through because it marks a transport that a stop closed; StartDevice opens
  // it again through PLHlperSysInit.
  if (FAILED(model->hrUsb) && model->hrUsb != E_UNEXPECTED) {
    if (LogErrorOn()) LogMessage("%s: hrUsb = 0x%08x", "start", static_cast<unsigned>(model->hrUsb));
    return model->hrUsb;
  }
  ResetFrameCounters();
  statOk = statRetry = statErr = statSeqGap = 0;
  lastSequence = 0xFFFFFFFF;
  // Set before start_step so that the stop() on the failure path cleans up instead of returning at
  // its started check.
  started = 1;
  // 2 means started unpaused, distinct from the 0 that Pause(FALSE) writes.
  pauseState = startPaused ? 1 : 2;
  noFrameTimeoutActive = optNoFrameTimeout;
  dataCallback1 = form1;
  dataCallback2 = form2;
  dataCallback3 = form3;
  dataCallback4 = form4;
  bufferCallback = buffer;
  dataContext = context;
  noFrameReload = 1;
  helper->tempTintCallback.Take();
  helper->wbGainCallback.Take();
  // Must precede the next steps: both the back buffer test and WireHelperCallbacks read
  // eventWrapper. Back buffers are made only when no data callback is given but events can tell
  // the caller to pull.
  InstallEventWrapper(event, eventCtx, hwnd, message);
  if (!form1 && !form2 && !form3 && !form4 && eventWrapper) AllocBackBuffers();
  if (PlContextBase* ctx = helper->Context()) ctx->aeRectShow = 0;
  WireHelperCallbacks();

  const int32_t hr = start_step(true, false);
  if (hr >= 0) {
    if (LogInfoOn()) LogMessage("%s: ok, hr = 0x%08x", "start", static_cast<unsigned>(hr));
    return hr;
  }
  // Runs with the control lock already held, which works because the mutex is recursive.
  stop();
  if (LogErrorOn()) LogMessage("%s: failed, hr = 0x%08x", "start", static_cast<unsigned>(hr));
  return hr;
}

// The event callback wins over the window; with neither, the wrapper of
// an earlier start stays.
void BaseImpl::InstallEventWrapper(EventCallback event, uint32_t eventCtx, HWND hwnd,
                                   uint32_t message) {
  if (event) {
    eventCallback = event;
    eventContext = eventCtx;
    eventWrapper = BaseImpl::EventCallbackWrapper;
    window = 0;
    windowMessage = 0;
  } else if (hwnd) {
    eventWrapper = BaseImpl::WindowWrapper;
    // Window handles have 32 significant bits on 64-bit Windows too, so the narrowing loses
    // nothing.
    window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
    windowMessage = message;
  }
  // Also covers a wrapper kept from an earlier start.
  if (eventWrapper) eventWrapperContext = this;
}

// Fills the free queue with backendCount buffers, sized for the preview resolution and output
// format in force now. They are marked STILL_POOL, so FreeStreamBuffers frees those still queued
// at stop.
void BaseImpl::AllocBackBuffers() {
  exposureCallback = nullptr;
  chromeCallback = nullptr;
  if (LogInfoOn()) LogMessage("%s: backend = %d", "start", static_cast<int>(backendCount));
  const uint64_t bytes = BackBufferBytes();
  std::lock_guard<std::mutex> lock(backMutex);
  for (int32_t i = 0; i < backendCount; ++i) {
    uint8_t* p = AllocImageBuffer(bytes);
    if (p) poolBuffers.push_back(p);
    freeQueue.push_back(BackendBuffer{p, {}, 0, STILL_POOL});
  }
}

// Two kinds of context are handed out: the Fire procs get the QuillonImplCallback base pointer,
// the event receivers the BaseImpl pointer, each matching the cast in its receiver. Without an
// event wrapper the event receivers are null.
void BaseImpl::WireHelperCallbacks() {
  void* self = static_cast<QuillonImplCallback*>(this);
  helper->exposureCallback = {FireExposureProc, self};
  helper->chromeCallback = {FireChromeProc, self};
  helper->ffcDoneCallback = {FireFfcProc, self};
  helper->dfcDoneCallback = {FireDfcProc, self};
  helper->eventCallback = {eventWrapper ? HelperEvent : nullptr, this};
  model->eventCallback = eventWrapper ? TransportEvent : nullptr;
  model->eventContext = this;
}

// Queues, front buffers and events are made ready first, then the device, then the threads that
// use them all. With startCamera false the device is left as it is. A failure returns at once and
// leaves the cleanup to the caller, as start does with stop().
int32_t BaseImpl::start_step(bool startCamera, bool roiRestart) {
  if (LogInfoOn())
    LogMessage("%s: startcamera = %s, roi = %s", "start_step", startCamera ? "1" : "0",
               roiRestart ? "1" : "0");
  {
    std::lock_guard<std::mutex> lock(snapMutex);
    snapQueue.clear();
    snapPending = 0;
  }
  triggerBudget = 0;
  noFrameStartTick = 0;
  grabFailure = 0;
  init_frontbuffer();
  SetEvent(BufferFreeEvent());
  ResetEvent(FrameFilledEvent());
  if (triggerEvent) ResetEvent(triggerEvent.get());
  ResetEvent(interruptGrabEvent.get());
  // A stop event left set by the last stop would end the new threads' waits at once.
  ResetEvent(stopEvent.get());

  int32_t r = 0;
  if (startCamera) {
    r = StartDevice();
    if (r < 0) return r;
  }
  StartRoi(roiRestart);
  // The run flags and states must be in place before ResumeCameraThreads, since the threads act on
  // them. Grab state 3 is the reading state, from which a still path parks the thread by its 3 ->
  // 1 exchange.
  eventThreadRun = 1;
  callbackThreadRun = 1;
  {
    std::lock_guard<std::mutex> lock(backMutex);
    fillState = 3;
  }
  grabState = 3;
  errorWord = 1;
  // Each step runs only if the one before succeeded, so no thread is resumed until all of them
  // exist.
  HRESULT hr = CreateCameraThread(THREAD_GRAB, &BaseImpl::thread_grab);
  if (SUCCEEDED(hr) && NeedsFillThread()) hr = CreateCameraThread(THREAD_FILL, &BaseImpl::thread_fill);
  if (SUCCEEDED(hr)) hr = CreateEventThreads();
  if (FAILED(hr)) return hr;
  ResumeCameraThreads();
  // The device's own non-negative code is passed on, not the result of creating the threads.
  return r;
}

// Opens the transport, starts the sensor at the preview resolution, then finishes the pipeline
// setup. The CPU policy applied first is undone by stop(), also when a later step fails.
int32_t BaseImpl::StartDevice() {
  ApplyCpuPolicy(true, descriptor->flags);
  const HRESULT hrUsb = helper->PLHlperSysInit();
  if (FAILED(hrUsb)) {
    if (LogErrorOn()) LogMessage("%s: hrusb = 0x%08x", "start_step", static_cast<unsigned>(hrUsb));
    return hrUsb;
  }
  const int32_t r = StartCamera(previewIndex);
  if (r < 0) {
    if (LogErrorOn()) LogMessage("%s: startcamera = 0x%08x", "start_step", static_cast<unsigned>(r));
    return r;
  }
  ApplyDdrMode();
  helper->InitPipeLineStep2();
  model->OnStart();
  model->bSysInit(3);
  return r;
}

// A ROI requested before this start is written with the next frame.
void BaseImpl::StartRoi(bool roiRestart) {
  const bool isp = (descriptor->flags & CAP_ISP) != 0;
  if (!roiRestart) {
    RECT roi;
    model->GetRoi(&roi);
    // An all-zero rectangle means no ROI was requested; 0, 0, 640, 480 counts as one. Without a
    // ROI the ISP rectangles are not pushed either. A ROI restart skips this test and the pending
    // mark.
    if (!(roi.left || roi.top || roi.right || roi.bottom)) return;
    {
      std::lock_guard<std::mutex> lock(model->mutex);
      model->roiPending = 1;
    }
    PlContextBase* ctx = helper->Context();
    PL_SetDfcStatus(ctx, -1);
    PL_SetFfcStatus(ctx, -1);
  }
  if (isp) {
    helper->PushIspAERect();
    helper->PushIspAWBRect();
    helper->PushIspABBRect();
  }
}

// Threads end first, then the helper, the settings dump, the camera and the transport; buffers go
// last, when no camera thread can touch them. The started flag falls at the very end, so a refused
// stop leaves the stream marked as started.
void STDMETHODCALLTYPE BaseImpl::stop() {
  if (LogInfoOn()) LogMessage("%s: <--", "stop");
  if (descriptor->flags & CAP_FILTERWHEEL) return;
  std::unique_lock<std::recursive_mutex> control = ControlLock();
  if (!started) {
    if (LogInfoOn()) LogMessage("%s: ignore, start false", "stop");
    if (LogInfoOn()) LogMessage("%s: -->", "stop");
    return;
  }
  if (!CheckStopThread("stop")) return;
  stop_step();
  ApplyCpuPolicy(false, descriptor->flags);
  helper->FiniPLHlper();
  // Comes before the dump so that the dumped settings hold the current sizes.
  SaveSizes();
  if (optDumpCfg && settings && settings->HasTree()) {
    // The dump writes through the transport, so it has to come before CloseUSB.
    CfgAreaOverUsb area(*model);
    settings->dump(&area);
  }
  if (LogInfoOn()) LogMessage("%s", "StopCamera");
  StopCamera();
  model->CloseUSB();
  FreeStreamBuffers();
  started = 0;
  if (LogInfoOn()) LogMessage("%s: -->", "stop");
}

void BaseImpl::SaveSizes() {
  // With a single preview size nothing is saved, not even the still size of a model with several.
  if (!settings || descriptor->previewCount <= 1) return;
  settings->PutU32("PreviewSize", previewIndex);
  if (descriptor->stillCount > 1) settings->PutU32("StillSize", stillIndex);
}

void BaseImpl::FreeStreamBuffers() {
  FreeImageBuffer(singleDataBuffer);
  singleDataBuffer = nullptr;
  {
    std::lock_guard<std::mutex> lock(backMutex);
    for (uint8_t* p : spareStill) FreeImageBuffer(p);
    spareStill.clear();
    for (auto* queue : {&freeQueue, &readyPreview, &readyStill}) {
      // STILL_CALLER records point to memory the caller supplied through its buffer callback, so
      // only their record is dropped.
      for (BackendBuffer& b : *queue)
        if (b.still != STILL_CALLER) FreeImageBuffer(b.buffer);
      queue->clear();
    }
    // Buffers the caller still holds are freed when given back.
    poolBuffers.clear();
    spareBuffers.clear();
  }
  std::lock_guard<std::mutex> lock(snapMutex);
  snapQueue.clear();
  snapPending = 0;
}

// Must not run on a camera thread, as it joins them. The order matters: signal, join, wait for the
// front users, and only then free the nodes. The device stays running, so start_step can follow
// with startCamera false.
void BaseImpl::stop_step() {
  if (LogInfoOn()) LogMessage("%s: <--", "stop_step");
  stopThread();
  ReleaseEventPipe();
  JoinCameraThreads();
  callbackQueueOn = false;
  // Pin threads leave their waits on the stop event; one still working on
  // a node is waited for before the nodes go.
  while (frontUsers.load() > 0) Sleep(1);
  fini_frontbuffer();
  {
    std::lock_guard<std::mutex> lock(backMutex);
    // Previews nobody pulled return to the free queue, because start_step does not allocate back
    // buffers and a restart needs the full pool.
    while (!readyPreview.empty()) {
      freeQueue.push_back(readyPreview.front());
      readyPreview.pop_front();
    }
    // Ready stills may sit in spare or caller buffers, so they must not simply join the free queue
    // as previews do.
    for (BackendBuffer& b : readyStill) GiveBackRecord(b);
    readyStill.clear();
    backCondition.notify_all();
  }
  uint32_t s[6] = {};
  get_GrabStatistics(s);
  if (LogInfoOn()) {
    LogMessage("%s: ok = %u, retry = %u, err = %u, sequencegap = %u, directretry = %u, badpacket = %u",
               "stop_step", s[0], s[1], s[2], s[3], s[4], s[5]);
    LogMessage("%s: -->", "stop_step");
  }
}

// The thread check has to come before stop(), which returns no result: if it refused there,
// Destroy would still run under a live camera thread. Nothing here touches the object after
// Destroy.
void STDMETHODCALLTYPE BaseImpl::close() {
  if (LogInfoOn()) LogMessage("%s: <--", "close");
  if (!CheckStopThread("close")) return;
  if (descriptor->flags & CAP_FILTERWHEEL)
    model->CloseUSB();
  else
    stop();
  if (LogInfoOn()) LogMessage("%s: -->", "close");
  Destroy();
}

HRESULT STDMETHODCALLTYPE BaseImpl::Pause(BOOL pause) {
  // Only the flag changes; threads and device keep running.
  pauseState = pause ? 1 : 0;
  return S_OK;
}
