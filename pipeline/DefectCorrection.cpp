// Defect-pixel correction of raw frames on the thread that read them: each
// listed pixel takes a value from its nearest neighbours of the same colour
// (two pixels away in a Bayer frame, adjacent in a grey one, the luma of the
// adjacent pixels in a YUV 4:2:2 frame), in place and in list order.
#include "core/ProcessFlags.h"
#include "pipeline/Pipeline.h"
#include "pipeline/StageTrace.h"

namespace {

// One frame of w x h samples, rows of exactly w.
template <class Sample>
struct Plane {
  Sample* frame;
  int32_t w;
  int32_t h;
  uint32_t At(int32_t x, int32_t y) const { return frame[size_t(y) * size_t(w) + size_t(x)]; }
  void Set(int32_t x, int32_t y, uint32_t v) {
    frame[size_t(y) * size_t(w) + size_t(x)] = static_cast<Sample>(v);
  }
  bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  bool Interior(int32_t x, int32_t y, int32_t d) const {
    return x >= d && y >= d && x + d < w && y + d < h;
  }
  void Mean4(int32_t x, int32_t y, int32_t d) {
    Set(x, y, (At(x, y - d) + At(x, y + d) + At(x - d, y) + At(x + d, y)) >> 2);
  }
};

// Near a border the pixel takes its one same-colour neighbour inward; a
// frame too small to hold that neighbour leaves it as it is.
template <class Sample>
void EdgeRule(Plane<Sample>& p, int32_t x, int32_t y, int32_t d) {
  if (x < d) {
    if (x + d < p.w) p.Set(x, y, p.At(x + d, y));
  } else if (x >= p.w - d) {
    p.Set(x, y, p.At(x - d, y));
  } else if (y < d) {
    if (y + d < p.h) p.Set(x, y, p.At(x, y + d));
  } else if (y >= p.h - d) {
    p.Set(x, y, p.At(x, y - d));
  } else {
    p.Mean4(x, y, d);
  }
}

// The records of a frame that holds only the ROI are filtered by it, moved
// into it, and all take the edge rules.
template <class Sample>
void CorrectDefects(uint32_t count, const DefectRecord* list, int32_t w, int32_t h, Sample* frame,
                    const PlRect* roi, int32_t d) {
  if (roi) {
    Plane<Sample> p{frame, roi->right - roi->left, roi->bottom - roi->top};
    if (p.w <= 0 || p.h <= 0) return;
    for (uint32_t i = 0; i < count; ++i) {
      const DefectRecord& r = list[i];
      if (r.x < roi->left || r.x >= roi->right || r.y < roi->top || r.y >= roi->bottom) continue;
      EdgeRule(p, r.x - roi->left, r.y - roi->top, d);
    }
    return;
  }
  Plane<Sample> p{frame, w, h};
  for (uint32_t i = 0; i < count; ++i) {
    const DefectRecord& r = list[i];
    if (!p.Inside(r.x, r.y)) continue;
    if (r.use == 1 && p.Interior(r.x, r.y, d))
      p.Mean4(r.x, r.y, d);
    else
      EdgeRule(p, r.x, r.y, d);
  }
}

template <class Sample>
void CorrectDefectBayer(uint32_t count, const DefectRecord* list, int32_t w, int32_t h,
                        Sample* frame, const PlRect* roi) {
  CorrectDefects(count, list, w, h, frame, roi, 2);
}

template <class Sample>
void CorrectDefectMono(uint32_t count, const DefectRecord* list, int32_t w, int32_t h,
                       Sample* frame, const PlRect* roi) {
  CorrectDefects(count, list, w, h, frame, roi, 1);
}

// The luma byte of pixel x in a row of a YUV 4:2:2 frame: U Y V Y carries
// it at 2x + 1, V U Y Y at 2 and 3 of each pair's four bytes.
size_t YuvLumaByte(uint8_t pixelFormat, int32_t x) {
  if (pixelFormat == PixelFormatUyvy) return 2 * size_t(x) + 1;
  return 4 * size_t(x / 2) + 2 + size_t(x & 1);
}

void CorrectDefectYuv(uint8_t pixelFormat, uint32_t count, const DefectRecord* list, int32_t w,
                      int32_t h, uint8_t* frame, const PlRect* roi) {
  int32_t left = 0, top = 0;
  if (roi) {
    left = roi->left;
    top = roi->top;
    w = roi->right - roi->left;
    h = roi->bottom - roi->top;
  }
  const size_t row = 2 * size_t(w > 0 ? w : 0);
  for (uint32_t i = 0; i < count; ++i) {
    const DefectRecord& r = list[i];
    if (r.use != 1) continue;
    const int32_t x = r.x - left;
    const int32_t y = r.y - top;
    if (x < 1 || y < 1 || x + 1 >= w || y + 1 >= h) continue;
    auto luma = [&](int32_t xx, int32_t yy) -> uint32_t {
      return frame[row * size_t(yy) + YuvLumaByte(pixelFormat, xx)];
    };
    const uint32_t vertical = luma(x, y - 1) + luma(x, y + 1);
    frame[row * size_t(y) + YuvLumaByte(pixelFormat, x)] = static_cast<uint8_t>(
        (x & 1) ? vertical >> 1 : (vertical + luma(x - 1, y) + luma(x + 1, y)) >> 2);
  }
}

template <class Ctx, class Sample>
void CorrectDefect(Ctx* ctx, uint32_t count, const DefectRecord* list, int32_t w, int32_t h,
                   Sample* frame, const PlRect* roi) {
  if (!ctx || !list || count == 0 || !frame) return;
  // The trace carries the list and its length in its row fields.
  TraceStage(*ctx, "PL_CorrectDefect", PL_TRACE_WHOLE_FRAME, list, static_cast<int32_t>(count));
  if (Switches.DisableDefect || !(ctx->params.optionFlags & PL_OPT_DEFECT)) return;
  switch (ctx->pixelFormat) {
    case PixelFormatRaw8:
    case PixelFormatRaw10:
    case PixelFormatRaw12:
    case PixelFormatRaw14:
    case PixelFormatRaw16:
    case PixelFormatSensor9:
    case PixelFormatSensor10:
      if (ctx->colour)
        CorrectDefectBayer(count, list, w, h, frame, roi);
      else
        CorrectDefectMono(count, list, w, h, frame, roi);
      return;
    case PixelFormatVuyy:
    case PixelFormatUyvy:
      CorrectDefectYuv(ctx->pixelFormat, count, list, w, h, reinterpret_cast<uint8_t*>(frame), roi);
      return;
    default:
      return;
  }
}

}  // namespace

void PL_CorrectDefect(PlContext* ctx, uint32_t count, const DefectRecord* list, int32_t width,
                      int32_t height, uint8_t* frame, const PlRect* roi) {
  CorrectDefect(ctx, count, list, width, height, frame, roi);
}

void PL_CorrectDefect(PlContext16* ctx, uint32_t count, const DefectRecord* list, int32_t width,
                      int32_t height, uint16_t* frame, const PlRect* roi) {
  CorrectDefect(ctx, count, list, width, height, frame, roi);
}
