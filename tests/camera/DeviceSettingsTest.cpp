// The helper's device settings over a recording model: cooler and fan
// order, the busy cooler, ranges, bandwidth, conversion gain and low
// noise, the output size, the measurement rectangles with their ISP
// uploads, and the neutral tables sent at start.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/ProcessFlags.h"
#include "pipeline/control/Implcfg.h"
#include "tests/camera/RecordingHelper.h"

namespace {

using cameratest::HelperDescriptor;
using cameratest::Only;
using cameratest::kHelperRawSizes;
using cameratest::RecordingHelper;
using Names = std::vector<std::string>;

// Makes the settings store for one test. The tests build a model from capability flags, put a
// RecordingHelper over it, call the setters, and then compare the journal and the lists of sent
// values to see what went to the device and in which order. The helper gets only a raw pointer to
// the store and to the model, so both are declared before it and outlive it.
std::unique_ptr<Implcfg> Store() {
  return std::make_unique<Implcfg>(L"Nebryx Helper Model", L"eeprom=0");
}

// Both CAP_TEC and CAP_COOLER are needed to switch the cooler: with CAP_TEC alone SetTEC gives
// E_NOTIMPL, and with CAP_COOLER alone GetTEC gives 1.
constexpr ModelFlags kCooled = CAP_RAW8 | CAP_FAN | CAP_TEC | CAP_COOLER;

// The order keeps the cooler from running while the fan stands still: the fan starts before the
// cooler and stops after it. The fan level sent is 3, the highest this model accepts.
TEST(DeviceSettings, CoolerOnWithTheFanStoppedRunsTheFanFirstAndFanOffStopsTheCooler) {
  const ModelDescriptor d = HelperDescriptor(kCooled);
  RecordingHelper h(&d, nullptr);
  h.fanLevel = 0;
  h.tecOn = 0;
  ASSERT_EQ(h.SetTEC(1), S_OK);
  // Only reduces the journal to the named calls and keeps their order, so other device traffic
  // does not disturb the comparison.
  EXPECT_EQ(Only(h.journal, {"SetFan", "SetTEC"}), (Names{"SetFan", "SetTEC"}));
  EXPECT_EQ(h.fanSent, std::vector<uint16_t>{3});
  EXPECT_EQ(h.GetTEC(), 1);

  h.journal.clear();
  h.fanSent.clear();
  ASSERT_EQ(h.SetFan(0), S_OK);
  EXPECT_EQ(Only(h.journal, {"SetFan", "SetTEC"}), (Names{"SetTEC", "SetFan"}));
  EXPECT_EQ(h.fanSent, std::vector<uint16_t>{0});
  EXPECT_EQ(h.GetTEC(), 0);

  // With the fan running the cooler goes on alone.
  ASSERT_EQ(h.SetFan(2), S_OK);
  // Cleared after SetFan(2), so that only what SetTEC itself causes is compared.
  h.journal.clear();
  ASSERT_EQ(h.SetTEC(1), S_OK);
  EXPECT_EQ(Only(h.journal, {"SetFan", "SetTEC"}), (Names{"SetTEC"}));
}

TEST(DeviceSettings, ACoolerSwitchStillBusyFailsTheNextAfterABoundedWait) {
  const ModelDescriptor d = HelperDescriptor(kCooled);
  RecordingHelper h(&d, nullptr);
  h.tecBusy = 1;  // a switch or read that never ends
  const auto begin = std::chrono::steady_clock::now();
  // The flag stays at 1 throughout, so the call waits out its limit and then gives up without
  // touching the device.
  EXPECT_EQ(h.SetTEC(1), E_FAIL);
  const auto waited = std::chrono::steady_clock::now() - begin;
  // The 50 ms of slack allow for timer granularity; a call that failed at once would still be
  // caught.
  EXPECT_GE(waited, std::chrono::milliseconds(TEC_BUSY_WAIT_MS - 50));
  EXPECT_FALSE(h.Saw("SetTEC"));
  EXPECT_EQ(h.tecBusy.load(), 1);  // not taken from its holder
  // Released by hand in place of the holder. The next switch then succeeds and must leave the flag
  // at 0 again.
  h.tecBusy = 0;
  EXPECT_EQ(h.SetTEC(1), S_OK);
  EXPECT_EQ(h.tecBusy.load(), 0);
}

TEST(DeviceSettings, RangesAndCapabilities) {
  const ModelDescriptor cooled =
      HelperDescriptor(kCooled | CAP_HEAT | CAP_LIGHTSOURCE);  // heat max 20, light 100
  const ModelDescriptor bare = HelperDescriptor(CAP_RAW8 | CAP_TEC);
  RecordingHelper h(&cooled, nullptr);
  RecordingHelper b(&bare, nullptr);
  // The calls run while the table is initialised, in the order of its rows, and the loop only
  // compares results. The row order therefore decides which values remain at the end.
  const struct {
    const char* what;
    HRESULT got;
    HRESULT expected;
  } rows[] = {
      {"target -301", h.SetTECTarget(-301), E_INVALIDARG},
      {"target -300", h.SetTECTarget(-300), S_OK},
      {"target 300", h.SetTECTarget(300), S_OK},
      {"target 301", h.SetTECTarget(301), E_INVALIDARG},
      {"target without cooler", b.SetTECTarget(0), E_NOTIMPL},
      {"cooler without cooler", b.SetTEC(1), E_NOTIMPL},
      {"fan 4 of 3", h.SetFan(4), E_INVALIDARG},
      {"fan without fan", b.SetFan(1), E_NOTIMPL},
      {"heat -1", h.SetHeat(-1), E_INVALIDARG},
      {"heat 21", h.SetHeat(21), E_INVALIDARG},
      {"heat 20", h.SetHeat(20), S_OK},
      {"heat without heater", b.SetHeat(1), E_NOTIMPL},
      {"light 101", h.SetLightSource(101), E_INVALIDARG},
      {"light 100", h.SetLightSource(100), S_OK},
      {"light without source", b.SetLightSource(1), E_NOTIMPL},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.expected) << r.what;
  // The refused 301 came after the accepted 300, so this also shows that a refused target does not
  // overwrite the stored one.
  EXPECT_EQ(h.tecTarget, 300);
  EXPECT_EQ(h.heat, 20);
  EXPECT_EQ(h.lightSource, 100);
  // A camera with a cooler it cannot switch reports it on.
  EXPECT_EQ(b.GetTEC(), 0);
  const ModelDescriptor fixed = HelperDescriptor(CAP_RAW8 | CAP_COOLER);
  EXPECT_EQ(RecordingHelper(&fixed, nullptr).GetTEC(), 1);
}

TEST(DeviceSettings, BandwidthUnchangedSendsNothingAndAChangeIsStored) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_BANDWIDTH);
  auto store = Store();
  RecordingHelper h(&d, store.get());
  // Set directly on the helper, so the call with 90 finds nothing to change and returns S_FALSE.
  h.bandwidth = 90;
  EXPECT_EQ(h.SetBandwidthLoose(90), S_FALSE);
  EXPECT_TRUE(h.bandwidthSent.empty());
  EXPECT_EQ(h.SetBandwidthLoose(50), S_OK);
  EXPECT_EQ(h.bandwidthSent, std::vector<uint8_t>{50});
  // Cut down to eight bits, 500 would become 244. Limiting has to come before the narrowing.
  EXPECT_EQ(h.SetBandwidthLoose(500), S_OK);  // held at 100, never wrapped
  EXPECT_EQ(h.bandwidthSent.back(), 100);
  EXPECT_EQ(store->GetU8("Bandwidth", 0, 0, 255), 100);
}

// Without a context the getters answer from defaults; once FirstPLHlper has made one, what is set
// must read back. Models without the capabilities refuse both setters.
TEST(DeviceSettings, ConversionGainAndLowNoiseLiveInTheContextFlags) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_CG | CAP_LOWNOISE);
  auto store = Store();
  RecordingHelper h(&d, store.get());
  h.cgDefault = 2;
  EXPECT_EQ(h.PL_GetCG(), 2);  // no context: the model's default
  EXPECT_EQ(h.PL_GetLowNoise(), 1);
  h.FirstPLHlper(0);
  ASSERT_NE(h.Context(), nullptr);
  // Going down from 3 shows that old flag bits are cleared: a setter that only added bits would
  // still read 3 after 2 was set.
  for (uint8_t v : {3, 2, 1, 0}) {
    EXPECT_EQ(h.PL_SetCG(v), S_OK);
    EXPECT_EQ(h.PL_GetCG(), v);
  }
  EXPECT_EQ(h.PL_SetLowNoise(true), S_OK);
  EXPECT_EQ(h.PL_GetLowNoise(), 1);
  // Switching off after on is the telling case, since 1 is also the answer without a context.
  EXPECT_EQ(h.PL_SetLowNoise(false), S_OK);
  EXPECT_EQ(h.PL_GetLowNoise(), 0);
  const ModelDescriptor plain = HelperDescriptor(CAP_RAW8);
  RecordingHelper p(&plain, nullptr);
  EXPECT_EQ(p.PL_SetCG(1), E_NOTIMPL);
  EXPECT_EQ(p.PL_SetLowNoise(true), E_NOTIMPL);
}

TEST(DeviceSettings, OutputSizeFromTheRoiOrResolutionDividedByTheBinningAndEven) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  // An empty roi falls back to the raw size if a table is given, else to the resolution's 640 x
  // 480. The division comes first, then rounding down to even: 1002 / 2 = 501 gives 500, and 602 /
  // 2 = 301 gives 300. For binning 3, the roi from 10 to 1012 is 1002 wide and gives 334, while
  // 602 / 3 = 200.
  const struct {
    RECT roi;
    uint8_t binning;
    const ResolutionEntry* raw;
    int32_t w, h;
  } rows[] = {
      {{0, 0, 0, 0}, 1, nullptr, 640, 480},
      {{0, 0, 0, 0}, 1, kHelperRawSizes, 648, 484},
      {{0, 0, 1002, 602}, 2, nullptr, 500, 300},
      {{0, 0, 1002, 602}, 0x82, nullptr, 500, 300},  // the mode bit is not a factor
      {{10, 20, 1012, 622}, 3, nullptr, 334, 200},
      {{0, 0, 1002, 602}, 1, nullptr, 1002, 602},
  };
  for (const auto& r : rows) {
    // The raw sizes are a constructor argument, so each row needs its own helper.
    RecordingHelper h(&d, nullptr, r.raw);
    h.roi = r.roi;
    h.binning = r.binning;
    int32_t w = 0, ht = 0;
    h.GetOutputSize(&w, &ht);
    EXPECT_EQ(w, r.w) << r.roi.right << " / " << int(r.binning);
    EXPECT_EQ(ht, r.h) << r.roi.bottom << " / " << int(r.binning);
  }
}

TEST(DeviceSettings, RectanglesOutsideTheOutputAreRefusedWhole) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_ISP);
  auto store = Store();
  RecordingHelper h(&d, store.get(), kHelperRawSizes);  // 640 x 480 out, 648 x 484 processing
  EXPECT_EQ(h.PL_SetAERect(nullptr), E_INVALIDARG);
  // This rectangle lies well inside the output, so the missing context is the reason for the
  // refusal.
  const RECT noContext = {0, 0, 10, 10};
  EXPECT_EQ(h.PL_SetAERect(&noContext), E_INVALIDARG);
  h.FirstPLHlper(0);
  PlContextBase* ctx = h.Context();
  ASSERT_NE(ctx, nullptr);
  // A copy of the stored rectangle, compared after all refusals: a refused call must neither
  // change part of it nor send anything.
  const int32_t before[4] = {ctx->aeRectPx[0], ctx->aeRectPx[1], ctx->aeRectPx[2],
                             ctx->aeRectPx[3]};
  const RECT refused[] = {
      {0, 0, 640, 100},                     // right at the width
      {0, 0, 100, 480},                     // bottom at the height
      {-1, 0, 100, 100},                    // negative
      {0, -1, 100, 100}, {50, 0, 50, 100},  // empty
      {60, 0, 50, 100},                     // inverted
      {0, 70, 100, 70},
  };
  for (const RECT& r : refused) {
    EXPECT_EQ(h.PL_SetAERect(&r), E_INVALIDARG)
        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(h.PL_SetAuxRectAll(&r), E_INVALIDARG);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx->aeRectPx[i], before[i]);
  EXPECT_TRUE(h.ispRects.empty());

  // The largest rectangle accepted, as right must stay below 640 and bottom below 480.
  const RECT edge = {0, 0, 639, 479};
  ASSERT_EQ(h.PL_SetAERect(&edge), S_OK);
  // The multiplication must come before the integer division: 639 * 648 / 640 gives 646, whereas
  // 648 / 640 first would give 1 and leave 639.
  EXPECT_EQ(ctx->aeRectPx[2], 639 * 648 / 640);  // processing pixels
  EXPECT_EQ(ctx->aeRectPx[3], 479 * 484 / 480);
  // The relative rectangle is derived from the processing pixels just stored, not from the output
  // pixels passed in.
  const PlRect rel = PL_GetRelativeRect(
      ctx, {ctx->aeRectPx[0], ctx->aeRectPx[1], ctx->aeRectPx[2], ctx->aeRectPx[3]});
  EXPECT_EQ(ctx->params.aeRect[2], rel.right);
}

// The strings give left, width, top, height, with the top counted from the other edge: bottom 200
// of 480 gives 480 - 200 = 280. The roi's origin is then taken off, so left 150 in a roi from 100
// gives 50. A rectangle not wholly inside the roi is stored but not sent, as with top 280 in a roi
// 240 high.
TEST(DeviceSettings, RectanglesGoToTheIspRelativeToTheFlippedRoiOrNotAtAll) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_ISP);
  const struct {
    const char* what;
    RECT sensorRoi;
    RECT rect;
    const char* sent;  // null: stored, not sent
  } rows[] = {
      {"whole frame", {0, 0, 0, 0}, {10, 20, 100, 200}, "AE 10 90 280 180"},
      {"frame corner", {0, 0, 0, 0}, {0, 0, 639, 479}, "AE 0 639 1 479"},
      {"inside the roi", {0, 0, 320, 240}, {10, 300, 100, 400}, "AE 10 90 80 100"},
      {"above the roi", {0, 0, 320, 240}, {10, 20, 100, 200}, nullptr},
      {"partly right of it", {0, 0, 320, 240}, {300, 300, 400, 400}, nullptr},
      {"left of an offset roi", {100, 0, 400, 480}, {50, 10, 200, 100}, nullptr},
      {"in an offset roi", {100, 0, 400, 480}, {150, 10, 200, 100}, "AE 50 50 380 90"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto store = Store();
    // No raw sizes are given, so processing and output sizes are equal and the stored pixels can
    // be compared with the rectangle directly.
    RecordingHelper h(&d, store.get());
    h.FirstPLHlper(0);
    ASSERT_NE(h.Context(), nullptr);
    h.sensorRoi = r.sensorRoi;
    ASSERT_EQ(h.PL_SetAERect(&r.rect), S_OK);
    EXPECT_EQ(h.Context()->aeRectPx[0], r.rect.left);  // stored either way
    EXPECT_EQ(h.Context()->aeRectPx[3], r.rect.bottom);
    if (r.sent)
      EXPECT_EQ(h.ispRects, std::vector<std::string>{r.sent});
    else
      EXPECT_TRUE(h.ispRects.empty());
  }
}

// The setter sends AE, AWB, ABB, while PushIspRects sends the stored rectangles again as AWB, AE,
// ABB. Both orders are fixed by the comparisons, so swapping calls in either method fails here.
TEST(DeviceSettings, AllRectanglesAtOnceAndTheStartUploadOrder) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_ISP);
  auto store = Store();
  RecordingHelper h(&d, store.get());
  h.FirstPLHlper(0);
  const RECT r = {10, 20, 100, 200};
  ASSERT_EQ(h.PL_SetAuxRectAll(&r), S_OK);
  EXPECT_EQ(h.ispRects, (std::vector<std::string>{"AE 10 90 280 180", "AWB 10 90 280 180",
                                                  "ABB 10 90 280 180"}));
  h.ispRects.clear();
  h.PushIspRects();
  EXPECT_EQ(h.ispRects, (std::vector<std::string>{"AWB 10 90 280 180", "AE 10 90 280 180",
                                                  "ABB 10 90 280 180"}));
  // A camera without an ISP keeps its rectangles to itself.
  const ModelDescriptor plain = HelperDescriptor(CAP_RAW8);
  RecordingHelper p(&plain, store.get());
  p.FirstPLHlper(0);
  ASSERT_EQ(p.PL_SetAuxRectAll(&r), S_OK);
  p.PushIspRects();
  EXPECT_TRUE(p.ispRects.empty());
}

// The switches of the process, put back afterwards.
struct SwitchGuard {
  // Copied when the guard is made, so the guard must be declared before a switch is changed. The
  // destructor also runs when an ASSERT leaves the test early.
  GlobalSwitches saved = Switches;
  ~SwitchGuard() { Switches = saved; }
};

TEST(DeviceSettings, StartSendsNeutralTablesWhereThePipelineSendsNone) {
  // The order shows where a table comes from. A neutral table goes out first, then the pipeline's
  // own follow as matrix, gamma, white balance without the kind that is switched off. Raw output
  // gets all four neutral tables, and only there is IspSetBB sent.
  const struct {
    const char* what;
    bool raw;
    uint8_t wb, matrix, gamma;
    Names sent;
    bool identityMatrix;
  } rows[] = {
      {"processed", false, 1, 1, 1, {"IspSetMatrix", "IspSetGamma", "IspSetWB"}, false},
      {"raw", true, 1, 1, 1, {"IspSetWB", "IspSetBB", "IspSetMatrix", "IspSetGamma"}, true},
      {"wb switch off", false, 0, 1, 1, {"IspSetWB", "IspSetMatrix", "IspSetGamma"}, false},
      {"matrix switch off", false, 1, 0, 1, {"IspSetMatrix", "IspSetGamma", "IspSetWB"}, true},
      {"gamma switch off", false, 1, 1, 0, {"IspSetGamma", "IspSetMatrix", "IspSetWB"}, false},
  };
  const Names kinds = {"IspSetWB", "IspSetBB", "IspSetMatrix", "IspSetGamma"};
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_ISP);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SwitchGuard guard;
    Switches.IspWB = r.wb;
    Switches.IspMatrix = r.matrix;
    Switches.IspGamma = r.gamma;
    auto store = Store();
    store->rawOutput = r.raw ? 1 : 0;
    RecordingHelper h(&d, store.get());
    h.FirstPLHlper(0);
    // Element 1 lies off the diagonal, where an identity matrix has 0. Reading 0.25 or 0.0 there
    // tells the pipeline's matrix from the neutral one.
    h.Context()->colorCoef[1] = 4096;  // the pipeline's own matrix: 0.25 in 14 bits
    // Drops what making the context recorded, so that only PushIspTables is judged.
    h.journal.clear();
    h.PushIspTables();
    EXPECT_EQ(Only(h.journal, kinds), r.sent);
    if (r.raw || !r.wb) EXPECT_EQ(h.ispGains, (std::vector<int32_t>{256, 256, 256}));
    ASSERT_EQ(h.ispMatrix.size(), 9u);
    EXPECT_EQ(h.ispMatrix[1], r.identityMatrix ? 0.0 : 0.25);
    if (r.raw || !r.gamma) {
      // An 8-bit sensor needs 256 entries. The size is asserted first because the next lines index
      // the table.
      ASSERT_EQ(h.ispGamma.size(), 256u);
      EXPECT_EQ(h.ispGamma[255], 255);
      EXPECT_EQ(h.ispGamma[17], 17);
    }
  }
}

// A table for all 24 bits would need 16777216 entries. With the depth held at 16 it has 65536, and
// its last value, 65535, is the largest that 16 bits hold.
TEST(DeviceSettings, IdentityGammaOfADeepIspIsCappedAtSixteenBits) {
  SwitchGuard guard;
  Switches.IspGamma = 0;
  const ModelDescriptor d = HelperDescriptor(CAP_RGB888 | CAP_ISP);
  auto store = Store();
  RecordingHelper h(&d, store.get());
  EXPECT_EQ(h.GetSensorBitDepth(), 24u);
  EXPECT_EQ(h.IspGammaDepth(), 16u);
  // No context has been made here; the neutral gamma table must go out all the same.
  h.PushIspTables();
  ASSERT_EQ(h.ispGamma.size(), 65536u);
  EXPECT_EQ(h.ispGamma[65535], 65535);
  EXPECT_EQ(h.ispGamma[1234], 1234);
}

}  // namespace
