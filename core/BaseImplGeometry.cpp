// Resolutions, the ROI and the output geometry of the camera object: the
// preview and still size indices, the requested ROI the transport takes
// between frames, and the sizes and formats that follow from them.
//
// Threads: the size and ROI setters run on the caller's thread. The ROI is
// handed to the grab thread through the transport's mutex; a ROI change on
// a started camera either waits (bounded) for the grab thread to take it
// or restarts the camera's threads around it.
#include <algorithm>

#include "core/BaseImpl.h"
#include "core/LogFlags.h"
#include "core/SoftwareBinning.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// The first character goes into the lowest byte, so 'R','G','G','B' gives 0x42474752. The casts to
// uint8_t keep a negative char from spreading its sign bits over the other bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// The live ROI hand-over waits at most this long for the grab thread.
constexpr DWORD kLiveRoiWaitMs = 2000;
// At this interval the longest wait is 1000 polls.
constexpr DWORD kLiveRoiPollMs = 2;

// All four edges must be zero. This is the mark for "no ROI, use the full frame", not a test for
// zero area.
bool IsEmpty(const RECT& r) { return !r.left && !r.top && !r.right && !r.bottom; }
bool Equal(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// Mono models get 'YYYY' whatever the pixel format. For the others formats 0 to 4 are raw Bayer
// data whose code depends on the Bayer index, and the rest have a fixed code. A result of 0 means
// there is no code, which get_RawFormat reports as an error.
uint32_t RawFourCc(ModelFlags flags, uint8_t pixelFormat, int32_t bayerIndex) {
  if (flags & CAP_MONO) return FourCc('Y', 'Y', 'Y', 'Y');
  switch (pixelFormat) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      switch (bayerIndex) {
        case 0:
          return FourCc('G', 'B', 'R', 'G');
        case 1:
          return FourCc('R', 'G', 'G', 'B');
        case 2:
          return FourCc('B', 'G', 'G', 'R');
        // Index 4 has no code, while 3 and any other value not listed fall through to GRBG.
        case 4:
          return 0;
        default:
          return FourCc('G', 'R', 'B', 'G');
      }
    case 5:
      return FourCc('Y', '4', '1', '1');
    case 6:
      return FourCc('V', 'U', 'Y', 'Y');
    case 7:
      return FourCc('Y', '4', '4', '4');
    case 8:
      return FourCc('R', 'G', 'B', '8');
    case 9:
    // These two are RGGB regardless of the Bayer index.
    case 10:
      return FourCc('R', 'G', 'G', 'B');
    case 11:
      return FourCc('U', 'Y', 'V', 'Y');
    default:
      return 0;
  }
}

// The table is indexed by the same format numbers as the switch in RawFourCc, so a new format
// needs an entry in both. Format 2 gives 12 and format 8 gives 24; from 12 up the answer is 0.
uint32_t RawFormatBits(uint8_t pixelFormat) {
  constexpr uint8_t bits[12] = {8, 10, 12, 14, 16, 12, 16, 24, 24, 8, 12, 12};
  return pixelFormat < 12 ? bits[pixelFormat] : 0;
}

// Indexes the table without a check and relies on put_PreviewSizeIndex to keep previewIndex below
// previewCount.
const ResolutionEntry& BaseImpl::PreviewResolution() const { return resolutions[previewIndex]; }

// Answers 1, meaning no binning, without a model or when the current pixel format cannot be binned
// in software. Otherwise it is the model's raw binning byte, of which get_FinalSize uses the low
// four bits.
uint8_t BaseImpl::FrameBinning() const {
  if (!model) return 1;
  if (helper && !SoftwareBinnable(helper->pixelFormat)) return 1;
  return model->binning;
}

// Looks at the thread handles rather than at started, so a thread whose handle is still held
// counts even when the camera is no longer marked as started.
bool BaseImpl::AnyCameraThread() const {
  return threadHandles[THREAD_GRAB] || threadHandles[THREAD_FILL] || threadHandles[THREAD_CALLBACK];
}

// --- resolutions ---

HRESULT STDMETHODCALLTYPE BaseImpl::put_PreviewSize(int32_t width, int32_t height) {
  const int32_t index = FindResolution(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  if (index < 0) return E_INVALIDARG;
  return put_PreviewSizeIndex(static_cast<uint32_t>(index));
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_PreviewSize(int32_t* width, int32_t* height) {
  uint32_t index = 0;
  const HRESULT hr = get_PreviewSizeIndex(&index);
  if (FAILED(hr)) return hr;
  return get_PreviewSizeAt(index, width, height);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_PreviewSizeIndex(uint32_t index) {
  if (index >= descriptor->previewCount) return E_INVALIDARG;
  // The size may change only while the camera is stopped and no thread handle is left. This comes
  // before the comparison below, so even the current index is refused on a running camera.
  if (started || AnyCameraThread()) return E_UNEXPECTED;
  if (index == previewIndex) return S_OK;
  if (model) {
    // A ROI is given in pixels of the old resolution and would not fit the new one. The pending
    // flag and all three rectangles are cleared under one lock, so the grab thread cannot pick up
    // a stale request.
    std::lock_guard<std::mutex> lock(model->mutex);
    model->roiPending = 0;
    model->requestedRoi = {};
    model->takenRoi = {};
    model->alignedRoi = {};
  }
  previewIndex = index;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_PreviewSizeIndex(uint32_t* index) {
  if (!index) return E_POINTER;
  *index = previewIndex;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_PreviewSizeAt(uint32_t index, int32_t* width,
                                                      int32_t* height) {
  if (index >= descriptor->previewCount) return E_INVALIDARG;
  if (width) *width = static_cast<int32_t>(resolutions[index].width);
  if (height) *height = static_cast<int32_t>(resolutions[index].height);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_PreviewSizeRatio(uint32_t index, uint32_t* factor,
                                                         uint32_t* divisor) {
  if (index >= descriptor->previewCount) return E_INVALIDARG;
  if (factor) *factor = resolutions[index].factor;
  if (divisor) *divisor = resolutions[index].divisor;
  return S_OK;
}

// Only the pointers given are written.
HRESULT STDMETHODCALLTYPE BaseImpl::get_PixelSize(uint32_t index, float* x, float* y) {
  if (index >= descriptor->previewCount) return E_INVALIDARG;
  if (!x && !y) return E_POINTER;
  const ResolutionEntry& r = resolutions[index];
  // Pixels grow by the ratio of the resolution: factor 2, divisor 1 and a 2.4 wide pixel give 4.8.
  // A divisor of 0 counts as 1.
  const float scale = r.divisor ? float(r.factor) / float(r.divisor) : float(r.factor);
  if (x) *x = scale * descriptor->pixelWidth;
  if (y) *y = scale * descriptor->pixelHeight;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_StillSize(int32_t width, int32_t height) {
  // Still sizes are the first stillCount rows of the preview table, so the free function searches
  // only those. That is also why get_StillSizeAt can pass its index on to get_PreviewSizeAt.
  const int32_t index =
      ::FindResolution(resolutions, descriptor->stillCount, static_cast<uint32_t>(width),
                       static_cast<uint32_t>(height));
  if (index < 0) return E_INVALIDARG;
  return put_StillSizeIndex(static_cast<uint32_t>(index));
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_StillSize(int32_t* width, int32_t* height) {
  uint32_t index = 0;
  const HRESULT hr = get_StillSizeIndex(&index);
  if (FAILED(hr)) return hr;
  return get_StillSizeAt(index, width, height);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_StillSizeIndex(uint32_t index) {
  if (index >= descriptor->stillCount) return E_INVALIDARG;
  stillIndex = index;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_StillSizeIndex(uint32_t* index) {
  if (descriptor->stillCount == 0) return E_INVALIDARG;
  if (!index) return E_POINTER;
  *index = stillIndex;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_StillSizeAt(uint32_t index, int32_t* width,
                                                    int32_t* height) {
  if (index >= descriptor->stillCount) return E_INVALIDARG;
  return get_PreviewSizeAt(index, width, height);
}

// --- the ROI ---

HRESULT STDMETHODCALLTYPE BaseImpl::put_Roi(uint32_t x, uint32_t y, uint32_t width,
                                            uint32_t height) {
  if (LogInfoOn()) LogMessage("%s: %u, %u, %u, %u", "put_Roi", x, y, width, height);
  if (!model) return E_UNEXPECTED;
  // Bit 0 of the combined value is set if any of the four is odd, so one test covers them all.
  if ((x | y | width | height) & 1) return E_INVALIDARG;
  const ResolutionEntry& res = PreviewResolution();
  const uint32_t W = res.width, H = res.height;
  bool full = !x && !y && !width && !height;
  if (!full) {
    if (!x && !y && !width) return E_INVALIDARG;
    // x, y, width and height are each held against W and H before the sums are formed, so x +
    // width and y + height cannot wrap around.
    if (width < 16 || height < 16 || x >= W || y >= H || width > W || height > H || x + width > W ||
        y + height > H)
      return E_INVALIDARG;
    // A rectangle that spans the whole frame is treated like four zeros. Both leave rect empty, so
    // switching between the two forms counts as no change below.
    full = !x && !y && width == W && height == H;
  }
  RECT rect = {};
  if (!full) {
    rect.left = LONG(x);
    rect.right = LONG(x + width);
    // On an upside-down image the rows are counted from the other end: with H 1000, y 100 and
    // height 200 the sensor rows are 700 to 900. get_Roi reverses this, 1000 - 900 = 100.
    const bool upsideDown = helper && helper->upsideDown;
    rect.top = LONG(upsideDown ? H - y - height : y);
    rect.bottom = LONG(upsideDown ? H - y : y + height);
  }
  const bool god = settings && settings->god;
  // The thread check comes before the request is stored, so a refused call leaves the old ROI in
  // place. With god set the camera is not restarted further down and the check is skipped.
  if (!god) {
    const HRESULT hr = CheckWrongThread();
    if (FAILED(hr)) return hr;
  }
  {
    std::lock_guard<std::mutex> lock(model->mutex);
    // An unchanged ROI ends here, before the correction states are reset and the camera is
    // restarted.
    if (Equal(rect, model->requestedRoi)) return S_OK;
    model->requestedRoi = rect;
    model->roiPending = 1;
  }
  model->OnRoiChange();
  PlContextBase* ctx = helper ? helper->Context() : nullptr;
  PL_SetDfcStatus(ctx, -1);
  PL_SetFfcStatus(ctx, -1);
  if (god) {
    // The wait reports nothing, so S_OK here means the ROI was requested, not that the grab thread
    // has taken it. The ISP rectangles are pushed after the wait, not before it.
    WaitLiveRoi();
    if ((descriptor->flags & CAP_ISP) && helper) helper->PushIspRects();
    return S_OK;
  }
  // Held across stop and start, so no other holder of this lock can act on the camera between the
  // two.
  std::unique_lock<std::recursive_mutex> control = ControlLock();
  if (started) {
    stop_step();
    // Marks the camera as started again between the two steps, so start_step runs with the flag
    // set. If it fails, its negative code is returned and the new ROI stays stored.
    started = 1;
    const int32_t restarted = start_step(false, true);
    if (restarted < 0) return static_cast<HRESULT>(restarted);
  }
  return S_OK;
}

// In a trigger mode the grab thread may sit in a read that no frame ends:
// it is interrupted so it takes the ROI, for at most kLiveRoiWaitMs. A ROI
// still pending then stays pending for the grab thread's next round.
void BaseImpl::WaitLiveRoi() {
  if (!model->triggerMode || !started || grabState == 0) return;
  SetEvent(interruptGrabEvent.get());
  // The time is counted in polls rather than read from a clock, so the real wait can last longer.
  // The loop also ends when grabState falls to 0.
  for (DWORD waited = 0; waited < kLiveRoiWaitMs && grabState != 0; waited += kLiveRoiPollMs) {
    {
      // The lock is held only for the test and released before the sleep; otherwise the grab
      // thread could not get in to take the ROI.
      std::lock_guard<std::mutex> lock(model->mutex);
      if (!model->roiPending) break;
    }
    Sleep(kLiveRoiPollMs);
  }
  // Withdraws the interrupt after the ROI was taken or the wait ran out, so that it does not break
  // off later reads. If grabState is 0 the event is left as it is.
  if (grabState != 0) ResetEvent(interruptGrabEvent.get());
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Roi(uint32_t* x, uint32_t* y, uint32_t* width,
                                            uint32_t* height) {
  const ResolutionEntry& res = PreviewResolution();
  RECT r = {};
  if (model) model->GetRoi(&r);
  // No ROI is reported as the full preview frame, so callers do not see a width or height of 0 for
  // it.
  if (IsEmpty(r)) r = {0, 0, LONG(res.width), LONG(res.height)};
  const bool upsideDown = helper && helper->upsideDown;
  if (x) *x = uint32_t(r.left);
  if (y) *y = uint32_t(upsideDown ? LONG(res.height) - r.bottom : r.top);
  if (width) *width = uint32_t(r.right - r.left);
  if (height) *height = uint32_t(r.bottom - r.top);
  return S_OK;
}

// --- sizes and formats that follow ---

HRESULT STDMETHODCALLTYPE BaseImpl::get_FinalSize(uint32_t* width, uint32_t* height) {
  if (!width || !height) return E_POINTER;
  uint32_t w = 0, h = 0;
  if (FAILED(get_Roi(nullptr, nullptr, &w, &h))) {
    int32_t pw = 0, ph = 0;
    const HRESULT hr = get_PreviewSize(&pw, &ph);
    if (FAILED(hr)) return hr;
    w = uint32_t(pw);
    h = uint32_t(ph);
  }
  // Only the low four bits hold the factor, and 0 counts as 1: a binning byte of 0x82 divides by
  // 2.
  const uint32_t factor = std::max<uint32_t>(FrameBinning() & 0x0F, 1);
  // The division comes first, then the result is rounded down to an even number: 1926 / 2 = 963
  // becomes 962.
  w = w / factor & ~1u;
  h = h / factor & ~1u;
  const PlContextBase* ctx = helper ? helper->Context() : nullptr;
  if (ctx) {
    const uint32_t f = ctx->params.optionFlags;
    // A quarter turn swaps width and height. The 270 flag counts only without the 180 flag, while
    // the 90 flag swaps in any case; 180 alone keeps the size.
    if ((f & PL_OPT_ROTATE_90) || ((f & PL_OPT_ROTATE_270) && !(f & PL_OPT_ROTATE_180)))
      std::swap(w, h);
  }
  *width = w;
  *height = h;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_RawFormat(uint32_t* fourCc, uint32_t* bits) {
  const uint8_t format = helper ? helper->pixelFormat : 0;
  // Asks for the code at offset 0, 0, so the answer does not follow the position of the ROI.
  // Without a helper, format 0 is assumed.
  const uint32_t code = RawFourCcAt(format, 0, 0);
  if (!code) return E_UNEXPECTED;
  if (fourCc) *fourCc = code;
  if (bits) *bits = RawFormatBits(format);
  return S_OK;
}

// Follows from the model's flags and not from the pixel format in use; get_HighBitDepth tells
// about the latter.
uint32_t STDMETHODCALLTYPE BaseImpl::get_MaxBitDepth() { return SensorDepth(descriptor->flags); }

HRESULT STDMETHODCALLTYPE BaseImpl::get_HighBitDepth(BOOL* on) {
  if (!on) return E_POINTER;
  *on = helper && IsHighDepthPixelFormat(helper->pixelFormat) ? TRUE : FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::IsMonochrome() {
  // S_FALSE also passes SUCCEEDED, so callers must compare with S_OK.
  return (descriptor->flags & CAP_MONO) ? S_OK : S_FALSE;
}

uint32_t STDMETHODCALLTYPE BaseImpl::get_MaxFps() {
  return model ? uint32_t(model->GetResFrameRate(previewIndex)) : 0;
}

// An index beyond the table answers 0: the models' rate tables are not
// read past their resolutions.
uint32_t STDMETHODCALLTYPE BaseImpl::get_MaxFpsAt(uint32_t index) {
  if (!model || index >= descriptor->previewCount) return 0;
  return uint32_t(model->GetResFrameRate(index));
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_ModelDescriptor(const ModelDescriptor** out) {
  if (!out) return E_POINTER;
  *out = descriptor;
  return S_OK;
}
