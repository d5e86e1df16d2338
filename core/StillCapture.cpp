// Stills at a resolution of their own, the software trigger and flush.
//
// A still path (pullaxstill on the still pin's thread, still_grab on the
// fill thread) parks the grab thread, switches the sensor to the still
// resolution, reads and processes the frames on its own thread, switches
// back (end_to_still_grab) and lets the grab thread read again; in between
// it is the only reader of the device. Only one still path parks at a
// time: the grab state's 3 -> 1 exchange fails for a second one.
//
// A still read ends on the stop event (still_grab) or on stillCancelEvent
// (pullaxstill), which stopThread sets and the caller's event sets through
// a registered wait; pullaxstill counts itself into frontUsers, so
// stop_step waits for it before the buffers go.
#include <algorithm>
#include <utility>

#include "core/BaseImpl.h"
#include "core/CameraEvent.h"
#include "core/FrontUser.h"
#include "core/ImageBuffer.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "device/FrameConversions.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

constexpr uint32_t kUnlimitedTrigger = 0xFFFF;

// Sets the still read's cancel event when the caller's event is set, for
// the life of one read.
class CancelRelay {
 public:
  CancelRelay(HANDLE callerEvent, HANDLE cancel) {
    if (callerEvent)
      RegisterWaitForSingleObject(&wait_, callerEvent, Relay, cancel, INFINITE,
                                  WT_EXECUTEONLYONCE);
  }
  ~CancelRelay() {
    if (wait_) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  }
  CancelRelay(const CancelRelay&) = delete;
  CancelRelay& operator=(const CancelRelay&) = delete;

 private:
  static void CALLBACK Relay(void* cancel, BOOLEAN) { SetEvent(static_cast<HANDLE>(cancel)); }
  HANDLE wait_ = nullptr;
};

}  // namespace

HRESULT STDMETHODCALLTYPE BaseImpl::Snap(uint32_t index, uint32_t count, uint32_t callerValue) {
  if (count == 0) return E_INVALIDARG;
  if (TriggerMode() || !started) return E_UNEXPECTED;
  if (index == 0xFFFFFFFF) index = stillIndex;
  if (index != previewIndex) {
    if (descriptor->stillCount == 0) return E_NOTIMPL;
    if (index >= descriptor->stillCount) return E_INVALIDARG;
  }
  std::lock_guard<std::mutex> lock(snapMutex);
  snapQueue.push_back({index, count, callerValue});
  snapPending = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::trigger(uint16_t count) {
  if (LogInfoOn()) LogMessage("%s: %u", "trigger", static_cast<unsigned>(count));
  if ((descriptor->flags & CAP_TRIGGER_SINGLE) && count > 1) return E_INVALIDARG;
  if (!started || !TriggerMode()) return E_UNEXPECTED;
  if (descriptor->flags & (CAP_TRIGGER1 | CAP_TRIGGER2)) return model->bTrigger(count);
  Flush();
  triggerBudget = count == kUnlimitedTrigger ? 0x7FFFFFFF : int32_t(count);
  if (triggerEvent) SetEvent(triggerEvent.get());
  return S_OK;
}

int32_t STDMETHODCALLTYPE BaseImpl::Flush() { return flush(3); }

// On the fill thread itself (a trigger from its callback) nothing is
// parked: no delivery runs while it flushes.
int32_t BaseImpl::flush(uint32_t mode) {
  uint32_t front = 0, back = 0;
  if (mode & 2) {
    if (PullMode()) {
      const bool parked = interrupt_fill(true);
      front = RecycleFilled();
      if (parked) interrupt_fill(false);
    }
    {
      std::lock_guard<std::mutex> lock(backMutex);
      for (; !readyPreview.empty(); ++back) {
        freeQueue.push_back(readyPreview.front());
        readyPreview.pop_front();
      }
      backCondition.notify_all();
    }
    if (LogInfoOn()) LogMessage("%s: front = %u, back = %u", "flush", front, back);
  }
  if ((mode & 1) && (descriptor->flags & CAP_DDR)) {
    const HRESULT hr = model->DdrFlush();
    if (FAILED(hr)) return hr;
  }
  return static_cast<int32_t>(front + back);
}

void BaseImpl::end_to_still_grab() {
  if (LogInfoOn()) {
    LogMessage("%s", "end_to_still_grab");
    LogMessage("%s: StillCapture: %u, false", "end_to_still_grab", previewIndex);
  }
  SwitchStillSize(previewIndex, false);
  if (descriptor->flags & CAP_ROI_HW) {
    const ResolutionEntry& preview = PreviewResolution();
    model->ApplyRoi(preview.width, preview.height);
  }
  ResumeGrabThread();
}

// The caller's buffer must hold the still as RGB24; a short one is refused
// before anything is read or written.
HRESULT STDMETHODCALLTYPE BaseImpl::pullaxstill(void* buffer, uint32_t length, HANDLE event) {
  const ResolutionEntry& still = resolutions[stillIndex];
  if (!buffer || length < DibBytes(24, still.width, still.height)) return E_FAIL;
  FrontUser user(frontUsers);
  ResetEvent(stillCancelEvent.get());
  if (!ParkGrabThread()) return E_FAIL;
  if (stillIndex != previewIndex) {
    if (LogInfoOn()) LogMessage("%s: StillCapture: %u, true", "pullaxstill", stillIndex);
    SwitchStillSize(stillIndex, true);
  }
  StillGrabResult result = {};
  {
    CancelRelay relay(event, stillCancelEvent.get());
    const int32_t w = static_cast<int32_t>(still.width), h = static_cast<int32_t>(still.height);
    GrabStillFrame(&result, buffer, nullptr, 24, stillCancelEvent.get(), w, h, w, h, stillIndex);
  }
  if (result.result < 0) {
    if (LogInfoOn()) LogMessage("%s: %d", "GrabError", static_cast<int>(result.result));
    errorWord = result.result;
    stopThread();
    return E_FAIL;
  }
  if (LogInfoOn()) LogMessage("%s: StillCapture: %u, false", "pullaxstill", previewIndex);
  end_to_still_grab();
  return result.result >= 1 ? S_OK : S_FALSE;
}

// Large enough for the full-size image raw, at the output bits and at the
// 48 bits a still read may be asked for, in either orientation.
uint64_t BaseImpl::SpareStillBytes() const {
  const ResolutionEntry& r = resolutions[0];
  const uint32_t bits = std::max<uint32_t>(OutputBits(), 48);
  const uint64_t raw = uint64_t(8) * r.width * r.height;
  return std::max({raw, DibBytes(bits, r.width, r.height), DibBytes(bits, r.height, r.width)});
}

uint8_t* BaseImpl::TakeSpareStillBuffer() {
  {
    std::lock_guard<std::mutex> lock(backMutex);
    if (!spareStill.empty()) {
      uint8_t* p = spareStill.back();
      spareStill.pop_back();
      return p;
    }
  }
  uint8_t* p = AllocImageBuffer(SpareStillBytes());
  if (!p) return nullptr;
  std::lock_guard<std::mutex> lock(backMutex);
  spareBuffers.push_back(p);
  return p;
}

void BaseImpl::ReturnSpareStillBuffer(uint8_t* buffer) {
  if (!buffer) return;
  std::lock_guard<std::mutex> lock(backMutex);
  spareStill.push_back(buffer);
}

BITMAPINFOHEADER BaseImpl::StillHeader(const ResolutionEntry& res) const {
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = static_cast<LONG>(res.width);
  header.biHeight = static_cast<LONG>(res.height);
  header.biPlanes = 1;
  if (settings && settings->rawOutput.load()) {
    const uint8_t format = helper ? helper->pixelFormat : 0;
    header.biBitCount = static_cast<WORD>(RawFormatBits(format));
    header.biCompression = RawFourCcAt(format, 0, 0);
    header.biSizeImage = res.width * res.height * PixelFormatBytes(format);
  } else {
    header.biBitCount = static_cast<WORD>(OutputBits());
    header.biSizeImage = static_cast<DWORD>(DibBytes(OutputBits(), res.width, res.height));
  }
  return header;
}

void BaseImpl::still_grab(uint32_t index, uint32_t count, uint32_t callerValue) {
  if (LogInfoOn()) LogMessage("%s: snapsize = %u, num = %u", "still_grab", index, count);
  const ResolutionEntry& res = resolutions[index];
  const BITMAPINFOHEADER header = StillHeader(res);
  const bool raw = settings && settings->rawOutput.load();
  if (!ParkGrabThread()) return;
  if (LogInfoOn()) LogMessage("%s: StillCapture: %u, true", "still_grab", index);
  SwitchStillSize(index, true);
  bool switchedBack = false;
  const int32_t w = static_cast<int32_t>(res.width), h = static_cast<int32_t>(res.height);
  for (uint32_t i = 0; i < count && grabState.load() != 0; ++i) {
    void* image = nullptr;
    void* rawCopy = nullptr;
    void* extra = nullptr;
    const bool spare = !bufferCallback;
    if (bufferCallback)
      bufferCallback(TRUE, &image, &rawCopy, &extra, dataContext);
    else
      image = TakeSpareStillBuffer();
    if (!image) continue;
    StillGrabResult result = {};
    const uint32_t bits = raw ? 0 : extra ? 48 : 24;
    GrabStillFrame(&result, extra ? extra : image, rawCopy, bits, stopEvent.get(), w, h, w, h,
                   index);
    if (i + 1 == count) {
      end_to_still_grab();
      switchedBack = true;
    }
    if (LogInfoOn() || (result.result <= 0 && LogErrorOn()))
      LogMessage("%s: StillFrame: %d", "still_grab", static_cast<int>(result.result));
    bool queued = false;
    if (result.result >= 1) {
      queued = DeliverStill(header, image, rawCopy, extra, result.pixelFormat, result.info,
                            callerValue, spare ? STILL_SPARE : STILL_CALLER);
    } else if (result.result < 0) {
      if (LogInfoOn()) LogMessage("%s: %d", "GrabError", static_cast<int>(result.result));
      errorWord = result.result;
      stopThread();
    }
    if (spare && !queued) ReturnSpareStillBuffer(static_cast<uint8_t*>(image));
  }
  if (!switchedBack) end_to_still_grab();
}

// Unlike a video frame, form 4 is called only without forms 1 to 3. True
// when the image went onto the ready-still queue (its buffer with it).
bool BaseImpl::DeliverStill(const BITMAPINFOHEADER& header, void* image, void* rawCopy,
                            void* extra, uint8_t pixelFormat, const FrameInfoEx& info,
                            uint32_t callerValue, uint8_t owner) {
  BITMAPINFOHEADER h = header;
  const bool raw = settings && settings->rawOutput.load();
  if (!raw && OutputTransposed()) {
    std::swap(h.biWidth, h.biHeight);
    h.biSizeImage = static_cast<DWORD>(DibBytes(h.biBitCount, h.biWidth, h.biHeight));
  }
  FrameInfoEx turned = info;
  turned.width = static_cast<uint32_t>(h.biWidth);
  turned.height = static_cast<uint32_t>(h.biHeight);
  if (dataCallback3) {
    dataCallback3(image, &turned, TRUE, dataContext);
  } else if (dataCallback2) {
    const FrameInfo brief = {turned.width, turned.height, turned.flag, turned.seq, turned.timestamp};
    dataCallback2(image, &brief, TRUE, dataContext);
  } else if (dataCallback1) {
    dataCallback1(image, &h, TRUE, dataContext);
  } else if (dataCallback4) {
    dataCallback4(image, &h, TRUE, rawCopy, extra, &turned, pixelFormat,
                  RawFourCcAt(pixelFormat, 0, 0), callerValue, dataContext);
  } else if (eventWrapper) {
    {
      std::lock_guard<std::mutex> lock(backMutex);
      readyStill.push_back({static_cast<uint8_t*>(image), turned, pixelFormat, owner});
    }
    RaiseEvent(EVENT_STILLIMAGE);
    return true;
  }
  return false;
}
