// Auto exposure: the search closed over a simulated scene for every policy
// and light frequency, the single rules of a step, and the measurements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "PipelineFixture.h"
#include "pipeline/AeMeasure.h"

namespace {

// A scene whose brightness is k x time x gain / 100, capped at 255, and the
// frame path around the step: a frame is taken with the settings last
// handed to the sensor (the time rounded to the grid), which are recorded
// with it; new values go to the sensor at once.
struct ClosedLoop {
  CreateBlock cb;
  ContextPtr ctx;
  double k;
  int writes = 0;
  uint32_t sentTime = 0;
  uint16_t sentGain = 0;

  ClosedLoop(uint8_t policy, uint8_t hz50, double scene, uint32_t startTime, uint16_t startGain)
      : k(scene) {
    cb.info.aePercentMode = 1;  // the scene hands its brightness with the frame
    ctx.reset(PL_New(cb.info));
    PlParams& p = ctx->params;
    p.aePercent = 50;
    p.aePolicy = policy;
    p.hz50 = hz50;
    p.aeEnable = 1;
    p.expoTime = ctx->appliedExpoTime = startTime;
    p.expoGain = ctx->appliedGain = startGain;
    Send();
  }

  void Send() {
    sentTime = PL_RoundExpoTime(ctx.get(), ctx->params.expoTime);
    sentGain = ctx->params.expoGain;
  }

  int32_t Brightness() const {
    return int32_t(std::min(255.0, k * double(sentTime) * sentGain / 100));
  }

  // One frame; true when the step handed new values to the sensor.
  bool Frame() {
    PlFrameInfo info{ctx->appliedExpoTime, ctx->appliedGain, {0, Brightness()}};
    const uint8_t frame[4] = {};
    const int32_t statusBefore = ctx->aeStatus;
    PL_AutoExposure(ctx.get(), frame, nullptr, &info);
    PlParams& p = ctx->params;
    if (p.expoTime == ctx->appliedExpoTime && p.expoGain == ctx->appliedGain) {
      if (ctx->aeStatus == 0 && statusBefore != 0) ctx->aeMismatchCount = 2;
      return false;
    }
    ctx->appliedExpoTime = p.expoTime;
    ctx->appliedGain = p.expoGain;
    ctx->aeMismatchCount = 0;
    Send();
    ++writes;
    return true;
  }
};

TEST(AutoExposure, ClosedLoopSettlesForEveryPolicyAndLightFrequency) {
  // Brightness 120 (the target) at this time with unity gain.
  const uint32_t targetTimes[] = {
      20000,   // between 16666 and 25000 on the 60 Hz grid, on the 50 Hz grid
      45000,   // between 41666 and 50000, and between 40000 and 50000
      12000,   // between 8333 and 16666, and between 10000 and 20000
      300000,  // a long exposure
  };
  const char* policies[] = {"expo only", "expo preferred", "gain only", "gain preferred"};
  const char* lights[] = {"60 Hz", "50 Hz", "DC"};
  for (uint32_t targetTime : targetTimes) {
    for (uint8_t policy = 0; policy < 4; ++policy) {
      for (uint8_t hz50 = 0; hz50 < 3; ++hz50) {
        SCOPED_TRACE(testing::Message() << "target at " << targetTime << " us, " << policies[policy]
                                        << ", " << lights[hz50]);
        // Gain only keeps its time: one where gain can raise the scene to
        // the target.
        const uint32_t start = policy == 2 ? targetTime / 3 : 50000;
        ClosedLoop loop(policy, hz50, 120.0 / targetTime, start, 100);
        ASSERT_TRUE(loop.ctx);
        for (int i = 0; i < 300; ++i) loop.Frame();
        const int settledWrites = loop.writes;
        for (int i = 0; i < 30; ++i) loop.Frame();
        EXPECT_EQ(loop.writes, settledWrites) << "still writing after 300 frames";
        // Only the time moves under policy 0: on a grid it stops at one of
        // the two grid times around the target's.
        if (policy == 0 && hz50 != 2) {
          const double period = hz50 == 1 ? 10000 : 25000.0 / 3;
          const double below = std::floor(targetTime / period) * period;
          EXPECT_LE(std::abs(double(loop.sentTime) - below), period + 1)
              << "time " << loop.sentTime;
          EXPECT_GE(double(loop.sentTime), below - 1) << "time " << loop.sentTime;
        } else {
          EXPECT_LT(std::abs(loop.Brightness() - 120), 5)
              << "time " << loop.sentTime << ", gain " << loop.sentGain;
        }
      }
    }
  }
}

// A context whose frames carry their brightness, with one step helper.
struct Stepper {
  CreateBlock cb;
  ContextPtr ctx;
  Stepper(uint8_t policy, uint8_t hz50, uint32_t time, uint16_t gain) {
    cb.info.aePercentMode = 1;
    ctx.reset(PL_New(cb.info));
    PlParams& p = ctx->params;
    p.aePercent = 50;
    p.aePolicy = policy;
    p.hz50 = hz50;
    p.aeEnable = 1;
    p.expoTime = time;
    p.expoGain = gain;
  }
  // A frame taken with the current settings (or others when asked).
  bool Step(int32_t bri, bool otherSettings = false) {
    PlFrameInfo info{
        ctx->params.expoTime + (otherSettings ? 1u : 0u), ctx->params.expoGain, {0, bri}};
    const uint8_t frame[4] = {};
    return PL_AutoExposure(ctx.get(), frame, nullptr, &info);
  }
};

TEST(AutoExposure, SingleRulesOfAStep) {
  struct Case {
    const char* name;
    uint8_t policy, hz50;
    uint32_t time;
    uint16_t gain;
    std::function<void(PlContextBase&)> setup;
    int32_t bri;
    uint32_t wantTime;
    uint16_t wantGain;
    int32_t wantStatus;
  } cases[] = {
      {"over-exposed, gain only: gain to its minimum", 2, 2, 30000, 800, nullptr, 231, 30000, 100,
       0},
      {"over-exposed, expo only: time to its minimum", 0, 2, 30000, 800, nullptr, 231, 100, 800, 0},
      {"50 Hz, 10005 us is left on the grid", 0, 1, 10005, 100, nullptr, 60, 20000, 100, 1},
      {"50 Hz, 10010 us is snapped", 0, 1, 10010, 100, nullptr, 60, 10000, 100, 0},
      {"time above the limit", 0, 2, 3000000, 100, nullptr, 60, 2000000, 100, 0},
      {"one reference scales by at most 10", 0, 2, 1000, 100, nullptr, 10, 10000, 100, 1},
      {"and by at least 0.1", 0, 2, 100000, 100, [](PlContextBase& c) { c.params.aeTarget = 16; },
       200, 10000, 100, 1},
      {"expo preferred at 50 Hz turns gain into time", 1, 1, 20000, 200,
       [](PlContextBase& c) { c.aeTimeMax = 100000; }, 60, 40000, 100, 0},
      {"gain preferred without grid turns time into gain", 3, 2, 1000000, 100,
       [](PlContextBase& c) { c.aeGainMax = 500; }, 60, 100, 65535, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stepper s(c.policy, c.hz50, c.time, c.gain);
    ASSERT_TRUE(s.ctx);
    if (c.setup) c.setup(*s.ctx);
    EXPECT_FALSE(s.Step(c.bri));
    EXPECT_EQ(s.ctx->params.expoTime, c.wantTime);
    EXPECT_EQ(s.ctx->params.expoGain, c.wantGain);
    EXPECT_EQ(s.ctx->aeStatus, c.wantStatus);
  }
  // The saturated gain of the last case comes back within its limit.
  Stepper s(3, 2, 100, 65535);
  s.ctx->aeGainMax = 500;
  s.Step(60);
  EXPECT_EQ(s.ctx->params.expoGain, 500);
  EXPECT_EQ(s.ctx->aeStatus, 0);
}

TEST(AutoExposure, FramesWithOtherSettingsAreEvaluatedEveryThird) {
  Stepper s(0, 2, 30000, 100);
  ASSERT_TRUE(s.ctx);
  s.Step(60, true);
  s.Step(60, true);
  EXPECT_EQ(s.ctx->params.expoTime, 30000u);
  EXPECT_EQ(s.ctx->aeMismatchCount, 2u);
  s.Step(60, true);
  EXPECT_EQ(s.ctx->params.expoTime, 60000u);
  EXPECT_EQ(s.ctx->aeStatus, 1);
}

TEST(AutoExposure, StableWithinTheThresholdAndOnceEnds) {
  struct Case {
    int32_t bri;
    uint32_t aeEnable;
    bool reached;
    uint32_t enableAfter;
    bool stable;
  } cases[] = {
      {116, 2, true, 0, true},
      {124, 1, false, 1, true},
      {115, 2, false, 2, false},
      {125, 1, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "brightness " << c.bri << ", enable " << c.aeEnable);
    Stepper s(0, 2, 30000, 100);
    ASSERT_TRUE(s.ctx);
    s.ctx->params.aeEnable = c.aeEnable;
    s.ctx->aeStatus = 1;
    s.ctx->aeRefBri[0] = 60;
    EXPECT_EQ(s.Step(c.bri), c.reached);
    EXPECT_EQ(s.ctx->params.aeEnable, c.enableAfter);
    EXPECT_EQ(s.ctx->params.expoTime == 30000u && s.ctx->aeStatus == 0, c.stable);
  }
}

TEST(AutoExposure, MeasurementsOfSamplesAndCameraSums) {
  // 8-bit frame of an ISP camera at 12 bits: sums 16000, 32000, 16000 over
  // a 10 x 10 rectangle.
  std::vector<uint8_t> frame(20 * 20 + 24, 0);
  const uint64_t sums[3] = {16000, 32000, 16000};
  std::memcpy(frame.data() + 400, sums, sizeof sums);
  EXPECT_EQ(GetAverageIntensityByte(20, 20, PlRect{5, 5, 15, 15}, 12, true, frame.data()), 15);

  // Samples: image rows are stored bottom-up.
  std::vector<uint8_t> rows(4 * 4, 10);
  for (int x = 0; x < 4; ++x) rows[3 * 4 + x] = 250;  // image row 0
  EXPECT_EQ(GetAverageIntensityByte(4, 4, PlRect{0, 0, 4, 1}, 8, false, rows.data()), 250);
  EXPECT_EQ(GetAverageIntensityByte(4, 4, PlRect{-3, 1, 9, 9}, 8, false, rows.data()), 10);
  EXPECT_EQ(GetAverageIntensityByte(4, 4, PlRect{4, 0, 8, 4}, 8, false, rows.data()), -1);

  std::vector<uint16_t> deep(4 * 4, 1600);
  EXPECT_EQ(GetAverageIntensityUshort(4, 4, PlRect{0, 0, 4, 4}, 12, false, deep.data()), 100);
  EXPECT_EQ(GetAverageIntensityUshort(4, 4, PlRect{2, 2, 2, 4}, 12, false, deep.data()), -1);

  // YUV 4:2:2: only luma counts, from an odd left edge too.
  int32_t luma[256];
  for (int i = 0; i < 256; ++i) luma[i] = i;
  std::vector<uint8_t> uyvy(2 * 4 * 2), vuyy(2 * 4 * 2);
  for (size_t i = 0; i < uyvy.size(); i += 2) uyvy[i] = 200, uyvy[i + 1] = 40;
  for (size_t i = 0; i < vuyy.size(); i += 4)
    vuyy[i] = vuyy[i + 1] = 200, vuyy[i + 2] = vuyy[i + 3] = 40;
  EXPECT_EQ(GetAverageIntensityYuv(4, 2, uyvy.data(), luma, false, PixelFormatUyvy, 8,
                                   PlRect{0, 0, 4, 2}),
            40);
  EXPECT_EQ(GetAverageIntensityYuv(4, 2, vuyy.data(), luma, false, PixelFormatVuyy, 8,
                                   PlRect{0, 0, 4, 2}),
            40);
  EXPECT_EQ(GetAverageIntensityYuv(4, 2, vuyy.data(), luma, false, PixelFormatVuyy, 8,
                                   PlRect{1, 0, 4, 2}),
            40);
}

TEST(AutoExposure, AnAeRectangleOutsideTheRoiTakesNoStep) {
  CreateBlock cb(400, 400);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  ctx->params.aeEnable = 1;
  ctx->params.expoTime = 30000;
  const int32_t rect[4] = {80, 120, 200, 200};
  std::copy_n(rect, 4, ctx->aeRectPx);
  const PlRect roi{100, 100, 300, 300};
  std::vector<uint8_t> frame(200 * 200, 0);
  PlFrameInfo info{30000, ctx->params.expoGain, {0, 0}};
  EXPECT_FALSE(PL_AutoExposure(ctx.get(), frame.data(), &roi, &info));
  EXPECT_EQ(ctx->params.expoTime, 30000u);
  EXPECT_EQ(ctx->aeStatus, 0);
  // Inside the ROI, a dark frame is measured and the time raised.
  const int32_t inside[4] = {120, 120, 200, 200};
  std::copy_n(inside, 4, ctx->aeRectPx);
  PL_AutoExposure(ctx.get(), frame.data(), &roi, &info);
  EXPECT_GT(ctx->params.expoTime, 30000u);
}

}  // namespace
