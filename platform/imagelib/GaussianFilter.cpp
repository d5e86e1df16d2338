// The separable Gaussian: per target row, the column pass over the kernel's
// source rows into a row of floats (the work buffer), then the row pass
// over it; rows and columns beyond the region repeat the edge ones.
#include "platform/imagelib/GaussianFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imagelib {

namespace {

// Sizes the weight array, so a spec takes the same number of bytes for every kernel size.
constexpr int32_t kMaxKernel = 255;

// The filter state as it lies in the caller's byte buffer. It goes in and out by memcpy, so that
// buffer needs no particular alignment.
struct GaussianSpec {
  int32_t width;
  int32_t height;
  int32_t kernelSize;
  int32_t channels;
  uint32_t bits;
  float weights[kMaxKernel];
};

// An odd kernel has a centre sample, so the window reaches equally far on both sides.
bool Usable(int32_t width, int32_t height, int32_t kernelSize, uint32_t bits, int32_t channels) {
  return width > 0 && height > 0 && kernelSize >= 1 && kernelSize <= kMaxKernel &&
         (kernelSize & 1) && (bits == 8 || bits == 16) && (channels == 1 || channels == 3);
}

template <class T>
bool Filter(const T* source, int32_t sourceStep, T* target, int32_t targetStep, int32_t width,
            int32_t height, const uint8_t* specBytes, uint8_t* work) {
  if (!source || !target || !specBytes || !work) return false;
  GaussianSpec spec;
  std::memcpy(&spec, specBytes, sizeof spec);
  // The loops below trust the region and sample type they are called with, so a spec made for
  // others is refused before anything is written.
  if (spec.width != width || spec.height != height || spec.bits != 8 * sizeof(T)) return false;
  const int32_t a = spec.kernelSize / 2, c = spec.channels;
  const size_t samples = size_t(width) * c;
  // Unlike the spec, the work buffer is used in place as floats, so it must be aligned for float
  // and hold width x channels of them.
  auto* row = reinterpret_cast<float*>(work);
  auto sourceRow = [&](int32_t y) {
    y = std::clamp(y, 0, height - 1);
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(source) +
                                      ptrdiff_t(sourceStep) * y);
  };
  constexpr float top = float((1u << (8 * sizeof(T))) - 1);
  for (int32_t y = 0; y < height; ++y) {
    std::fill_n(row, samples, 0.0f);
    for (int32_t j = 0; j < spec.kernelSize; ++j) {
      // For kernel size 5 the radius a is 2, and target row y sums source rows y - 2 to y + 2.
      // Later target rows read the same source rows again, so filtering in place would blur
      // samples already blurred.
      const T* s = sourceRow(y - a + j);
      const float wj = spec.weights[j];
      for (size_t i = 0; i < samples; ++i) row[i] += wj * float(s[i]);
    }
    T* t = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(target) + ptrdiff_t(targetStep) * y);
    for (int32_t x = 0; x < width; ++x)
      for (int32_t ch = 0; ch < c; ++ch) {
        float v = 0.0f;
        for (int32_t i = 0; i < spec.kernelSize; ++i) {
          // With radius 1 and width 4, x = 0 reads columns 0, 0, 1 and x = 3 reads columns 2, 3,
          // 3.
          const int32_t xx = std::clamp(x - a + i, 0, width - 1);
          v += spec.weights[i] * row[size_t(xx) * c + ch];
        }
        // The conversion truncates, so adding 0.5 first rounds to nearest: 99.6 becomes 100.1 and
        // is stored as 100. The clamp keeps the value within the sample's range before the
        // conversion.
        t[size_t(x) * c + ch] = T(std::clamp(v + 0.5f, 0.0f, top));
      }
  }
  return true;
}

}  // namespace

bool GaussianBufferSizes(int32_t width, int32_t height, int32_t kernelSize, uint32_t bitsPerSample,
                         int32_t channels, GaussianBufferBytes& bytes) {
  if (!Usable(width, height, kernelSize, bitsPerSample, channels)) return false;
  bytes.spec = sizeof(GaussianSpec);
  bytes.work = size_t(width) * size_t(channels) * sizeof(float);
  return true;
}

bool GaussianInit(int32_t width, int32_t height, int32_t kernelSize, float sigma,
                  uint32_t bitsPerSample, int32_t channels, uint8_t* specBytes) {
  // The sigma test is written as a negation so that NaN is refused too.
  if (!specBytes || !Usable(width, height, kernelSize, bitsPerSample, channels) || !(sigma > 0))
    return false;
  GaussianSpec spec{width, height, kernelSize, channels, bitsPerSample, {}};
  const int32_t a = kernelSize / 2;
  float sum = 0.0f;
  for (int32_t i = 0; i < kernelSize; ++i) {
    const float d = float(i - a);
    spec.weights[i] = std::exp(-(d * d) / (2.0f * sigma * sigma));
    sum += spec.weights[i];
  }
  // Dividing by the sum makes the weights add up to one, so flat areas keep their level. Kernel
  // size 3 with sigma 1 gives 0.607, 1, 0.607 with sum 2.213, and so 0.274, 0.452, 0.274.
  for (int32_t i = 0; i < kernelSize; ++i) spec.weights[i] /= sum;
  std::memcpy(specBytes, &spec, sizeof spec);
  return true;
}

bool GaussianFilter(const uint8_t* source, int32_t sourceStep, uint8_t* target, int32_t targetStep,
                    int32_t width, int32_t height, const uint8_t* spec, uint8_t* work) {
  return Filter(source, sourceStep, target, targetStep, width, height, spec, work);
}

bool GaussianFilter(const uint16_t* source, int32_t sourceStep, uint16_t* target,
                    int32_t targetStep, int32_t width, int32_t height, const uint8_t* spec,
                    uint8_t* work) {
  return Filter(source, sourceStep, target, targetStep, width, height, spec, work);
}

}  // namespace imagelib
