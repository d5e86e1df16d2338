// Unsharp masking of the processed image: the image is saved, blurred with
// a Gaussian (the image library's while useIpp is set and its filter could
// be prepared, else the own separable one), and each sample is pushed away
// from its blurred value (the vector combination when allowed).
//
// Mono members (the grey output formats) blur and push the one sample of a
// pixel, colour members the first three; a fourth sample and the row
// padding keep their values, with or without the vector combination.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/TraceLog.h"
#include "kernels/KernelTypes.h"
#include "kernels/UsmCombine.h"
#include "pipeline/Stages.h"
#include "platform/imagelib/GaussianFilter.h"
#include "platform/imagelib/ImageLibrary.h"

namespace {

constexpr int32_t kMaxTaps = 2 * 10 + 1;  // usmRadius is at most 10

// The library filter's and the own kernels' sigma for n taps.
double KernelSigma(int32_t n) { return ((n - 1) * 0.5 - 1) * 0.3 + 0.8; }

bool GreyFormat(uint32_t outputFormat) {
  return outputFormat == OutputFormatGrey8 || outputFormat == OutputFormatGrey16;
}

// A buffer of at least bytes, reused while it is large enough.
bool Ensure(PlBuffer<uint8_t>& buffer, size_t have, size_t bytes) {
  if (buffer && have >= bytes) return true;
  buffer = AllocPlBuffer<uint8_t>(bytes);
  return buffer != nullptr;
}

struct UsmFrame {
  int32_t w, h;
  uint32_t spp;       // samples per pixel of the image
  uint32_t channels;  // samples blurred and pushed: 1 or 3
  size_t stride;      // bytes a row
  size_t bytes;       // of the image
};

}  // namespace

void GaussianKernel(double* weights, int32_t n) {
  static const double k3[] = {0.25, 0.5, 0.25};
  static const double k5[] = {0.0625, 0.25, 0.375, 0.25, 0.0625};
  static const double k7[] = {0.03125, 0.109375, 0.21875, 0.28125, 0.21875, 0.109375, 0.03125};
  switch (n) {
    case 1:
      weights[0] = 1.0;
      return;
    case 3:
      std::copy_n(k3, 3, weights);
      return;
    case 5:
      std::copy_n(k5, 5, weights);
      return;
    case 7:
      std::copy_n(k7, 7, weights);
      return;
    default:
      break;
  }
  const double c = (n - 1) / 2, sigma = KernelSigma(n);
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    weights[i] = std::exp(-(i - c) * (i - c) / (2 * sigma * sigma));
    sum += weights[i];
  }
  for (int32_t i = 0; i < n; ++i) weights[i] /= sum;
}

// The own blur: a horizontal pass into the intermediate, a vertical pass
// into the target; taps outside the image are left out and the weights of
// the others renormalised, and each pass rounds. Only the pushed samples
// are written: the combination reads no other.
template <class T>
void UsmBlur(const T* source, T* target, T* intermediate, uint32_t spp, uint32_t channels,
             int32_t w, int32_t h, size_t strideSamples, int32_t n) {
  double k[kMaxTaps];
  GaussianKernel(k, n);
  const int32_t a = n / 2;
  auto pass = [&](const T* from, T* to, int32_t along, auto sampleAt) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // The taps inside the image: q = p - a + i in 0..along - 1.
        const int32_t p = sampleAt.position(x, y);
        const int32_t first = std::max(0, a - p), last = std::min(n, along - p + a);
        for (uint32_t c = 0; c < channels; ++c) {
          double s = 0, t = 0;
          for (int32_t i = first; i < last; ++i) {
            s += k[i] * from[sampleAt.index(x, y, p - a + i, c)];
            t += k[i];
          }
          to[size_t(y) * strideSamples + size_t(x) * spp + c] = T(s / t + 0.5);
        }
      }
  };
  struct Horizontal {
    size_t stride;
    uint32_t spp;
    int32_t position(int32_t x, int32_t) const { return x; }
    size_t index(int32_t, int32_t y, int32_t q, uint32_t c) const {
      return size_t(y) * stride + size_t(q) * spp + c;
    }
  };
  struct Vertical {
    size_t stride;
    uint32_t spp;
    int32_t position(int32_t, int32_t y) const { return y; }
    size_t index(int32_t x, int32_t, int32_t q, uint32_t c) const {
      return size_t(q) * stride + size_t(x) * spp + c;
    }
  };
  pass(source, intermediate, w, Horizontal{strideSamples, spp});
  pass(intermediate, target, h, Vertical{strideSamples, spp});
}

namespace {

// (Re)prepares the library filter for the frame; false when it cannot be.
template <class T>
bool PrepareUsmGaussian(PlContextBase& ctx, const UsmFrame& f) {
  PlUsmScratch& u = ctx.usm;
  constexpr uint32_t bits = 8 * sizeof(T);
  if (u.spec && u.radius == ctx.usmRadius && u.width == f.w && u.height == f.h &&
      u.channels == f.channels && u.bits == bits)
    return true;
  u.spec.reset();
  u.work.reset();
  const int32_t k = 2 * ctx.usmRadius + 1;
  imagelib::GaussianBufferBytes sizes{};
  if (!imagelib::GaussianBufferSizes(f.w, f.h, k, bits, int32_t(f.channels), sizes)) return false;
  PlBuffer<uint8_t> spec = AllocPlBuffer<uint8_t>(sizes.spec);
  PlBuffer<uint8_t> work = AllocPlBuffer<uint8_t>(sizes.work);
  if (!spec || !work ||
      !imagelib::GaussianInit(f.w, f.h, k, float(KernelSigma(k)), bits, int32_t(f.channels),
                              spec.get())) {
    if (LogErrorOn()) LogMessage("%s: no Gaussian filter for radius %d", "ApplyUsm", ctx.usmRadius);
    return false;
  }
  u.spec = std::move(spec);
  u.work = std::move(work);
  u.radius = ctx.usmRadius;
  u.width = f.w;
  u.height = f.h;
  u.channels = f.channels;
  u.bits = bits;
  return true;
}

// The library blur; 4-sample pixels go through 3-sample copies.
template <class T>
bool UsmBlurIpp(PlContextBase& ctx, const T* source, T* target, const UsmFrame& f) {
  PlUsmScratch& u = ctx.usm;
  const int32_t step = int32_t(f.stride);
  if (f.spp == f.channels)
    return imagelib::GaussianFilter(source, step, target, step, f.w, f.h, u.spec.get(),
                                    u.work.get());
  if (f.spp != 4) return false;
  const size_t threeStride = kernels::DibRowBytes(f.w, 3, 8 * sizeof(T));
  const size_t bytes = threeStride * size_t(f.h);
  if (!Ensure(u.three[0], u.threeBytes, bytes) || !Ensure(u.three[1], u.threeBytes, bytes)) {
    u.threeBytes = 0;
    return false;
  }
  u.threeBytes = std::max(u.threeBytes, bytes);
  T* three = reinterpret_cast<T*>(u.three[0].get());
  T* blurred = reinterpret_cast<T*>(u.three[1].get());
  imagelib::Copy4To3(source, step, three, int32_t(threeStride), f.w, f.h);
  if (!imagelib::GaussianFilter(three, int32_t(threeStride), blurred, int32_t(threeStride), f.w,
                                f.h, u.spec.get(), u.work.get()))
    return false;
  imagelib::Copy3To4(blurred, int32_t(threeStride), target, step, f.w, f.h);
  return true;
}

// The work buffers for the frame: false (nothing sharpened) when memory is short.
bool UsmBuffers(PlContextBase& ctx, const UsmFrame& f, size_t sampleBytes) {
  PlUsmScratch& u = ctx.usm;
  if (u.copy && u.blur && u.bytes >= f.bytes) return true;
  // Sized for the largest frame, or for this one when it is larger.
  const size_t most = kernels::DibRowBytes(ctx.maxWidth, f.spp, 8 * uint32_t(sampleBytes)) *
                      size_t(std::max(ctx.maxHeight, 0));
  const size_t bytes = std::max(most, f.bytes);
  u.intermediate.reset();
  u.copy = AllocPlBuffer<uint8_t>(bytes);
  u.blur = AllocPlBuffer<uint8_t>(bytes);
  u.bytes = u.copy && u.blur ? bytes : 0;
  if (!u.bytes && LogErrorOn()) LogMessage("%s: no work buffers", "ApplyUsm");
  return u.bytes != 0;
}

}  // namespace

template <class Ctx>
void ApplyUsm(Ctx& ctx, SampleOf<Ctx>* image, int32_t w, int32_t h) {
  using Sample = SampleOf<Ctx>;
  const uint32_t u = (ctx.params.optionFlags & PL_OPT_USM_MASK) >> PL_OPT_USM_SHIFT;
  if (u == 0 || !image || w <= 0 || h <= 0) return;
  const int32_t amount = int32_t(u * 128 / 100);
  const uint32_t spp = ctx.outBytesPerPixel;
  if (spp == 0) return;
  const uint32_t channels = GreyFormat(ctx.outputFormat) ? 1 : std::min(spp, 3u);
  const size_t stride = kernels::DibRowBytes(w, spp, 8 * sizeof(Sample));
  const UsmFrame f{w, h, spp, channels, stride, stride * size_t(h)};
  if (!UsmBuffers(ctx, f, sizeof(Sample))) return;
  PlUsmScratch& s = ctx.usm;
  auto* copy = reinterpret_cast<Sample*>(s.copy.get());
  auto* blur = reinterpret_cast<Sample*>(s.blur.get());
  std::memcpy(copy, image, f.bytes);

  // The library blur while useIpp is set; the own blur when it cannot run.
  const int32_t radius = std::clamp(ctx.usmRadius, 0, 10);
  bool blurred = ctx.useIpp && radius == ctx.usmRadius && PrepareUsmGaussian<Sample>(ctx, f) &&
                 UsmBlurIpp(ctx, copy, blur, f);
  if (!blurred) {
    if (!Ensure(s.intermediate, s.intermediate ? s.bytes : 0, s.bytes)) return;
    UsmBlur(copy, blur, reinterpret_cast<Sample*>(s.intermediate.get()), spp, channels, w, h,
            stride / sizeof(Sample), 2 * radius + 1);
  }

  const bool wide = sizeof(Sample) == 2;
  const int32_t threshold = int32_t(uint32_t(ctx.usmThreshold) & (wide ? 0xFFFFu : 0xFFu));
  const int32_t max = int32_t(kernels::MaxSample<Sample>(ctx.depth));
  bool done = false;
  if (ctx.useSimd) {
    if constexpr (sizeof(Sample) == 1)
      done = kernels::UsmApplyByte(copy, blur, image, uint32_t(w), uint32_t(h), spp, amount,
                                   threshold);
    else
      done = kernels::UsmApplyUshort(copy, blur, image, uint32_t(w), uint32_t(h), spp, ctx.depth,
                                     amount, threshold);
  }
  if (done) return;
  const size_t rowSamples = stride / sizeof(Sample);
  for (int32_t y = 0; y < h; ++y) {
    const size_t at = rowSamples * size_t(y);
    kernels::UsmCombineScalar(copy + at, blur + at, image + at, 0, size_t(w) * spp, spp, amount,
                              threshold, max);
  }
}

template void UsmBlur(const uint8_t*, uint8_t*, uint8_t*, uint32_t, uint32_t, int32_t, int32_t,
                      size_t, int32_t);
template void UsmBlur(const uint16_t*, uint16_t*, uint16_t*, uint32_t, uint32_t, int32_t, int32_t,
                      size_t, int32_t);
template void ApplyUsm(PlContext&, uint8_t*, int32_t, int32_t);
template void ApplyUsm(PlContext16&, uint16_t*, int32_t, int32_t);
