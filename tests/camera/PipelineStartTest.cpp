// The helper's start, stop and context rebuild over a recording model: when
// the context is kept or rebuilt and what a rebuild carries, the settings
// the stop saves and the next start applies, and the exposure setters.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/control/Implcfg.h"
#include "tests/camera/RecordingHelper.h"
#include "tests/support/TestSupport.h"

namespace {

using cameratest::HelperDescriptor;
using cameratest::RecordingHelper;
using Names = std::vector<std::string>;

std::unique_ptr<Implcfg> Store(const std::wstring& options = L"eeprom=0") {
  return std::make_unique<Implcfg>(L"Nebryx Helper Model", options.c_str());
}

// True when `names` appear in this order in the journal (others between).
bool InOrder(const Names& journal, const Names& names) {
  auto at = journal.begin();
  for (const std::string& n : names) {
    at = std::find(at, journal.end(), n);
    if (at == journal.end()) return false;
    ++at;
  }
  return true;
}

std::vector<uint16_t> Offsets(const PlContextBase* ctx) {
  return {ctx->params.blackOffset[0], ctx->params.blackOffset[1], ctx->params.blackOffset[2]};
}

TEST(PipelineRebuild, KeptUnlessFormatOptionOrResolutionChanged) {
  const struct {
    const char* field;
    std::function<void(RecordingHelper&)> change;
    uint8_t format;
    bool rebuilt;
  } rows[] = {
      {"nothing", [](RecordingHelper&) {}, 0, false},
      {"pixel format", [](RecordingHelper&) {}, 2, true},
      {"output format", [](RecordingHelper& h) { h.outputFormat = OutputFormatRgb32; }, 0, true},
      {"workers allowed", [](RecordingHelper& h) { h.multiThread = 0; }, 0, true},
      {"byte order", [](RecordingHelper& h) { h.byteOrder = 0; }, 0, true},
      {"upside down", [](RecordingHelper& h) { h.upsideDown = 0; }, 0, true},
      {"resolution", [](RecordingHelper& h) { h.resolutionIndex = 1; }, 0, true},
  };
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_DEPTH12);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.field);
    auto store = Store();
    RecordingHelper h(&d, store.get());
    h.FirstPLHlper(0);
    ASSERT_NE(h.Context(), nullptr);
    h.Context()->aeStatus = 7;  // state a new context does not have
    r.change(h);
    EXPECT_EQ(h.PLInit(r.format, false), r.rebuilt);
    ASSERT_NE(h.Context(), nullptr);
    EXPECT_EQ(h.Context()->aeStatus == 7, !r.rebuilt);
    EXPECT_EQ(h.Context()->pixelFormat, r.format);
    EXPECT_EQ(h.pixelFormat, r.format);
  }
}

TEST(PipelineRebuild, ResolutionChangeCarriesParametersAndRectangles) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_DEPTH12);
  auto store = Store(L"eeprom=0;wb=rgb");
  RecordingHelper h(&d, store.get());
  h.FirstPLHlper(0);
  PlContextBase* old = h.Context();
  ASSERT_EQ(old->width, 640);
  const int32_t ae[4] = {160, 120, 480, 360};
  std::copy_n(ae, 4, old->aeRectPx);
  old->aeRectShow = 1;
  old->params.hue = 33;
  old->wbGain[0] = 300;
  old->wbGain[1] = 256;
  old->wbGain[2] = 200;
  const uint16_t offsets[3] = {5, 6, 7};
  std::copy_n(offsets, 3, old->params.blackOffset);

  h.resolutionIndex = 1;
  ASSERT_TRUE(h.PLInit(0, false));
  const PlContextBase* ctx = h.Context();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->width, 320);
  EXPECT_EQ(std::vector<int32_t>(ctx->params.aeRect, ctx->params.aeRect + 4),
            std::vector<int32_t>({2500000, 2500000, 7500000, 7500000}));
  EXPECT_EQ(ctx->aeRectShow, 1);
  EXPECT_EQ(ctx->params.hue, 33);
  EXPECT_EQ(ctx->params.wbTemp, 300 | 256 << 16);  // RGB-gain mode: gains in the words
  EXPECT_EQ(ctx->params.wbTint, 200);
  EXPECT_EQ(Offsets(ctx), std::vector<uint16_t>({5, 6, 7}));  // both 8 bits: as they were
  EXPECT_EQ(store->GetU16("BBG0", 0, 0, 255), 6);
}

TEST(PipelineRebuild, OffsetsFollowTheDepthAcrossFormats) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_DEPTH12);
  auto store = Store();
  store->PutU8("PixelFormat", 2);
  RecordingHelper h(&d, store.get());
  h.FirstPLHlper(0);
  ASSERT_NE(h.context16, nullptr);
  const uint16_t high[3] = {160, 320, 4095};
  std::copy_n(high, 3, h.context16->params.blackOffset);

  ASSERT_TRUE(h.PLInit(0, false));  // 12 bits to 8: divided by 16
  ASSERT_NE(h.context8, nullptr);
  EXPECT_EQ(Offsets(h.context8), std::vector<uint16_t>({10, 20, 255}));
  EXPECT_EQ(store->GetU16("BBB2", 0, 0, 4095), 4095);  // saved under the old format

  const uint16_t low[3] = {11, 21, 31};
  std::copy_n(low, 3, h.context8->params.blackOffset);
  ASSERT_TRUE(h.PLInit(2, false));  // and back: times 16
  EXPECT_EQ(Offsets(h.context16), std::vector<uint16_t>({176, 336, 496}));

  ASSERT_TRUE(h.PLInit(0, true));  // a preset takes the stored offsets of the format
  EXPECT_EQ(Offsets(h.context8), std::vector<uint16_t>({11, 21, 31}));
}

TEST(PipelineRebuild, PixelFormatSwitchComparesWithTheRunningContext) {
  // Three 8-bit formats: a preset has already set pixelFormat.
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_RGB888 | CAP_Y411);
  auto store = Store();
  RecordingHelper h(&d, store.get());
  h.FirstPLHlper(0);
  h.pixelFormat = 8;
  h.journal.clear();
  h.SetPixelFormat(8, true, true);
  EXPECT_EQ(h.Context()->pixelFormat, 8);
  EXPECT_TRUE(h.Saw("SetPixelFormat"));
  EXPECT_EQ(store->GetU8("PixelFormat", 0, 0, 11), 8);

  h.journal.clear();
  h.SetPixelFormat(8, false, true);  // already running: nothing
  h.SetPixelFormat(9, false, true);  // not supported
  EXPECT_TRUE(h.journal.empty());

  h.SetPixelFormat(5, false, false);  // stopped: the next start rebuilds
  EXPECT_EQ(h.pixelFormat, 5);
  EXPECT_EQ(h.Context()->pixelFormat, 8);
  h.Context()->params.blackOffset[1] = 44;
  h.FiniPLHlper();  // offsets saved under the running context's format
  EXPECT_EQ(store->GetU16("BBG8", 0, 0, 255), 44);
  EXPECT_EQ(store->GetU16("BBG5", 0, 0, 255), 0);
  ASSERT_EQ(h.InitPipeLineStep1(0), S_OK);
  EXPECT_EQ(h.Context()->pixelFormat, 5);

  // Two formats: the kind of context decides.
  const ModelDescriptor two = HelperDescriptor(CAP_RAW8 | CAP_DEPTH12);
  RecordingHelper g(&two, store.get());
  g.FirstPLHlper(0);
  g.SetPixelFormat(2, false, true);
  EXPECT_NE(g.context16, nullptr);
  EXPECT_TRUE(g.Saw("SetHighDepth"));
  g.journal.clear();
  g.SetPixelFormat(4, false, true);  // still high depth
  EXPECT_TRUE(g.journal.empty());
}

// While stopped the format the next start builds decides: a second switch
// back to the running context's format is not lost.
TEST(PipelineRebuild, StoppedSwitchesFollowTheLastRequest) {
  const struct {
    ModelFlags flags;
    uint8_t first, second;
  } rows[] = {
      {CAP_RAW8 | CAP_RGB888 | CAP_Y411, 8, 0},  // three formats
      {CAP_RAW8 | CAP_DEPTH12, 2, 0},            // two formats: 8-bit and 12-bit
  };
  for (const auto& r : rows) {
    const ModelDescriptor d = HelperDescriptor(r.flags);
    auto store = Store();
    RecordingHelper h(&d, store.get());
    h.FirstPLHlper(0);
    ASSERT_EQ(h.Context()->pixelFormat, 0);
    h.SetPixelFormat(r.first, false, false);
    h.SetPixelFormat(r.second, false, false);
    EXPECT_EQ(h.pixelFormat, r.second) << int(r.first);
    EXPECT_EQ(store->GetU8("PixelFormat", 0xFF, 0, 0xFF), r.second) << int(r.first);
    ASSERT_EQ(h.InitPipeLineStep1(0), S_OK);
    EXPECT_EQ(h.Context()->pixelFormat, r.second) << int(r.first);
  }
}

TEST(PipelineStartStop, StopSavesTheUsersSettingsAndTheNextStartAppliesThem) {
  testsupport::ScratchDir dir;
  const std::wstring options = L"ini=" + (dir / L"camera.ini");
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_FAN | CAP_BLACKLEVEL);
  {
    auto store = Store(options);
    RecordingHelper h(&d, store.get());
    h.FirstPLHlper(0);
    ASSERT_EQ(h.InitPipeLineStep1(0), S_OK);
    h.InitPipeLineStep2();
    ASSERT_EQ(h.SetFan(2), S_OK);
    ASSERT_EQ(h.SetBlackLevelRaw(9), S_OK);
    h.speed = 3;
    h.fanSent.clear();
    h.FiniPLHlper();
    EXPECT_EQ(h.fanSent, std::vector<uint16_t>{0});  // the device is switched off
    EXPECT_EQ(h.fanLevel, 2);
    ASSERT_EQ(store->dump(nullptr), S_OK);
  }
  const auto text = testsupport::ReadTextFile(dir / L"camera.ini");
  ASSERT_TRUE(text.has_value());
  for (const char* key : {"Fan", "FrameRate", "Binning", "BlackLevel", "BBR0", "BBG0", "BBB0"})
    EXPECT_NE(text->find(key), std::string::npos) << key;

  auto store = Store(options);
  EXPECT_EQ(store->GetU16("Fan", 0, 0, 3), 2);  // the user's level, not the 0 sent
  RecordingHelper h(&d, store.get());
  h.FirstPLHlper(0);
  EXPECT_EQ(h.fanLevel, 2);
  EXPECT_EQ(h.speed, 3);
  EXPECT_EQ(h.blackLevel, 9);
  h.journal.clear();
  ASSERT_EQ(h.InitPipeLineStep1(0), S_OK);
  h.InitPipeLineStep2();
  EXPECT_EQ(h.fanSent, std::vector<uint16_t>{2});
  EXPECT_TRUE(InOrder(h.journal, {"SetExpoTime", "SetExpoGain", "SetBlackLevel", "SetFan", "SetCG"}));
}

TEST(PipelineStartStop, FirstStepMakesTheConversionBuffer) {
  const struct {
    ModelFlags flags;
    size_t bytes;
  } rows[] = {{CAP_RAW8, 0}, {CAP_FORMAT9, 640 * 480}, {CAP_FORMAT9 | CAP_FORMAT10, 2 * 640 * 480}};
  for (const auto& r : rows) {
    const ModelDescriptor d = HelperDescriptor(r.flags);
    auto store = Store();
    RecordingHelper h(&d, store.get());
    h.FirstPLHlper(0);
    ASSERT_EQ(h.InitPipeLineStep1(0), S_OK);
    EXPECT_EQ(h.frameBufferBytes, r.bytes);
    EXPECT_EQ(h.frameBuffer != nullptr, r.bytes != 0);
  }
}

// A conversion buffer that memory cannot hold fails the start, and the one
// of the earlier start is not kept under the new size.
TEST(PipelineStartStop, ConversionBufferOutOfMemoryFailsTheStart) {
  const ResolutionEntry sizes[2] = {{640, 480, 1, 1}, {40000, 40000, 1, 1}};
  const ModelDescriptor d = HelperDescriptor(CAP_FORMAT9 | CAP_FORMAT10);
  auto store = Store();
  RecordingHelper h(&d, store.get(), nullptr, sizes);
  h.FirstPLHlper(0);
  ASSERT_EQ(h.InitPipeLineStep1(0), S_OK);
  EXPECT_EQ(h.InitPipeLineStep1(1), E_OUTOFMEMORY);
  EXPECT_EQ(h.frameBuffer, nullptr);
  EXPECT_EQ(h.frameBufferBytes, 0u);
}

TEST(PipelineStartStop, NoContextIsSurvived) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_FAN | CAP_BANDWIDTH);
  auto store = Store();
  RecordingHelper h(&d, store.get());
  h.FirstPLHlper(2);  // no context for this resolution
  ASSERT_EQ(h.Context(), nullptr);
  h.InitPipeLineStep2();
  h.FiniPLHlper();
  EXPECT_EQ(h.PL_SetExpoTime(20000), E_FAIL);
  EXPECT_EQ(h.PL_SetAutoExpoEnable(1), E_UNEXPECTED);
}

// A context made late (none at open) starts with the stored offsets, so the
// next stop does not overwrite them with zeros.
TEST(PipelineStartStop, LateContextTakesTheStoredBlackBalance) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_DEPTH12);
  auto store = Store();
  store->PutU8("PixelFormat", 2);
  for (const char* key : {"BBR2", "BBG2", "BBB2"}) store->PutU16(key, 400);
  RecordingHelper h(&d, store.get());
  h.FirstPLHlper(2);  // no context for this resolution
  ASSERT_EQ(h.Context(), nullptr);
  ASSERT_EQ(h.InitPipeLineStep1(0), S_OK);
  ASSERT_NE(h.context16, nullptr);
  EXPECT_EQ(Offsets(h.context16), std::vector<uint16_t>({400, 400, 400}));
  h.FiniPLHlper();
  EXPECT_EQ(store->GetU16("BBG2", 0, 0, 4095), 400);
}

TEST(PipelineStartStop, BandwidthAndPreciseRate) {
  ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_BANDWIDTH);
  d.maxSpeed = 3;
  {  // not chosen: from the speed, at the precise maximum
    auto store = Store();
    RecordingHelper h(&d, store.get());
    h.FirstPLHlper(0);
    h.bandwidthChosen = 0;
    h.speed = 2;
    h.preciseMax = 1200;
    h.preciseMin = 10;
    h.InitPipeLineStep2();
    EXPECT_EQ(h.bandwidthSent, std::vector<uint8_t>{75});
    EXPECT_EQ(h.precise, 1200u);
  }
  {  // chosen: stored values, a stored 0 becomes 90 % of the maximum
    auto store = Store();
    store->PutU8("Bandwidth", 40);
    store->PutU32("PreciseB0", 0);
    RecordingHelper h(&d, store.get());
    h.FirstPLHlper(0);
    h.preciseMax = 1200;
    h.preciseMin = 10;
    h.InitPipeLineStep2();
    EXPECT_EQ(h.bandwidthSent, std::vector<uint8_t>{40});
    EXPECT_EQ(h.precise, 1080u);
    h.FiniPLHlper();
    EXPECT_EQ(store->GetU32("PreciseB0", 0, 0, 0xFFFFFFFF), 1080u);
    EXPECT_EQ(h.precise, 0u);
  }
  const struct {
    uint32_t max, min, value, fixed;
  } rows[] = {
      {1000, 10, 0, 900},    {1000, 10, 5, 10},           {1000, 10, 2000, 1000},
      {0, 10, 500, 0},       {1000, 0, 500, 0},           {0xFFFFFFFF, 1, 0, 3865470565u},
  };
  auto store = Store();
  RecordingHelper h(&d, store.get());
  for (const auto& r : rows) {
    h.preciseMax = r.max;
    h.preciseMin = r.min;
    EXPECT_EQ(h.FixPrecise(r.value), r.fixed) << r.max << " " << r.min << " " << r.value;
  }
}

TEST(PipelineStartStop, StoredLevelRangeAtStart) {
  const struct {
    int stored;
    uint32_t low, high;
    std::vector<uint16_t> sent;
  } rows[] = {
      {2, 0x01020304, 0xFFFFFFFF, {2}},
      {0xFFFE, 0, 0xF0FFFFFF, {0}},  // the camera's levels neutral, the range in software
      {1, 0x01020304, 0xFFFFFFFF, {0}},  // other modes read as 0
      {2, 0, 0xFFFFFFFF, {}},            // neutral levels: no call
  };
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_LEVELRANGE_ISP);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.stored);
    auto store = Store();
    store->PutU16("LevelRange", static_cast<uint16_t>(r.stored));
    store->PutDword("LevelRangeLow", r.low);
    store->PutDword("LevelRangeHigh", r.high);
    RecordingHelper h(&d, store.get());
    h.FirstPLHlper(0);
    h.InitPipeLineStep2();
    EXPECT_EQ(h.levelRangeModes, r.sent);
  }
}

TEST(ExposureSetters, AutoExposureLimitsStayInTheModelRange) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  auto store = Store();
  RecordingHelper h(&d, store.get());  // 100..1000000 us, 100..400 %
  h.FirstPLHlper(0);
  const struct {
    uint32_t time;
    uint16_t gain;
    uint32_t maxTime;
    uint16_t maxGain;
  } rows[] = {
      {0, 0, 350000, 400},          // substitutes, the gain one above the maximum
      {50, 50, 350000, 400},        // below the minimum
      {2000000, 1000, 1000000, 400},
      {200000, 300, 200000, 300},
      {200000, 400, 200000, 400},
  };
  for (const auto& r : rows) {
    h.PL_SetAeMaxTimeGain(r.time, r.gain);
    EXPECT_EQ(h.aeMaxTime, r.maxTime) << r.time;
    EXPECT_EQ(h.aeMaxGain, r.maxGain) << r.gain;
    EXPECT_EQ(h.Context()->aeGainMax, std::min<uint16_t>(r.maxGain, h.gainMax));
  }
}

TEST(ExposureSetters, AutoExposureSwitch) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  auto store = Store();
  RecordingHelper h(&d, store.get());
  h.FirstPLHlper(0);
  PlContextBase* ctx = h.Context();
  ctx->aeStatus = 3;
  ctx->aeMismatchCount = 9;
  ASSERT_EQ(h.PL_SetAutoExpoEnable(1), S_OK);
  EXPECT_EQ(ctx->aeStatus, 0);
  EXPECT_EQ(ctx->aeMismatchCount, 2u);
  EXPECT_EQ(ctx->params.aeEnable, 1u);
  ctx->aeStatus = 3;
  ASSERT_EQ(h.PL_SetAutoExpoEnable(0), S_OK);
  EXPECT_EQ(ctx->aeStatus, 3);
  EXPECT_EQ(ctx->params.aeEnable, 0u);
}

TEST(ExposureSetters, LightFrequencyRoundsTheNextWrite) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  auto store = Store();
  RecordingHelper h(&d, store.get());
  h.FirstPLHlper(0);
  h.Context()->params.hz50 = 2;
  h.Context()->params.aeEnable = 0;
  ASSERT_EQ(h.PL_SetExpoTime(14999), S_OK);
  ASSERT_EQ(h.PL_SetLightFrquency(1), S_OK);
  ASSERT_EQ(h.PL_SetLightFrquency(0), S_OK);
  ASSERT_EQ(h.PL_SetLightFrquency(0), S_OK);  // unchanged: no write
  EXPECT_EQ(h.PL_SetLightFrquency(3), E_INVALIDARG);
  EXPECT_EQ(h.sentTimes, std::vector<uint32_t>({14999, 10000, 16666}));
  h.Context()->params.aeEnable = 1;  // the auto exposure takes the new grid itself
  ASSERT_EQ(h.PL_SetLightFrquency(1), S_OK);
  EXPECT_EQ(h.sentTimes.size(), 3u);
}

// A write that waits for the sensor mutex sends nothing while another
// holds it, then the context's time as it is once it holds the mutex, not as
// it was before.
TEST(ExposureSetters, SensorWriteTakesTheTimeUnderItsMutex) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  auto store = Store();
  const struct {
    const char* name;
    std::function<void(RecordingHelper&)> write;
    std::vector<uint32_t> times;
    std::vector<uint16_t> gains;
  } rows[] = {
      {"ExpoProcTime", [](RecordingHelper& h) { h.ExpoProcTime(true); }, {2000}, {}},
      {"ExpoProcGain", [](RecordingHelper& h) { h.ExpoProcGain(150, true); }, {}, {150}},
      {"ExpoProcBoth", [](RecordingHelper& h) { PLHlperBase::ExpoProcBoth(100, &h); }, {2000},
       {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingHelper h(&d, store.get());
    h.FirstPLHlper(0);
    PlContextBase* ctx = h.Context();
    ctx->params.hz50 = 2;
    ctx->params.expoTime = 1000;
    h.lastExpoTime = 0;
    h.lastGain = 100;
    h.journal.clear();
    std::thread writer;
    {
      std::lock_guard<std::mutex> lock(h.expoMutex);
      writer = std::thread([&] { r.write(h); });
      Sleep(50);  // the writer now waits for the mutex
      EXPECT_TRUE(h.journal.empty());
      ctx->params.expoTime = 2000;
    }
    writer.join();
    EXPECT_EQ(h.sentTimes, r.times);
    EXPECT_EQ(h.sentGains, r.gains);
  }
}

TEST(ExposureGrid, RoundingTable) {
  PlContext ctx{};
  const struct {
    uint8_t hz50;
    uint32_t timeMax, t, rounded;
  } rows[] = {
      {1, 1000000, 3000, 10000},  {1, 1000000, 14999, 10000}, {1, 1000000, 15000, 20000},
      {1, 15000, 19000, 10000},   {1, 15000, 350000, 340000}, {0, 1000000, 1, 8333},
      {0, 1000000, 12500, 16666}, {0, 1000000, 20000, 16666}, {2, 10, 12345, 12345},
      {0, 5000, 12500, 8333},
      // the top of the range does not wrap to a short time
      {1, 2000000, 0xFFFFFFFF, 4294960000}, {0, 2000000, 0xFFFFFFFF, 4294958333},
  };
  for (const auto& r : rows) {
    ctx.params.hz50 = r.hz50;
    ctx.timeMax = r.timeMax;
    EXPECT_EQ(PL_RoundExpoTime(&ctx, r.t), r.rounded) << int(r.hz50) << " " << r.t;
  }
  EXPECT_EQ(PL_RoundExpoTime(nullptr, 777), 777u);
}

}  // namespace
