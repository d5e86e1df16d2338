// The camera interface family on the filter and its pins: the method
// tables against the interfaces' slots, the answers without a camera, the
// calls passed on alike by filter and pins, and the filter's own bodies
// (vignetting in integers, region of interest while connected, bit depth,
// presets, model name, camera index).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dshow/QuillonMethodTable.h"
#include "tests/camera/RawClient.h"
#include "tests/dshow/FilterFixture.h"
#include "tests/dshow/GraphSupport.h"

using namespace dshowtest;

namespace {

#pragma GCC diagnostic ignored "-Wunused-parameter"

// Stack words of a parameter list.
template <class... A>
constexpr unsigned WordsOf(void (*)(A...)) {
  // Each parameter is rounded up to whole 4-byte words, as on a 32-bit stack: a 2-byte argument
  // gives (2+3)/4 = 1, a double (8+3)/4 = 2. The trailing 0u is the sum for an empty list.
  return (((static_cast<unsigned>(sizeof(A)) + 3) / 4) + ... + 0u);
}

// The answer expected when no camera is open: PASS means E_UNEXPECTED, PTR means E_POINTER and
// ZERO means 0. OWN marks methods whose answer the test picks by name.
enum Mark { PASS, PTR, ZERO, OWN };

struct Row {
  const char* iface;
  const IID* iid;
  const char* name;
  unsigned slot;
  // Counted in 4-byte words, not in arguments; RawCall gets it as the length of the argument list.
  unsigned words;
  Mark mark;
};

#define NEBRYX_TEST_ROW(iface, result, name, params, args, mark) \
  {#iface, &IID_##iface, #name, SlotOf(&iface::name), WordsOf(+[] params {}), mark},

// The table macro expands into the initializer list, one row per method in the macro's order. The
// static is built on the first call and shared by the tests.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {NEBRYX_FILTER_QUILLON_METHODS(NEBRYX_TEST_ROW)};
  return rows;
}
#undef NEBRYX_TEST_ROW

class PassThrough : public FilterFixture {};

}  // namespace

// Slots 0 to 2 belong to IUnknown, so the count restarts at 3 whenever the interface name changes.
// This needs the rows of one interface to stand together: a row added away from its group would be
// expected at slot 3 again.
TEST(QuillonTable, RowsFollowEachInterfacesSlotsInOrder) {
  std::string iface;
  unsigned next = 0;
  for (const Row& r : Rows()) {
    if (iface != r.iface) {
      iface = r.iface;
      next = 3;
    }
    EXPECT_EQ(r.slot, next++) << r.iface << "::" << r.name;
  }
  // IQuillon's rows reach its last slot.
  unsigned last = 0;
  // The first loop notices a gap only when a later row follows it, so rows missing from the end
  // need this second check. With the order proven, last slot 136 means 136 - 3 + 1 = 134 rows for
  // IQuillon.
  for (const Row& r : Rows()) {
    if (std::string(r.iface) == "IQuillon") last = r.slot;
  }
  EXPECT_EQ(last, 136u);
}

// Without a camera every method answers by its mark, with null pointers
// for every pointer argument, and takes its arguments off the stack.
TEST_F(PassThrough, WithoutACameraEveryMethodAnswersAndKeepsTheStack) {
  HRESULT hr = S_OK;
  CCamera* f = CCamera::Create(0, &hr);
  ASSERT_NE(f, nullptr);
  f->AddRef();
  // Zero words serve as null pointers and as zero numbers alike. The array must stay at least as
  // long as the largest word count in the table, or RawCall would be given too few words.
  const std::vector<uint32_t> zeros(16, 0);
  for (const Row& r : Rows()) {
    SCOPED_TRACE(std::string(r.iface) + "::" + r.name);
    void* face = nullptr;
    // The slot number counts in the table of this one interface, so the call has to go through the
    // pointer queried for it. The query's reference is given back right after the call.
    ASSERT_EQ(f->QueryInterface(*r.iid, &face), S_OK);
    // Starts at a value other than the expected 0, so the check passes only if RawCall really
    // reports a balanced stack.
    int32_t delta = -1;
    const HRESULT result = static_cast<HRESULT>(RawCall(face, r.slot, zeros.data(), r.words, &delta));
    static_cast<IUnknown*>(face)->Release();
    EXPECT_EQ(delta, 0);
    // This is the answer for PASS, and also for an OWN method that is not named below.
    HRESULT expected = E_UNEXPECTED;
    if (r.mark == PTR) expected = E_POINTER;
    if (r.mark == ZERO) expected = 0;
    if (r.mark == OWN) {
      const std::string name = r.name;
      if (name == "get_ModelName" || name == "get_Index") expected = E_POINTER;
      if (name == "put_Index") expected = E_NOTIMPL;
    }
    EXPECT_EQ(result, expected);
  }
  // get_Index works without a camera: the null pointer in the loop gave E_POINTER, a real one gets
  // the index 0. The 9 shows that the value was written.
  uint32_t index = 9;
  EXPECT_EQ(static_cast<IQuillonIndex*>(f)->get_Index(&index), S_OK);
  EXPECT_EQ(index, 0u);
  f->Release();
}

TEST_F(PassThrough, PointerMarksComeBeforeTheCamera) {
  Open();
  for (IUnknown* object : Objects()) {
    auto q = Query<IQuillon>(object, IID_IQuillon);
    int32_t t = 0;
    // The camera itself would take one null pointer.
    EXPECT_EQ(q->get_WhiteBalanceTempTint(&t, nullptr), E_POINTER);
    // Each pointer is left out in turn while the other is good, so a check of only one of them
    // would fail here. The last call shows that the same method succeeds once both are given.
    EXPECT_EQ(q->get_WhiteBalanceTempTint(nullptr, &t), E_POINTER);
    EXPECT_EQ(q->get_AutoExpoEnable(nullptr), E_POINTER);
    EXPECT_EQ(q->get_WhiteBalanceTempTint(&t, &t), S_OK);
  }
}

TEST_F(PassThrough, FilterAndPinsPassCallsOnAlike) {
  // The profile is filled in before Open, because the camera opened there takes its settings from
  // it.
  NextProfile.depth = 12;
  Open(false, 1);
  // Outputs are turned into text, so that answers of different types (sizes, numbers, names)
  // compare with one equality test.
  struct Answer {
    HRESULT hr;
    std::string out;
  };
  using Call = Answer (*)(IUnknown*, FilterCamera&);
  // Each entry makes the same call on whichever object it is given and queries the interface
  // itself, so the query through filter and pins is tested along with the method.
  const std::vector<std::pair<const char*, Call>> calls = {
      {"get_PreviewSizeAt",
       [](IUnknown* o, FilterCamera&) {
         int32_t w = 0, h = 0;
         HRESULT hr = Query<IQuillon>(o, IID_IQuillon)->get_PreviewSizeAt(1, &w, &h);
         return Answer{hr, std::to_string(w) + "x" + std::to_string(h)};
       }},
      {"put_ExpoTime",
       [](IUnknown* o, FilterCamera& c) {
         auto q = Query<IQuillon>(o, IID_IQuillon);
         // The first result goes into the text and not into hr: it may be a failure without
         // tripping the success check, yet it must still be the same for all three objects.
         HRESULT refused = q->put_ExpoTime(1);
         HRESULT hr = q->put_ExpoTime(5000);
         return Answer{hr, std::to_string(refused) + " " + std::to_string(c.profile.expoTime)};
       }},
      {"get_MaxBitDepth",
       [](IUnknown* o, FilterCamera&) {
         // The method returns the number itself and has no separate result, so S_OK is filled in.
         return Answer{S_OK, std::to_string(Query<IQuillon>(o, IID_IQuillon)->get_MaxBitDepth())};
       }},
      {"get_StillSizeAt",
       [](IUnknown* o, FilterCamera&) {
         int32_t w = 0, h = 0;
         HRESULT hr =
             Query<IQuillonStillImage>(o, IID_IQuillonStillImage)->get_StillSizeAt(1, &w, &h);
         return Answer{hr, std::to_string(w) + "x" + std::to_string(h)};
       }},
      {"get_MaxFpsAt",
       [](IUnknown* o, FilterCamera&) {
         auto i = Query<IQuillonInternal>(o, IID_IQuillonInternal);
         return Answer{S_OK, std::to_string(i->get_MaxFpsAt(1))};
       }},
      {"get_ModelName",
       [](IUnknown* o, FilterCamera&) {
         char name[64] = {};
         HRESULT hr = Query<IQuillonSerialNumber>(o, IID_IQuillonSerialNumber)->get_ModelName(name);
         return Answer{hr, name};
       }},
      {"get_Index",
       [](IUnknown* o, FilterCamera&) {
         uint32_t index = 7;
         HRESULT hr = Query<IQuillonIndex>(o, IID_IQuillonIndex)->get_Index(&index);
         return Answer{hr, std::to_string(index)};
       }},
      {"put_Index",
       [](IUnknown* o, FilterCamera&) {
         return Answer{Query<IQuillonIndex>(o, IID_IQuillonIndex)->put_Index(0), ""};
       }},
      {"VignetStrengthInt",
       [](IUnknown* o, FilterCamera& c) {
         auto q = Query<IQuillon>(o, IID_IQuillon);
         q->put_VignetStrengthInt(100);
         int32_t v = 0;
         HRESULT hr = q->get_VignetStrengthInt(&v);
         return Answer{hr, std::to_string(v)};
       }},
      {"get_RealTime",
       [](IUnknown* o, FilterCamera&) {
         int32_t mode = 5;
         HRESULT hr = Query<IQuillon>(o, IID_IQuillon)->get_RealTime(&mode);
         return Answer{hr, std::to_string(mode)};
       }},
      {"put_HighBitDepth",
       [](IUnknown* o, FilterCamera& c) {
         // Put back to FALSE for each object. Otherwise the filter's call would leave it TRUE, and
         // a pin that passed nothing on would still give the same answer.
         c.profile.highBitDepth = FALSE;
         HRESULT hr = Query<IQuillon>(o, IID_IQuillon)->put_HighBitDepth(TRUE);
         return Answer{hr, std::to_string(c.profile.highBitDepth)};
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // The filter's answer is the reference; both pins are then asked the same thing of the same
    // camera.
    const Answer filter = call(static_cast<IQuillon*>(filter_), Cam());
    // put_Index alone may fail here, but the pins still have to fail with the same result.
    EXPECT_TRUE(SUCCEEDED(filter.hr) || std::string(name) == "put_Index") << filter.hr;
    for (CCameraPin* pin : {Preview(), Still()}) {
      const Answer a = call(static_cast<IQuillon*>(pin), Cam());
      EXPECT_EQ(a.hr, filter.hr);
      EXPECT_EQ(a.out, filter.out);
    }
  }
  // Expects 1, which differs from the starting 0, so the index must come from the opened object.
  uint32_t index = 0;
  static_cast<IQuillonIndex*>(Still())->get_Index(&index);
  EXPECT_EQ(index, 1u);
}

TEST_F(PassThrough, EachObjectHandsOutItsInterfacesOnly) {
  Open();
  struct Face {
    const IID* iid;
    bool filter, pin;
  };
  const Face faces[] = {
      {&IID_IQuillon, true, true},
      {&IID_IQuillonStillImage, true, true},
      {&IID_IQuillonInternal, true, true},
      {&IID_IQuillonSerialNumber, true, true},
      {&IID_IQuillonVersion, true, true},
      {&IID_IQuillonST4, true, true},
      {&IID_IQuillonIndex, true, true},
      {&IID_IAMVideoProcAmp, true, true},
      {&IID_IVideoProcAmp, true, true},
      {&IID_IAMCameraControl, true, true},
      {&IID_ICameraControl, true, true},
      {&IID_IQuillonPreset, true, false},
      {&IID_IQuillonInternalInternal, true, false},
      {&IID_IAMVideoControl, true, false},
      {&IID_IQuillonProcessFlag, false, false},
  };
  const std::vector<IUnknown*> objects = Objects();
  for (size_t i = 0; i < objects.size(); ++i) {
    // COM's identity rule: a query for IUnknown gives the same pointer from any interface of one
    // object. It is taken once here and compared with what each face leads back to.
    ComPtr<IUnknown> identity = Query<IUnknown>(objects[i], IID_IUnknown);
    for (const Face& f : faces) {
      ComPtr<IUnknown> face = Query<IUnknown>(objects[i], *f.iid);
      // Relies on Objects() giving the filter first and the pins after it; another order would
      // check the wrong column.
      EXPECT_EQ(face != nullptr, i == 0 ? f.filter : f.pin) << "object " << i;
      if (!face) continue;
      // Every interface leads back to its object.
      EXPECT_EQ(Query<IUnknown>(face.Get(), IID_IUnknown).Get(), identity.Get());
    }
  }
}

TEST_F(PassThrough, VignettingIntegersConvertAndComeBackUnchanged) {
  Open();
  IQuillon* q = filter_;
  ASSERT_EQ(q->put_VignetStrengthInt(100), S_OK);
  // The integer 100 becomes 100 * pi / 300, which is pi / 3. The radius below divides by 400, so
  // 50 becomes 0.125. Both are compared exactly, without a tolerance.
  EXPECT_EQ(Cam().profile.vignetStrength, 1.0471975511965976);
  ASSERT_EQ(q->put_VignetInnerRadiusInt(50), S_OK);
  EXPECT_EQ(Cam().profile.vignetRadius, 0.125);
  struct Golden {
    double strength, radius;
    int32_t strengthInt, radiusInt;
  };
  // Reading back cuts towards zero: -0.5 * 300 / pi is about -47.7 and gives -47, not -48.
  // Not-a-number reads as 0, and a value too large for 32 bits stops at INT32_MAX.
  for (const Golden& g : {Golden{1.0, 0.125, 95, 50}, Golden{-0.5, 0.2, -47, 80},
                          Golden{NAN, 1e300, 0, INT32_MAX}}) {
    // Written straight into the camera's profile, past the setters, to reach values that no
    // integer would produce.
    Cam().profile.vignetStrength = g.strength;
    Cam().profile.vignetRadius = g.radius;
    int32_t s = 0, r = 0;
    EXPECT_EQ(q->get_VignetStrengthInt(&s), S_OK);
    EXPECT_EQ(q->get_VignetInnerRadiusInt(&r), S_OK);
    EXPECT_EQ(s, g.strengthInt) << g.strength;
    EXPECT_EQ(r, g.radiusInt) << g.radius;
  }
  // Unlike the getters that answer E_POINTER, this one accepts a null pointer and reports success.
  EXPECT_EQ(q->get_VignetStrengthInt(nullptr), S_OK);
  // Every integer comes back as written.
  for (int32_t v = -1000; v <= 1000; ++v) {
    // Because reading cuts off the fraction, a product that lands just below the integer would
    // come back one too small; the loop would show that for either sign.
    int32_t s = 0, r = 0;
    q->put_VignetStrengthInt(v);
    q->put_VignetInnerRadiusInt(v);
    q->get_VignetStrengthInt(&s);
    q->get_VignetInnerRadiusInt(&r);
    ASSERT_EQ(s, v);
    ASSERT_EQ(r, v);
  }
}

TEST_F(PassThrough, RegionOfInterestKeepsAConnectedPreviewSize) {
  Open();
  IQuillon* q = filter_;
  // Unconnected: passed on as given.
  EXPECT_EQ(q->put_Roi(0, 0, 640, 480), S_OK);
  EXPECT_EQ(Cam().Calls(), std::vector<std::string>{"put_Roi(0,0,640,480)"});

  Graph graph;
  ASSERT_EQ(graph.Connect(filter_, Preview()), S_OK);
  struct Case {
    uint32_t x, y, w, h;
    HRESULT hr;
    const char* passed;  // null: the camera is not called
  };
  // Width and height both zero stand for the connected size, and the offset may move as long as
  // the size stays. One zero alone, as in the last row, counts as a different size and is refused.
  const Case cases[] = {
      {0, 0, 0, 0, S_OK, "put_Roi(0,0,1280,960)"},
      {16, 16, 1280, 960, S_OK, "put_Roi(16,16,1280,960)"},
      {0, 0, 640, 480, E_UNEXPECTED, nullptr},
      {16, 0, 0, 960, E_UNEXPECTED, nullptr},
  };
  for (const Case& c : cases) {
    // Drops the calls of the connection and of the previous case, so the list holds only what this
    // put_Roi caused.
    Cam().ClearCalls();
    EXPECT_EQ(q->put_Roi(c.x, c.y, c.w, c.h), c.hr) << c.x << "," << c.w;
    const std::vector<std::string> calls = Cam().Calls();
    if (c.passed) {
      EXPECT_EQ(calls, std::vector<std::string>{c.passed});
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

TEST_F(PassThrough, HighBitDepthAndPresetsReturnTheCamerasResult) {
  struct Case {
    uint32_t depth;
    BOOL current, wanted;
    HRESULT cameraResult, hr;
    bool called;
  };
  // In the first two rows the camera would fail, so S_OK can only come from not asking it. The
  // second row wants 2 while 1 is set: the two are compared as truth values, not as numbers.
  const Case cases[] = {
      {8, FALSE, TRUE, E_FAIL, S_OK, false},     // no high depth: nothing to do
      {12, TRUE, 2, E_FAIL, S_OK, false},        // unchanged
      {12, FALSE, TRUE, S_OK, S_OK, true},       // changed
      {12, TRUE, FALSE, E_ACCESSDENIED, E_ACCESSDENIED, true},  // refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth * 10 + c.wanted);
    NextProfile.depth = c.depth;
    NextProfile.highBitDepth = c.current;
    NextProfile.highBitDepthResult = c.cameraResult;
    NextProfile.presetResult = -3;
    // A filter from the previous round is let go first, since each case needs a new camera opened
    // with the profile just set.
    if (filter_) filter_->Release();
    Open();
    EXPECT_EQ(static_cast<IQuillon*>(filter_)->put_HighBitDepth(c.wanted), c.hr);
    // Counted before LoadPreset, so that only the bit depth call can have added to the list.
    EXPECT_EQ(Cam().Calls().size(), c.called ? 1u : 0u);
    EXPECT_EQ(static_cast<IQuillonPreset*>(filter_)->LoadPreset(2), -3);
  }
}
