// The camera object's colour, balance, tone and level operations over a
// recording helper with a real pipeline context: the mode and capability
// gates, the ranges, what reaches the context and the stored keys, and the
// one-push passes reported from a processed frame.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CameraEvent.h"
#include "pipeline/ColourTemperature.h"
#include "pipeline/control/Implcfg.h"
#include "tests/camera/RecordingHelper.h"
#include "tests/camera/TestCamera.h"

namespace {

using cameratest::HelperDescriptor;
using cameratest::RecordingHelper;
using cameratest::TestCamera;

// The two base models differ only in CAP_MONO, so where the same call gives different results on
// them, the mono capability is the cause.
constexpr ModelFlags kColour = CAP_RAW8;
constexpr ModelFlags kMono = CAP_RAW8 | CAP_MONO;

// The callbacks below are plain functions that receive no pointer to the test, so they write into
// this one shared record. Each Camera clears it when built: read the reports of one camera before
// constructing the next.
struct Reports {
  std::vector<uint32_t> events;
  std::vector<std::string> calls;
} reports;

void RecordEvent(uint32_t code, BaseImpl*) { reports.events.push_back(code); }
// Each report becomes one line of text: a word for the kind of callback, then the values, then the
// context number. A temperature of 5000 and tint of 1000 with context 21 would give "temptint 5000
// 1000 21", so a test can tell the kind from the start of the line.
void __stdcall OnTempTint(int32_t t, int32_t tint, uint32_t ctx) {
  reports.calls.push_back("temptint " + std::to_string(t) + " " + std::to_string(tint) + " " +
                          std::to_string(ctx));
}
void __stdcall OnGains(const int32_t* g, uint32_t ctx) {
  reports.calls.push_back("gains " + std::to_string(g[0]) + " " + std::to_string(g[1]) + " " +
                          std::to_string(g[2]) + " " + std::to_string(ctx));
}
void __stdcall OnBlack(const uint16_t* o, uint32_t ctx) {
  reports.calls.push_back("black " + std::to_string(o[0]) + " " + std::to_string(o[1]) + " " +
                          std::to_string(o[2]) + " " + std::to_string(ctx));
}
// The histogram tests look only at what the request leaves in the context, so nothing needs
// recording here.
void __stdcall OnHistogram(const float*, const float*, const float*, const float*, uint32_t) {}

// A camera object whose helper has a context of the helper's first size
// (640 x 480, RGGB), on a model of the given capabilities.
class Camera {
 public:
  // Passing false for context skips PLNew, which gives the state of a camera whose helper has not
  // built its pipeline. PLNew is checked with EXPECT_TRUE because the ASSERT forms return from the
  // function and can't be used in a constructor. The reports are cleared last, so nothing recorded
  // during setup or by an earlier camera is counted.
  explicit Camera(ModelFlags flags, const wchar_t* options = L"eeprom=0", bool context = true)
      : descriptor_(HelperDescriptor(flags)) {
    store_ = new Implcfg(L"Nebryx Helper Model", options);
    camera_ = new TestCamera(store_, 0, &descriptor_);
    helper_ = std::make_unique<RecordingHelper>(&descriptor_, store_);
    camera_->helper = helper_.get();
    if (context) EXPECT_TRUE(helper_->PLNew(nullptr));
    camera_->eventWrapper = RecordEvent;
    reports = {};
  }
  // The order matters. The camera lets go of its helper pointer before the helper is deleted, so
  // Destroy cannot reach a dead helper. Destroy comes last because it takes the store with it.
  ~Camera() {
    camera_->started = 0;
    camera_->helper = nullptr;
    helper_.reset();  // before the store it reads goes with the camera object
    camera_->Destroy();
  }
  TestCamera* operator->() { return camera_; }
  TestCamera& camera() { return *camera_; }
  RecordingHelper& helper() { return *helper_; }
  PlContextBase* ctx() { return helper_->Context(); }
  Implcfg& store() { return *store_; }

 private:
  // Declared first so that it exists before the constructor body hands its address to the camera
  // and the helper, and goes only after both of them.
  ModelDescriptor descriptor_;
  Implcfg* store_;  // owned by the camera object
  TestCamera* camera_;
  std::unique_ptr<RecordingHelper> helper_;
};

// Each row builds its own camera and makes one call whose arguments are in range, so the result
// depends on the balance mode, the mono flag and the started state alone.
TEST(ColourOps, WhiteBalanceGatesByModeModelAndState) {
  using Op = std::function<HRESULT(BaseImpl&)>;
  const int32_t gains[3] = {1, 2, 3};
  int32_t out[3];
  int32_t t = 0;
  const Op putGain = [&](BaseImpl& c) { return c.put_WhiteBalanceGain(gains); };
  const Op getGain = [&](BaseImpl& c) { return c.get_WhiteBalanceGain(out); };
  const Op putTt = [](BaseImpl& c) { return c.put_WhiteBalanceTempTint(5000, 1000); };
  // One null pointer is accepted here as long as the other is given; with both null the call
  // answers E_POINTER, as the next test shows.
  const Op getTt = [&](BaseImpl& c) { return c.get_WhiteBalanceTempTint(&t, nullptr); };
  const Op awbInit = [](BaseImpl& c) { return c.AwbInit(OnGains, 1); };
  const Op awbOnce = [](BaseImpl& c) { return c.AwbOnce(OnTempTint, 1); };
  const Op abbOnce = [](BaseImpl& c) { return c.AbbOnce(OnBlack, 1); };
  struct Case {
    const char* name;
    ModelFlags flags;
    const wchar_t* options;
    bool started;
    Op op;
    HRESULT result;
  };
  // The wb option picks which family of calls works: with rgb the gain calls are accepted and the
  // temperature and tint calls answer E_NOTIMPL, and with temptint it is the reverse.
  const wchar_t* rgb = L"eeprom=0;wb=rgb";
  const wchar_t* tt = L"eeprom=0;wb=temptint";
  // Rows that expect E_NOTIMPL from a one-push call are started, so the refusal can't come from
  // the stopped state, which gives E_UNEXPECTED. The mono rows for white balance use the matching
  // mode for the same reason. Black balance has no such mono gate, so AbbOnce succeeds on a mono
  // model.
  const Case cases[] = {
      {"gain put, rgb", kColour, rgb, false, putGain, S_OK},
      {"gain put, temp/tint", kColour, tt, false, putGain, E_NOTIMPL},
      {"gain put, mono", kMono, rgb, false, putGain, E_NOTIMPL},
      {"gain get, rgb", kColour, rgb, false, getGain, S_OK},
      {"gain get, temp/tint", kColour, tt, false, getGain, E_NOTIMPL},
      {"temp/tint put, temp/tint", kColour, tt, false, putTt, S_OK},
      {"temp/tint put, rgb", kColour, rgb, false, putTt, E_NOTIMPL},
      {"temp/tint put, mono", kMono, tt, false, putTt, E_NOTIMPL},
      {"temp/tint get, temp/tint", kColour, tt, false, getTt, S_OK},
      {"temp/tint get, rgb", kColour, rgb, false, getTt, E_NOTIMPL},
      {"AwbInit, rgb, started", kColour, rgb, true, awbInit, S_OK},
      {"AwbInit, rgb, stopped", kColour, rgb, false, awbInit, E_UNEXPECTED},
      {"AwbInit, temp/tint", kColour, tt, true, awbInit, E_NOTIMPL},
      {"AwbOnce, temp/tint, started", kColour, tt, true, awbOnce, S_OK},
      {"AwbOnce, temp/tint, stopped", kColour, tt, false, awbOnce, E_UNEXPECTED},
      {"AwbOnce, rgb", kColour, rgb, true, awbOnce, E_NOTIMPL},
      {"AwbOnce, mono", kMono, tt, true, awbOnce, E_NOTIMPL},
      {"AbbOnce, mono, started", kMono, tt, true, abbOnce, S_OK},
      {"AbbOnce, stopped", kColour, tt, false, abbOnce, E_UNEXPECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Camera cam(c.flags, c.options);
    // The state is set directly on the object; no stream runs, and the calls look only at this
    // field.
    cam->started = c.started ? 1 : 0;
    EXPECT_EQ(c.op(cam.camera()), c.result);
  }
}

TEST(ColourOps, WhiteBalanceValuesReachTheContextAndTheStore) {
  Camera rgb(kColour, L"eeprom=0;wb=rgb");
  // Gains are clamped rather than refused: -200 is accepted and reads back as -127, while 0 and 30
  // pass unchanged. Temperature and tint below behave differently, answering E_INVALIDARG when out
  // of range.
  const int32_t gains[3] = {-200, 0, 30};
  ASSERT_EQ(rgb->put_WhiteBalanceGain(gains), S_OK);
  int32_t out[3] = {};
  ASSERT_EQ(rgb->get_WhiteBalanceGain(out), S_OK);
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{-127, 0, 30}));

  Camera tt(kColour, L"eeprom=0;wb=temptint");
  // Each of the first four rows breaks one limit while the other value is valid: 1999 and 15001
  // for the temperature, 199 and 2501 for the tint. The pair 2000 and 200 shows that the lower
  // ends themselves are allowed. The last row must stay an accepted one, since the reads after the
  // loop expect its 4500 and 1200.
  const struct {
    int32_t temperature, tint;
    HRESULT result;
  } rows[] = {{1999, 1000, E_INVALIDARG}, {15001, 1000, E_INVALIDARG}, {5000, 199, E_INVALIDARG},
              {5000, 2501, E_INVALIDARG}, {2000, 200, S_OK},           {4500, 1200, S_OK}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.temperature << " " << r.tint);
    EXPECT_EQ(tt->put_WhiteBalanceTempTint(r.temperature, r.tint), r.result);
  }
  int32_t t = 0, tint = 0;
  ASSERT_EQ(tt->get_WhiteBalanceTempTint(&t, &tint), S_OK);
  EXPECT_EQ(t, 4500);
  EXPECT_EQ(tint, 1200);
  int32_t expected[3];
  // The context works with gains and not with the temperature and tint, so the expected values
  // come from the same conversion applied to the accepted pair.
  TempTintToGain(4500, 1200, expected);
  EXPECT_EQ(std::vector<int32_t>(tt.ctx()->wbGain, tt.ctx()->wbGain + 3),
            std::vector<int32_t>(expected, expected + 3));
  // None of the other arguments equals the expected value, so a match has to come from the stored
  // key.
  EXPECT_EQ(tt.store().GetI32("WhiteBalanceTemp", 0, 0, 20000), 4500);
  EXPECT_EQ(tt.store().GetI32("WhiteBalanceTint", 0, 0, 20000), 1200);
  EXPECT_EQ(tt->get_WhiteBalanceTempTint(nullptr, nullptr), E_POINTER);

  // Model gains: 256 is unity.
  const uint16_t defaults[3] = {300, 256, 200};
  // The model gains go to baseGain, apart from the wbGain that the white balance sets.
  ASSERT_EQ(tt->put_WBGainDefault(defaults), S_OK);
  EXPECT_EQ(tt.ctx()->baseGain[0], 300);
  Camera mono(kMono);
  EXPECT_EQ(mono->put_WBGainDefault(defaults), E_NOTIMPL);
}

// The highest offset is two to the power of the format's bit depth, and is itself allowed: 256 for
// 8 bits, 1024 for 10, 4096 for 12 and 16384 for 14. For 16 bits that would be 65536, which a
// uint16_t can't hold, so the row uses 65535 and has no refused partner.
TEST(ColourOps, BlackBalanceLimitByFormatAndMonoRule) {
  struct Case {
    const char* name;
    ModelFlags flags;
    uint8_t pixelFormat;
    uint16_t offsets[3];
    HRESULT result;
  };
  // The current format decides and not the sensor's depth: a model with CAP_DEPTH12 still refuses
  // 257 while pixelFormat is 0. The bad value sits in different channels across the rows, since
  // one channel past the limit is enough to refuse all three. A mono model also needs the three
  // offsets to be equal.
  const Case cases[] = {
      {"8-bit at the limit", kColour, 0, {256, 256, 256}, S_OK},
      {"8-bit past it", kColour, 0, {0, 257, 0}, E_INVALIDARG},
      {"12-bit sensor in an 8-bit format", kColour | CAP_DEPTH12, 0, {257, 0, 0}, E_INVALIDARG},
      {"10 bits", kColour | CAP_DEPTH10, 1, {1024, 0, 0}, S_OK},
      {"10 bits past", kColour | CAP_DEPTH10, 1, {1025, 0, 0}, E_INVALIDARG},
      {"12 bits", kColour | CAP_DEPTH12, 2, {4096, 0, 0}, S_OK},
      {"12 bits past", kColour | CAP_DEPTH12, 2, {4097, 0, 0}, E_INVALIDARG},
      {"packed 12 bits", kColour | CAP_FORMAT10, 10, {0, 0, 4097}, E_INVALIDARG},
      {"14 bits", kColour | CAP_DEPTH14, 3, {16384, 0, 0}, S_OK},
      {"14 bits past", kColour | CAP_DEPTH14, 3, {16385, 0, 0}, E_INVALIDARG},
      {"16 bits", kColour | CAP_DEPTH16, 4, {65535, 0, 0}, S_OK},
      {"mono, equal", kMono, 0, {10, 10, 10}, S_OK},
      {"mono, unequal", kMono, 0, {10, 11, 10}, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Camera cam(c.flags);
    cam.helper().pixelFormat = c.pixelFormat;
    EXPECT_EQ(cam->put_BlackBalance(c.offsets), c.result);
    // The 9s are there to expose a getter that returns S_OK without writing.
    uint16_t read[3] = {9, 9, 9};
    ASSERT_EQ(cam->get_BlackBalance(read), S_OK);
    const uint16_t zeros[3] = {};
    // A refused call must leave nothing behind, not even its valid channels. As each row has a new
    // camera, the offsets then still read as zeros.
    const uint16_t* expected = c.result == S_OK ? c.offsets : zeros;
    EXPECT_EQ(std::vector<uint16_t>(read, read + 3), std::vector<uint16_t>(expected, expected + 3));
  }
  Camera cam(kColour);
  EXPECT_EQ(cam->put_BlackBalance(nullptr), E_POINTER);
}

TEST(ColourOps, ToneControlsRangesAndTables) {
  Camera cam(kColour);
  // These values lie one step outside the ranges: gamma runs from 20 to 180 and contrast from -100
  // to 100.
  for (int32_t bad : {19, 181}) EXPECT_EQ(cam->put_Gamma(bad), E_INVALIDARG);
  for (int32_t bad : {-101, 101}) EXPECT_EQ(cam->put_Contrast(bad), E_INVALIDARG);
  auto* c8 = cam.helper().context8;
  // This has to be a copy, because the later calls change the table seen through the same pointer.
  const std::vector<uint8_t> neutral(c8->toneLut, c8->toneLut + 256);
  ASSERT_EQ(cam->put_Contrast(60), S_OK);
  EXPECT_NE(std::vector<uint8_t>(c8->toneLut, c8->toneLut + 256), neutral);
  // Going back to 0 must restore the exact first table, which shows that the table is built from
  // the current settings and doesn't pile up changes from the previous one.
  ASSERT_EQ(cam->put_Contrast(0), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(c8->toneLut, c8->toneLut + 256), neutral);

  // A gamma out of range (as a preset may bring it) is clamped by the contrast.
  c8->params.gamma = 300;
  // The 300 was written straight into the parameters because put_Gamma would have refused it.
  // Setting the contrast then brings it down to 180, the top of the gamma range.
  ASSERT_EQ(cam->put_Contrast(10), S_OK);
  EXPECT_EQ(c8->params.gamma, 180);
  ASSERT_EQ(cam->put_Gamma(150), S_OK);
  int32_t v = 0;
  ASSERT_EQ(cam->get_Gamma(&v), S_OK);
  EXPECT_EQ(v, 150);
  // The contrast set before the gamma change is still 10, so neither setter resets the other's
  // value.
  ASSERT_EQ(cam->get_Contrast(&v), S_OK);
  EXPECT_EQ(v, 10);

  ASSERT_EQ(cam->put_Hue(-30), S_OK);
  ASSERT_EQ(cam->get_Hue(&v), S_OK);
  EXPECT_EQ(v, -30);
  EXPECT_EQ(cam->put_Saturation(300), E_INVALIDARG);
  EXPECT_EQ(cam->get_Hue(nullptr), E_POINTER);
  Camera mono(kMono);
  EXPECT_EQ(mono->put_Hue(10), E_NOTIMPL);
  EXPECT_EQ(mono->get_Brightness(&v), E_NOTIMPL);
}

// Without a context the calls differ in both their error code and their output: some getters fail
// but still write a default, some fail and leave the output alone, and some succeed with zeros.
// Callers may depend on each form, so the test fixes them one by one.
TEST(ColourOps, WithoutAContextTheGettersWriteTheirDefaults) {
  Camera cam(kColour, L"eeprom=0", false);
  struct Read {
    const char* name;
    HRESULT (STDMETHODCALLTYPE BaseImpl::*get)(int32_t*);
    int32_t value;
  };
  const Read reads[] = {{"hue", &BaseImpl::get_Hue, 0},
                        {"saturation", &BaseImpl::get_Saturation, 128},
                        {"brightness", &BaseImpl::get_Brightness, 0},
                        {"contrast", &BaseImpl::get_Contrast, 0},
                        {"gamma", &BaseImpl::get_Gamma, 100}};
  for (const Read& r : reads) {
    SCOPED_TRACE(r.name);
    // A start value that is no getter's default shows whether the default was really written along
    // with E_FAIL.
    int32_t v = -77;
    EXPECT_EQ((cam.camera().*r.get)(&v), E_FAIL);
    EXPECT_EQ(v, r.value);
  }
  double d = -1;
  EXPECT_EQ(cam->get_VignetInnerRadius(&d), E_UNEXPECTED);
  EXPECT_EQ(d, 0.125);
  EXPECT_EQ(cam->get_VignetStrength(&d), E_UNEXPECTED);
  EXPECT_EQ(d, 0.0);
  int32_t percent = -77;
  EXPECT_EQ(cam->get_VignetInnerRadiusInt(&percent), E_UNEXPECTED);
  EXPECT_EQ(percent, -77);  // the integer form writes nothing
  // The 7 is neither TRUE nor FALSE, so it proves that all three getters leave the output
  // untouched.
  BOOL b = 7;
  EXPECT_EQ(cam->get_Chrome(&b), E_UNEXPECTED);
  EXPECT_EQ(cam->get_MirrorVertical(&b), E_UNEXPECTED);
  EXPECT_EQ(cam->get_Negative(&b), E_UNEXPECTED);
  EXPECT_EQ(b, 7);
  // The arguments here are all in range, so the failures come from the missing context. Contrast,
  // gamma and white balance answer E_FAIL, but the grey mode answers E_UNEXPECTED.
  EXPECT_EQ(cam->put_Contrast(5), E_FAIL);
  EXPECT_EQ(cam->put_Gamma(50), E_FAIL);
  EXPECT_EQ(cam->put_Chrome(TRUE), E_UNEXPECTED);
  EXPECT_EQ(cam->put_WhiteBalanceTempTint(5000, 1000), E_FAIL);
  uint16_t low[4] = {1, 1, 1, 1}, high[4] = {1, 1, 1, 1};
  EXPECT_EQ(cam->get_LevelRange(low, high), E_UNEXPECTED);
  uint16_t mode = 5;
  // Unlike get_LevelRange just above, this form succeeds and clears what it is given: the mode
  // goes from 5 to 0 and the last high level from 1 to 0. A null rectangle is accepted.
  EXPECT_EQ(cam->get_LevelRangeV2(&mode, nullptr, low, high), S_OK);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(high[3], 0);
  uint32_t flags = 9;
  EXPECT_EQ(cam->get_ProcessFlag(&flags), S_OK);
  EXPECT_EQ(flags, 0u);
  // Without this, the stopped state alone would give the same E_UNEXPECTED and the context check
  // would not be reached.
  cam->started = 1;
  EXPECT_EQ(cam->AwbOnce(OnTempTint, 5), E_UNEXPECTED);
  EXPECT_EQ(cam->tempTintContext, 5u);  // kept from before the context check
}

TEST(ColourOps, GreyModeMirrorNegativeAndProcessFlag) {
  Camera mono(kMono);
  BOOL b = FALSE;
  // A mono model is grey by nature, so the getter writes TRUE but answers S_FALSE. That passes a
  // SUCCEEDED check and fails a comparison with S_OK.
  EXPECT_EQ(mono->get_Chrome(&b), S_FALSE);
  EXPECT_EQ(b, TRUE);
  EXPECT_EQ(mono->put_Chrome(FALSE), E_NOTIMPL);

  Camera cam(kColour);
  int notified = 0;
  // The lambda captures nothing so that it converts to a plain function pointer; the counter
  // travels through the context pointer beside it.
  cam.helper().chromeCallback = {[](void* c) { ++*static_cast<int*>(c); }, &notified};
  ASSERT_EQ(cam->put_Chrome(TRUE), S_OK);
  ASSERT_EQ(cam->get_Chrome(&b), S_OK);
  EXPECT_EQ(b, TRUE);
  EXPECT_EQ(notified, 1);

  // Each switch owns one bit, either in mirrorDirection or in optionFlags. The mask for the other
  // field is 0, so the same checks also prove that the switch leaves that field alone.
  struct Flag {
    const char* name;
    HRESULT (STDMETHODCALLTYPE BaseImpl::*put)(BOOL);
    HRESULT (STDMETHODCALLTYPE BaseImpl::*get)(BOOL*);
    uint8_t mirror;
    uint32_t option;
  };
  const Flag flags[] = {
      {"vertical", &BaseImpl::put_MirrorVertical, &BaseImpl::get_MirrorVertical, 2, 0},
      {"horizontal", &BaseImpl::put_MirrorHorizontal, &BaseImpl::get_MirrorHorizontal, 1, 0},
      {"negative", &BaseImpl::put_Negative, &BaseImpl::get_Negative, 0, PL_OPT_NEGATIVE},
  };
  PlParams& p = cam.ctx()->params;
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.name);
    // The fields are saved first so that the checks cover every bit and not just the switch's own.
    // If mirrorDirection held 1, turning the vertical mirror on would have to give 3, and turning
    // it off would have to give 1 again.
    const uint8_t mirror = p.mirrorDirection;
    const uint32_t option = p.optionFlags;
    ASSERT_EQ((cam.camera().*f.put)(7), S_OK);  // any non-zero
    EXPECT_EQ(p.mirrorDirection, mirror | f.mirror);
    EXPECT_EQ(p.optionFlags, option | f.option);
    ASSERT_EQ((cam.camera().*f.get)(&b), S_OK);
    // The 7 comes back as TRUE, so the getter reports the bit and not the number that was passed
    // in.
    EXPECT_EQ(b, TRUE);
    ASSERT_EQ((cam.camera().*f.put)(FALSE), S_OK);
    EXPECT_EQ(p.mirrorDirection, mirror & ~f.mirror);
    EXPECT_EQ(p.optionFlags, option & ~f.option);
    EXPECT_EQ((cam.camera().*f.get)(nullptr), E_POINTER);
  }

  // 0x1FB loses its ninth bit and reads back as 0xFB; the call still succeeds.
  ASSERT_EQ(cam->put_ProcessFlag(0x1FB), S_OK);  // the low byte
  uint32_t flag = 0;
  ASSERT_EQ(cam->get_ProcessFlag(&flag), S_OK);
  EXPECT_EQ(flag, 0xFBu);
}

TEST(ColourOps, VignettingForms) {
  Camera cam(kColour);
  int32_t percent = 0;
  ASSERT_EQ(cam->get_VignetInnerRadiusInt(&percent), S_OK);
  // The integer form of the radius is the stored midpoint times 400: 0.125 gives 50, and in the
  // other direction 40 is stored as 0.1.
  EXPECT_EQ(percent, 50);  // the default 0.125
  ASSERT_EQ(cam->put_VignetInnerRadiusInt(40), S_OK);
  EXPECT_DOUBLE_EQ(cam.ctx()->params.vignetMidpoint, 0.1);
  ASSERT_EQ(cam->put_VignetStrengthInt(50), S_OK);
  // The integer strength is taken as degrees, turned into radians and scaled by 0.6, so 50 is
  // stored as about 0.5236. The read below runs the other way: 1.88495... is 0.6 times pi, which
  // comes back as 180.
  EXPECT_DOUBLE_EQ(cam.ctx()->params.vignetAmount, 50 * 3.14159265358979323846 / 180 * 0.6);
  ASSERT_EQ(cam->put_VignetStrength(1.8849555921538759), S_OK);
  int32_t strength = 0;
  ASSERT_EQ(cam->get_VignetStrengthInt(&strength), S_OK);
  EXPECT_EQ(strength, 180);

  // The floating-point setters clamp: 500 becomes 100 and a radius of -1 becomes 0. A NaN has no
  // nearest limit, so it is refused and the strength keeps its 100.
  ASSERT_EQ(cam->put_VignetStrength(500), S_OK);
  EXPECT_EQ(cam.ctx()->params.vignetAmount, 100);
  ASSERT_EQ(cam->put_VignetInnerRadius(-1), S_OK);
  EXPECT_EQ(cam.ctx()->params.vignetMidpoint, 0);
  EXPECT_EQ(cam->put_VignetStrength(std::nan("")), E_INVALIDARG);
  EXPECT_EQ(cam.ctx()->params.vignetAmount, 100);

  // While on, a new strength brings new tables.
  ASSERT_EQ(cam->put_VignetEnable(TRUE), S_OK);
  BOOL on = FALSE;
  ASSERT_EQ(cam->get_VignetEnable(&on), S_OK);
  EXPECT_EQ(on, TRUE);
  const double* gains = cam.ctx()->vignetGain.get();
  // The value is read before the strength changes, since the old table may be gone afterwards.
  // From then on the old pointer is only compared and must not be read through.
  const double corner = gains[400];
  ASSERT_EQ(cam->put_VignetStrength(-20), S_OK);
  EXPECT_NE(cam.ctx()->vignetGain.get(), gains);
  EXPECT_NE(cam.ctx()->vignetGain[400], corner);
}

// The tables are held by address and not copied, so a caller must keep them alive and unchanged
// for as long as they are set. That is why the checks compare pointers and the contents can stay
// zero.
TEST(ColourOps, TablesCurvesAndMatrixStayTheCallers) {
  Camera cam(kColour);
  uint8_t lut8[256] = {}, curve8[256] = {};
  uint16_t lut16[65536] = {}, curve16[65536] = {};
  ASSERT_EQ(cam->put_Lut(lut8, lut16), S_OK);
  EXPECT_EQ(cam.helper().userLut16, lut16);
  EXPECT_EQ(cam.helper().context8->userLut, lut8);
  ASSERT_EQ(cam->put_Lut(nullptr, lut16),
            S_OK);  // a null table leaves the context's
  EXPECT_EQ(cam.helper().context8->userLut, lut8);
  // The helper does take the null, so after this call it and the context disagree: the context
  // still points at lut8, which therefore has to stay valid.
  EXPECT_EQ(cam.helper().userLut8, nullptr);
  ASSERT_EQ(cam->put_Curve(curve8, curve16), S_OK);
  EXPECT_EQ(cam.ctx()->userCurve8, curve8);
  EXPECT_EQ(cam.ctx()->userCurve16, curve16);
  EXPECT_EQ(cam.helper().userCurve16, curve16);

  // Each row is divided by its sum. The first row sums to 1.5, so its 1.5 becomes 1, the matrix is
  // the identity and it is left inactive.
  const double m[9] = {1.5, 0, 0, 0, 1, 0, 0, 0, 1};
  ASSERT_EQ(cam->put_ColorMatrix(m), S_OK);
  EXPECT_EQ(cam.ctx()->matrixActive,
            0);  // the row of 1.5 normalised to the identity
  // The first row already sums to 1, so dividing changes nothing and the mix of two channels
  // remains. The matrix is then active.
  const double mix[9] = {0.5, 0.5, 0, 0, 1, 0, 0, 0, 1};
  ASSERT_EQ(cam->put_ColorMatrix(mix), S_OK);
  EXPECT_EQ(cam.ctx()->matrixActive, 1);
  EXPECT_EQ(cam->put_ColorMatrix(nullptr), E_POINTER);
}

TEST(ColourOps, HistogramRequestsAndLevelRanges) {
  Camera cam(kColour);
  EXPECT_EQ(cam->RequestHistogram(OnHistogram, 3), E_UNEXPECTED);  // stopped
  EXPECT_EQ(cam->LevelRangeAuto(), E_UNEXPECTED);
  cam->started = 1;
  ASSERT_EQ(cam->RequestHistogram(OnHistogram, 3), S_OK);
  // The plain request sets mode 1, or 3 once optHistogram is on. The Ex form takes the mode from
  // its last argument and gives 1 even though the option is still set.
  EXPECT_EQ(cam.ctx()->histogramMode.load(), 1u);
  EXPECT_EQ(cam.ctx()->onHistogramContext, reinterpret_cast<void*>(3));
  cam->optHistogram = 1;
  ASSERT_EQ(cam->RequestHistogram(OnHistogram, 3), S_OK);
  EXPECT_EQ(cam.ctx()->histogramMode.load(), 3u);
  ASSERT_EQ(cam->RequestHistogramEx(OnHistogram, 4, 1), S_OK);
  EXPECT_EQ(cam.ctx()->histogramMode.load(), 1u);
  EXPECT_EQ(cam->LevelRangeAuto(), S_OK);

  // Only the low byte of each level counts: 0x10A becomes 10 and 0x1F0 becomes 240. In the first
  // channel both ends come out as 255, which leaves no range, and the low end reads back as 0.
  const uint16_t low[4] = {0x1FF, 0x10A, 0, 0}, high[4] = {0x1FF, 0x1F0, 255, 255};
  ASSERT_EQ(cam->put_LevelRange(low, high), S_OK);
  uint16_t l[4], h[4];
  ASSERT_EQ(cam->get_LevelRange(l, h), S_OK);
  EXPECT_EQ(std::vector<uint16_t>(l, l + 4), (std::vector<uint16_t>{0, 10, 0, 0}));
  EXPECT_EQ(std::vector<uint16_t>(h, h + 4), (std::vector<uint16_t>{255, 240, 255, 255}));
  EXPECT_EQ(cam->put_LevelRange(nullptr, high), E_POINTER);

  // The rectangle's left and width follow the alignment of 4.
  const struct {
    // In the first row the left edge of 2 is not a multiple of 4. In the second the left edge is
    // fine but the width is 10 - 4 = 6. The third has a width of 12 - 4 = 8 and passes.
    RECT rect;
    HRESULT result;
  } rects[] = {{{2, 0, 10, 8}, E_INVALIDARG}, {{4, 0, 10, 8}, E_INVALIDARG}, {{4, 0, 12, 8}, S_OK}};
  for (const auto& r : rects) {
    // The trace number is only there to tell the rows apart: 210, 410 and 412.
    SCOPED_TRACE(r.rect.left * 100 + r.rect.right);
    EXPECT_EQ(cam->put_LevelRangeV2(0, &r.rect, low, high), r.result);
  }
  uint16_t mode = 9;
  RECT roi = {1, 1, 1, 1};
  ASSERT_EQ(cam->get_LevelRangeV2(&mode, &roi, l, h), S_OK);
  EXPECT_EQ(mode, 0);  // no camera level range: zeros
  EXPECT_EQ(roi.right, 0);
  // The levels still come from the context even though the mode and rectangle are zeroed, so the
  // 10 set earlier is read back.
  EXPECT_EQ(l[1], 10);

  // With this capability the mode and rectangle are kept and returned, and the mode reaches the
  // helper exactly once. Both level pointers may be null in the setter and in the getter.
  Camera isp(kColour | CAP_LEVELRANGE_ISP);
  const RECT r = {4, 0, 12, 8};
  ASSERT_EQ(isp->put_LevelRangeV2(2, &r, nullptr, nullptr), S_OK);
  ASSERT_EQ(isp->get_LevelRangeV2(&mode, &roi, nullptr, nullptr), S_OK);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(roi.right, 12);
  EXPECT_EQ(isp.helper().levelRangeModes, std::vector<uint16_t>{2});
}

// A raw RGGB frame of the helper's size whose red, green and blue sites
// hold the given values.
std::vector<uint8_t> BayerFrame(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> f(640 * 480);
  // Even rows alternate red and green, odd rows green and blue, so each 2 x 2 block starts with
  // red at its top left. This has to match the RGGB order of the helper's context, or the channels
  // would be swapped.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      f[size_t(y) * 640 + x] = (y & 1) == 0 ? ((x & 1) == 0 ? r : g) : ((x & 1) == 0 ? g : b);
  return f;
}

// Frames are pushed through the helper by hand, so a pass runs from arming to its report within
// one call on the test's own thread, with no stream to wait for.
TEST(ColourOps, OnePushPassesReportFromAProcessedFrame) {
  struct Case {
    const char* name;
    const wchar_t* options;
    // Arming only registers the callback and requests the pass; the measuring and the report wait
    // for the next processed frame.
    std::function<HRESULT(BaseImpl&)> arm;
    std::vector<uint8_t> frame;
    uint32_t event;
    std::string callPrefix;
  };
  const Case cases[] = {
      {"temperature and tint", L"eeprom=0;wb=temptint",
       [](BaseImpl& c) { return c.AwbOnce(OnTempTint, 21); }, BayerFrame(180, 120, 60),
       EVENT_TEMPTINT, "temptint "},
      {"gains", L"eeprom=0;wb=rgb", [](BaseImpl& c) { return c.AwbInit(OnGains, 22); },
       BayerFrame(180, 120, 60), EVENT_WBGAIN, "gains "},
      {"black", L"eeprom=0", [](BaseImpl& c) { return c.AbbOnce(OnBlack, 23); },
       BayerFrame(12, 6, 3), EVENT_BLACK, "black "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Camera cam(kColour, c.options);
    cam->started = 1;
    ASSERT_EQ(c.arm(cam.camera()), S_OK);
    // The row is const and ProcessFrame8 needs a writable input, so it works on a copy. The output
    // buffer allows four bytes per pixel.
    std::vector<uint8_t> frame = c.frame, out(640 * 480 * 4);
    cam.helper().ProcessFrame8(frame.data(), out.data(), nullptr, 1, false);
    EXPECT_EQ(reports.events, std::vector<uint32_t>{c.event});
    ASSERT_EQ(reports.calls.size(), 1u);
    // A result of 0 from rfind with position 0 means that the text starts with the prefix. The
    // measured numbers are left open here.
    EXPECT_EQ(reports.calls[0].rfind(c.callPrefix, 0), 0u) << reports.calls[0];
    // One frame, one report: the pass is over.
    cam.helper().ProcessFrame8(frame.data(), out.data(), nullptr, 1, false);
    EXPECT_EQ(reports.calls.size(), 1u);
  }
  // The cast is measured: red is damped and blue raised.
  Camera cam(kColour, L"eeprom=0;wb=rgb");
  cam->started = 1;
  ASSERT_EQ(cam->AwbInit(OnGains, 22), S_OK);
  std::vector<uint8_t> frame = BayerFrame(180, 120, 60), out(640 * 480 * 4);
  cam.helper().ProcessFrame8(frame.data(), out.data(), nullptr, 1, false);
  int32_t gains[3] = {};
  ASSERT_EQ(cam->get_WhiteBalanceGain(gains), S_OK);
  // The frame has red at 180, green at 120 and blue at 60, so the gains have to rise in the
  // opposite order to balance it. Only the order is checked, which leaves the exact measuring
  // method free to change.
  EXPECT_LT(gains[0], gains[1]);
  EXPECT_LT(gains[1], gains[2]);
}

}  // namespace
