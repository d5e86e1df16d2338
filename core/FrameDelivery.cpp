// Delivery of one frame of the fill thread: the raw frame cut, converted
// and binned, then copied as it is (raw output) or run through the
// pipeline into the target, and handed to the data callbacks or queued as
// a ready image with its event. Also the slots that set the raw-data
// callback and the pipeline's hooks.
#include <cstring>
#include <utility>

#include "core/BaseImpl.h"
#include "core/CameraEvent.h"
#include "core/ImageBuffer.h"
#include "device/FrameConversions.h"
#include "pipeline/PlContext.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

bool BaseImpl::OutputTransposed() const {
  const PlContextBase* ctx = Context();
  if (!ctx) return false;
  const uint32_t f = ctx->params.optionFlags;
  return (f & PL_OPT_ROTATE_90) || ((f & PL_OPT_ROTATE_270) && !(f & PL_OPT_ROTATE_180));
}

// A raw frame is never turned, so only a processed image swaps its sides;
// its size is that of the image as written.
bool BaseImpl::Deliver(FrontBufferNode* node, const BackendBuffer& record, void* target,
                       void* rawCopy, void* extra, bool still) {
  const LONG originX = node && node->roiFlag ? node->roi.left : 0;
  const LONG originY = node && node->roiFlag ? node->roi.top : 0;
  RawFrameView view;
  if (!target || !PrepareRawFrame(node, &view)) return false;
  const uint8_t format = node->pixelFormat;
  uint32_t w = view.width, h = view.height;
  const size_t rawBytes = size_t(w) * h * PixelFormatBytes(format);
  const uint32_t fourCc = RawFourCcAt(format, originX, originY);
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biPlanes = 1;
  if (settings && settings->rawOutput.load()) {
    header.biBitCount = static_cast<WORD>(RawFormatBits(format));
    header.biCompression = fourCc;
    header.biSizeImage = static_cast<DWORD>(rawBytes);
    std::memcpy(target, node->data, rawBytes);
  } else {
    const uint32_t bits = OutputBits();
    if (rawDataCallback) rawDataCallback(node->data, view.Roi(), format, rawDataContext);
    if (rawCopy) std::memcpy(rawCopy, node->data, rawBytes);
    ProcessRawFrame(node->data, format, target, extra, view.Roi(), node->binningFactor, still);
    if (OutputTransposed()) std::swap(w, h);
    header.biBitCount = static_cast<WORD>(bits);
    header.biSizeImage = static_cast<DWORD>(DibBytes(bits, w, h));
  }
  header.biWidth = static_cast<LONG>(w);
  header.biHeight = static_cast<LONG>(h);
  FrameInfoEx info = node->info;
  info.width = w;
  info.height = h;
  HandOver(target, header, info, record, format, fourCc, still, rawCopy, extra);
  return true;
}

// Without form 4 and with an event wrapper the image is also announced;
// only a record that holds an image (pull mode) is queued, so a caller
// who never pulls in callback mode queues nothing.
void BaseImpl::HandOver(void* target, const BITMAPINFOHEADER& header, const FrameInfoEx& info,
                        const BackendBuffer& record, uint8_t pixelFormat, uint32_t fourCc,
                        bool still, void* rawCopy, void* extra) {
  const BOOL isStill = still ? TRUE : FALSE;
  if (dataCallback3) {
    dataCallback3(target, &info, isStill, dataContext);
  } else if (dataCallback2) {
    const FrameInfo brief = {info.width, info.height, info.flag, info.seq, info.timestamp};
    dataCallback2(target, &brief, isStill, dataContext);
  } else if (dataCallback1) {
    dataCallback1(target, &header, isStill, dataContext);
  }
  if (dataCallback4) {
    dataCallback4(target, &header, isStill, rawCopy, extra, &info, pixelFormat, fourCc, 0,
                  dataContext);
    return;
  }
  if (!eventWrapper) return;
  if (record.buffer) {
    std::lock_guard<std::mutex> lock(backMutex);
    if (still)
      readyStill.push_back({record.buffer, info, pixelFormat, 0});
    else
      readyPreview.push_back({record.buffer, info, pixelFormat, record.still});
  }
  RaiseEvent(still ? EVENT_STILLIMAGE : EVENT_IMAGE);
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_RawDataCallback(RawDataCallback callback,
                                                        uint32_t context) {
  rawDataCallback = callback;
  rawDataContext = context;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_PipelineCallback(PlFrameHook hook, void* context) {
  if (!helper) return E_UNEXPECTED;
  helper->frameHook = {hook, context};
  if (PlContextBase* ctx = helper->Context()) {
    ctx->onFrameHook = hook;
    ctx->onFrameHookContext = context;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_DemosaicCallback(PlDemosaicHook hook, void* context) {
  if (!helper) return E_UNEXPECTED;
  helper->demosaicHook = {hook, context};
  if (PlContextBase* ctx = helper->Context()) {
    ctx->onDemosaicHook = hook;
    ctx->onDemosaicHookContext = context;
  }
  return S_OK;
}
