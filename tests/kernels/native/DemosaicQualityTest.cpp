// Our VNG and edge-aware demosaics beside OpenCV's on smooth, natural-like
// colour images mosaicked in each layout and byte order: the PSNR of ours
// against the true image stays within a small margin of OpenCV's. A wrong
// phase or swapped channel costs far more than the margin.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "DemosaicReference.h"
#include "kernels/DemosaicEdgeAware.h"
#include "kernels/DemosaicVng.h"

namespace {

using namespace demosaic_test;

constexpr int kW = 320, kH = 240;
constexpr double kMarginDb = 1.0;

// True colour (red, green, blue) of a smooth scene at full range 1.0:
// correlated channels, slow chroma, and two soft-edged discs.
void Scene(int x, int y, double* rgb) {
  const double l = 0.5 + 0.2 * std::sin(x / 23.0 + y / 41.0) + 0.1 * std::cos(y / 13.0) +
                   0.06 * std::sin(x / 4.1 + y / 6.3) * std::cos(y / 5.3);
  const double chroma = 0.08 * std::sin(x / 57.0 - y / 31.0);
  double v[3] = {l + chroma, l, l - chroma * 1.3};
  const double discs[2][4] = {{110, 90, 40, 0.25}, {230, 160, 55, -0.2}};
  for (const auto& d : discs) {
    const double r = std::hypot(x - d[0], y - d[1]);
    const double inside = 1 / (1 + std::exp((r - d[2]) / 0.7));
    for (int c = 0; c < 3; ++c) v[c] += inside * d[3] * (c == 0 ? 1.0 : c == 1 ? 0.6 : -0.4);
  }
  for (int c = 0; c < 3; ++c) rgb[c] = std::clamp(v[c], 0.02, 0.98);
}

struct Truth {
  std::vector<double> rgb;  // per pixel red, green, blue in sample units
  template <class T>
  std::vector<T> Mosaic(int idx) const {
    std::vector<T> out(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const char c = kLayouts[idx][2 * (y & 1) + (x & 1)];
        out[size_t(y) * kW + x] = T(rgb[3 * (size_t(y) * kW + x) + (c == 'R'   ? 0
                                                                    : c == 'G' ? 1
                                                                               : 2)]);
      }
    return out;
  }
};

Truth MakeTruth(int depth) {
  Truth t;
  t.rgb.resize(size_t(kW) * kH * 3);
  const double max = (1 << depth) - 1;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      double v[3];
      Scene(x, y, v);
      for (int c = 0; c < 3; ++c) t.rgb[3 * (size_t(y) * kW + x) + c] = std::round(v[c] * max);
    }
  return t;
}

// PSNR over the pixels at least 4 from the edge; pixel(x, y) gives the
// image's red, green and blue.
template <class Pixel>
double Psnr(const Truth& t, int depth, Pixel pixel) {
  double sum = 0;
  size_t n = 0;
  for (int y = 4; y < kH - 4; ++y)
    for (int x = 4; x < kW - 4; ++x) {
      double got[3];
      pixel(x, y, got);
      for (int c = 0; c < 3; ++c) {
        const double d = got[c] - t.rgb[3 * (size_t(y) * kW + x) + c];
        sum += d * d;
        ++n;
      }
    }
  const double max = (1 << depth) - 1;
  return 10 * std::log10(max * max / (sum / double(n)));
}

// OpenCV's code for the layout of each index, read from its second row.
const int kOpenCvCodes[4][2] = {
    {cv::COLOR_BayerGB2BGR_VNG, cv::COLOR_BayerGB2BGR_EA},  // G R / B G
    {cv::COLOR_BayerBG2BGR_VNG, cv::COLOR_BayerBG2BGR_EA},  // R G / G B
    {cv::COLOR_BayerRG2BGR_VNG, cv::COLOR_BayerRG2BGR_EA},  // B G / G R
    {cv::COLOR_BayerGR2BGR_VNG, cv::COLOR_BayerGR2BGR_EA},  // G B / R G
};

template <class T>
double OpenCvPsnr(const Truth& t, int depth, int idx, int code) {
  auto mosaic = t.Mosaic<T>(idx);
  const cv::Mat src(kH, kW, sizeof(T) == 1 ? CV_8UC1 : CV_16UC1, mosaic.data());
  cv::Mat dst;
  cv::demosaicing(src, dst, code);
  return Psnr(t, depth, [&](int x, int y, double* rgb) {
    const T* p = dst.ptr<T>(y) + 3 * x;
    rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
  });
}

template <class T, class Kernel>
double OwnPsnr(const Truth& t, int depth, int idx, bool bgr, Kernel kernel) {
  const auto mosaic = t.Mosaic<T>(idx);
  const auto table = Table(bgr);
  Image<T> out(kW, kH, 3, true);
  kernel(idx, table.data(), kW, kH, mosaic.data(), out.data.data(), uint8_t(depth), 3, 1);
  return Psnr(t, depth, [&](int x, int y, double* rgb) {
    const T* p = out.Px(x, y);
    rgb[0] = p[bgr ? 2 : 0], rgb[1] = p[1], rgb[2] = p[bgr ? 0 : 2];
  });
}

TEST(DemosaicQuality, VngAndEdgeAwareKeepUpWithOpenCv) {
  const Truth t8 = MakeTruth(8), t12 = MakeTruth(12);
  for (int idx = 0; idx < 4; ++idx)
    for (bool bgr : {true, false}) {
      SCOPED_TRACE(testing::Message() << "index " << idx << " bgr " << bgr);
      const double cvVng = OpenCvPsnr<uint8_t>(t8, 8, idx, kOpenCvCodes[idx][0]);
      const double cvEa = OpenCvPsnr<uint8_t>(t8, 8, idx, kOpenCvCodes[idx][1]);
      const double cvEa12 = OpenCvPsnr<uint16_t>(t12, 12, idx, kOpenCvCodes[idx][1]);
      const double vng = OwnPsnr<uint8_t>(t8, 8, idx, bgr, kernels::DemosaicVng<uint8_t>);
      const double ea = OwnPsnr<uint8_t>(t8, 8, idx, bgr, kernels::DemosaicEdgeAware<uint8_t>);
      const double ea12 =
          OwnPsnr<uint16_t>(t12, 12, idx, bgr, kernels::DemosaicEdgeAware<uint16_t>);
      const double vng12 = OwnPsnr<uint16_t>(t12, 12, idx, bgr, kernels::DemosaicVng<uint16_t>);
      RecordProperty("psnr", testing::PrintToString(std::vector<double>{vng, cvVng, ea, cvEa}));
      EXPECT_GT(cvVng, 30);  // OpenCV itself reads the layout right
      EXPECT_GT(vng, cvVng - kMarginDb) << vng << " vs " << cvVng;
      EXPECT_GT(ea, cvEa - kMarginDb) << ea << " vs " << cvEa;
      EXPECT_GT(ea12, cvEa12 - kMarginDb) << ea12 << " vs " << cvEa12;
      // No 16-bit VNG in OpenCV: ours at 12 bits does at least as well as at 8.
      EXPECT_GT(vng12, vng - kMarginDb) << vng12 << " vs " << vng;
      if (idx == 0 && bgr)
        std::printf(
            "PSNR dB  VNG own %.2f OpenCV %.2f | EA own %.2f OpenCV %.2f | EA 12-bit own "
            "%.2f OpenCV %.2f | VNG 12-bit own %.2f\n",
            vng, cvVng, ea, cvEa, ea12, cvEa12, vng12);
    }
}

}  // namespace
