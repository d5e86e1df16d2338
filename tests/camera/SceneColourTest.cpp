// The simulated colour chart through the whole frame path: a camera of the
// first model opened as a host opens it (a mono one from its factory),
// started, and its processed RGB24 frames pulled as the preview pin pulls
// them, with the camera's default white balance and colour matrix. The
// chart's raw levels are what a sensor gives under light the default
// balance makes white: each channel responds as the inverse of the model's
// default white-balance gain.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/BaseImpl.h"
#include "core/OpenCamera.h"
#include "device/models/CArvo02300Rezpix.h"
#include "pipeline/PlCodes.h"
#include "sim/SimScene.h"
#include "sim/SimSony.h"
#include "tests/camera/SimStream.h"

namespace {

struct Rgb {
  double c[3];  // red, green, blue
};

double Luminance(const double* rgb) { return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]; }

class SceneColour : public Stream {
 protected:
  // A camera of the first model whose sensor sees the chart, started at
  // the depth asked for, and a frame of it pulled.
  void StartOn(bool mono, bool highDepth) {
    ResetBus();
    if (mono) {
      // No registered model is mono: the first model's class over a mono
      // descriptor.
      Open(CAP_MONO);
    } else {
      PlugFirstModel();
      HRESULT hr = E_FAIL;
      camera_ = OpenByIndex(0, &hr);
      EXPECT_EQ(hr, S_OK);
    }
    SimScene scene = SimChartSceneOf<CArvo02300Rezpix>(12);
    if (mono) scene.bayerIndex = SimScene::MONO;
    dev_->bulk.SetScene(scene);
    ASSERT_NE(camera_, nullptr);
    ASSERT_TRUE(SUCCEEDED(camera_->put_HighBitDepth(highDepth)));
    ASSERT_EQ(StartPlain(), S_OK);
    EXPECT_EQ(sony_->HighDepth(), highDepth);
    ASSERT_TRUE(Pull());
  }
  // A processed frame after the first few, as the preview pin pulls it.
  bool Pull() {
    const ResolutionEntry& size = camera_->resolutions[camera_->previewIndex];
    w_ = int32_t(size.width);
    h_ = int32_t(size.height);
    image_.assign(size_t(DibStride(w_, 3, 8)) * h_, 0);
    const DWORD begin = GetTickCount();
    for (int got = 0; got < 4;) {
      uint64_t stamp = 0;
      const HRESULT r =
          camera_->PullFrontFrame(image_.data(), uint32_t(image_.size()), nullptr, &stamp);
      if (r == E_FAIL || GetTickCount() - begin > 10000) return false;
      if (r == S_OK) ++got;
    }
    return true;
  }
  // Mean colour of a box of the upright picture (rows of a bottom-up DIB,
  // blue first).
  Rgb Mean(const SimRect& box) const {
    const size_t stride = DibStride(w_, 3, 8);
    Rgb m = {};
    for (int32_t y = box.y; y < box.y + box.h; ++y) {
      const uint8_t* row = image_.data() + stride * size_t(h_ - 1 - y);
      for (int32_t x = box.x; x < box.x + box.w; ++x)
        for (int c = 0; c < 3; ++c) m.c[2 - c] += row[3 * x + c];
    }
    for (double& v : m.c) v /= double(box.w) * box.h;
    return m;
  }
  // The part of a chart rectangle every frame shows, away from its edges.
  static SimRect Steady(const SimRect& r) {
    constexpr int32_t margin = 4;
    return {r.x + margin, r.y + margin, r.w - SimChartLayout::MAX_SHIFT_X - 2 * margin,
            r.h - SimChartLayout::MAX_SHIFT_Y - 2 * margin};
  }
  static std::string Describe(const Rgb& m) {
    return "(" + std::to_string(int(m.c[0])) + ", " + std::to_string(int(m.c[1])) + ", " +
           std::to_string(int(m.c[2])) + ")";
  }
  // Every step of the grey ramp neutral within tolerance and brighter than
  // the one before.
  void ExpectGreyRamp(const SimChartLayout& layout, double tolerance) const {
    double last = -1;
    for (int k = 0; k < SimChartLayout::GREY_STEPS; ++k) {
      const Rgb m = Mean(Steady(layout.GreyStep(k)));
      SCOPED_TRACE("grey step " + std::to_string(k) + " " + Describe(m));
      EXPECT_NEAR(m.c[0], m.c[1], tolerance);
      EXPECT_NEAR(m.c[2], m.c[1], tolerance);
      EXPECT_GT(m.c[1], last + 4);
      last = m.c[1];
    }
  }

  int32_t w_ = 0, h_ = 0;
  std::vector<uint8_t> image_;
};

const struct Depth {
  const char* name;
  bool high;
} kDepths[] = {{"8 bits", false}, {"12 bits", true}};

TEST_F(SceneColour, PatchesKeepTheirColourAndTheRampStaysNeutral) {
  for (const Depth& d : kDepths) {
    SCOPED_TRACE(d.name);
    ASSERT_NO_FATAL_FAILURE(StartOn(false, d.high));
    const SimChartLayout layout{uint32_t(w_), uint32_t(h_)};
    for (int i = 0; i < SimChartLayout::PATCHES; ++i) {
      const SimChartPatch& patch = kSimChartPatches[i];
      const Rgb m = Mean(Steady(layout.Patch(i)));
      SCOPED_TRACE(std::string(patch.name) + " " + Describe(m));
      // A channel the patch holds at least twice as much of as another
      // comes out clearly above it; channels close together stay close
      // on the neutral patches.
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
          if (patch.rgb[a] < 2 * patch.rgb[b]) continue;
          EXPECT_GT(m.c[a], m.c[b] + 40) << a << " > " << b;
        }
      }
      if (patch.rgb[0] == patch.rgb[1] && patch.rgb[1] == patch.rgb[2]) {
        EXPECT_NEAR(m.c[0], m.c[1], 10);
        EXPECT_NEAR(m.c[2], m.c[1], 10);
      }
    }
    ExpectGreyRamp(layout, 10);
  }
}

TEST_F(SceneColour, MonoSensorsShowTheChartsLuminanceInGrey) {
  for (const Depth& d : kDepths) {
    SCOPED_TRACE(d.name);
    ASSERT_NO_FATAL_FAILURE(StartOn(true, d.high));
    const SimChartLayout layout{uint32_t(w_), uint32_t(h_)};
    Rgb means[SimChartLayout::PATCHES];
    for (int i = 0; i < SimChartLayout::PATCHES; ++i) {
      means[i] = Mean(Steady(layout.Patch(i)));
      SCOPED_TRACE(std::string(kSimChartPatches[i].name) + " " + Describe(means[i]));
      EXPECT_NEAR(means[i].c[0], means[i].c[1], 1);
      EXPECT_NEAR(means[i].c[2], means[i].c[1], 1);
    }
    // A patch of clearly more luminance is clearly brighter.
    for (int a = 0; a < SimChartLayout::PATCHES; ++a) {
      for (int b = 0; b < SimChartLayout::PATCHES; ++b) {
        if (Luminance(kSimChartPatches[a].rgb) < 1.5 * Luminance(kSimChartPatches[b].rgb)) continue;
        EXPECT_GT(means[a].c[1], means[b].c[1] + 10)
            << kSimChartPatches[a].name << " " << Describe(means[a]) << " against "
            << kSimChartPatches[b].name << " " << Describe(means[b]);
      }
    }
    ExpectGreyRamp(layout, 1);
  }
}

}  // namespace
