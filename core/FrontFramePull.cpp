// The DirectShow preview pin's pull: the oldest filled front node, run
// through the pipeline on the pin's own thread straight into the sample as
// bottom-up RGB24. The pin's thread is counted while it may touch a node,
// so stop_step frees the front buffers only after it is done.
#include <algorithm>

#include "core/BaseImpl.h"
#include "core/FrontUser.h"
#include "device/FrameConversions.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

bool RectEqual(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// The image's size as the run writes it: a quarter turn swaps the sides,
// and the rows are padded for the turned width.
uint64_t BaseImpl::FrontImageBytes(uint32_t w, uint32_t h) const {
  const PlContextBase* ctx = helper ? helper->Context() : nullptr;
  if (ctx && (ctx->params.optionFlags & (PL_OPT_ROTATE_90 | PL_OPT_ROTATE_270))) std::swap(w, h);
  return uint64_t(DibStride(static_cast<int32_t>(w), 3, 8)) * h;
}

HRESULT STDMETHODCALLTYPE BaseImpl::PullFrontFrame(void* buffer, uint32_t length, HANDLE event,
                                                   uint64_t* timestamp) {
  FrontUser user(frontUsers);
  if (errorWord < 0) return E_FAIL;
  if (fillState == 0) return S_FALSE;
  FrontBufferNode* node = TakeFilled();
  if (!node) {
    HANDLE waits[3] = {FrameFilledEvent(), stopEvent.get(), event};
    WaitForMultipleObjects(event ? 3 : 2, waits, FALSE, INFINITE);
    return S_FALSE;
  }
  const ResolutionEntry& preview = resolutions[previewIndex];
  const RECT* roi = nullptr;
  uint32_t w = preview.width, h = preview.height;
  if (node->roiFlag) {
    RECT full = node->full;
    if (!(full.left || full.top || full.right || full.bottom))
      full = {0, 0, static_cast<LONG>(preview.width), static_cast<LONG>(preview.height)};
    w = static_cast<uint32_t>(std::max<LONG>(node->roi.right - node->roi.left, 0));
    h = static_cast<uint32_t>(std::max<LONG>(node->roi.bottom - node->roi.top, 0));
    if (!buffer || length < FrontImageBytes(w, h)) {
      Recycle(node);
      return E_FAIL;
    }
    if (!RectEqual(node->roi, full))
      CropInPlace(node->data, full.right - full.left, full.bottom - full.top, w, h,
                  node->roi.left - full.left, node->roi.top - full.top,
                  PixelFormatBytes(node->pixelFormat), node->trailerLength);
    roi = &node->roi;
  } else if (!buffer || length < FrontImageBytes(w, h)) {
    Recycle(node);
    return E_FAIL;
  }
  // The pin's size is the region's, unbinned, and nothing bins the frame
  // here: it is rendered whole whatever the node's binning factor.
  ProcessRawFrame(node->data, node->pixelFormat, buffer, nullptr, roi, 1, false);
  if (timestamp) *timestamp = node->info.timestamp;
  Recycle(node);
  return S_OK;
}
