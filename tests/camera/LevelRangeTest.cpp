// The helper's level range (by hand, from the histograms, in the camera)
// and the black level with its unit shift, over a recording model.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pipeline/control/Implcfg.h"
#include "tests/camera/RecordingHelper.h"

namespace {

using cameratest::HelperDescriptor;
using cameratest::RecordingHelper;

struct Fixture {
  // The descriptor and the store are initialised first, because the helper is given pointers to
  // both.
  explicit Fixture(ModelFlags flags)
      : descriptor(HelperDescriptor(flags)),
        store(std::make_unique<Implcfg>(L"Nebryx Helper Model", L"eeprom=0")),
        helper(&descriptor, store.get()) {
    EXPECT_TRUE(helper.PLNew(nullptr));
    ctx = helper.Context();
  }
  // Gives -1 for a key that is absent, which the tests read as nothing stored. The limits span all
  // of int32_t so that four packed level bytes come back unclipped.
  int32_t Stored(const char* key) { return store->GetI32(key, -1, INT32_MIN, INT32_MAX); }
  ModelDescriptor descriptor;
  std::unique_ptr<Implcfg> store;
  RecordingHelper helper;
  PlContextBase* ctx = nullptr;
};

// Widened to int so that a failed comparison prints numbers instead of characters, and so that
// four channels compare in one expression.
std::vector<int> Levels(const uint8_t* v) { return {v[0], v[1], v[2], v[3]}; }

TEST(LevelRangeAuto, ThresholdScansOfTheHistograms) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, float>> bins;  // of channel 0; the others empty
    uint8_t low, high;
  };
  // A scan sums bins until the total is nearest to 0.006 and takes the next bin as the limit. In
  // "high from the top" the total is 0.004 at 255 and 0.007 at 254, so the limit is 253. In "mass
  // in the middle" bin 100 jumps to 0.5, further off than the 0 at bin 99, so the low is 100.
  const Case cases[] = {
      {"empty", {}, 0, 255},
      // 0.004 is 0.002 off, 0.007 0.001 off, 0.017 would be 0.011 off.
      // From the top the scan stops before bin 2, which would overshoot.
      {"low closest after bin 1", {{0, 0.004f}, {1, 0.003f}, {2, 0.010f}}, 2, 1},
      {"a first bin past the threshold", {{0, 0.5f}, {1, 0.5f}}, 1, 1},
      {"high from the top", {{255, 0.004f}, {254, 0.003f}, {253, 0.010f}}, 254, 253},
      {"mass in the middle", {{100, 0.5f}, {150, 0.5f}}, 100, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float h[4][256] = {};
    for (const auto& [bin, v] : c.bins) h[0][bin] = v;
    const float* const channels[4] = {h[0], h[1], h[2], h[3]};
    // Filled with 9, which no row expects, so an entry left unwritten shows.
    uint8_t low[4] = {9, 9, 9, 9}, high[4] = {9, 9, 9, 9};
    CalcLevelRangeAuto(channels, low, high);
    // The empty channels reach 0 and 255: the common range is the widest.
    EXPECT_EQ(Levels(low), std::vector<int>(4, 0));
    EXPECT_EQ(Levels(high), std::vector<int>(4, 255));
    // Alone, the channel gives its own range.
    const float* const alone[4] = {h[0], h[0], h[0], h[0]};
    // All four inputs are the same channel, so the common range is that channel's own and any
    // index of the result will do.
    CalcLevelRangeAuto(alone, low, high);
    EXPECT_EQ(low[3], c.low);
    EXPECT_EQ(high[0], c.high);
  }
}

TEST(LevelRange, ManualRangeOrdersEachChannelAndRebuildsTheTables) {
  Fixture f(CAP_RAW8);
  // Channel 0 is in order and kept. Channel 1 has its low above its high, and channel 3 has both
  // at 5; each of these falls back to the full range 0 to 255.
  const uint8_t low[4] = {10, 200, 0, 5}, high[4] = {240, 100, 255, 5};
  ASSERT_EQ(f.helper.PL_SetLevelRange(low, high), S_OK);
  EXPECT_EQ(Levels(f.ctx->params.levelLow), (std::vector<int>{10, 0, 0, 0}));
  EXPECT_EQ(Levels(f.ctx->params.levelHigh), (std::vector<int>{240, 255, 255, 255}));
  // The tables follow: below the low is black, above the high is white.
  auto* c8 = f.helper.context8;
  const int channel = c8->colorBgr ? 0 : 2;  // the sample of level channel 0, blue
  EXPECT_EQ(c8->levelLut[channel][10], 0);
  EXPECT_EQ(c8->levelLut[channel][240], 255);
  EXPECT_EQ(c8->levelLut[1][128], 128);  // the ordered-out channel is neutral

  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  RecordingHelper none(&d, nullptr);
  EXPECT_EQ(none.PL_SetLevelRange(low, high), E_UNEXPECTED);
}

TEST(LevelRange, AutomaticFromTheContextHistograms) {
  Fixture f(CAP_RAW8);
  // From below, the total reaches 0.007 at bin 1, so the low is 2. From above, the 0.49 in bin 253
  // is far past the threshold at once, so the high stays at 253.
  for (auto& channel : f.ctx->histogram) {
    channel[0] = 0.004f;
    channel[1] = 0.003f;
    channel[2] = 0.5f;
    channel[253] = 0.49f;
  }
  ASSERT_EQ(f.helper.PL_LevelRangeAuto(), S_OK);
  EXPECT_EQ(Levels(f.ctx->params.levelLow), std::vector<int>(4, 2));
  EXPECT_EQ(Levels(f.ctx->params.levelHigh), std::vector<int>(4, 253));

  Fixture isp(CAP_RAW8 | CAP_LEVELRANGE_ISP);
  // When the camera applies the range, the helper answers 0x200 and leaves the context's levels as
  // they were.
  EXPECT_EQ(isp.helper.PL_LevelRangeAuto(), HRESULT{0x200});
  EXPECT_EQ(isp.ctx->params.levelLow[0], 0);
}

TEST(LevelRange, ModesOnAModelWithoutTheCameraRange) {
  Fixture f(CAP_RAW8);
  const uint16_t low[4] = {0x10A, 20, 30, 40}, high[4] = {200, 210, 220, 0x1E6};
  // Mode 3 is unknown, and the software mode is refused on a model without the camera range. Mode
  // 0 needs both level arrays.
  EXPECT_EQ(f.helper.SetLevelRangeV2(3, nullptr, low, high), E_INVALIDARG);
  EXPECT_EQ(f.helper.SetLevelRangeV2(LEVEL_RANGE_SOFTWARE, nullptr, low, high), E_INVALIDARG);
  EXPECT_EQ(f.helper.SetLevelRangeV2(0, nullptr, nullptr, high), E_POINTER);
  ASSERT_EQ(f.helper.SetLevelRangeV2(0, nullptr, low, high), S_OK);
  EXPECT_EQ(Levels(f.ctx->params.levelLow), (std::vector<int>{10, 20, 30, 40}));  // low bytes
  EXPECT_EQ(Levels(f.ctx->params.levelHigh), (std::vector<int>{200, 210, 220, 230}));
  // Mode 1 takes its levels from the histograms, so null arrays are accepted.
  EXPECT_EQ(f.helper.SetLevelRangeV2(1, nullptr, nullptr, nullptr),
            S_OK);  // empty histograms
  EXPECT_EQ(Levels(f.ctx->params.levelLow), std::vector<int>(4, 0));
  EXPECT_TRUE(f.helper.levelRangeModes.empty());  // the camera is never asked
}

TEST(LevelRange, ModesOfACameraThatAppliesTheRange) {
  const uint16_t low[4] = {10, 20, 30, 40}, high[4] = {200, 210, 220, 230};
  const RECT inside = {0, 0, 640, 480}, outside = {0, 0, 644, 480};
  struct Case {
    const char* name;
    uint16_t mode;
    const RECT* rect;
    // slotResult is what the model is told to answer; result is what the caller must see.
    HRESULT slotResult, result;
    // The modes the camera slot received, which can differ from the mode requested; empty when the
    // request was refused before reaching it.
    std::vector<uint16_t> sent;
    int32_t storedMode;
  };
  // What is stored depends on the mode. Mode 1 and a rectangle alone store no mode, mode 2 is
  // stored only once the slot accepts it, and mode 0 is stored even if the slot then fails. The
  // software mode reaches the camera as 0 but is stored as 0xFFFE, so the two remain distinct on
  // reading back.
  const Case cases[] = {
      {"once", 1, &inside, S_OK, S_OK, {1}, -1},
      {"kept", 2, nullptr, S_OK, S_OK, {2}, 2},
      {"kept, refused", 2, nullptr, E_FAIL, E_FAIL, {2}, -1},
      {"manual", 0, &inside, S_OK, S_OK, {0}, 0},
      {"manual, refused", 0, nullptr, E_FAIL, E_FAIL, {0}, 0},  // stored before
                                                                // the slot
      {"software", LEVEL_RANGE_SOFTWARE, nullptr, S_OK, S_OK, {0}, 0xFFFE},
      {"rectangle only", LEVEL_RANGE_RECT_ONLY, &inside, S_OK, S_OK, {0xFFFF}, -1},
      {"outside", 1, &outside, S_OK, E_INVALIDARG, {}, -1},
      {"unknown", 3, nullptr, S_OK, E_INVALIDARG, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(CAP_RAW8 | CAP_LEVELRANGE_ISP);
    f.helper.levelRangeResult = c.slotResult;
    EXPECT_EQ(f.helper.SetLevelRangeV2(c.mode, c.rect, low, high), c.result);
    EXPECT_EQ(f.helper.levelRangeModes, c.sent);
    EXPECT_EQ(f.Stored("LevelRange"), c.storedMode);
    // The rectangle is compared only where it was given and accepted.
    if (c.result == S_OK && c.rect) {
      EXPECT_EQ(f.helper.levelRangeRoi.right, c.rect->right);
    }
  }
}

TEST(LevelRange, TheCameraGetsTheLevelsOrNeutralOnes) {
  const uint16_t low[4] = {10, 20, 30, 40}, high[4] = {200, 210, 220, 230};
  Fixture f(CAP_RAW8 | CAP_LEVELRANGE_ISP);
  ASSERT_EQ(f.helper.SetLevelRangeV2(0, nullptr, low, high), S_OK);
  EXPECT_EQ(f.helper.levelRangeSent, (std::vector<uint16_t>{10, 20, 30, 40, 200, 210, 220, 230}));
  // The four levels are packed one to a byte with channel 0 lowest: 10, 20, 30 and 40 are 0x0A,
  // 0x14, 0x1E and 0x28, giving 0x281E140A.
  EXPECT_EQ(f.Stored("LevelRangeLow"), 0x281E140A);
  EXPECT_EQ(f.ctx->params.levelLow[3], 40);
  ASSERT_EQ(f.helper.SetLevelRangeV2(LEVEL_RANGE_SOFTWARE, nullptr, low, high), S_OK);
  // In software mode the camera is sent the full range, so that the range is not applied twice,
  // once there and once in the context.
  EXPECT_EQ(f.helper.levelRangeSent, (std::vector<uint16_t>{0, 0, 0, 0, 255, 255, 255, 255}));
  EXPECT_EQ(f.ctx->params.levelLow[3], 40);  // the software keeps the range
  EXPECT_EQ(f.helper.levelRangeMode, LEVEL_RANGE_SOFTWARE);
}

TEST(LevelRange, OnceIsKeptAsManualFromTheSecondReportedFrame) {
  Fixture f(CAP_RAW8 | CAP_LEVELRANGE_ISP);
  ASSERT_EQ(f.helper.SetLevelRangeV2(1, nullptr, nullptr, nullptr), S_OK);
  const uint8_t low[4] = {3, 3, 3, 3}, high[4] = {250, 250, 250, 250};
  f.helper.SaveLevelRange(low, high);
  // The first report after the request stores nothing; the second stores mode 0 together with its
  // levels.
  EXPECT_EQ(f.Stored("LevelRange"), -1);
  f.helper.SaveLevelRange(low, high);
  EXPECT_EQ(f.Stored("LevelRange"), 0);
  EXPECT_EQ(f.Stored("LevelRangeLow"), 0x03030303);
  // 250 is 0xFA in each byte. The packed value is above INT32_MAX, so it reads back as a negative
  // number and needs the cast.
  EXPECT_EQ(f.Stored("LevelRangeHigh"), int32_t(0xFAFAFAFA));
  // A marker value: a third report that stored again would turn the 7 back into 0.
  f.store->PutU16("LevelRange", 7);
  f.helper.SaveLevelRange(low, high);  // once only
  EXPECT_EQ(f.Stored("LevelRange"), 7);
  // Only the stored mode became manual; the running helper still holds mode 1.
  EXPECT_EQ(f.helper.levelRangeMode, 1);
}

TEST(BlackLevel, UnitsLimitsAndShiftTable) {
  struct Case {
    const char* name;
    ModelFlags flags;
    uint8_t pixelFormat;
    bool raw;  // SetBlackLevelRaw, else SetBlackLevel
    int32_t value;
    HRESULT result;
    // Held in units of the sensor's depth, while the slot and GetBlackLevel use those of the pixel
    // format. For 12 bits in 8 the shift is 4, so 3 is held as 3 * 16 = 48.
    uint16_t stored;  // blackLevel after
    std::vector<uint16_t> sent;
    uint32_t readBack;  // GetBlackLevel
  };
  constexpr ModelFlags k12 = CAP_RAW8 | CAP_DEPTH12 | CAP_BLACKLEVEL;
  // The limit is 31 in 8-bit units: 31 * 16 = 496 at 12 bits and 31 * 256 = 7936 at 16. The raw
  // setter takes the held unit, so 496 passes and is sent as 31, while 497 is refused. The row
  // with 0x7FFFFFFF would overflow if it were shifted before the check.
  const Case cases[] = {
      {"12 bits in 8: scaled up", k12, 0, false, 3, S_OK, 48, {3}, 3},
      {"12 bits in 8: the limit", k12, 0, false, 31, S_OK, 496, {31}, 31},
      {"12 bits in 8: past it", k12, 0, false, 32, E_INVALIDARG, 0, {}, 0},
      {"12 bits in 8: no overflow", k12, 0, false, 0x7FFFFFFF, E_INVALIDARG, 0, {}, 0},
      {"12 bits in 8: raw", k12, 0, true, 496, S_OK, 496, {31}, 31},
      {"12 bits in 8: raw past", k12, 0, true, 497, E_INVALIDARG, 0, {}, 0},
      {"12 bits in 12", k12, 2, false, 48, S_OK, 48, {48}, 48},
      {"negative", k12, 0, true, -1, E_INVALIDARG, 0, {}, 0},
      {"8 bits", CAP_RAW8 | CAP_BLACKLEVEL, 0, false, 31, S_OK, 31, {31}, 31},
      {"8 bits past", CAP_RAW8 | CAP_BLACKLEVEL, 0, true, 32, E_INVALIDARG, 0, {}, 0},
      {"16 bits in 8", CAP_RAW8 | CAP_DEPTH16 | CAP_BLACKLEVEL, 0, false, 31, S_OK, 7936, {31}, 31},
      {"without the capability", CAP_RAW8 | CAP_DEPTH12, 0, false, 3, E_NOTIMPL, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelDescriptor d = HelperDescriptor(c.flags);
    // Neither a store nor PLNew is needed, since the black level works without a context.
    RecordingHelper h(&d, nullptr);
    h.pixelFormat = c.pixelFormat;
    EXPECT_EQ(c.raw ? h.SetBlackLevelRaw(c.value) : h.SetBlackLevel(c.value), c.result);
    EXPECT_EQ(h.blackLevel, c.stored);
    EXPECT_EQ(h.blackLevelSent, c.sent);
    uint32_t level = 99, raw = 99;
    // Reading depends on the capability alone, so it succeeds with 0 even after a refused set.
    const HRESULT read = (c.flags & CAP_BLACKLEVEL) ? S_OK : E_NOTIMPL;
    EXPECT_EQ(h.GetBlackLevel(&level), read);
    EXPECT_EQ(h.GetBlackLevelRaw(&raw), read);
    if (read == S_OK) {
      EXPECT_EQ(level, c.readBack);
      EXPECT_EQ(raw, c.stored);
    }
  }
}

}  // namespace
