// Creation and deletion of both context kinds.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/TraceLog.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PlWorkers.h"
#include "pipeline/Stages.h"

// Makes and frees the record kept for each open camera, with one template serving both sample
// widths. NewContext copies the creation info first, then derives tables and buffers from those
// fields, and applies the parameters last, so the order of its steps matters. A null return on the
// way lets the unique_ptr free what was already made. Format tables are searched from the deepest
// format down, so the depth found is the greatest one supported.
uint8_t GetMaxDepth(const uint8_t* formatTable) {
  if (!formatTable) return 8;
  if (formatTable[PixelFormatRaw16]) return 16;
  if (formatTable[PixelFormatRaw14]) return 14;
  if (formatTable[PixelFormatRaw12] || formatTable[PixelFormatSensor10]) return 12;
  if (formatTable[PixelFormatRaw10]) return 10;
  return 8;
}

bool IsIdentityMatrix(const double* matrix) {
  constexpr double tolerance = 1.1920928955078125e-7;  // 2^-23
  for (int i = 0; i < 9; ++i) {
    const double identity = (i % 4 == 0) ? 1.0 : 0.0;
    // Written as a negated <= so that a NaN entry, for which each comparison is false, counts as
    // not identity.
    if (!(std::fabs(matrix[i] - identity) <= tolerance)) return false;
  }
  return true;
}

namespace {

template <class Ctx>
constexpr bool IsHighDepth = sizeof(typename Ctx::Sample) == 2;

void CopyCreateFlags(PlContextBase& ctx, const PlCreateInfo& info) {
  ctx.usb3 = info.usb3;
  ctx.hasIsp = info.hasIsp;
  ctx.ispHasAbb = info.ispHasAbb;
  ctx.ispNoGamma = info.ispNoGamma;
  ctx.hasToneMapping = info.hasToneMapping;
  ctx.aePercentMode = info.aePercentMode;
  ctx.outputFormat = info.outputFormat;
  ctx.outBytesPerPixel = OutBytesPerPixel(info.outputFormat);
  ctx.bayerIndex = static_cast<int32_t>(info.bayerIndex);
  PL_SetByteOrder(&ctx, info.colorBgr != 0);
  ctx.allowWorkers = info.allowWorkers;
  ctx.upsideDown = info.upsideDown;
  ctx.hasCg = info.hasCg;
  ctx.cgDefault = info.cgDefault;
  ctx.aePolicyDefault = info.aePolicyDefault;
  ctx.colour = info.colour;
  ctx.ispLevelRange = info.ispLevelRange;
  ctx.hasLowNoise = info.hasLowNoise;
  ctx.lowNoiseDefault = info.lowNoiseDefault;
  ctx.settings = info.settings;
  ctx.resolutionIndex = info.resolutionIndex;
  ctx.expoTimePerResolution = info.expoTimePerResolution;
  ctx.outWidth = info.outWidth;
  ctx.outHeight = info.outHeight;
  ctx.width = info.width;
  ctx.height = info.height;
  ctx.maxWidth = info.maxWidth;
  ctx.maxHeight = info.maxHeight;
}

// A missing range leaves its fields at the zeros the record was created with. Auto exposure starts
// with the camera's whole range as its limits.
void CopyRanges(PlContextBase& ctx, const PlCreateInfo& info) {
  if (info.gainRange) {
    ctx.gainMin = ctx.aeGainMin = info.gainRange->min;
    ctx.gainMax = ctx.aeGainMax = info.gainRange->max;
    ctx.gainDefault = ctx.appliedGain = info.gainRange->def;
  }
  if (info.expoTimeRange) {
    ctx.timeMin = ctx.aeTimeMin = info.expoTimeRange->min;
    ctx.timeMax = ctx.aeTimeMax = info.expoTimeRange->max;
    ctx.timeDefault = ctx.appliedExpoTime = info.expoTimeRange->def;
  }
}

// A centred rectangle one fifth of the frame on each side: 1920 x 1080 gives 768, 432, 1152, 648.
void SetDefaultPixelRect(int32_t* rect, int32_t width, int32_t height) {
  rect[0] = 2 * width / 5;
  rect[1] = 2 * height / 5;
  rect[2] = rect[0] + width / 5;
  rect[3] = rect[1] + height / 5;
}

template <class Ctx>
void FillTables(Ctx& ctx) {
  for (size_t i = 0; i < Ctx::TableSize; ++i) {
    // White balance starts as identity: each entry maps to its own index.
    for (auto& lut : ctx.wbLut) lut[i] = static_cast<typename Ctx::Sample>(i);
    ctx.lumaWeight[0][i] = static_cast<double>(i) * 0.299;
    ctx.lumaWeight[1][i] = static_cast<double>(i) * 0.587;
    ctx.lumaWeight[2][i] = static_cast<double>(i) * 0.114;
  }
  // The cast truncates toward zero and nothing is clamped here: entry 0 is -18 and entry 255 is
  // 278, so users of the table must allow for values outside 0..255.
  for (int i = 0; i < 256; ++i) ctx.yuvLumaTable[i] = static_cast<int32_t>((i - 16) * 1.164);
}

// Bytes of the resize buffer: the larger of the output and the processing
// image, in rows padded to 4 bytes.
template <class Ctx>
uint64_t ResizeBufferBytes(const Ctx& ctx) {
  constexpr uint32_t bits = 8 * sizeof(typename Ctx::Sample);
  return std::max(DibImageBytes(ctx.outWidth, ctx.outHeight, ctx.outBytesPerPixel, bits),
                  DibImageBytes(ctx.width, ctx.height, ctx.outBytesPerPixel, bits));
}

template <class Ctx>
bool NeedsResizeBuffer(const Ctx& ctx) {
  bool differs = ctx.outWidth != ctx.width || ctx.outHeight != ctx.height;
  // A 16-bit context with an output of 8-bit samples, or with Grey16, needs the buffer even when
  // the sizes match.
  if constexpr (IsHighDepth<Ctx>) differs = differs || !IsWideColourOutput(ctx.outputFormat);
  // Grey16 from a mono camera goes without the buffer, even when the sizes differ.
  return differs && (ctx.colour || ctx.outputFormat != OutputFormatGrey16);
}

template <class Ctx>
void AllocIppScratch(Ctx& ctx) {
  const size_t w = std::max(ctx.outWidth, ctx.width);
  const size_t h = std::max(ctx.outHeight, ctx.height);
  constexpr size_t scale = sizeof(typename Ctx::Sample);
  // Four channels per pixel, sized for the larger of output and processing image; scale doubles
  // the bytes for 16-bit samples, as the buffer is typed in bytes.
  ctx.ippScratch[0] = AllocPlBuffer<uint8_t>(h * (w + 4) * 4 * scale);
}

template <class Ctx>
Ctx* NewContext(const PlCreateInfo& info) {
  if (LogInfoOn()) LogMessage("%s: ColorBGR = %s", "PL_New", TrueFalse(info.colorBgr));
  if (info.outWidth <= 0 || info.outHeight <= 0) return nullptr;
  // The parentheses value-initialise the record, so fields not set below start at zero or null.
  std::unique_ptr<Ctx> ctx(new (std::nothrow) Ctx());
  if (!ctx) return nullptr;
  ctx->aeMutex = std::make_unique<std::mutex>();
  ctx->histogramMutex = std::make_unique<std::mutex>();
  ctx->ffcMutex = std::make_unique<std::mutex>();
  ctx->dfcMutex = std::make_unique<std::mutex>();
  ctx->vignetMutex = std::make_unique<std::shared_mutex>();

  ctx->callbacks = info.callbacks;
  ctx->useSimd = (LogFlags & ENABLE_SIMD) ? 1 : 0;
  ctx->useIpp = (LogFlags & ENABLE_IPP) ? 1 : 0;
  ctx->pixelFormat = info.pixelFormat;
  if (info.formatTable) std::copy_n(info.formatTable, PixelFormatCount, ctx->formatSupported);
  ctx->maxDepth = GetMaxDepth(info.formatTable);
  // An 8-bit context of a 12-bit camera has depth 8 but maxDepth 12.
  ctx->depth = IsHighDepth<Ctx> ? ctx->maxDepth : 8;

  CopyCreateFlags(*ctx, info);
  CopyRanges(*ctx, info);
  std::copy_n(info.colorMatrix, 9, ctx->colorMatrix);
  ctx->matrixActive = !IsIdentityMatrix(info.colorMatrix);
  // Needs width and height, which CopyCreateFlags has set.
  for (int32_t* rect : {ctx->aeRectPx, ctx->awbRectPx, ctx->abbRectPx})
    SetDefaultPixelRect(rect, ctx->width, ctx->height);
  for (int i = 0; i < 3; ++i) {
    ctx->baseGain[i] = static_cast<int32_t>(info.baseGain[i]);
    ctx->wbGain[i] = 256;
  }
  ctx->usmRadius = 2;
  ctx->usmThreshold = 0;
  if constexpr (IsHighDepth<Ctx>)
    ctx->userLut = info.userLut16;
  else
    ctx->userLut = info.userLut8;

  PL_DefaultParams(ctx.get(), ctx->params);
  ctx->params.processFlags = 0xFF;
  FillTables(*ctx);

  if (NeedsResizeBuffer(*ctx)) {
    const uint64_t bytes = ResizeBufferBytes(*ctx);
    // Matters where size_t is 32 bits: the cast below would otherwise cut the size.
    if (bytes > SIZE_MAX) return nullptr;
    ctx->resizeBufferBytes = size_t(bytes);
    // The count is in samples; rows are padded to 4 bytes, so the division leaves no remainder.
    ctx->resizeBuffer =
        AllocPlBuffer<typename Ctx::Sample>(ctx->resizeBufferBytes / sizeof(typename Ctx::Sample));
    if (!ctx->resizeBuffer) return nullptr;
  }
  if (ctx->useIpp && ctx->colour) AllocIppScratch(*ctx);
  if (ctx->hasToneMapping) GenerateAcesTables(*ctx, info.acesParam);

  // A block handed in by the creator takes precedence over loading.
  if (info.savedParams)
    PL_SetParams(ctx.get(), info.savedParams);
  else
    PL_LoadParams(ctx.get());
  // Ownership passes to the caller, who gives it back through PL_Delete.
  return ctx.release();
}

template <class Ctx>
void DeleteContext(Ctx* ctx) {
  if (LogInfoOn()) LogMessage("%s", "PL_Delete");
  if (!ctx) return;
  // Workers hold a pointer to the context, so they must end before it is freed.
  PL_Stop(ctx);
  // Owned buffers and mutexes go with the record; the user LUT, the user
  // curves, the settings store and the callback context are not owned.
  delete ctx;
}

}  // namespace

PlContext* PL_New(const PlCreateInfo& info) { return NewContext<PlContext>(info); }
PlContext16* PL_New16(const PlCreateInfo& info) { return NewContext<PlContext16>(info); }
// The record has no virtual destructor, so each kind is deleted through its own type.
void PL_Delete(PlContext* ctx) { DeleteContext(ctx); }
void PL_Delete(PlContext16* ctx) { DeleteContext(ctx); }
