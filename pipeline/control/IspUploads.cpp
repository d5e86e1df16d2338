// The three measurement rectangles (auto exposure, white balance, black
// balance) and what a camera with an on-camera ISP is sent of them and of
// the pipeline's tables at start.
//
// A rectangle is in output pixels at the interface and in processing
// pixels in the context; the ISP takes it relative to the sensor ROI, whose
// rows run bottom up.
#include <cstdint>
#include <vector>

#include "core/ProcessFlags.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// The product is taken in 64 bits so that it cannot overflow, and the division cuts towards zero.
// Scaling there and back can therefore lose a pixel: 101 from 2000 to 1000 gives 50, and 50 back
// gives 100. A size of 0 gives 0 instead of a division by zero.
int32_t Scale(int32_t v, int32_t to, int32_t from) {
  if (from <= 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(v) * to / from);
}

// Points at four numbers in the order left, top, right, bottom, in processing pixels. RelativeRect
// gives the matching four in the pipeline's parameters; SetAuxRects writes both so that they
// describe the same area.
int32_t* PixelRect(PlContextBase& ctx, IspRect which) {
  switch (which) {
    case IspRect::AE:
      return ctx.aeRectPx;
    case IspRect::AWB:
      return ctx.awbRectPx;
    default:
      return ctx.abbRectPx;
  }
}

int32_t* RelativeRect(PlContextBase& ctx, IspRect which) {
  switch (which) {
    case IspRect::AE:
      return ctx.params.aeRect;
    case IspRect::AWB:
      return ctx.params.awbRect;
    default:
      return ctx.params.abbRect;
  }
}

}  // namespace

// All checks come before the first write, so a refused rectangle leaves the stored ones as they
// were.
HRESULT PLHlperBase::SetAuxRects(const RECT* r, std::initializer_list<IspRect> which) {
  PlContextBase* ctx = Context();
  if (!ctx || !r) return E_INVALIDARG;
  const int32_t ow = ctx->outWidth, oh = ctx->outHeight;
  // Right and bottom must lie below the output size, not on it: an output 1920 wide takes a right
  // edge up to 1919.
  if (r->left < 0 || r->left >= r->right || r->right >= ow) return E_INVALIDARG;
  if (r->top < 0 || r->top >= r->bottom || r->bottom >= oh) return E_INVALIDARG;
  // With an output of 1920 and a processing width of 960, a left edge of 400 becomes 200.
  const PlRect px = {Scale(r->left, ctx->width, ow), Scale(r->top, ctx->height, oh),
                     Scale(r->right, ctx->width, ow), Scale(r->bottom, ctx->height, oh)};
  const PlRect rel = PL_GetRelativeRect(ctx, px);
  for (IspRect w : which) {
    int32_t* p = PixelRect(*ctx, w);
    int32_t* q = RelativeRect(*ctx, w);
    p[0] = px.left, p[1] = px.top, p[2] = px.right, p[3] = px.bottom;
    q[0] = rel.left, q[1] = rel.top, q[2] = rel.right, q[3] = rel.bottom;
  }
  // The uploads come after the stores because PushIspRect takes its rectangle from the context,
  // not from r.
  if (Flags() & CAP_ISP)
    for (IspRect w : which) PushIspRect(w);
  return S_OK;
}

HRESULT PLHlperBase::PL_SetAERect(const RECT* r) { return SetAuxRects(r, {IspRect::AE}); }
HRESULT PLHlperBase::PL_SetAWBRect(const RECT* r) { return SetAuxRects(r, {IspRect::AWB}); }
HRESULT PLHlperBase::PL_SetABBRect(const RECT* r) { return SetAuxRects(r, {IspRect::ABB}); }
HRESULT PLHlperBase::PL_SetAuxRectAll(const RECT* r) {
  return SetAuxRects(r, {IspRect::AE, IspRect::AWB, IspRect::ABB});
}

// Scales the stored rectangle back to output pixels, makes it relative to the sensor ROI with its
// rows turned over, and hands it to the camera. CAP_ISP is not tested here; SetAuxRects and
// PushIspRects do that.
void PLHlperBase::PushIspRect(IspRect which) {
  if (which == IspRect::ABB && !PLHlperIspHasABB()) return;
  RECT r = {};
  if (PlContextBase* ctx = Context()) {
    const int32_t* p = PixelRect(*ctx, which);
    r.left = Scale(p[0], ctx->outWidth, ctx->width);
    r.top = Scale(p[1], ctx->outHeight, ctx->height);
    r.right = Scale(p[2], ctx->outWidth, ctx->width);
    r.bottom = Scale(p[3], ctx->outHeight, ctx->height);
  }
  const ResolutionEntry& full = resolutions[resolutionIndex];
  const int32_t H = static_cast<int32_t>(full.height);
  RECT roi = {};
  PLHlperGetSensorRoi(&roi);
  // An all-zero ROI stands for the whole frame of the current resolution.
  if (!roi.left && !roi.top && !roi.right && !roi.bottom)
    roi = {0, 0, static_cast<LONG>(full.width), H};
  // Brings the ROI's rows into the rectangle's top-down direction. With H = 1000, an ROI from 100
  // to 700 covers rows 300 to 900.
  const int32_t top = H - roi.bottom;
  const int32_t bottom = H - roi.top;
  // A rectangle not wholly inside the ROI is not sent. The test also keeps the differences below
  // from going negative before they are cast to unsigned.
  if (r.left < roi.left || r.right > roi.right || r.top < top || r.bottom > bottom) return;
  const uint32_t x = static_cast<uint32_t>(r.left - roi.left);
  const uint32_t w = static_cast<uint32_t>(r.right - r.left);
  // Counted from the ROI's lower edge: with that edge at 900, a rectangle from 400 to 600 gives y
  // = 300 and h = 200.
  const uint32_t y = static_cast<uint32_t>(bottom - r.bottom);
  const uint32_t h = static_cast<uint32_t>(r.bottom - r.top);
  switch (which) {
    case IspRect::AE:
      // The arguments go axis by axis, offset then size, not x, y, w, h; a swap would still
      // compile.
      PLHlperIspSetAERect(x, w, y, h);
      break;
    case IspRect::AWB:
      PLHlperIspSetAWBRect(x, w, y, h);
      break;
    case IspRect::ABB:
      PLHlperIspSetABBRect(x, w, y, h);
      break;
  }
}

void PLHlperBase::PushIspAERect() { PushIspRect(IspRect::AE); }
void PLHlperBase::PushIspAWBRect() { PushIspRect(IspRect::AWB); }
void PLHlperBase::PushIspABBRect() { PushIspRect(IspRect::ABB); }

void PLHlperBase::PushIspRects() {
  if (!(Flags() & CAP_ISP)) return;
  PushIspAWBRect();
  PushIspAERect();
  PushIspABBRect();
}

// Neutral tables where the pipeline sends none of its own (raw output, or
// a switch that keeps it from the ISP), then the pipeline's matrix (its
// 14-bit coefficients), tone table and white balance.
void PLHlperBase::PushIspTables() {
  if (!(Flags() & CAP_ISP)) return;
  const bool raw = RawOutput();
  if (raw || !Switches.IspWB) {
    const int32_t gains[3] = {256, 256, 256};
    PLHlperIspSetWB(gains);
  }
  // The offsets have no switch of their own, so they are sent for raw output only.
  if (raw) {
    const uint16_t offsets[3] = {0, 0, 0};
    PLHlperIspSetBB(offsets);
  }
  if (raw || !Switches.IspMatrix) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    PLHlperIspSetMatrix(identity);
  }
  if (raw || !Switches.IspGamma) {
    // One entry for each value of IspGammaDepth() bits, each mapped to itself: a depth of 12 gives
    // 4096 entries, 0 to 4095.
    std::vector<uint16_t> table(size_t{1} << IspGammaDepth());
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i);
    PLHlperIspSetGamma(table.data());
  }
  PlContextBase* ctx = Context();
  // What follows is the pipeline's own data, so it needs a context, and one marked as having an
  // ISP.
  if (!ctx || !ctx->hasIsp) return;
  double matrix[9];
  // 14 fraction bits: a coefficient of 16384 becomes 1.0 and 8192 becomes 0.5.
  for (int i = 0; i < 9; ++i) matrix[i] = ctx->colorCoef[i] * (1.0 / 16384);
  if (ctx->callbacks.OnIspMatrix) ctx->callbacks.OnIspMatrix(matrix, ctx->callbacks.context);
  if (context8) {
    PL_UpdateToneLut(context8);
    PL_UpdateWhiteBalanceLut(context8);
  } else {
    // context16 is used without a test, so it must be set whenever context8 is null.
    PL_UpdateToneLut(context16);
    PL_UpdateWhiteBalanceLut(context16);
  }
}
