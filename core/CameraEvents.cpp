// Events of a camera object and the two threads that serve them.
//
// Threads: RaiseEvent runs on whichever thread the event happens on (grab,
// fill, event thread, the helper's workers, the host). With the
// CALLBACK_THREAD option the event-callback wrapper only queues the code and
// wakes thread_callback, which calls the application in the order raised;
// otherwise the application is called on the raising thread. The window
// wrapper posts and never blocks.
//
// Locks: eventCodeMutex guards eventCodes and is held to append or take
// one code; it is never held while the application's callback runs, nor
// together with any other lock of the object.
#include <cstring>

#include "core/BaseImpl.h"
#include "core/CameraEvent.h"
#include "core/FocusInfo.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "device/UsbProtocol.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

using PostMessageFn = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
PostMessageFn PostMessageProc() {
  static const PostMessageFn post = [] {
    HMODULE user = GetModuleHandleW(L"User32.dll");
    return user ? reinterpret_cast<PostMessageFn>(GetProcAddress(user, "PostMessageW")) : nullptr;
  }();
  return post;
}

constexpr uint32_t kEventPipe = 2;
constexpr uint32_t kReportBytes = 256;
// A read failing again and again waits longer each time, up to this.
constexpr DWORD kPipeRetryMaxMs = 500;

uint32_t ReportValue(const uint8_t* report, int32_t length) {
  if (length < 5) return 0;
  uint32_t v;
  std::memcpy(&v, report + 1, sizeof v);
  return v;
}

}  // namespace

void BaseImpl::RaiseEvent(uint32_t code) {
  if (!eventWrapper) return;
  if (LogInfoOn()) LogMessage("%s: 0x%x", "EvtCallback", code);
  eventWrapper(code, eventWrapperContext);
}

void BaseImpl::EventCallbackWrapper(uint32_t code, BaseImpl* self) {
  if (LogInfoOn()) LogMessage("%s: 0x%x", "EVENT_CALLBACK", code);
  if (self->callbackQueueOn.load()) {
    {
      std::lock_guard<std::mutex> lock(self->eventCodeMutex);
      self->eventCodes.push_back(static_cast<int32_t>(code));
    }
    if (self->callbackWakeEvent) SetEvent(self->callbackWakeEvent.get());
    return;
  }
  if (self->eventCallback) self->eventCallback(code, self->eventContext);
}

void BaseImpl::WindowWrapper(uint32_t code, BaseImpl* self) {
  if (LogInfoOn()) LogMessage("%s: 0x%x", "HWND_CALLBACK", code);
  if (PostMessageFn post = PostMessageProc())
    post(reinterpret_cast<HWND>(static_cast<uintptr_t>(self->window)), self->windowMessage, code, 0);
}

// Codes raised before stop are all delivered before the thread ends, so
// the error events that end a stream reach the caller.
DWORD WINAPI BaseImpl::thread_callback(void* param) {
  BaseImpl* self = static_cast<BaseImpl*>(param);
  if (LogInfoOn()) LogMessage("%s: <--", "thread_callback");
  for (;;) {
    int32_t code = 0;
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(self->eventCodeMutex);
      if (!self->eventCodes.empty()) {
        code = self->eventCodes.front();
        self->eventCodes.pop_front();
        have = true;
      }
    }
    if (have) {
      if (self->eventCallback) self->eventCallback(static_cast<uint32_t>(code), self->eventContext);
      continue;
    }
    if (!self->callbackThreadRun.load()) break;
    WaitForSingleObject(self->callbackWakeEvent.get(), INFINITE);
  }
  if (LogInfoOn()) LogMessage("%s: -->", "thread_callback");
  return 0;
}

DWORD WINAPI BaseImpl::thread_event(void* param) {
  BaseImpl* self = static_cast<BaseImpl*>(param);
  if (LogInfoOn()) LogMessage("%s: <--", "thread_event");
  uint8_t report[kReportBytes];
  DWORD retryMs = 2;
  bool errorLogged = false;
  while (self->eventThreadRun.load()) {
    if (self->model->hrUsb == E_UNEXPECTED) self->helper->PLHlperSysInit();
    HRESULT hr = self->model->hrUsb;
    int32_t length = 0;
    if (hr >= 0) {
      length = self->ReadPipe(kEventPipe, report, sizeof report);
      hr = length < 0 ? length : S_OK;
    }
    if (FAILED(hr)) {
      if (!self->eventThreadRun.load()) break;
      if (!errorLogged && LogErrorOn())
        LogMessage("%s: hr = 0x%08x", "thread_event", static_cast<unsigned>(hr));
      errorLogged = true;
      if (hr == E_INVALIDARG) break;
      WaitForSingleObject(self->stopEvent.get(), retryMs);  // stop ends the wait
      retryMs = retryMs * 2 > kPipeRetryMaxMs ? kPipeRetryMaxMs : retryMs * 2;
      continue;
    }
    retryMs = 2;
    errorLogged = false;
    if (length > 0) self->HandleReport(report, length);
  }
  if (LogInfoOn()) LogMessage("%s: -->", "thread_event");
  return 0;
}

void BaseImpl::HandleReport(const uint8_t* report, int32_t length) {
  if (report[0] == 0xFF) return;
  if (descriptor->flags & CAP_FOCUSMOTOR) {
    const uint16_t position = model->CheckFocusPos();
    if (LogInfoOn()) LogMessage("%s: CheckFocusPos, %hu", "thread_event", position);
    if (position == lastFocusPosition) return;
    lastFocusPosition = position;
    RaiseEvent(EVENT_FOCUSPOS);
    return;
  }
  switch (report[0]) {
    case 1:
      if (LogInfoOn()) LogMessage("%s: expo start, %u", "thread_event", ReportValue(report, length));
      RaiseEvent(EVENT_EXPO_START);
      return;
    case 2:
      if (LogInfoOn()) LogMessage("%s: expo stop, %u", "thread_event", ReportValue(report, length));
      RaiseEvent(EVENT_EXPO_STOP);
      return;
    case 3:
      if (LogInfoOn()) LogMessage("%s: trigger allow", "thread_event");
      RaiseEvent(EVENT_TRIGGER_ALLOW);
      return;
    case 0xEE:
      RaiseEvent(EVENT_HARDWARE_EE);
      return;
    default:
      if (LogInfoOn()) LogMessage("%s: 0x%hhx", "thread_event", report[0]);
  }
}

// The callback thread runs for an event callback with CALLBACK_THREAD on,
// the event thread for EVENT_HARDWARE on a model that reports events.
HRESULT BaseImpl::CreateEventThreads() {
  if (optCallbackThread && eventWrapper == EventCallbackWrapper) {
    if (!callbackWakeEvent && !callbackWakeEvent.create(false)) return E_OUTOFMEMORY;
    callbackQueueOn = true;
    const HRESULT hr = CreateCameraThread(THREAD_CALLBACK, &BaseImpl::thread_callback);
    if (FAILED(hr)) return hr;
  }
  if (!optEventHardware || !(descriptor->flags & CAP_EVENT_HARDWARE)) return S_OK;
  // The position at start, so that the first report raises EVENT_FOCUSPOS
  // only when the focus moved.
  if (descriptor->flags & CAP_FOCUSPOS) lastFocusPosition = StartFocusPosition();
  return CreateCameraThread(THREAD_EVENT, &BaseImpl::thread_event);
}

uint16_t BaseImpl::StartFocusPosition() {
  FocusInfo info = {};
  if (helper) helper->PLHlperFocusHook(&info);
  return info.position;
}

void BaseImpl::ReleaseEventPipe() {
  if (threadHandles[THREAD_EVENT]) FeedPipe(kEventPipe);  // reopens a closed transport
}

void STDMETHODCALLTYPE BaseImpl::FireExposure() {
  RaiseEvent(EVENT_EXPOSURE);
  if (exposureCallback) exposureCallback(exposureContext);
}

void STDMETHODCALLTYPE BaseImpl::FireTempTint(int32_t temperature, int32_t tint) {
  RaiseEvent(EVENT_TEMPTINT);
  if (tempTintCallback) tempTintCallback(temperature, tint, tempTintContext);
}

void STDMETHODCALLTYPE BaseImpl::FireWhiteBalanceGain(const int32_t* gains) {
  RaiseEvent(EVENT_WBGAIN);
  if (wbGainCallback) wbGainCallback(gains, wbGainContext);
}

void STDMETHODCALLTYPE BaseImpl::FireChrome() {
  RaiseEvent(EVENT_CHROME);
  if (chromeCallback) chromeCallback(chromeContext);
}

void STDMETHODCALLTYPE BaseImpl::FireBlackBalance(const uint16_t* offsets) {
  RaiseEvent(EVENT_BLACK);
  if (blackBalanceCallback) blackBalanceCallback(offsets, blackBalanceContext);
}

void STDMETHODCALLTYPE BaseImpl::FireFfc() { RaiseEvent(EVENT_FFC); }
void STDMETHODCALLTYPE BaseImpl::FireDfc() { RaiseEvent(EVENT_DFC); }
