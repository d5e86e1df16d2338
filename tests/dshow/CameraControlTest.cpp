// The camera-control interfaces of the filter and its pins: the image
// properties over colour, monochrome and compatibility-mode cameras, the
// white-balance and anti-flicker rules, the video-capture forwarding, and
// exposure as powers of two and in microseconds.
#include <string>
#include <vector>

#include "dshow/CameraControl.h"
#include "tests/dshow/FilterFixture.h"

using namespace dshowtest;

namespace {

// Doubles as a marker in the table below: a row with this range result must have GetRange, Get and
// Set all refuse.
constexpr HRESULT kUnsupported = E_PROP_ID_UNSUPPORTED;
// Single bits, so kBoth is the capability mask 1 | 2 of a property that can be automatic or
// manual. The same values serve the image properties and the exposure control.
constexpr LONG kAuto = 1, kManual = 2, kBoth = 3;
// The property id given as a number beside the named VideoProcAmp ones; the forwarding test pairs
// it with get_PowerlineFrequency.
constexpr LONG kPowerline = 13;

// Settings has to run before Open: the fake camera copies NextProfile when it is built, so later
// changes to NextProfile don't reach it. After Open a test changes Cam().profile instead.
class Controls : public FilterFixture {
 protected:
  // The camera's settings the property table reads.
  void Settings() {
    // Brightness, contrast, hue, saturation, gamma, temperature and gain each differ from the
    // default in the table, so a Get that returned the default instead of asking the camera would
    // fail. Saturation, for one, is 140 here against a default of 128.
    NextProfile.brightness = 10;
    NextProfile.contrast = 20;
    NextProfile.hue = 30;
    NextProfile.saturation = 140;
    NextProfile.gamma = 110;
    NextProfile.temperature = 5500;
    NextProfile.tint = 1200;
    NextProfile.gain = 300;
    NextProfile.lightFrequency = 1;
  }
  // Asks each object of the fixture for the interface, so a check looped over the result covers
  // the filter and its pins alike. The vector holds the references, so raw pointers taken from it
  // are good only while it lives.
  std::vector<ComPtr<IAMVideoProcAmp>> ProcAmps() {
    std::vector<ComPtr<IAMVideoProcAmp>> out;
    for (IUnknown* o : Objects()) out.push_back(Query<IAMVideoProcAmp>(o, IID_IAMVideoProcAmp));
    return out;
  }
};

// Bits of a mask, so one table row can hold for several cameras: kAll is 1 | 2 | 4.
enum Kind { kColour = 1, kMono = 2, kCompat = 4, kAll = 7 };

// The defaults let a row for a refused property end after rangeHr. The step has no column because
// the test expects 1 for each supported property.
struct ProcAmpCase {
  LONG property;
  int kinds;        // the cameras the row holds for
  HRESULT rangeHr;  // unsupported: all three methods refuse
  LONG minimum = 0, maximum = 0, def = 0, caps = 0;
  HRESULT getHr = S_OK;
  LONG value = 0, flags = 0;
  // Handed to Set with the manual flag; setHr and setCall describe what comes of it.
  LONG setValue = 0;
  HRESULT setHr = S_OK;
  const char* setCall = nullptr;  // what the camera is asked; null for nothing
};

// Compatibility rows without a call expect Set to succeed while the camera hears nothing, and Get
// to give a fixed value such as hue 0 or saturation 128. Saturation 300 is past the maximum of 255
// but still goes to the camera, whose refusal comes back. Colour enable is the inverse of the
// camera's grey switch, so 0 becomes put_Chrome(1). A new temperature keeps the old tint, hence
// 5000 with 1200.
const ProcAmpCase kProcAmp[] = {
    {VideoProcAmp_Brightness, kColour, S_OK, -64, 64, 0, kManual, S_OK, 10, kManual, 5, S_OK,
     "put_Brightness(5)"},
    {VideoProcAmp_Brightness, kMono, kUnsupported},
    {VideoProcAmp_Brightness, kCompat, S_OK, -64, 64, 0, kManual, S_OK, 0, kManual, 5, S_OK},
    {VideoProcAmp_Contrast, kAll, S_OK, -100, 100, 0, kManual, S_OK, 20, kManual, -5, S_OK,
     "put_Contrast(-5)"},
    {VideoProcAmp_Hue, kColour, S_OK, -180, 180, 0, kManual, S_OK, 30, kManual, 170, S_OK,
     "put_Hue(170)"},
    {VideoProcAmp_Hue, kMono, kUnsupported},
    {VideoProcAmp_Hue, kCompat, S_OK, -180, 180, 0, kManual, S_OK, 0, kManual, 10, S_OK},
    {VideoProcAmp_Saturation, kColour, S_OK, 0, 255, 128, kManual, S_OK, 140, kManual, 300,
     E_INVALIDARG, "put_Saturation(300)"},
    {VideoProcAmp_Saturation, kMono, kUnsupported},
    {VideoProcAmp_Saturation, kCompat, S_OK, 0, 255, 128, kManual, S_OK, 128, kManual, 5, S_OK},
    {VideoProcAmp_Gamma, kAll, S_OK, 20, 180, 100, kManual, S_OK, 110, kManual, 50, S_OK,
     "put_Gamma(50)"},
    {VideoProcAmp_ColorEnable, kColour, S_OK, 0, 1, 1, kManual, S_OK, 1, kManual, 0, S_OK,
     "put_Chrome(1)"},
    {VideoProcAmp_ColorEnable, kMono, kUnsupported},
    {VideoProcAmp_ColorEnable, kCompat, S_OK, 0, 1, 1, kManual, S_OK, 0, kManual, 1, S_OK},
    {VideoProcAmp_WhiteBalance, kColour, S_OK, 2000, 15000, 6503, kBoth, S_OK, 5500, kManual, 5000,
     S_OK, "put_WhiteBalanceTempTint(5000,1200)"},
    {VideoProcAmp_WhiteBalance, kMono, kUnsupported},
    {VideoProcAmp_WhiteBalance, kCompat, S_OK, 2000, 15000, 6503, kBoth, S_OK, 6503, kManual, 5000,
     S_OK},
    {VideoProcAmp_Gain, kAll, S_OK, 100, 1600, 100, kBoth, S_OK, 300, kAuto, 200, S_OK,
     "put_ExpoGain(200)"},
    {kPowerline, kAll, S_OK, 0, 2, 0, kManual, S_OK, 1, kManual, 0, S_OK, "put_LightFrequency(2)"},
    {VideoProcAmp_Sharpness, kAll, kUnsupported},
    {VideoProcAmp_BacklightCompensation, kAll, kUnsupported},
    {10, kAll, kUnsupported},
    {11, kAll, kUnsupported},
    {12, kAll, kUnsupported},
    {-1, kAll, kUnsupported},
};

// Expects a single kind, not a mask: anything but kColour and kMono is named compat.
const char* KindName(int k) { return k == kColour ? "colour" : k == kMono ? "mono" : "compat"; }

}  // namespace

// Checks both conversions over their whole range and at the int32_t limits, since a caller of the
// control may pass any LONG.
TEST(Exposure, TimesAndPowersOfTwo) {
  // A time is rounded up to the next power of two in seconds and held within -19..11. 976
  // microseconds is the entry for -10, so 976 gives -10 while 1000 needs -9; 1000001 is just past
  // one second and gives 1. Zero and negative times give -19.
  const std::pair<int32_t, int32_t> toLog2[] = {
      {0, -19},     {1, -19},         {2, -18},         {244, -12},      {976, -10},
      {1000, -9},   {1000000, 0},     {1000001, 1},     {-5, -19},       {2048000000, 11},
      {2048000001, 11}, {2100000000, 11}, {INT32_MAX, 11}, {INT32_MIN, -19}};
  for (auto [time, value] : toLog2) EXPECT_EQ(ExposureTimeToLog2(time), value) << time;
  // The table starts at -19, so the index is the exponent plus 19: 0 is entry 19 and 11 is entry
  // 30.
  for (int32_t v = -19; v <= 11; ++v) EXPECT_EQ(ExposureLog2ToTime(v), ExposureLog2Table[v + 19]);
  // These are shorter than one microsecond, 2 to the -20 seconds being about 0.95, and so come out
  // as 0.
  for (int32_t v = -31; v < -19; ++v) EXPECT_EQ(ExposureLog2ToTime(v), 0) << v;
  // Outside -31..11 the value is clamped, never overflowed.
  EXPECT_EQ(ExposureLog2ToTime(12), 2048000000);
  // Two to the 12 seconds would be 4096000000 microseconds, more than an int32_t holds, so larger
  // exponents get the time for 11.
  EXPECT_EQ(ExposureLog2ToTime(INT32_MAX), 2048000000);
  EXPECT_EQ(ExposureLog2ToTime(-32), 0);
  EXPECT_EQ(ExposureLog2ToTime(INT32_MIN), 0);
}

// Runs the table against a newly opened filter for each camera kind, and each matching row against
// each object. Every supported row reads the range, then the value, then writes, in that order,
// because the write changes the camera.
TEST_F(Controls, ImagePropertiesByCameraKind) {
  for (int kind : {kColour, kMono, kCompat}) {
    Settings();
    // A compatibility-mode camera is a monochrome one as well; only HostCompatMode tells the two
    // apart.
    NextProfile.mono = kind != kColour;
    // Null on the first pass; on later ones the filter of the previous kind is let go before Open
    // is called again.
    if (filter_) filter_->Release();
    Open();
    // Assigned on every pass, so the mono pass sets it to false explicitly and does not depend on
    // what was there before.
    HostCompatMode = kind == kCompat;
    // A copy by value, taken before any Set, from which the profile is restored for each object.
    const CameraProfile settings = Cam().profile;
    for (const ProcAmpCase& c : kProcAmp) {
      // Skips rows whose mask lacks this kind: a kColour row has 1 & 2 == 0 for the mono camera.
      if (!(c.kinds & kind)) continue;
      const auto procAmps = ProcAmps();
      for (size_t o = 0; o < procAmps.size(); ++o) {
        // What a setter changed is put back, so every object reads the same.
        Cam().profile = settings;
        SCOPED_TRACE(std::string(KindName(kind)) + " property " + std::to_string(c.property) +
                     " object " + std::to_string(o));
        IAMVideoProcAmp* p = procAmps[o].Get();
        // No row expects -7, so an output that is still -7 was not written.
        LONG minimum = -7, maximum = -7, delta = -7, def = -7, caps = -7;
        // Stops the test on a mismatch, because the branch below trusts the row to say whether the
        // property is supported.
        ASSERT_EQ(p->GetRange(c.property, &minimum, &maximum, &delta, &def, &caps), c.rangeHr);
        LONG value = -7, flags = -7;
        // A refused property must also leave the caller's variables alone, so minimum and value
        // have to keep their -7.
        if (c.rangeHr == kUnsupported) {
          EXPECT_EQ(minimum, -7);
          EXPECT_EQ(p->Get(c.property, &value, &flags), kUnsupported);
          EXPECT_EQ(value, -7);
          EXPECT_EQ(p->Set(c.property, 0, kManual), kUnsupported);
          continue;
        }
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
        EXPECT_EQ(delta, 1);
        EXPECT_EQ(def, c.def);
        EXPECT_EQ(caps, c.caps);
        EXPECT_EQ(p->Get(c.property, &value, &flags), c.getHr);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(flags, c.flags);
        // Drops the calls logged so far, so that the list read after Set holds only what Set
        // caused.
        Cam().ClearCalls();
        EXPECT_EQ(p->Set(c.property, c.setValue, kManual), c.setHr);
        const auto calls = Cam().Calls();
        // The fake camera logs a setter before it checks the value, so even a refused value shows
        // up here, and an empty list proves that the camera was not asked.
        if (c.setCall) {
          EXPECT_EQ(calls, std::vector<std::string>{c.setCall});
        } else {
          EXPECT_TRUE(calls.empty());
        }
      }
    }
  }
}

// With white balance by gains, the temperature range is still reported, but reading and writing a
// temperature are refused.
TEST_F(Controls, WhiteBalanceByGainsHasARangeButNoTemperature) {
  Open(true);
  for (const auto& p : ProcAmps()) {
    LONG minimum = 0, maximum = 0, value = -7;
    // The last three outputs are null, so this also checks that GetRange accepts missing pointers.
    EXPECT_EQ(p->GetRange(VideoProcAmp_WhiteBalance, &minimum, &maximum, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(maximum, 15000);
    EXPECT_EQ(p->Get(VideoProcAmp_WhiteBalance, &value, nullptr), kUnsupported);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(p->Set(VideoProcAmp_WhiteBalance, 5000, kManual), kUnsupported);
  }
  // The fake logs put_WhiteBalanceTempTint even when it refuses it, so Set has to turn the request
  // down before reaching the camera.
  EXPECT_TRUE(Cam().Calls().empty());
}

// The property counts the other way round from the camera: 0 and 2 change places and 1 stays. The
// writes check the same mapping backwards.
TEST_F(Controls, AntiFlickerMapsBothWays) {
  Open();
  IAMVideoProcAmp* p = filter_;
  // Pairs of camera mode and expected property value. The unknown mode 7 is passed through
  // unchanged.
  const std::pair<int32_t, LONG> readings[] = {{0, 2}, {1, 1}, {2, 0}, {7, 7}};
  for (auto [camera, property] : readings) {
    // Written straight into the profile, because put_LightFrequency accepts only 0 to 2 and would
    // refuse the 7.
    Cam().profile.lightFrequency = camera;
    LONG value = -1;
    EXPECT_EQ(p->Get(kPowerline, &value, nullptr), S_OK);
    EXPECT_EQ(value, property);
  }
  // A null call means the request must be refused without the camera being asked.
  struct Write {
    LONG value, flags;
    HRESULT hr;
    const char* call;
  };
  // 3 and -1 have no camera mode to map to. The last row has a valid value, so its refusal is due
  // to the automatic flag alone.
  for (const Write& w : {Write{1, kManual, S_OK, "put_LightFrequency(1)"},
                         Write{0, kManual, S_OK, "put_LightFrequency(2)"},
                         Write{2, kManual, S_OK, "put_LightFrequency(0)"},
                         Write{3, kManual, E_INVALIDARG, nullptr},
                         Write{-1, kManual, E_INVALIDARG, nullptr},
                         Write{1, kAuto, kUnsupported, nullptr}}) {
    Cam().ClearCalls();
    EXPECT_EQ(p->Set(kPowerline, w.value, w.flags), w.hr) << w.value;
    EXPECT_EQ(Cam().Calls().size(), w.call ? 1u : 0u);
    if (w.call) {
      EXPECT_EQ(Cam().Calls()[0], w.call);
    }
  }
  // A camera without anti-flicker.
  Cam().profile.lightFrequencyResult = E_NOTIMPL;
  LONG value = 0;
  EXPECT_EQ(p->GetRange(kPowerline, &value, nullptr, nullptr, nullptr, nullptr), kUnsupported);
  EXPECT_EQ(p->Get(kPowerline, &value, nullptr), kUnsupported);
  // The fake's put_LightFrequency ignores lightFrequencyResult and would accept a 1, so this
  // refusal has to come from the filter, not from the setter.
  EXPECT_EQ(p->Set(kPowerline, 1, kManual), kUnsupported);
}

// Shows how null outputs differ by property: gain and colour enable accept a missing value
// pointer, brightness answers E_POINTER.
TEST_F(Controls, NullPointersAndGainFlags) {
  Open();
  IAMVideoProcAmp* p = filter_;
  LONG flags = 0;
  EXPECT_EQ(p->Get(VideoProcAmp_Gain, nullptr, &flags), S_OK);
  EXPECT_EQ(flags, kAuto);
  // The flag reported with the gain follows the camera's auto exposure: 1 reads as automatic, 0 as
  // manual.
  Cam().profile.autoExpo = 0;
  EXPECT_EQ(p->Get(VideoProcAmp_Gain, nullptr, &flags), S_OK);
  EXPECT_EQ(flags, kManual);
  EXPECT_EQ(p->Get(VideoProcAmp_Brightness, nullptr, &flags), E_POINTER);
  EXPECT_EQ(p->Get(VideoProcAmp_ColorEnable, nullptr, nullptr), S_OK);
  // A gain leaves auto exposure as it is; one past 16 bits is refused.
  Cam().ClearCalls();
  EXPECT_EQ(p->Set(VideoProcAmp_Gain, 200, kAuto), S_OK);
  // The camera takes a uint16_t. Cut to 16 bits, 65736 would arrive as the valid gain 200 and -1
  // as 65535, so the check has to come before the conversion.
  EXPECT_EQ(p->Set(VideoProcAmp_Gain, 65536 + 200, kManual), E_INVALIDARG);
  EXPECT_EQ(p->Set(VideoProcAmp_Gain, -1, kManual), E_INVALIDARG);
  // One entry only: the two refused gains never reached the camera, and the automatic flag of the
  // first caused no put_AutoExpoEnable.
  EXPECT_EQ(Cam().Calls(), std::vector<std::string>{"put_ExpoGain(200)"});
  EXPECT_EQ(Cam().profile.autoExpo, 0);
  // Grey images read as colour off.
  Cam().profile.grey = TRUE;
  LONG value = -1;
  EXPECT_EQ(p->Get(VideoProcAmp_ColorEnable, &value, nullptr), S_OK);
  EXPECT_EQ(value, 0);
}

// Compares the two interfaces of the same object with each other, not with fixed numbers, so a
// property refused by one must be refused by the other with the same result.
TEST_F(Controls, VideoCaptureProcAmpForwards) {
  Settings();
  Open();
  for (IUnknown* o : Objects()) {
    auto amp = Query<IAMVideoProcAmp>(o, IID_IAMVideoProcAmp);
    auto cap = Query<IVideoProcAmp>(o, IID_IVideoProcAmp);
    // Stops here if the interface is missing, as everything below calls through it.
    ASSERT_TRUE(cap);
    using Get = HRESULT (STDMETHODCALLTYPE IVideoProcAmp::*)(long*, long*);
    // Pairs each property id with the getter that must answer for it; calling through member
    // pointers lets one loop check them all.
    const std::pair<LONG, Get> props[] = {
        {VideoProcAmp_Brightness, &IVideoProcAmp::get_Brightness},
        {VideoProcAmp_Contrast, &IVideoProcAmp::get_Contrast},
        {VideoProcAmp_Hue, &IVideoProcAmp::get_Hue},
        {VideoProcAmp_Saturation, &IVideoProcAmp::get_Saturation},
        {VideoProcAmp_Gamma, &IVideoProcAmp::get_Gamma},
        {VideoProcAmp_ColorEnable, &IVideoProcAmp::get_ColorEnable},
        {VideoProcAmp_WhiteBalance, &IVideoProcAmp::get_WhiteBalance},
        {VideoProcAmp_Gain, &IVideoProcAmp::get_Gain},
        {kPowerline, &IVideoProcAmp::get_PowerlineFrequency},
        {VideoProcAmp_Sharpness, &IVideoProcAmp::get_Sharpness},
        {VideoProcAmp_BacklightCompensation, &IVideoProcAmp::get_BacklightCompensation},
    };
    for (auto [id, get] : props) {
      // Both sides start at -7, so the comparison also holds for refused properties that write
      // nothing.
      LONG v1 = -7, f1 = -7;
      long v2 = -7, f2 = -7;
      EXPECT_EQ((cap.Get()->*get)(&v2, &f2), amp->Get(id, &v1, &f1)) << id;
      EXPECT_EQ(v2, v1) << id;
      EXPECT_EQ(f2, f1) << id;
    }
    long a = -7, b = -7, c = -7, d = -7, e = -7;
    // The 150 stays in the profile for the next object, which does no harm because the loop above
    // compares two reads of the same camera.
    EXPECT_EQ(cap->put_Saturation(150, kManual), S_OK);
    EXPECT_EQ(Cam().profile.saturation, 150);
    EXPECT_EQ(cap->getRange_Gamma(&a, &b, &c, &d, &e), S_OK);
    EXPECT_EQ(b, 180);
    EXPECT_EQ(cap->put_Sharpness(1, kManual), kUnsupported);
    EXPECT_EQ(cap->get_DigitalMultiplier(&a, &b), kUnsupported);
    EXPECT_EQ(cap->put_DigitalMultiplier(1, kManual), kUnsupported);
    // getRange_Gamma has filled these, so they are set back before the refused calls that must
    // leave them alone.
    a = b = c = d = e = -7;
    EXPECT_EQ(cap->getRange_DigitalMultiplier(&a, &b, &c, &d, &e), kUnsupported);
    EXPECT_EQ(cap->get_WhiteBalanceComponent(&a, &b, &c), kUnsupported);
    EXPECT_EQ(cap->put_WhiteBalanceComponent(1, 2, kManual), kUnsupported);
    EXPECT_EQ(cap->getRange_WhiteBalanceComponent(&a, &b, &c, &d, &e), kUnsupported);
    // Five times -7: none of the refused calls since the reset wrote an output.
    EXPECT_EQ(a + b + c + d + e, -35);
  }
}

// Exposure is offered in two units on the same camera time: exponents of two through Exposure,
// microseconds through ExposureRelative.
TEST_F(Controls, ExposureAsPowersOfTwoAndMicroseconds) {
  Open();
  for (IUnknown* o : Objects()) {
    auto am = Query<IAMCameraControl>(o, IID_IAMCameraControl);
    auto cc = Query<ICameraControl>(o, IID_ICameraControl);
    FilterCamera& cam = Cam();
    // Set again for each object, because the writes at the end of the loop leave 244 and manual
    // exposure behind.
    cam.profile.expoTime = 1000;
    cam.profile.autoExpo = 1;
    LONG minimum = 0, maximum = 0, delta = 0, def = 0, caps = 0, value = 0, flags = 0;
    // These are the camera's limits in microseconds, each rounded up to an exponent: 244 gives
    // -12, 2000000 gives 1, and the default 94000 lies between 62500 and 125000 and gives -3.
    EXPECT_EQ(am->GetRange(CameraControl_Exposure, &minimum, &maximum, &delta, &def, &caps), S_OK);
    EXPECT_EQ(std::vector<LONG>({minimum, maximum, delta, def, caps}),
              std::vector<LONG>({-12, 1, 1, -3, 3}));
    EXPECT_EQ(cc->getRange_ExposureRelative(&minimum, &maximum, &delta, &def, &caps), S_OK);
    EXPECT_EQ(std::vector<LONG>({minimum, maximum, delta, def, caps}),
              std::vector<LONG>({244, 2000000, 1, 94000, 3}));
    // 1000 is above the 976 of -10, so it reads as -9, while the microsecond getter below returns
    // it exactly.
    EXPECT_EQ(am->Get(CameraControl_Exposure, &value, &flags), S_OK);
    EXPECT_EQ(value, -9);
    EXPECT_EQ(flags, kAuto);
    EXPECT_EQ(cc->get_ExposureRelative(&value, nullptr), S_OK);
    EXPECT_EQ(value, 1000);

    // relative selects the microsecond interface; otherwise the value is an exponent.
    struct Write {
      bool relative;
      LONG value, flags;
      HRESULT hr;
      std::vector<std::string> calls;
    };
    // The time is sent first and the auto switch second. An exponent of 5 is 32 seconds, past the
    // camera's 2000000, and 40 is clamped to the entry for 11 before it is sent. In microseconds,
    // 0 with the automatic flag only throws the switch; with the manual flag it is sent and
    // refused, being below 244.
    const Write writes[] = {
        {false, -10, kManual, S_OK, {"put_ExpoTime(976)", "put_AutoExpoEnable(0)"}},
        {false, 0, kAuto, S_OK, {"put_ExpoTime(1000000)", "put_AutoExpoEnable(1)"}},
        // Switching auto on reports the switch; a manual time its refusal.
        {false, 5, kAuto, S_OK, {"put_ExpoTime(32000000)", "put_AutoExpoEnable(1)"}},
        {false, 5, kManual, E_INVALIDARG, {"put_ExpoTime(32000000)", "put_AutoExpoEnable(0)"}},
        {false, 40, kManual, E_INVALIDARG, {"put_ExpoTime(2048000000)", "put_AutoExpoEnable(0)"}},
        {true, 0, kAuto, S_OK, {"put_AutoExpoEnable(1)"}},
        {true, 5000, kAuto, S_OK, {"put_ExpoTime(5000)", "put_AutoExpoEnable(1)"}},
        {true, 0, kManual, E_INVALIDARG, {"put_ExpoTime(0)", "put_AutoExpoEnable(0)"}},
        {true, 300, kManual, S_OK, {"put_ExpoTime(300)", "put_AutoExpoEnable(0)"}},
    };
    for (const Write& w : writes) {
      SCOPED_TRACE(std::to_string(w.value) + (w.relative ? " relative" : ""));
      cam.ClearCalls();
      const HRESULT hr = w.relative ? cc->put_ExposureRelative(w.value, w.flags)
                                    : am->Set(CameraControl_Exposure, w.value, w.flags);
      EXPECT_EQ(hr, w.hr);
      // Compares the whole list, so an extra call or a swapped order fails too.
      EXPECT_EQ(cam.Calls(), w.calls);
    }
    cam.ClearCalls();
    // A round trip at the lower limit: -12 is stored as 244 and reads back as -12.
    EXPECT_EQ(cc->put_Exposure(-12, kManual), S_OK);
    EXPECT_EQ(cam.profile.expoTime, 244u);
    EXPECT_EQ(cc->get_Exposure(&value, &flags), S_OK);
    EXPECT_EQ(value, -12);
    EXPECT_EQ(flags, kManual);
    EXPECT_EQ(cc->getRange_Exposure(&minimum, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(minimum, -12);
  }
}

// Apart from exposure, each control must be refused, write no output and send nothing to the
// camera.
TEST_F(Controls, EveryOtherCameraControlIsUnsupported) {
  Open();
  for (IUnknown* o : Objects()) {
    auto am = Query<IAMCameraControl>(o, IID_IAMCameraControl);
    auto cc = Query<ICameraControl>(o, IID_ICameraControl);
    long a = -7, b = -7, c = -7, d = -7, e = -7;
    // 4 is left out because it is CameraControl_Exposure; 7, 8 and -1 lie outside the named
    // properties.
    for (LONG property : {0, 1, 2, 3, 5, 6, 7, 8, -1}) {
      EXPECT_EQ(am->GetRange(property, &a, &b, &c, &d, &e), kUnsupported);
      EXPECT_EQ(am->Get(property, &a, &b), kUnsupported);
      EXPECT_EQ(am->Set(property, 1, kManual), kUnsupported);
    }
    std::vector<HRESULT> results;
// Adds the results of the getter, setter and range call of one control, so the ten names below
// give 30 entries.
#define NO_PROPERTY(X)                                   \
  results.push_back(cc->get_##X(&a, &b));                \
  results.push_back(cc->put_##X(1, kManual));            \
  results.push_back(cc->getRange_##X(&a, &b, &c, &d, &e));
    NO_PROPERTY(Focus)
    NO_PROPERTY(Iris)
    NO_PROPERTY(Zoom)
    NO_PROPERTY(Pan)
    NO_PROPERTY(Tilt)
    NO_PROPERTY(Roll)
    NO_PROPERTY(FocusRelative)
    NO_PROPERTY(IrisRelative)
    NO_PROPERTY(ZoomRelative)
    NO_PROPERTY(RollRelative)
#undef NO_PROPERTY
    results.push_back(cc->get_FocalLengths(&a, &b, &c));
    // Written out because the paired controls take an extra argument, which the macro's calls
    // don't have.
    results.push_back(cc->get_PanTilt(&a, &b, &c));
    results.push_back(cc->put_PanTilt(1, 2, kManual));
    results.push_back(cc->get_PanRelative(&a, &b));
    results.push_back(cc->put_PanRelative(1, kManual));
    results.push_back(cc->get_TiltRelative(&a, &b));
    results.push_back(cc->put_TiltRelative(1, kManual));
    results.push_back(cc->getRange_TiltRelative(&a, &b, &c, &d, &e));
    results.push_back(cc->get_PanTiltRelative(&a, &b, &c));
    results.push_back(cc->put_PanTiltRelative(1, 2, kManual));
    results.push_back(cc->getRange_PanRelative(&a, &b, &c, &d, &e));
    results.push_back(cc->get_ScanMode(&a, &b));
    results.push_back(cc->put_ScanMode(1, kManual));
    results.push_back(cc->get_PrivacyMode(&a, &b));
    results.push_back(cc->put_PrivacyMode(1, kManual));
    // Compares all results at once with a list of equal length, so a failure shows which position
    // differs.
    EXPECT_EQ(results, std::vector<HRESULT>(results.size(), kUnsupported));
    EXPECT_EQ(a + b + c + d + e, -35);
  }
  EXPECT_TRUE(Cam().Calls().empty());
}
