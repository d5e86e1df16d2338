// The raw-data callback's view of a frame: the ROI cut out of the frame as
// read, converted by the model, binned, with the ROI in the caller's
// orientation. Runs on the thread that holds the node.
#include "core/BaseImpl.h"
#include "core/SoftwareBinning.h"
#include "device/FrameConversions.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// A node whose rectangles do not fit its frame is not handed on.
void BaseImpl::DeliverRawFrame(FrontBufferNode* node) {
  if (!rawDataCallback || !node || !node->data) return;
  const ResolutionEntry& res = PreviewResolution();
  const LONG H = static_cast<LONG>(res.height);
  const uint8_t format = node->pixelFormat;
  uint32_t w = res.width, h = res.height;
  RECT rect = {};
  const RECT* handed = nullptr;
  if (node->roiFlag) {
    RECT full = node->full;
    if (!full.left && !full.top && !full.right && !full.bottom)
      full = {0, 0, static_cast<LONG>(res.width), H};
    const RECT& roi = node->roi;
    if (roi.right <= roi.left || roi.bottom <= roi.top || roi.left < full.left ||
        roi.top < full.top)
      return;
    w = static_cast<uint32_t>(roi.right - roi.left);
    h = static_cast<uint32_t>(roi.bottom - roi.top);
    if (!SameRect(roi, full) &&
        !CropInPlace(node->data, full.right - full.left, full.bottom - full.top, w, h,
                     roi.left - full.left, roi.top - full.top, PixelFormatBytes(format),
                     node->trailerLength))
      return;
    rect = roi;
    if (helper && helper->upsideDown) {
      rect.top = H - roi.bottom;
      rect.bottom = H - roi.top;
    }
    handed = &rect;
  }
  ConvertRawFrame(node->data, static_cast<int32_t>(w), static_cast<int32_t>(h), format);
  if (node->binningFactor > 1)
    SoftwareBinning(node->data, w, h, node->binningFactor, node->binningMode, RawFormatBits(format),
                    !(descriptor->flags & CAP_MONO));
  rawDataCallback(node->data, handed, format, rawDataContext);
}
