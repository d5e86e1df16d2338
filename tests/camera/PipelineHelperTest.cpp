// The pipeline helper over a recording model: its pixel formats, the
// settings it takes over at open, the context it creates and the
// receivers it hands to the pipeline.
#include <gtest/gtest.h>

#include <cmath>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/ProcessFlags.h"
#include "pipeline/control/Implcfg.h"
#include "tests/camera/RecordingHelper.h"

namespace {

using cameratest::HelperDescriptor;
using cameratest::kHelperRawSizes;
using cameratest::RecordingHelper;

// Builds settings from an option text, which gives them a tree to hold keys; the test with a null
// text shows the other case. Further options are appended after the first one.
std::unique_ptr<Implcfg> TreeStore(const wchar_t* extra = L"") {
  return std::make_unique<Implcfg>(L"Nebryx Helper Model",
                                   (std::wstring(L"eeprom=0;") + extra).c_str());
}

// Turns the table of flags into a list of format numbers in rising order, so that it can be
// compared with the list in a case.
std::vector<int> Formats(const uint8_t* supported) {
  std::vector<int> out;
  for (int i = 0; i < PixelFormatCount; ++i)
    if (supported[i]) out.push_back(i);
  return out;
}

TEST(HelperPixelFormats, TableAndDefaultFromCapabilities) {
  struct Case {
    ModelFlags flags;
    std::vector<int> formats;
    uint8_t defaultFormat;
  };
  // The default follows a fixed preference and not the lowest number: 8 comes before 5, and 10
  // before 9. A model with none of the preferred formats still gets 0, as in the case with 1, 3, 4
  // and 11, where 0 is not even supported.
  const Case cases[] = {
      {0, {}, 0},
      {CAP_RAW8 | CAP_DEPTH12, {0, 2}, 0},
      {CAP_RAW8 | CAP_RGB888 | CAP_Y411, {0, 5, 8}, 0},  // raw 8 always wins
      {CAP_RGB888 | CAP_Y411, {5, 8}, 8},                // 8 wins over the YUV forms
      {CAP_Y444 | CAP_VUYY | CAP_Y411, {5, 6, 7}, 5},
      {CAP_Y444 | CAP_VUYY, {6, 7}, 6},
      {CAP_FORMAT9 | CAP_FORMAT10, {9, 10}, 10},
      {CAP_FORMAT9 | CAP_Y444, {7, 9}, 7},
      {CAP_DEPTH10 | CAP_DEPTH14 | CAP_DEPTH16 | CAP_UYVY, {1, 3, 4, 11}, 0},
      {~0ull, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const PixelFormatTable table = InitPixelFormats(c.flags);
    EXPECT_EQ(Formats(table.supported), c.formats);
    EXPECT_EQ(table.count, c.formats.size());
    EXPECT_EQ(GetDefaultPixelFormat(c.flags), c.defaultFormat);

    // The helper's constructor has to arrive at the same default and count as the two free
    // functions, here without settings.
    const ModelDescriptor d = HelperDescriptor(c.flags);
    RecordingHelper helper(&d, nullptr);
    EXPECT_EQ(helper.pixelFormat, c.defaultFormat);
    EXPECT_EQ(helper.formatCount, c.formats.size());
  }
}

TEST(HelperPixelFormats, MatrixRowsNormalisedOnlyBeyondTolerance) {
  // A row whose sum is too far from 1 is divided by that sum: 0.51 / 1.02 gives 0.5, and -0.5 / -1
  // also gives 0.5. The first row is off by 0.005, which is within the tolerance.
  double m[9] = {1.2,  -0.1, -0.095,  // sums to 1.005: kept
                 0.51, 0.51, 0.0,     // 1.02: scaled
                 -0.5, 0.0,  -0.5};   // -1: scaled, signs kept
  NormalizeColorMatrix(m);
  // A row that is kept must be untouched to the last bit, hence the exact comparison; the scaled
  // rows are compared with room for rounding.
  EXPECT_EQ(m[0], 1.2);
  EXPECT_EQ(m[2], -0.095);
  EXPECT_DOUBLE_EQ(m[3], 0.5);
  EXPECT_DOUBLE_EQ(m[4], 0.5);
  EXPECT_DOUBLE_EQ(m[6], 0.5);
  EXPECT_DOUBLE_EQ(m[8], 0.5);

  double z[9] = {1, 0, 0, 0.5, -0.5, 0, 0, 0, 1};  // the middle row sums to 0
  NormalizeColorMatrix(z);
  EXPECT_EQ(z[3], 0.5);
  EXPECT_EQ(z[4], -0.5);
  // Dividing by the middle row's sum of 0 would give infinities, so such a row has to be left as
  // it is.
  for (double v : z) EXPECT_TRUE(std::isfinite(v));
}

TEST(HelperFirstSetUp, StoredBinningIsSanitised) {
  struct Case {
    int32_t stored;  // -1: no key
    uint8_t sent;
  };
  // The factor in the low digit may run from 1 to 8 and falls back to 1 otherwise, while the top
  // bit is kept: 0x8C has factor 12 and becomes 0x81. 300 is cut to 255, which is 0xFF, and ends
  // as 0x81 too.
  const Case cases[] = {{-1, 1},      {5, 5},       {9, 1},       {0, 1},
                        {0x83, 0x83}, {0x8C, 0x81}, {0x8F, 0x81}, {0x80, 0x81},
                        {0x88, 0x88}, {300, 0x81}};  // 300 is read as 255 first
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    auto store = TreeStore();
    if (c.stored >= 0) store->PutI32("Binning", c.stored);
    RecordingHelper helper(&d, store.get());
    helper.FirstPLHlper(0);
    // The binning is sent even when no key is stored, so the model starts from a known value.
    EXPECT_TRUE(helper.Saw("SetBinning"));
    EXPECT_EQ(helper.lastBinning, c.sent);
  }
}

TEST(HelperFirstSetUp, StoredPixelFormatAndContextKind) {
  struct Case {
    ModelFlags flags;
    int32_t stored;  // -1: no key
    uint8_t format;
    bool highDepth;
  };
  const ModelFlags depth12 = CAP_RAW8 | CAP_DEPTH12 | CAP_Y411;
  // A stored format is used if the model supports it and has more than one to choose from. The
  // kind of context then follows from the format: 2 and 10 need the 16-bit one, while 0, 5 and 9
  // use the 8-bit one.
  const Case cases[] = {
      {depth12, -1, 0, false},
      {depth12, 2, 2, true},
      {depth12, 5, 5, false},
      {depth12, 8, 0, false},  // not supported: default kept
      {CAP_RAW8 | CAP_FORMAT10, 10, 10, true},
      {CAP_RAW8 | CAP_FORMAT9, 9, 9, false},
      {CAP_DEPTH16, -1, 0, false},  // one format: no key read, default 0
      {CAP_FORMAT10, 9, 10, true},  // a high-depth default, the key not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " stored " << c.stored);
    const ModelDescriptor d = HelperDescriptor(c.flags);
    auto store = TreeStore();
    if (c.stored >= 0) store->PutU8("PixelFormat", static_cast<uint8_t>(c.stored));
    RecordingHelper helper(&d, store.get());
    helper.FirstPLHlper(0);
    EXPECT_EQ(helper.pixelFormat, c.format);
    // Exactly one of the two contexts may exist, and Context() has to return that one with the
    // chosen format.
    EXPECT_EQ(helper.context16 != nullptr, c.highDepth);
    EXPECT_EQ(helper.context8 != nullptr, !c.highDepth);
    ASSERT_NE(helper.Context(), nullptr);
    EXPECT_EQ(helper.Context()->pixelFormat, c.format);
  }
}

TEST(HelperFirstSetUp, StoredCameraSettingsAreLimitedToTheModel) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_DEPTH12 | CAP_SKIP | CAP_FAN | CAP_TEC |
                                             CAP_HEAT | CAP_LIGHTSOURCE | CAP_BLACKLEVEL);
  auto store = TreeStore();
  store->PutU16("FrameRate", 9);
  store->PutI32("Skip", 0);
  store->PutU16("Fan", 7);
  store->PutI32("TEC", 0);
  store->PutI32("TECTarget", -450);
  store->PutI32("Heat", 30);
  store->PutU16("LightSource", 55);
  store->PutU16("BlackLevel", 1000);
  RecordingHelper helper(&d, store.get());
  // The state before the settings are taken over. The stored values differ from it, apart from the
  // fan, whose 7 is cut back to the same 3.
  EXPECT_EQ(helper.skip, 1u);
  EXPECT_EQ(helper.tecOn, 1u);
  EXPECT_EQ(helper.fanLevel, 3);
  // The stored values are applied here, and the argument becomes the resolution index checked at
  // the end. Values beyond the model's limits end at the nearest limit: speed 9 at 4, target -450
  // at -300, heat 30 at 20, black level 1000 at 496. The light source's 55 is within its range and
  // passes.
  helper.FirstPLHlper(1);
  EXPECT_EQ(helper.speed, 4);
  EXPECT_EQ(helper.skip, 0u);
  EXPECT_EQ(helper.fanLevel, 3);
  EXPECT_EQ(helper.tecOn, 0u);
  EXPECT_EQ(helper.tecTarget, -300);
  EXPECT_EQ(helper.heat, 20);
  EXPECT_EQ(helper.lightSource, 55);
  EXPECT_EQ(helper.blackLevel, 496);  // 12-bit sensor
  EXPECT_EQ(helper.resolutionIndex, 1);
}

TEST(HelperFirstSetUp, KeysWithoutTheirCapabilityAreNotRead) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  auto store = TreeStore();
  store->PutI32("Skip", 1);
  store->PutU16("Fan", 2);
  store->PutI32("TECTarget", 100);
  store->PutU16("BlackLevel", 20);
  // The mode times are read on trigger models, so this 5000 must leave the helper's 20000 in
  // place.
  store->PutU32("VideoModeTime", 5000);
  RecordingHelper helper(&d, store.get());
  helper.FirstPLHlper(0);
  // The values differ from what is stored: skip stays 0 although 1 is stored, and the fan stays 3
  // although 2 is stored.
  EXPECT_EQ(helper.skip, 0u);
  EXPECT_EQ(helper.fanLevel, 3);
  EXPECT_EQ(helper.tecTarget, 0);
  EXPECT_EQ(helper.blackLevel, 0);
  EXPECT_EQ(helper.videoTime, 20000u);
}

TEST(HelperFirstSetUp, WithoutTreeOnlyThePixelFormatIsLookedUp) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_DEPTH12 | CAP_TRIGGER1);
  // A null option text gives settings without a tree, which the next line makes sure of.
  Implcfg store(L"Nebryx Helper Model", nullptr);
  ASSERT_FALSE(store.HasTree());
  RecordingHelper helper(&d, &store);
  helper.FirstPLHlper(0);
  // The step that sends the binning is left out altogether here, unlike with a tree that lacks the
  // key, where 1 is sent. The context is still created.
  EXPECT_FALSE(helper.Saw("SetBinning"));
  EXPECT_EQ(helper.speed, 2);
  EXPECT_EQ(helper.pixelFormat, 0);
  EXPECT_NE(helper.context8, nullptr);
}

TEST(HelperFirstSetUp, ModeTimesOfTriggerModels) {
  struct Case {
    bool god;
    // Wider than the stored 32-bit times, so that -1 can mean no key without taking up a value.
    int64_t video, trigger;  // stored; -1: no key
    uint32_t videoTime, triggerTime;
  };
  // Range 100..1000000; the model starts both at 20000.
  const Case cases[] = {
      {false, -1, -1, 20000, 20000},      {false, 30000, 40000, 30000, 40000},
      {false, 50, 2000000, 20000, 20000},  // out of range: left as they are
      {true, -1, -1, 20000, 1000000},      // defaults, limited to the range
      {true, 50, 2000000, 100, 1000000},  {true, 30000, 40000, 30000, 40000},
  };
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_TRIGGER2);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.god << " " << c.video << " " << c.trigger);
    auto store = TreeStore(c.god ? L"god=1" : L"");
    if (c.video >= 0) store->PutU32("VideoModeTime", static_cast<uint32_t>(c.video));
    if (c.trigger >= 0) store->PutU32("TriggerModeTime", static_cast<uint32_t>(c.trigger));
    RecordingHelper helper(&d, store.get());
    helper.FirstPLHlper(0);
    EXPECT_EQ(helper.videoTime, c.videoTime);
    EXPECT_EQ(helper.triggerTime, c.triggerTime);
  }
}

TEST(HelperCreation, NoContextIsSurvived) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_DEPTH12);
  auto store = TreeStore();
  RecordingHelper helper(&d, store.get());
  // A hook is set so that the creation also has one to hand over when no context comes out of it.
  helper.frameHook = {
      [](const uint32_t*, uint32_t, void*) __attribute__((stdcall)) -> int32_t { return 0; },
      nullptr};
  helper.FirstPLHlper(2);  // a resolution the pipeline makes no context for
  EXPECT_EQ(helper.context8, nullptr);
  EXPECT_EQ(helper.context16, nullptr);
  EXPECT_EQ(helper.Context(), nullptr);
  EXPECT_FALSE(helper.PLNew(nullptr));
  // An exposure result may still come in while there is no context. It must be dropped, so the
  // gain 150 does not reach the model.
  PLHlperBase::ExpoProcBoth(150, &helper);
  EXPECT_TRUE(helper.sentGains.empty());
  // A creation at a real size makes one again.
  helper.resolutionIndex = 0;
  EXPECT_TRUE(helper.PLNew(nullptr));
  EXPECT_NE(helper.context8, nullptr);
}

TEST(HelperCreation, SizesRangesAndHooksReachTheContext) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_USB3);
  auto store = TreeStore();
  // This table gives raw frames a little larger than the output, so that mixing up the two sizes
  // would show: resolution 1 puts out 320 by 240 from a raw 324 by 242.
  RecordingHelper helper(&d, store.get(), kHelperRawSizes);
  PlFrameHook hook = [](const uint32_t*, uint32_t, void*) __attribute__((stdcall)) -> int32_t {
    return 0;
  };
  int hookContext = 0;
  // Hook and resolution are set before PLNew(), which copies them into the context it makes.
  helper.frameHook = {hook, &hookContext};
  helper.resolutionIndex = 1;
  ASSERT_TRUE(helper.PLNew(nullptr));
  PlContextBase* ctx = helper.Context();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->outWidth, 320);
  EXPECT_EQ(ctx->outHeight, 240);
  EXPECT_EQ(ctx->width, 324);
  EXPECT_EQ(ctx->height, 242);
  // The maximum is the raw width of resolution 0, the largest, even though resolution 1 is in use.
  EXPECT_EQ(ctx->maxWidth, 648);
  EXPECT_EQ(ctx->usb3, 1);
  EXPECT_EQ(ctx->colour, 1);
  EXPECT_EQ(ctx->gainMax, 400);
  EXPECT_EQ(ctx->timeDefault, 20000u);
  EXPECT_EQ(ctx->aeTimeMax, 350000u);
  EXPECT_EQ(ctx->onFrameHook, hook);
  EXPECT_EQ(ctx->onFrameHookContext, &hookContext);
  // The receivers are plain functions, so the helper's address travels along as their context.
  EXPECT_EQ(ctx->callbacks.context, &helper);
  // The creation writes the exposure limit to the settings too, with the value the context got.
  EXPECT_EQ(store->GetU32("AeMaxTime", 0, 0, 0xFFFFFFFF), 350000u);

  // A second creation replaces the context.
  helper.resolutionIndex = 0;
  // From here on ctx points to the replaced context, so the checks below ask the helper again.
  ASSERT_TRUE(helper.PLNew(nullptr));
  EXPECT_EQ(helper.Context()->outWidth, 640);
  EXPECT_EQ(helper.Context()->width, 648);
}

TEST(HelperCreation, BaseGainsAndMatrixFromTheModelOnlyWhenAllowed) {
  struct Case {
    bool useGains, useMatrix, modelValues;
    int32_t gain0;
    double matrix4;
  };
  // A gain of 256 and a matrix element of 1.0 are the neutral values, left in place when the
  // model's own are not allowed or not given. The model's middle matrix row 0.6, 0.6, 0 sums to
  // 1.2, so 0.6 / 1.2 gives 0.5.
  const Case cases[] = {
      {true, true, true, 300, 0.5},  // model values; the matrix row normalised
      {false, true, true, 256, 0.5},
      {true, false, true, 300, 1.0},
      {true, true, false, 256, 1.0},  // the model gave none
  };
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.useGains << c.useMatrix << c.modelValues);
    RecordingHelper helper(&d, nullptr);
    helper.useModelWbGain = c.useGains;
    helper.useModelColorMatrix = c.useMatrix;
    if (c.modelValues) {
      const int32_t gains[3] = {300, 256, 400};
      const double matrix[9] = {1.0, 0.0, 0.0, 0.6, 0.6, 0.0, 0.0, 0.0, 1.0};
      // The values have to be in the helper before PLNew(), which is what carries them into the
      // context.
      std::copy_n(gains, 3, helper.defaultWbGain);
      std::copy_n(matrix, 9, helper.colorMatrix);
    }
    ASSERT_TRUE(helper.PLNew(nullptr));
    PlContextBase* ctx = helper.Context();
    EXPECT_EQ(ctx->baseGain[0], c.gain0);
    EXPECT_EQ(ctx->baseGain[1], 256);
    EXPECT_DOUBLE_EQ(ctx->colorMatrix[4], c.matrix4);
    // The matrix is switched on just when it is both allowed and given; a neutral matrix stays
    // switched off.
    EXPECT_EQ(ctx->matrixActive, c.useMatrix && c.modelValues);
  }
}

// Counts calls of the camera object's side of one callback pair.
struct Counter {
  // Passed to the callbacks through their void pointer, since functions without captures have no
  // other way to report back.
  int calls = 0;
  int32_t last = 0;
};

TEST(HelperReceivers, OneShotsFireOncePerArmedRequest) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  RecordingHelper helper(&d, nullptr);
  ASSERT_TRUE(helper.PLNew(nullptr));
  // Refers into the present context, so it is good until the next PLNew() replaces that context.
  const PlCallbacks& cb = helper.Context()->callbacks;
  const int32_t gains[3] = {7, 8, 9};
  const uint16_t offsets[3] = {4, 5, 6};

  Counter tempTint, wb, black;
  // Lets one loop test three callbacks with different signatures. arm makes a request on the
  // helper, and report plays the pipeline that delivers a result. Both arrays are passed to
  // report, and a row uses the one it needs.
  struct OneShot {
    const char* name;
    Counter* counter;
    void (*arm)(RecordingHelper&, Counter*);
    void (*report)(const PlCallbacks&, const int32_t*, const uint16_t*);
    // What the row's callback stores in the counter: the temperature itself, gains[2], which is 9,
    // or offsets[1], which is 5. Picking an element also shows that the array came through.
    int32_t expected;
  };
  const OneShot shots[] = {
      {"temp/tint", &tempTint,
       [](RecordingHelper& h, Counter* c) {
         h.tempTintCallback.Arm(
             [](int32_t t, int32_t, void* p) {
               ++static_cast<Counter*>(p)->calls;
               static_cast<Counter*>(p)->last = t;
             },
             c);
       },
       [](const PlCallbacks& cb, const int32_t*, const uint16_t*) {
         cb.OnTempTint(6503, 1000, cb.context);
       },
       6503},
      {"white balance", &wb,
       [](RecordingHelper& h, Counter* c) {
         h.wbGainCallback.Arm(
             [](const int32_t* g, void* p) {
               ++static_cast<Counter*>(p)->calls;
               static_cast<Counter*>(p)->last = g[2];
             },
             c);
       },
       [](const PlCallbacks& cb, const int32_t* g, const uint16_t*) {
         cb.OnWhiteBalance(g, cb.context);
       },
       9},
      {"black balance", &black,
       [](RecordingHelper& h, Counter* c) {
         h.blackBalanceCallback.Arm(
             [](const uint16_t* o, void* p) {
               ++static_cast<Counter*>(p)->calls;
               static_cast<Counter*>(p)->last = o[1];
             },
             c);
       },
       [](const PlCallbacks& cb, const int32_t*, const uint16_t* o) {
         cb.OnBlackBalance(o, cb.context);
       },
       5},
  };
  for (const OneShot& s : shots) {
    SCOPED_TRACE(s.name);
    s.report(cb, gains, offsets);  // nobody asked
    EXPECT_EQ(s.counter->calls, 0);
    s.arm(helper, s.counter);
    s.report(cb, gains, offsets);
    s.report(cb, gains, offsets);  // a second result reaches nobody
    EXPECT_EQ(s.counter->calls, 1);
    EXPECT_EQ(s.counter->last, s.expected);
    // A request that has fired must not block the next one, so arming again has to give one more
    // call.
    s.arm(helper, s.counter);
    s.report(cb, gains, offsets);
    EXPECT_EQ(s.counter->calls, 2);
  }
}

TEST(HelperReceivers, DoneEventAndNullHelper) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  RecordingHelper helper(&d, nullptr);
  ASSERT_TRUE(helper.PLNew(nullptr));
  const PlCallbacks& cb = helper.Context()->callbacks;

  Counter ffc, dfc, event;
  // The lambda captures nothing, so it converts to the plain function pointer that the helper
  // stores; which counter it raises depends on the context pointer.
  auto notify = [](void* p) { ++static_cast<Counter*>(p)->calls; };
  helper.ffcDoneCallback = {notify, &ffc};
  // Each done callback gets its own counter, so a mix-up between flat and dark would show in the
  // numbers.
  helper.dfcDoneCallback = {notify, &dfc};
  cb.OnFfcDone(cb.context);
  cb.OnFfcDone(cb.context);  // not one-shot
  cb.OnDfcDone(cb.context);
  EXPECT_EQ(ffc.calls, 2);
  EXPECT_EQ(dfc.calls, 1);

  cb.OnEvent(0x0D, cb.context);  // no event callback: nothing
  helper.eventCallback = {[](uint32_t code, void* p) {
                            ++static_cast<Counter*>(p)->calls;
                            static_cast<Counter*>(p)->last = static_cast<int32_t>(code);
                          },
                          &event};
  cb.OnEvent(0x0C, cb.context);
  EXPECT_EQ(event.calls, 1);
  EXPECT_EQ(event.last, 0x0C);

  // Every receiver ignores a null helper.
  const int32_t gains[3] = {};
  const uint16_t offsets[3] = {};
  const double matrix[9] = {};
  // The calls below pass valid data with a null context, so it is the check of the helper pointer
  // that has to stop them.
  cb.OnEvent(1, nullptr);
  cb.OnExpo(100, nullptr);
  cb.OnTempTint(1, 1, nullptr);
  cb.OnWhiteBalance(gains, nullptr);
  cb.OnBlackBalance(offsets, nullptr);
  cb.OnFfcDone(nullptr);
  cb.OnDfcDone(nullptr);
  cb.OnIspMatrix(matrix, nullptr);
  cb.OnIspWhiteBalance(gains, nullptr);
  cb.OnIspBlackBalance(offsets, nullptr);
  cb.OnIspLut(offsets, nullptr);
  // The event count is still the 1 from above, and the empty journal shows that nothing was sent
  // to the model either.
  EXPECT_EQ(event.calls, 1);
  EXPECT_TRUE(helper.journal.empty());
}

// Puts the global switches back after a test changed them.
struct SwitchesGuard {
  // Copied when the guard is made, so the guard has to be created before the first switch is
  // changed. The destructor also runs when an assertion leaves the test early.
  GlobalSwitches saved = Switches;
  ~SwitchesGuard() { Switches = saved; }
};

TEST(HelperReceivers, IspUploadsSuppressedByRawOutputAndSwitches) {
  struct Case {
    bool raw;
    uint8_t ispMatrix, ispWb, ispGamma;
    std::vector<std::string> sent;
  };
  // Raw output stops all four uploads. Otherwise each switch takes out its own upload, and the
  // rest are still sent.
  const Case cases[] = {
      {false, 1, 1, 1, {"IspSetMatrix", "IspSetWB", "IspSetBB", "IspSetGamma"}},
      {true, 1, 1, 1, {}},
      {false, 0, 1, 1, {"IspSetWB", "IspSetBB", "IspSetGamma"}},
      {false, 1, 0, 1, {"IspSetMatrix", "IspSetBB", "IspSetGamma"}},
      {false, 1, 1, 0, {"IspSetMatrix", "IspSetWB", "IspSetBB"}},
      {false, 0, 0, 0, {"IspSetBB"}},  // the black offsets know no switch
  };
  SwitchesGuard guard;
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8 | CAP_ISP);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.raw << int(c.ispMatrix) << int(c.ispWb) << int(c.ispGamma));
    // The switches and the raw flag are in place before the helper and its context are created, so
    // they hold from the start.
    Switches.IspMatrix = c.ispMatrix;
    Switches.IspWB = c.ispWb;
    Switches.IspGamma = c.ispGamma;
    auto store = TreeStore();
    store->rawOutput = c.raw ? 1 : 0;
    RecordingHelper helper(&d, store.get());
    ASSERT_TRUE(helper.PLNew(nullptr));
    EXPECT_EQ(helper.Context()->hasIsp, 1);
    EXPECT_EQ(helper.Context()->ispHasAbb, 1);
    // Drops what the creation may have sent, so that the journal holds the four reports below
    // alone.
    helper.journal.clear();
    const PlCallbacks& cb = helper.Context()->callbacks;
    const double matrix[9] = {};
    const int32_t gains[3] = {};
    const uint16_t table[4] = {};
    cb.OnIspMatrix(matrix, cb.context);
    cb.OnIspWhiteBalance(gains, cb.context);
    cb.OnIspBlackBalance(table, cb.context);
    cb.OnIspLut(table, cb.context);
    // Compares order as well as content: the uploads appear in the order in which the reports were
    // made.
    EXPECT_EQ(helper.journal, c.sent);
  }
}

TEST(HelperReceivers, ExposureResultReachesTheSensorOnlyWhenItChanges) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  for (bool percentMode : {false, true}) {
    SCOPED_TRACE(percentMode);
    RecordingHelper helper(&d, nullptr);
    helper.aePercentMode = percentMode;
    ASSERT_TRUE(helper.PLNew(nullptr));
    Counter exposure;
    helper.exposureCallback = {[](void* p) { ++static_cast<Counter*>(p)->calls; }, &exposure};
    PlContextBase* ctx = helper.Context();
    const PlCallbacks& cb = ctx->callbacks;
    // The pipeline reports the gain as an argument, but the time is read from the context's
    // parameters, so the test sets it there.
    ctx->params.expoTime = 30000;
    // 50 is below the minimum of 100 and is sent as 100. The second report with 50 comes to the
    // same 100, so the comparison has to be made with the limited value, or the sensor would be
    // written again.
    cb.OnExpo(50, cb.context);  // gain below the model's minimum
    cb.OnExpo(50, cb.context);  // nothing changed: no sensor write, no callback
    ctx->params.expoTime = 2000000;
    cb.OnExpo(150, cb.context);
    // Three reports give two writes. The second time, 2000000, is cut to the model's maximum of
    // 1000000.
    EXPECT_EQ(helper.sentTimes, (std::vector<uint32_t>{30000, 1000000}));
    EXPECT_EQ(helper.sentGains, (std::vector<uint16_t>{100, 150}));
    EXPECT_EQ(exposure.calls, 2);
    // In percent mode time and gain go out in one combined call, otherwise the time has a call of
    // its own. The values sent are the same in both.
    EXPECT_EQ(helper.Saw("SetExpoTimeGain"), percentMode);
    EXPECT_EQ(helper.Saw("SetExpoTime"), !percentMode);
  }
}

// A time in the parameter block outside the model's range, before or after
// the flicker grid, reaches the sensor as the nearest end of the range.
TEST(HelperReceivers, ContextTimeIsLimitedToTheModelRange) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  struct Case {
    const char* label;
    uint8_t hz50;      // 2: no flicker grid
    uint32_t expoMax;  // the helper's maximum, at most the context's
    uint32_t time;
    uint32_t sent;
  };
  // With hz50 at 1 the time goes to the nearest multiple of 10000, so 984000 becomes 980000. For
  // 997000 the rounding leads up to 1000000, past the lowered maximum, and the result is cut back
  // to 995000. This is why the limit has to be applied after the grid as well.
  const Case cases[] = {
      {"above the maximum", 2, 1000000, 2000000, 1000000},
      {"largest time", 2, 1000000, 0xFFFFFFFF, 1000000},
      {"below the minimum", 2, 1000000, 50, 100},
      {"inside", 2, 1000000, 123456, 123456},
      {"grid above a lower maximum", 1, 995000, 997000, 995000},
      {"grid inside a lower maximum", 1, 995000, 984000, 980000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingHelper helper(&d, nullptr);
    ASSERT_TRUE(helper.PLNew(nullptr));
    // Lowered after the creation, so the context still has its larger maximum and the helper's own
    // limit is what counts.
    helper.expoMax = c.expoMax;
    PlContextBase* ctx = helper.Context();
    ctx->params.hz50 = c.hz50;
    ctx->params.expoTime = c.time;
    helper.ExpoProcTime(false);
    EXPECT_EQ(helper.sentTimes, std::vector<uint32_t>{c.sent});
    // The limited time is the one remembered, so a later comparison is made with what the sensor
    // really got.
    EXPECT_EQ(helper.lastExpoTime, c.sent);
  }
}

TEST(HelperReceivers, ArmingWhileReportingNeverTearsThePair) {
  const ModelDescriptor d = HelperDescriptor(CAP_RAW8);
  RecordingHelper helper(&d, nullptr);
  ASSERT_TRUE(helper.PLNew(nullptr));
  const PlCallbacks& cb = helper.Context()->callbacks;

  // Each function checks that it was called with its own context.
  static std::atomic<int> torn{0}, fired{0};
  // Just the addresses matter: each function knows which of the two it must be given.
  static int contextA = 0, contextB = 0;
  // Statics keep their values when the test runs again in the same process, so they are reset
  // here.
  torn = 0;
  fired = 0;
  HelperGainsFn fnA = [](const int32_t*, void* p) {
    ++fired;
    if (p != &contextA) ++torn;
  };
  HelperGainsFn fnB = [](const int32_t*, void* p) {
    ++fired;
    if (p != &contextB) ++torn;
  };
  // Each request is armed while the reporter keeps taking, and the next one
  // only once it fired: a torn pair reaches a function with another context,
  // a pair the reporter's take clears as it is armed never fires.
  constexpr int kArms = 2000;
  std::atomic<bool> done{false};
  // Plays the pipeline thread and reports without a pause, so that its taking of the request meets
  // the arming at changing moments.
  std::thread reporter([&] {
    const int32_t gains[3] = {};
    while (!done) cb.OnWhiteBalance(gains, cb.context);
  });
  int armed = 0;
  // With armed at 0, the wait lasts until fired is 1, and so on, so one request is open at a time.
  // If a request is lost, the time-out ends the loop, but armed still goes up once more, and the
  // comparison at the end fails.
  for (bool timedOut = false; armed < kArms && !timedOut; ++armed) {
    if (armed % 2)
      helper.wbGainCallback.Arm(fnA, &contextA);
    else
      helper.wbGainCallback.Arm(fnB, &contextB);
    // A new deadline for each request, so a slow machine does not use up one limit for the whole
    // run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (fired.load() <= armed && !timedOut) timedOut = std::chrono::steady_clock::now() > deadline;
  }
  // The reporter has to be finished before the counts are read and before the helper it reports to
  // goes out of scope.
  done = true;
  reporter.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(fired.load(), armed);  // none lost, none twice
}

}  // namespace
