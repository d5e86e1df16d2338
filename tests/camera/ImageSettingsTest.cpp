// The helper's image settings over a recording model: each family's
// results, the context field it writes, the key it stores and the tables
// it has rebuilt.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ProcessFlags.h"
#include "pipeline/control/Implcfg.h"
#include "tests/camera/RecordingHelper.h"

namespace {

using cameratest::HelperDescriptor;
using cameratest::RecordingHelper;

// Every store begins with eeprom=0; and the extra text is appended to it, so a test names only the
// setting it cares about, such as wb=rgb. The joined wide string is a temporary that lives until
// the Implcfg constructor has returned.
std::unique_ptr<Implcfg> Store(const wchar_t* extra = L"") {
  return std::make_unique<Implcfg>(L"Nebryx Helper Model",
                                   (std::wstring(L"eeprom=0;") + extra).c_str());
}

// A helper with its context on a model of the given capabilities.
struct Fixture {
  // A constructor cannot use ASSERT_TRUE, because that macro returns from the function, so a
  // failing PLNew is recorded and the test goes on. The context is fetched after PLNew; the tests
  // that skip PLNew show a helper that has none.
  explicit Fixture(ModelFlags flags, const wchar_t* extra = L"")
      : descriptor(HelperDescriptor(flags)), store(Store(extra)), helper(&descriptor, store.get()) {
    EXPECT_TRUE(helper.PLNew(nullptr));
    ctx = helper.Context();
  }
  // The order of these members matters. The helper is handed pointers to the descriptor and the
  // store, so both must be constructed before it and destroyed after it, which C++ does by order
  // of declaration.
  ModelDescriptor descriptor;
  std::unique_ptr<Implcfg> store;
  RecordingHelper helper;
  // Borrowed from the helper and valid no longer than it; the fixture never deletes it.
  PlContextBase* ctx = nullptr;
};

constexpr ModelFlags kColour = CAP_RAW8;
constexpr ModelFlags kMono = CAP_RAW8 | CAP_MONO;

TEST(ImageSettings, HueSaturationBrightnessTable) {
  struct Case {
    const char* name;
    // A member pointer lets one loop drive all three setters, as they share a signature.
    HRESULT (PLHlperBase::*set)(int32_t);
    int32_t value;
    HRESULT result;
    // All three values are expected after every call, so a row also proves that the two settings
    // it did not set kept their defaults of 0, 128 and 0.
    int32_t hue, saturation, brightness;
  };
  // The rows sit close to the limits: hue accepts -180 and refuses -181, saturation accepts 255
  // and refuses -1 and 256, brightness refuses 65. A refused value is not clamped; the field stays
  // at its default.
  const Case cases[] = {
      {"hue", &PLHlperBase::PL_SetHue, 40, S_OK, 40, 128, 0},
      {"hue low end", &PLHlperBase::PL_SetHue, -180, S_OK, -180, 128, 0},
      {"hue too high", &PLHlperBase::PL_SetHue, 200, E_INVALIDARG, 0, 128, 0},
      {"hue too low", &PLHlperBase::PL_SetHue, -181, E_INVALIDARG, 0, 128, 0},
      {"saturation", &PLHlperBase::PL_SetSaturation, 255, S_OK, 0, 255, 0},
      {"saturation negative", &PLHlperBase::PL_SetSaturation, -1, E_INVALIDARG, 0, 128, 0},
      {"saturation too high", &PLHlperBase::PL_SetSaturation, 256, E_INVALIDARG, 0, 128, 0},
      {"brightness", &PLHlperBase::PL_SetBrightness, -64, S_OK, 0, 128, -64},
      {"brightness too high", &PLHlperBase::PL_SetBrightness, 65, E_INVALIDARG, 0, 128, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row, so that no value carries over from the row before.
    Fixture f(kColour);
    // The inner parentheses are required, since a call binds tighter than the .* operator.
    EXPECT_EQ((f.helper.*c.set)(c.value), c.result);
    EXPECT_EQ(f.ctx->params.hue, c.hue);
    EXPECT_EQ(f.ctx->params.saturation, c.saturation);
    EXPECT_EQ(f.ctx->params.brightness, c.brightness);
  }
}

TEST(ImageSettings, TheOtherTwoAreClampedAndABrightnessChangeRebuildsTheToneTable) {
  // Out-of-range values as a preset might hold them.
  Fixture f(kColour);
  // Written straight into the context, because the setters would refuse 300 and 100 with
  // E_INVALIDARG.
  f.ctx->params.saturation = 300;
  f.ctx->params.brightness = 100;
  auto* c8 = f.helper.context8;
  // A copy, not a pointer: the table is rebuilt in place later and the old content would be lost
  // for the comparison.
  const std::vector<uint8_t> before(c8->toneLut, c8->toneLut + 256);
  // Hue is only the trigger. Setting any one of the three also brings the other two into range,
  // here 300 to 255 and 100 to 64.
  ASSERT_EQ(f.helper.PL_SetHue(5), S_OK);
  EXPECT_EQ(f.ctx->params.saturation, 255);
  EXPECT_EQ(f.ctx->params.brightness, 64);

  // The expected table comes from a second context that is given brightness 64 directly and run
  // through PL_UpdateToneLut, so the test holds no table values of its own.
  Fixture reference(kColour);
  reference.ctx->params.brightness = 64;
  PL_UpdateToneLut(reference.helper.context8);
  EXPECT_EQ(0, std::memcmp(c8->toneLut, reference.helper.context8->toneLut, 256));
  // Without this check the comparison above could not tell a rebuilt table from one that
  // brightness does not affect.
  EXPECT_NE(std::vector<uint8_t>(c8->toneLut, c8->toneLut + 256), before);
}

TEST(ImageSettings, HueSaturationBrightnessWithoutEffect) {
  Fixture mono(kMono);
  // The grey model still answers S_OK, so a caller cannot learn from the result that nothing was
  // set.
  EXPECT_EQ(mono.helper.PL_SetHue(40), S_OK);
  EXPECT_EQ(mono.ctx->params.hue,
            0);  // a grey context keeps its colour settings
  Fixture f(kColour);
  EXPECT_EQ(f.helper.PL_SetSaturation(128), S_OK);  // unchanged
  EXPECT_EQ(f.ctx->params.saturation, 128);

  const ModelDescriptor d = HelperDescriptor(kColour);
  // PLNew is not called on this helper, so it has no context. The missing context is noticed
  // before the range is checked: hue 200 gives E_FAIL here and not E_INVALIDARG.
  RecordingHelper none(&d, nullptr);
  EXPECT_EQ(none.PL_SetHue(200), E_FAIL);
  EXPECT_EQ(none.PL_SetSaturation(10), E_FAIL);
  EXPECT_EQ(none.PL_SetBrightness(10), E_FAIL);
}

TEST(ImageSettings, WhiteBalanceGainsAreClampedStoredAndPersisted) {
  Fixture f(kColour, L"wb=rgb");
  // The gains are signed offsets that are clamped to -127..127 and held in the context with 128
  // added: -200 becomes -127 and then 1, 0 becomes 128, and 300 becomes 127 and then 255.
  const int32_t gains[3] = {-200, 0, 300};
  ASSERT_EQ(f.helper.PL_SetWhiteBalanceGain(gains), S_OK);
  EXPECT_EQ(f.ctx->wbGain[0], 1);
  EXPECT_EQ(f.ctx->wbGain[1], 128);
  EXPECT_EQ(f.ctx->wbGain[2], 255);
  // The store keeps the clamped signed value, not the one with 128 added. The 99 is what comes
  // back for a key that was never written, as the grey model at the end shows.
  EXPECT_EQ(f.store->GetI32("WBGainR", 99, -1000, 1000), -127);
  EXPECT_EQ(f.store->GetI32("WBGainG", 99, -1000, 1000), 0);
  EXPECT_EQ(f.store->GetI32("WBGainB", 99, -1000, 1000), 127);
  // The table follows: blue now far above red.
  auto* c8 = f.helper.context8;
  // Both tables are read at the same input, 100, so the difference comes from the gains alone.
  EXPECT_LT(c8->wbLut[0][100], c8->wbLut[2][100]);

  EXPECT_EQ(f.helper.PL_SetWhiteBalanceGain(nullptr), E_POINTER);
  Fixture tempTint(kColour, L"wb=temptint");
  // The RGB setter belongs to the wb=rgb mode. Under wb=temptint it is refused and the gain stays
  // at 256.
  EXPECT_EQ(tempTint.helper.PL_SetWhiteBalanceGain(gains), E_NOTIMPL);
  EXPECT_EQ(tempTint.ctx->wbGain[0], 256);
  Fixture mono(kMono, L"wb=rgb");
  // The grey context's own starting gain is noted first, so the test does not depend on its value.
  // The call succeeds but changes neither the context nor the store.
  const int32_t monoGain = mono.ctx->wbGain[0];
  EXPECT_EQ(mono.helper.PL_SetWhiteBalanceGain(gains), S_OK);
  EXPECT_EQ(mono.ctx->wbGain[0], monoGain);
  EXPECT_EQ(mono.store->GetI32("WBGainR", 99, -1000, 1000), 99);
}

TEST(ImageSettings, BlackBalanceModelGainsAndMatrix) {
  Fixture f(kColour);
  const uint16_t offsets[3] = {3, 4, 5};
  ASSERT_EQ(f.helper.PL_SetBlackBalance(offsets), S_OK);
  EXPECT_EQ(f.ctx->params.blackOffset[2], 5);

  // Nothing while the model has no gains of its own.
  f.helper.PL_ApplyModelWbGain();
  EXPECT_EQ(f.ctx->baseGain[0], 256);
  f.helper.defaultWbGain[0] = 300;
  f.helper.defaultWbGain[1] = 256;
  f.helper.defaultWbGain[2] = 200;
  f.helper.PL_ApplyModelWbGain();
  EXPECT_EQ(f.ctx->baseGain[0], 300);
  EXPECT_EQ(f.ctx->baseGain[2], 200);
  // Applying with the switch off is what puts 256 back; defaultWbGain still holds 300 at that
  // point.
  f.helper.useModelWbGain = 0;
  f.helper.PL_ApplyModelWbGain();
  EXPECT_EQ(f.ctx->baseGain[0], 256);

  f.helper.PL_ApplyColorMatrix();  // no matrix: nothing
  EXPECT_EQ(f.ctx->matrixActive, 0);
  // The first row sums to 4, so its leading 2 becomes 2 / 4 = 0.5. The other rows already sum to
  // 1.
  const double m[9] = {2, 1, 1, 0, 1, 0, 0, 0, 1};
  std::copy_n(m, 9, f.helper.colorMatrix);
  f.helper.PL_ApplyColorMatrix();
  EXPECT_DOUBLE_EQ(f.ctx->colorMatrix[0], 0.5);  // the row normalised
  EXPECT_EQ(f.ctx->matrixActive, 1);
  // As with the gains, the switch takes effect at the next apply, which restores 1.0 on the
  // diagonal and marks the matrix inactive.
  f.helper.useModelColorMatrix = 0;
  f.helper.PL_ApplyColorMatrix();
  EXPECT_DOUBLE_EQ(f.ctx->colorMatrix[0], 1.0);
  EXPECT_EQ(f.ctx->matrixActive, 0);

  const ModelDescriptor d = HelperDescriptor(kColour);
  RecordingHelper none(&d, nullptr);
  EXPECT_EQ(none.PL_SetBlackBalance(offsets), E_FAIL);
  none.PL_ApplyColorMatrix();  // survives without a context
  none.PL_ApplyModelWbGain();
}

TEST(ImageSettings, OptionFlagSettersTable) {
  // The steps run in order on one fixture, so each starts from the flags the one before left.
  // Reordering or removing a row changes the results of those after it.
  struct Step {
    // The setters take different argument types, so each step wraps its call in a lambda instead
    // of using a member pointer.
    std::function<HRESULT(PLHlperBase&)> set;
    HRESULT result;
    uint32_t mask, flags;
  };
  using H = PLHlperBase;
  // S_FALSE means that the flags already had the requested value. An unknown angle such as 45 or
  // curve 3 is no error: it clears its bits, and asking again gives S_FALSE. PL_SetUSM packs
  // strength in the low 16 bits, radius in the next byte and threshold in the top byte. Strength
  // 501 and radius 11 are refused and the earlier 300 stays.
  const Step steps[] = {
      {[](H& h) { return h.PL_SetRotate(90); }, S_OK, PL_OPT_ROTATE_MASK, PL_OPT_ROTATE_90},
      {[](H& h) { return h.PL_SetRotate(90); }, S_FALSE, PL_OPT_ROTATE_MASK, PL_OPT_ROTATE_90},
      {[](H& h) { return h.PL_SetRotate(45); }, S_OK, PL_OPT_ROTATE_MASK, 0},
      {[](H& h) { return h.PL_SetRotate(45); }, S_FALSE, PL_OPT_ROTATE_MASK, 0},
      {[](H& h) { return h.PL_SetRotate(270); }, S_OK, PL_OPT_ROTATE_MASK, PL_OPT_ROTATE_270},
      {[](H& h) { return h.PL_SetCurve(1); }, S_OK, PL_OPT_TONE_MASK, PL_OPT_TONE_BUILTIN},
      {[](H& h) { return h.PL_SetCurve(2); }, S_OK, PL_OPT_TONE_MASK, PL_OPT_TONE_ACES},
      {[](H& h) { return h.PL_SetCurve(2); }, S_FALSE, PL_OPT_TONE_MASK, PL_OPT_TONE_ACES},
      {[](H& h) { return h.PL_SetCurve(3); }, S_OK, PL_OPT_TONE_MASK, 0},
      {[](H& h) { return h.PL_SetDefectPixel(false); }, S_OK, PL_OPT_DEFECT, 0},
      {[](H& h) { return h.PL_SetDefectPixel(true); }, S_OK, PL_OPT_DEFECT, PL_OPT_DEFECT},
      {[](H& h) { return h.PL_SetUSM(300 | 3 << 16 | 7u << 24); }, S_OK, PL_OPT_USM_MASK,
       300u << PL_OPT_USM_SHIFT},
      {[](H& h) { return h.PL_SetUSM(501); }, E_INVALIDARG, PL_OPT_USM_MASK,
       300u << PL_OPT_USM_SHIFT},
      {[](H& h) { return h.PL_SetUSM(10 | 11 << 16); }, E_INVALIDARG, PL_OPT_USM_MASK,
       300u << PL_OPT_USM_SHIFT},
  };
  Fixture f(kColour);
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(s.set(f.helper), s.result);
    // The mask limits the check to the bits of one option, as all of them share a single word.
    EXPECT_EQ(f.ctx->params.optionFlags & s.mask, s.flags);
  }
  // These come from the accepted call with 300, radius 3 and threshold 7; the two refused calls
  // after it left them alone.
  EXPECT_EQ(f.ctx->usmRadius, 3);
  EXPECT_EQ(f.ctx->usmThreshold, 7);
  ASSERT_EQ(f.helper.PL_SetUSM(20), S_OK);  // radius 0 is the default
  EXPECT_EQ(f.ctx->usmRadius, 2);
  EXPECT_TRUE(f.helper.usmSent.empty());  // software sharpening calls no slot
}

TEST(ImageSettings, RotationReadBack) {
  const struct {
    uint32_t flags, degrees;
    bool transposed;
  } rows[] = {
      {0, 0, false},
      {PL_OPT_ROTATE_90, 90, true},
      {PL_OPT_ROTATE_180, 180, false},
      {PL_OPT_ROTATE_270, 270, true},
      {PL_OPT_ROTATE_180 | PL_OPT_ROTATE_270, 180, false},  // first match; no transpose
  };
  Fixture f(kColour);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.flags);
    // Only the rotation bits are replaced, so the other options keep the state the context started
    // with.
    f.ctx->params.optionFlags = (f.ctx->params.optionFlags & ~PL_OPT_ROTATE_MASK) | r.flags;
    // Starts at 1, which no row expects, so a getter that writes nothing is caught.
    uint32_t degrees = 1;
    ASSERT_EQ(f.helper.PL_GetRotate(&degrees), S_OK);
    EXPECT_EQ(degrees, r.degrees);
    EXPECT_EQ(f.helper.PL_IsRotate90(), r.transposed);
  }
  EXPECT_EQ(f.helper.PL_GetRotate(nullptr), E_POINTER);
}

TEST(ImageSettings, CurveAndLinearNeedTheirContext) {
  struct SwitchesGuard {
    // Switches is global to the process. The destructor restores it even when a failed ASSERT
    // leaves the test early, so later tests see the old values.
    GlobalSwitches saved = Switches;
    ~SwitchesGuard() { Switches = saved; }
  } guard;
  Switches.IspGamma = 1;
  // With an ISP the curve is a table the camera takes.
  Fixture isp(CAP_RAW8 | CAP_ISP);
  // Cleared so that the check below sees only what PL_SetCurve calls, not what was recorded while
  // the fixture was set up.
  isp.helper.journal.clear();
  ASSERT_EQ(isp.helper.PL_SetCurve(1), S_OK);
  EXPECT_TRUE(isp.helper.Saw("IspSetGamma"));
  EXPECT_EQ(isp.helper.PL_GetCurve(), 1u);
  Fixture plain(kColour);
  plain.helper.journal.clear();
  EXPECT_EQ(plain.helper.PL_GetCurve(), 2u);  // the default
  ASSERT_EQ(plain.helper.PL_SetCurve(0), S_OK);
  EXPECT_EQ(plain.helper.PL_GetCurve(), 0u);
  EXPECT_FALSE(plain.helper.Saw("IspSetGamma"));

  // Without tone mapping the setter refuses and the curve stays at the 0 chosen above.
  plain.ctx->hasToneMapping = 0;
  EXPECT_EQ(plain.helper.PL_SetCurve(1), E_NOTIMPL);
  EXPECT_EQ(plain.helper.PL_GetCurve(), 0u);

  ASSERT_EQ(plain.helper.PL_SetLinear(0xFB), S_OK);
  EXPECT_EQ(plain.helper.PL_GetLinear(), 0xFB);

  const ModelDescriptor d = HelperDescriptor(kColour);
  RecordingHelper none(&d, nullptr);
  // These setters report a missing context as E_UNEXPECTED, where the hue, saturation and black
  // balance setters use E_FAIL. The getters have no error code and answer 0 or false.
  EXPECT_EQ(none.PL_SetCurve(1), E_UNEXPECTED);
  EXPECT_EQ(none.PL_GetCurve(), 0u);
  EXPECT_EQ(none.PL_SetLinear(4), E_UNEXPECTED);
  EXPECT_EQ(none.PL_GetLinear(), 0);
  EXPECT_EQ(none.PL_SetRotate(90), E_UNEXPECTED);
  EXPECT_FALSE(none.PL_IsRotate90());
  EXPECT_EQ(none.PL_SetDefectPixel(true), E_UNEXPECTED);
  EXPECT_EQ(none.PL_SetUSM(10), E_UNEXPECTED);
  EXPECT_EQ(none.PL_SetVignetEnable(true), E_UNEXPECTED);
}

TEST(ImageSettings, CameraSharpeningGoesToTheSlotAndIsPersisted) {
  Fixture f(kColour);
  f.helper.ispUsm = true;
  const uint32_t flags = f.ctx->params.optionFlags;
  // Radius 0 is replaced by the default 2 before the slot is called and before the values are
  // stored, so both hold 250, 2 and 4.
  ASSERT_EQ(f.helper.PL_SetUSM(250 | 4u << 24), S_OK);
  EXPECT_EQ(f.helper.usmSent, (std::vector<std::vector<uint32_t>>{{250, 2, 4}}));
  EXPECT_EQ(f.store->GetU16("UsmStrength", 0, 0, 1000), 250);
  EXPECT_EQ(f.store->GetU8("UsmRadius", 0, 0, 255), 2);
  EXPECT_EQ(f.store->GetU8("UsmThreshold", 0, 0, 255), 4);
  EXPECT_EQ(f.ctx->params.optionFlags, flags);  // the context is not touched
  f.helper.journal.clear();
  // Spelling out radius 2 gives the same setting as the 0 passed earlier, so it counts as
  // unchanged and the camera is not sent it again.
  EXPECT_EQ(f.helper.PL_SetUSM(250 | 2 << 16 | 4u << 24), S_FALSE);
  EXPECT_TRUE(f.helper.journal.size() <= 1);  // at most the capability question
  EXPECT_EQ(f.helper.PL_SetUSM(501), E_INVALIDARG);

  // A failing slot is answered and nothing is stored.
  f.helper.usmResult = E_FAIL;
  EXPECT_EQ(f.helper.PL_SetUSM(100), E_FAIL);
  // The store still holds 250 because it is written only once the slot has succeeded.
  EXPECT_EQ(f.store->GetU16("UsmStrength", 0, 0, 1000), 250);

  // The camera sharpens without a context too.
  const ModelDescriptor d = HelperDescriptor(kColour);
  RecordingHelper none(&d, nullptr);
  none.ispUsm = true;
  // There is neither a context nor a store here; the slot's success alone decides the result.
  EXPECT_EQ(none.PL_SetUSM(7), S_OK);
  EXPECT_EQ(none.usmSent, (std::vector<std::vector<uint32_t>>{{7, 2, 0}}));
}

TEST(ImageSettings, AePercentAlwaysReachesTheModelFirst) {
  Fixture f(kColour);
  // The model's slot receives the value before it is checked, so 150 is recorded although the call
  // fails.
  EXPECT_EQ(f.helper.PL_SetAePercent(150), E_INVALIDARG);
  EXPECT_EQ(f.helper.aePercentSent, std::vector<uint8_t>{150});
  ASSERT_EQ(f.helper.PL_SetAePercent(30), S_OK);
  uint8_t percent = 0;
  ASSERT_EQ(f.helper.PL_GetAePercent(&percent), S_OK);
  EXPECT_EQ(percent, 30);
  EXPECT_EQ(f.helper.PL_GetAePercent(nullptr), E_POINTER);

  const ModelDescriptor d = HelperDescriptor(kColour);
  RecordingHelper none(&d, nullptr);
  EXPECT_EQ(none.PL_SetAePercent(20), E_UNEXPECTED);
  // The same order holds without a context: the slot has seen 20 by the time E_UNEXPECTED is
  // returned.
  EXPECT_EQ(none.aePercentSent, std::vector<uint8_t>{20});
  EXPECT_EQ(none.PL_GetAePercent(&percent), E_UNEXPECTED);
}

TEST(ImageSettings, DemosaicReadBack) {
  Fixture f(kColour);
  // Method 2 is set for selector 1 only. Selector 0 asks for one answer covering video and still
  // and fails when they differ.
  ASSERT_EQ(PL_SetDemosaic(f.ctx, 2, 1), S_OK);
  uint8_t method = 9;
  EXPECT_EQ(f.helper.GetDemosaicMethod(0, &method),
            E_INVALIDARG);  // video and still differ
  ASSERT_EQ(f.helper.GetDemosaicMethod(1, &method), S_OK);
  EXPECT_EQ(method, 2);
  EXPECT_EQ(f.helper.GetDemosaicMethod(3, &method), E_INVALIDARG);
  // A null output gives E_UNEXPECTED here, unlike the E_POINTER of the other getters.
  EXPECT_EQ(f.helper.GetDemosaicMethod(1, nullptr), E_UNEXPECTED);
}

TEST(ImageSettings, CalibrationStatusCodes) {
  int done = 0;
  Fixture f(kColour);
  // The callback is a pair of function and context pointer; the context carries the counter, since
  // a lambda that captures could not become a plain function pointer.
  f.helper.ffcDoneCallback = {[](void* c) { ++*static_cast<int*>(c); }, &done};
  EXPECT_EQ(f.helper.PL_SetFfcStatus(-1), S_FALSE);  // nothing held
  // With 0xFF in the top byte the value carries a frame count in its low part: 0 is refused and
  // 0xFF sets 255 frames. -1 has the same top byte, so it must be told apart from a count.
  EXPECT_EQ(f.helper.PL_SetFfcStatus(static_cast<int32_t>(0xFF000000)), E_INVALIDARG);
  EXPECT_EQ(f.helper.PL_SetFfcStatus(static_cast<int32_t>(0xFF0000FF)), S_OK);
  EXPECT_EQ(f.ctx->ffcFrames, 255);
  EXPECT_EQ(f.helper.PL_SetFfcStatus(1), E_UNEXPECTED);  // no flat field yet
  EXPECT_EQ(f.helper.PL_SetFfcStatus(0), S_OK);
  EXPECT_EQ(f.helper.PL_SetDfcStatus(2), E_INVALIDARG);
  ASSERT_EQ(f.helper.PL_FfcOnce(), S_OK);
  EXPECT_EQ(f.ctx->ffcCapturing, 1);
  ASSERT_EQ(f.helper.PL_DfcOnce(), S_OK);
  EXPECT_EQ(f.ctx->dfcCapturing, 1);
  // Set by hand in place of running a whole capture, so that -1 now has a flat field to drop.
  f.ctx->ffcReady = 1;
  EXPECT_EQ(f.helper.PL_SetFfcStatus(-1), S_OK);
  EXPECT_EQ(f.ctx->ffcReady, 0);
  // The counter spans the whole test, so exactly one of the calls above reported to the callback.
  EXPECT_EQ(done, 1);

  const ModelDescriptor d = HelperDescriptor(kColour);
  RecordingHelper none(&d, nullptr);
  EXPECT_EQ(none.PL_SetFfcStatus(0), E_UNEXPECTED);
  EXPECT_EQ(none.PL_DfcOnce(), E_UNEXPECTED);
  none.PL_SetHistogramCallback();  // nothing without a context
}

TEST(ImageSettings, HistogramPairReachesTheContext) {
  Fixture f(kColour);
  int context = 0;
  // The body is empty because only the pointers are compared; the callback is never meant to run
  // here.
  f.helper.histogramCallback = {[](const float*, const float*, const float*, const float*, void*)
                                    __attribute__((stdcall)){},
                                &context};
  f.helper.histogramMode = 3;
  f.helper.PL_SetHistogramCallback();
  EXPECT_EQ(f.ctx->onHistogram, f.helper.histogramCallback.fn);
  EXPECT_EQ(f.ctx->onHistogramContext, &context);
  EXPECT_EQ(f.ctx->histogramMode.load(), 3u);
}

TEST(ImageSettings, VignettingTablesOfTheProcessingSize) {
  Fixture f(kColour);
  ASSERT_EQ(f.helper.PL_SetVignetEnable(true), S_OK);
  EXPECT_EQ(f.ctx->params.vignetEnable, 1);
  ASSERT_TRUE(f.ctx->vignetDistance && f.ctx->vignetGain);
  // The corner pixel of the 640 x 480 processing frame is the farthest.
  EXPECT_EQ(f.ctx->vignetDistance[0], 400);
  // Kept for its address only and not to be read after the next call, which replaces the table.
  // The inequality relies on the new table being allocated while the old one still exists;
  // otherwise the allocator might return the same address.
  const int32_t* first = f.ctx->vignetDistance.get();
  ASSERT_EQ(f.helper.PL_SetVignetEnable(true), S_OK);  // made anew
  EXPECT_NE(f.ctx->vignetDistance.get(), first);
  ASSERT_EQ(f.helper.PL_SetVignetEnable(false), S_OK);
  EXPECT_EQ(f.ctx->params.vignetEnable, 0);
}

// Frames keep running while another thread switches vignetting on and off:
// every switch replaces the tables the frames read.
TEST(ImageSettings, VignettingSwitchedWhileFramesRun) {
  Fixture f(kMono);
  auto* c8 = f.helper.context8;
  ASSERT_NE(c8, nullptr);
  const size_t w = size_t(c8->width), h = size_t(c8->height);
  // The output has four bytes for each pixel, the grey input one.
  std::vector<uint8_t> frame(w * h, 90), out(w * h * 4);
  std::atomic<bool> done{false};
  std::thread frames([&] {
    while (!done) PL_ProcessVideoMono(c8, frame.data(), out.data(), nullptr, nullptr, 1);
  });
  for (int i = 0; i < 200; ++i) {
    // The amount cycles through 0 to 60, so successive tables differ in content.
    c8->params.vignetAmount = (i % 7) * 10.0;
    // Every third pass switches off, starting with the first, so the frames meet both the change
    // of tables and the change of state.
    ASSERT_EQ(f.helper.PL_SetVignetEnable(i % 3 != 0), S_OK);
  }
  // Must be set before the join, as the thread leaves its loop on nothing else.
  done = true;
  frames.join();
  EXPECT_EQ(c8->params.vignetEnable, 1);  // 199 % 3 != 0
}

}  // namespace
