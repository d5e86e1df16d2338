// The source filters over a camera object opened for a simulated camera:
// creation and its failures, the shared filter of singleton hosts, the
// compatibility mode, the page lists, and DshowOpenCamera.
#include <gtest/gtest.h>
#include <strmif.h>
#include <uuids.h>

#include <vector>

#include "core/LogFlags.h"
#include "core/ProcessFlags.h"
#include "dshow/Camera.h"
#include "dshow/CameraPins.h"
#include "dshow/ClassIds.h"
#include "tests/device/SimFixture.h"
#include "tests/dshow/FilterCamera.h"
#include "tests/dshow/FilterFixture.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/TestModels.h"
#include "tests/support/TestSupport.h"

// With C linkage the parameter types are no part of the symbol's name, so a signature changed at
// the definition may still link here; keep the two alike by hand.
extern "C" IUnknown* WINAPI DshowOpenCamera(uint32_t index);

using namespace dshowtest;

namespace {

// A Win32 error in HRESULT form: facility 7, code 0x1B1 = 433, ERROR_NO_SUCH_DEVICE. The cast is
// needed because the literal does not fit a signed 32-bit value.
constexpr HRESULT kNoSuchDevice = static_cast<HRESULT>(0x800701B1);

// These tests keep their filters in locals and not in filter_, the one pointer the base TearDown
// releases, so each test must release or delete what it makes.
class Filter : public FilterFixture {
 protected:
  // CurrentCamera is a global that outlives a test. A test that stops at a failed ASSERT can leave
  // its filter there, so the pointer is cleared, without a release, before the next one starts.
  void SetUp() override {
    FilterFixture::SetUp();
    CurrentCamera = nullptr;
  }
  // A filter with one reference held by the test.
  CCamera* Make(uintptr_t value, HRESULT* result, bool rgb = false) {
    // Create's result carries no reference for its caller; the AddRef below lets a later Release
    // end the filter. The pointer can be non-null although creation failed, so callers must check
    // the result too.
    CCamera* f = rgb ? CCamrgb::Create(value, result) : CCamera::Create(value, result);
    if (f) f->AddRef();
    return f;
  }
  std::vector<CLSID> Pages(ISpecifyPropertyPages* pages) {
    // Starts zeroed so that a failed call leaves an empty range to copy. The array is the caller's
    // to free with CoTaskMemFree, hence the copy into a vector first. An empty list passes through
    // as an empty vector.
    CAUUID list{};
    EXPECT_EQ(pages->GetPages(&list), S_OK);
    std::vector<CLSID> out(list.pElems, list.pElems + list.cElems);
    CoTaskMemFree(list.pElems);
    return out;
  }
};

}  // namespace

// A failed Create still returns an object, one without pins. The test took no reference on it, so
// it deletes the object directly. The result starts as S_OK so that a Create which wrote nothing
// would be noticed.
TEST_F(Filter, WithoutACameraCreationFailsAndNothingBecomesCurrent) {
  HRESULT hr = S_OK;
  CCamera* f = CCamera::Create(0, &hr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(hr, kNoSuchDevice);
  EXPECT_EQ(f->GetPinCount(), 0);
  EXPECT_EQ(CurrentCamera, nullptr);
  CAUUID pages{};
  // Without a camera there is nothing to choose pages by, so an error is expected here, not S_OK
  // with an empty list.
  EXPECT_EQ(static_cast<ISpecifyPropertyPages*>(f)->GetPages(&pages), E_UNEXPECTED);
  delete f;
  EXPECT_EQ(DshowOpenCamera(0), nullptr);

  // An index at the number of cameras is no camera either.
  PlugCameras(2);
  f = CCamera::Create(2, &hr);
  EXPECT_EQ(hr, kNoSuchDevice);
  EXPECT_EQ(CurrentCamera, nullptr);
  delete f;
  EXPECT_EQ(DshowOpenCamera(128), nullptr);
  // None of the failed creations above may leave a camera object alive.
  EXPECT_EQ(FilterCamera::live, 0);
}

TEST_F(Filter, DshowOpenCameraHandsOutTheFilterWithOneReference) {
  PlugCameras(3);
  IUnknown* unknown = DshowOpenCamera(2);
  ASSERT_NE(unknown, nullptr);
  wchar_t id[16];
  // The expected id is the camera index, a dash and the product id in at least four lowercase hex
  // digits: index 2 with pid 0x1a gives 2-001a.
  swprintf(id, 16, L"2-%04x", model_.pid);
  EXPECT_EQ(FilterCamera::lastId, id);
  // A count of 2 after one AddRef shows that the caller was handed exactly one reference.
  EXPECT_EQ(unknown->AddRef(), 2u);
  EXPECT_EQ(unknown->Release(), 1u);
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  // The cast comes before the comparison because an interface base may sit at another address than
  // the object itself.
  EXPECT_EQ(static_cast<IBaseFilter*>(CurrentCamera), filter);
  filter->Release();
  // The counter is static and keeps its value between tests, so the growth by one is checked and
  // not the total.
  const int closed = FilterCamera::closed;
  EXPECT_EQ(unknown->Release(), 0u);
  EXPECT_EQ(FilterCamera::closed, closed + 1);
  EXPECT_EQ(CurrentCamera, nullptr);
}

TEST_F(Filter, OpensWithVignettingOffAndPinsByTheStillCount) {
  PlugCameras(1);
  for (uint32_t stills : {0u, 2u}) {
    SCOPED_TRACE(stills);
    NextProfile.stillCount = stills;
    HRESULT hr = E_FAIL;
    CCamera* f = Make(0, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(LastCamera, nullptr);
    // The simulated camera starts with vignet at -1, so FALSE shows that opening really switched
    // vignetting off and did not just leave it alone.
    EXPECT_EQ(LastCamera->vignet, FALSE);
    EXPECT_EQ(f->GetPinCount(), stills ? 2 : 1);
    EXPECT_EQ(f->PreviewPin() != nullptr, true);
    EXPECT_EQ(f->StillPin() != nullptr, stills != 0);
    EXPECT_EQ(f->ModelNameText(), "VARDENT_CAMERA");
    IPin* pin = nullptr;
    EXPECT_EQ(f->FindPin(L"Preview", &pin), S_OK);
    if (pin) pin->Release();
    EXPECT_EQ(f->FindPin(L"~Still", &pin), stills ? S_OK : VFW_E_NOT_FOUND);
    // Without stills, pin may still hold the preview pin released above; checking stills keeps it
    // from being released a second time.
    if (stills && pin) pin->Release();
    EXPECT_EQ(f->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));
    f->Release();
  }
}

// Compatibility mode 1 makes the RGB class act as the temperature and tint one in all three
// respects: class identifier, white-balance argument and colour page.
TEST_F(Filter, EachClassOpensWithItsWhiteBalanceAndReportsItsIdentifier) {
  PlugCameras(1);
  struct Case {
    bool rgb;
    uint8_t compat;
    const CLSID* clsid;
    int wbTempTint;
    const CLSID* colourPage;
  } cases[] = {
      {false, 0, &CLSID_Camera, 1, &CLSID_ColorTemptintPropertyPage},
      {true, 0, &CLSID_Camrgb, 0, &CLSID_ColorRgbPropertyPage},
      {true, 1, &CLSID_Camera, 1, &CLSID_ColorTemptintPropertyPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rgb << int(c.compat));
    // Set before the filter is made, since creation already depends on it. The fixture's TearDown
    // puts it back to 0, so the last row's mode does not reach the next test.
    HostCompatMode = c.compat;
    HRESULT hr = E_FAIL;
    CCamera* f = Make(0, &hr, c.rgb);
    ASSERT_EQ(hr, S_OK);
    CLSID clsid{};
    EXPECT_EQ(f->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, *c.clsid));
    EXPECT_EQ(FilterCamera::lastWbTempTint, c.wbTempTint);
    // Index 2 is the colour page only on a colour camera, after exposure and ROI; a monochrome
    // camera has the histogram page there.
    EXPECT_TRUE(IsEqualCLSID(Pages(f)[2], *c.colourPage));
    f->Release();
  }
}

TEST_F(Filter, SingletonHostsShareOneFilterUntilItIsGone) {
  PlugCameras(2);
  // Having this module loaded is what makes the process a singleton host, so it must come before
  // the first creation and stay until the shared filter checks are done.
  HMODULE halcon = LoadLibraryW((testsupport::BinDir() + L"\\halcon.dll").c_str());
  ASSERT_NE(halcon, nullptr);
  HRESULT hr = S_OK;
  CCamera* first = Make(0, &hr);
  ASSERT_EQ(hr, S_OK);
  // Another index and the other class still give the first filter. Each Make added a reference, so
  // two releases are needed before it goes.
  CCamera* second = Make(1, &hr, true);
  EXPECT_EQ(second, first);
  EXPECT_EQ(hr, S_OK);
  // An aggregating creation gets a filter of its own.
  struct Outer final : IUnknown {
    // The object lives on the stack and nothing frees it by count, so fixed reference counts are
    // enough.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
  } outer;
  // The same argument carries either a camera index or, as here, the address of the outer object.
  CCamera* aggregated = CCamera::Create(reinterpret_cast<uintptr_t>(&outer), &hr);
  ASSERT_NE(aggregated, nullptr);
  EXPECT_NE(aggregated, first);
  EXPECT_EQ(CurrentCamera, first);
  delete aggregated;
  second->Release();
  first->Release();
  EXPECT_EQ(CurrentCamera, nullptr);
  CCamera* third = Make(1, &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(CurrentCamera, third);
  third->Release();
  FreeLibrary(halcon);
  // Outside a singleton host every creation makes its own filter.
  CCamera* a = Make(0, &hr);
  CCamera* b = Make(0, &hr);
  EXPECT_NE(a, b);
  b->Release();
  a->Release();
}

// The order is exposure, ROI, colour unless monochrome, histogram, cooling with a fan, CG, misc,
// preset. The misc page is 2 for monochrome whatever skip says, otherwise 5 with skip and 4
// without, in its BitDepth form above 8 bits. Row 2, counted from 0, is colour with depth 10 and
// skip, so Misc5BitDepth.
TEST_F(Filter, PageListFollowsTheCameraKind) {
  PlugCameras(1);
  struct Case {
    bool mono;
    uint32_t depth;
    bool skip, fan, cg, rgb;
    std::vector<CLSID> pages;
  } cases[] = {
      {true,
       12,
       false,
       true,
       false,
       false,
       {CLSID_ExposurePropertyPage, CLSID_RoiPropertyPage, CLSID_HistogramPropertyPage,
        CLSID_CoolingPropertyPage, CLSID_Misc2BitDepthPropertyPage, CLSID_PresetPropertyPage}},
      {false,
       8,
       true,
       false,
       false,
       false,
       {CLSID_ExposurePropertyPage, CLSID_RoiPropertyPage, CLSID_ColorTemptintPropertyPage,
        CLSID_HistogramPropertyPage, CLSID_Misc5PropertyPage, CLSID_PresetPropertyPage}},
      {false,
       10,
       true,
       false,
       true,
       true,
       {CLSID_ExposurePropertyPage, CLSID_RoiPropertyPage, CLSID_ColorRgbPropertyPage,
        CLSID_HistogramPropertyPage, CLSID_CgPropertyPage, CLSID_Misc5BitDepthPropertyPage,
        CLSID_PresetPropertyPage}},
      {false,
       8,
       false,
       true,
       true,
       false,
       {CLSID_ExposurePropertyPage, CLSID_RoiPropertyPage, CLSID_ColorTemptintPropertyPage,
        CLSID_HistogramPropertyPage, CLSID_CoolingPropertyPage, CLSID_CgPropertyPage,
        CLSID_Misc4PropertyPage, CLSID_PresetPropertyPage}},
      {false,
       16,
       false,
       false,
       false,
       true,
       {CLSID_ExposurePropertyPage, CLSID_RoiPropertyPage, CLSID_ColorRgbPropertyPage,
        CLSID_HistogramPropertyPage, CLSID_Misc4BitDepthPropertyPage, CLSID_PresetPropertyPage}},
      {true,
       8,
       true,
       false,
       true,
       true,
       {CLSID_ExposurePropertyPage, CLSID_RoiPropertyPage, CLSID_HistogramPropertyPage,
        CLSID_CgPropertyPage, CLSID_Misc2PropertyPage, CLSID_PresetPropertyPage}},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    NextProfile.mono = c.mono;
    NextProfile.depth = c.depth;
    NextProfile.skip = c.skip;
    NextProfile.fan = c.fan;
    NextProfile.cg = c.cg;
    HRESULT hr = E_FAIL;
    CCamera* f = Make(0, &hr, c.rgb);
    ASSERT_EQ(hr, S_OK);
    const std::vector<CLSID> pages = Pages(f);
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_TRUE(IsEqualCLSID(pages[i], c.pages[i])) << i;
    f->Release();
  }
}

// The page's first digit is the resolution count. The second is 0 without stills and otherwise
// repeats the first, whatever the still count: 3 sizes with 2 stills give Size33. Four sizes give
// Size40 even with stills, and 5 or 7 give no page.
TEST_F(Filter, PinsOfferOneSizePageByTheResolutionCount) {
  PlugCameras(1);
  const std::pair<int32_t, int32_t> size = {640, 480};
  struct Case {
    size_t n;
    uint32_t stills;
    const CLSID* preview;
    const CLSID* still;
  } cases[] = {
      {1, 0, &CLSID_Size10PropertyPage, nullptr},
      {2, 0, &CLSID_Size20PropertyPage, nullptr},
      {2, 1, &CLSID_Size22PropertyPage, &CLSID_Size22PropertyPage},
      {3, 0, &CLSID_Size30PropertyPage, nullptr},
      {3, 2, &CLSID_Size33PropertyPage, &CLSID_Size33PropertyPage},
      {4, 1, &CLSID_Size40PropertyPage, &CLSID_Size40PropertyPage},
      {5, 1, nullptr, nullptr},
      {7, 1, nullptr, nullptr},
      {8, 1, &CLSID_Size88PropertyPage, &CLSID_Size88PropertyPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    NextProfile.sizes.assign(c.n, size);
    NextProfile.stillCount = c.stills;
    NextProfile.fps.clear();
    HRESULT hr = E_FAIL;
    CCamera* f = Make(0, &hr);
    ASSERT_EQ(hr, S_OK);
    const std::vector<CLSID> preview = Pages(f->PreviewPin());
    // A count without a page must still succeed with an empty list, as Pages itself expects S_OK.
    ASSERT_EQ(preview.size(), c.preview ? 1u : 0u);
    if (c.preview) {
      EXPECT_TRUE(IsEqualCLSID(preview[0], *c.preview));
    }
    if (f->StillPin()) {
      const std::vector<CLSID> still = Pages(f->StillPin());
      ASSERT_EQ(still.size(), c.still ? 1u : 0u);
      if (c.still) {
        EXPECT_TRUE(IsEqualCLSID(still[0], *c.still));
      }
    }
    f->Release();
  }
}

TEST_F(Filter, TracesTheOpenTheVignettingAndTheCloseUnderInformationLogging) {
  PlugCameras(1);
  for (uint32_t flags : {LOG_DEBUG, LOG_VERBOSE, 0u}) {
    SCOPED_TRACE(flags);
    std::vector<std::string> filterLines;
    void* camera = nullptr;
    {
      testsupport::CapturedLog log(flags);
      HRESULT hr = E_FAIL;
      CCamera* f = Make(0, &hr);
      ASSERT_EQ(hr, S_OK);
      // Kept now because LastCamera is null once the filter has closed it. Later only the address
      // is printed; it is never dereferenced.
      camera = LastCamera;
      // Released while the log is still capturing, or the close line would be missed.
      f->Release();
      for (const std::string& line : log.Bodies()) {
        // rfind with position 0 matches only at the start, so this is a prefix test.
        if (line.rfind("Quillon_", 0) == 0) filterLines.push_back(line);
      }
    }
    if (flags == 0) {
      EXPECT_TRUE(filterLines.empty());
      continue;
    }
    char id[32];
    snprintf(id, sizeof id, "0-%04x", model_.pid);
    char pointer[32];
    snprintf(pointer, sizeof pointer, "%p", camera);
    ASSERT_EQ(filterLines.size(), 3u);
    EXPECT_EQ(filterLines[0], std::string("Quillon_Open: arg = (") + id + ";registry=)");
    EXPECT_EQ(filterLines[1], std::string("Quillon_put_VignetEnable: arg = (") + pointer + ", 0)");
    EXPECT_EQ(filterLines[2], std::string("Quillon_Close: arg = (") + pointer + ")");
  }
}
