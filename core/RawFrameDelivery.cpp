// A node's raw frame made ready for its consumers: the ROI cut out of the
// frame as read, converted by the model, binned, with the ROI in the
// caller's orientation. The raw-data callback gets it as it is; Deliver
// renders it. Runs on the thread that holds the node.
#include "core/BaseImpl.h"
#include "core/SoftwareBinning.h"
#include "device/FrameConversions.h"
#include "pipeline/PlCodes.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

uint32_t BaseImpl::RawFourCcAt(uint8_t pixelFormat, LONG x, LONG y) const {
  const int32_t bayer = helper ? BayerIndexShift(int32_t(helper->bayerIndex), x, y) : 0;
  return RawFourCc(descriptor->flags, pixelFormat, bayer);
}

// A node whose rectangles do not fit its frame is refused.
bool BaseImpl::PrepareRawFrame(FrontBufferNode* node, RawFrameView* view) {
  if (!node || !node->data) return false;
  const ResolutionEntry& res = PreviewResolution();
  const LONG H = static_cast<LONG>(res.height);
  const uint8_t format = node->pixelFormat;
  *view = RawFrameView{res.width, res.height, {}, false};
  if (node->roiFlag) {
    RECT full = node->full;
    if (!full.left && !full.top && !full.right && !full.bottom)
      full = {0, 0, static_cast<LONG>(res.width), H};
    const RECT& roi = node->roi;
    if (roi.right <= roi.left || roi.bottom <= roi.top || roi.left < full.left ||
        roi.top < full.top)
      return false;
    view->width = static_cast<uint32_t>(roi.right - roi.left);
    view->height = static_cast<uint32_t>(roi.bottom - roi.top);
    if (!SameRect(roi, full) &&
        !CropInPlace(node->data, full.right - full.left, full.bottom - full.top, view->width,
                     view->height, roi.left - full.left, roi.top - full.top,
                     PixelFormatBytes(format), node->trailerLength))
      return false;
    view->rect = roi;
    if (helper && helper->upsideDown) {
      view->rect.top = H - roi.bottom;
      view->rect.bottom = H - roi.top;
    }
    view->hasRoi = true;
  }
  ConvertRawFrame(node->data, static_cast<int32_t>(view->width), static_cast<int32_t>(view->height),
                  format);
  const uint32_t factor = node->binningFactor;
  if (factor > 1) {
    SoftwareBinning(node->data, view->width, view->height, factor, node->binningMode,
                    RawFormatBits(format), !(descriptor->flags & CAP_MONO));
    view->width = SoftwareBinnedSize(view->width, factor);
    view->height = SoftwareBinnedSize(view->height, factor);
  }
  return true;
}

void BaseImpl::DeliverRawFrame(FrontBufferNode* node) {
  if (!rawDataCallback) return;
  RawFrameView view;
  if (!PrepareRawFrame(node, &view)) return;
  rawDataCallback(node->data, view.Roi(), node->pixelFormat, rawDataContext);
}
