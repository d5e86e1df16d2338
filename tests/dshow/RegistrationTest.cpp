// The built module as a COM server: regsvr32 writes its classes and both
// capture sources, devenum finds them, and unregistering removes it all.
#include <dshow.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dshow/ClassIds.h"
#include "tests/dshow/RegistryText.h"
#include "tests/support/TestSupport.h"

using Microsoft::WRL::ComPtr;
using namespace testsupport;
using dshowtest::ClassesString;
using dshowtest::GuidText;

namespace {

// Registers the built module with regsvr32, reads what that left in the registry, creates its
// classes through COM and unregisters it again. CaptureSources asks the system device enumerator
// for the module's video inputs and copies each one's name, class, filter data and bind result
// into a Source, so the checks need no live COM objects. It runs once after registering, where it
// must find two, and once after unregistering, where it must find none. All steps share the
// machine's registry, so their order matters.
struct Source {
  std::wstring name;
  std::wstring clsid;
  std::vector<BYTE> filterData;
  HRESULT bind = S_OK;
};

std::vector<Source> CaptureSources() {
  std::vector<Source> out;
  ComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICreateDevEnum,
                              reinterpret_cast<void**>(devices.GetAddressOf())))) {
    return out;
  }
  ComPtr<IEnumMoniker> monikers;
  // An empty category gives S_FALSE and a null enumerator, which a FAILED test would let through
  // to the Next call below.
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) {
    return out;
  }
  IMoniker* m = nullptr;
  while (monikers->Next(1, &m, nullptr) == S_OK) {
    Source s;
    ComPtr<IPropertyBag> bag;
    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                   reinterpret_cast<void**>(bag.GetAddressOf())))) {
      VARIANT v;
      VariantInit(&v);
      // The string is copied before VariantClear frees it. Clearing also leaves the variant empty
      // for the next read.
      if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr))) s.name = v.bstrVal;
      VariantClear(&v);
      if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr))) s.clsid = v.bstrVal;
      VariantClear(&v);
      if (SUCCEEDED(bag->Read(L"FilterData", &v, nullptr)) && v.vt == (VT_ARRAY | VT_UI1)) {
        BYTE* data = nullptr;
        SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&data));
        // The length is the element count of the array's first dimension, one byte each. The copy
        // must be finished before the array is unlocked and cleared.
        s.filterData.assign(data, data + v.parray->rgsabound[0].cElements);
        SafeArrayUnaccessData(v.parray);
      }
      VariantClear(&v);
    }
    // Searching at position 0 tests for a prefix, so both Nebryx and Nebryx(RGB) pass. Other
    // capture devices of the machine are left out and not bound.
    if (s.name.rfind(L"Nebryx", 0) == 0) {
      IBaseFilter* filter = nullptr;
      // Binding creates the filter from its registered class. Only the result is kept, and a
      // filter that did come is released at once.
      s.bind =
          m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
      if (filter) filter->Release();
      out.push_back(s);
    }
    m->Release();
  }
  return out;
}

// Looks for the GUID's 16 bytes as they lie in memory, at whatever offset, so the test need not
// parse the records around them.
bool Contains(const std::vector<BYTE>& data, const GUID& guid) {
  const BYTE* g = reinterpret_cast<const BYTE*>(&guid);
  return std::search(data.begin(), data.end(), g, g + sizeof(GUID)) != data.end();
}

// Gives the exit code of regsvr32, or ~0u when the child gave no result, which cannot pass for the
// 0 of success. The module path is quoted because the directory may contain spaces.
DWORD RegSvr32(const std::wstring& arguments) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  auto r = RunChild(std::wstring(system) + L"\\regsvr32.exe",
                    arguments + L" \"" + BinDir() + L"\\nebryx.ax\"");
  return r ? r->exitCode : ~0u;
}

}  // namespace

TEST(ModuleRegistration, RegistersBothCaptureSourcesAndRemovesEverything) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  ASSERT_EQ(RegSvr32(L"/s"), 0u);
  const std::wstring module = BinDir() + L"\\nebryx.ax";
  const std::pair<const CLSID*, const wchar_t*> classes[] = {{&CLSID_Camera, L"Nebryx"},
                                                             {&CLSID_Camrgb, L"Nebryx(RGB)"}};
  for (const auto& [clsid, name] : classes) {
    const std::wstring key = L"CLSID\\" + GuidText(*clsid);
    EXPECT_EQ(ClassesString(key, nullptr), name);
    // Windows paths ignore case, so the registered spelling may differ from the one built here.
    EXPECT_EQ(_wcsicmp(ClassesString(key + L"\\InprocServer32", nullptr).c_str(), module.c_str()),
              0);
    EXPECT_EQ(ClassesString(key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
  }

  std::vector<Source> found = CaptureSources();
  ASSERT_EQ(found.size(), 2u);
  // The enumeration order is not relied on. Sorted by name, Nebryx comes before the longer
  // Nebryx(RGB), as in classes, so index i means the same source in both.
  std::sort(found.begin(), found.end(),
            [](const Source& a, const Source& b) { return a.name < b.name; });
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].name, classes[i].second);
    EXPECT_EQ(found[i].clsid, GuidText(*classes[i].first));
    ASSERT_GE(found[i].filterData.size(), 8u);
    DWORD version = 0, merit = 0;
    // The filter data begins with two 32-bit values, version and then merit. memcpy reads them out
    // of the byte vector without needing alignment, and the size check above covers all 8 bytes.
    std::memcpy(&version, found[i].filterData.data(), 4);
    std::memcpy(&merit, found[i].filterData.data() + 4, 4);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(merit, 0x200000u);
    EXPECT_TRUE(Contains(found[i].filterData, MEDIASUBTYPE_RGB24));
    EXPECT_TRUE(Contains(found[i].filterData, PIN_CATEGORY_CAPTURE));
    // The module creates the filter; no camera here, so the factory
    // deletes it and gives the reason.
    EXPECT_EQ(found[i].bind, static_cast<HRESULT>(0x800701B1));
  }

  // The page classes are served from the module with its resources.
  const struct {
    const CLSID* clsid;
    const wchar_t* name;
    const wchar_t* title;
  } pages[] = {
      {&CLSID_ExposurePropertyPage, L"NebryxExposurePage", L"Exposure"},
      {&CLSID_Size10PropertyPage, L"NebryxSize10Page", L"Size"},
      {&CLSID_Size20PropertyPage, L"NebryxSize20Page", L"Size"},
      {&CLSID_Size30PropertyPage, L"NebryxSize30Page", L"Size"},
      {&CLSID_Size40PropertyPage, L"NebryxSize40Page", L"Size"},
      {&CLSID_Size22PropertyPage, L"NebryxSize22Page", L"Size"},
      {&CLSID_Size33PropertyPage, L"NebryxSize33Page", L"Size"},
      {&CLSID_Size88PropertyPage, L"NebryxSize88Page", L"Size"},
      {&CLSID_HistogramPropertyPage, L"NebryxHistogramPage", L"Histogram"},
      {&CLSID_ColorTemptintPropertyPage, L"NebryxColorTemptintPage", L"Color"},
      {&CLSID_ColorRgbPropertyPage, L"NebryxColorRgbPage", L"Color"},
      {&CLSID_Misc2PropertyPage, L"NebryxMisc2Page", L"Misc"},
      {&CLSID_Misc2BitDepthPropertyPage, L"NebryxMisc2BitDepthPage", L"Misc"},
      {&CLSID_Misc4PropertyPage, L"NebryxMisc4Page", L"Misc"},
      {&CLSID_Misc4BitDepthPropertyPage, L"NebryxMisc4BitDepthPage", L"Misc"},
      {&CLSID_Misc5PropertyPage, L"NebryxMisc5Page", L"Misc"},
      {&CLSID_Misc5BitDepthPropertyPage, L"NebryxMisc5BitDepthPage", L"Misc"},
      {&CLSID_CgPropertyPage, L"NebryxCgPage", L"Conversion Gain"},
      {&CLSID_RoiPropertyPage, L"NebryxROIPage", L"ROI"},
      {&CLSID_CoolingPropertyPage, L"NebryxCoolingPage", L"Cooling"},
      {&CLSID_PresetPropertyPage, L"NebryxPresetPage", L"Preset"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(Narrow(p.name));
    const std::wstring key = L"CLSID\\" + GuidText(*p.clsid);
    EXPECT_EQ(ClassesString(key, nullptr), p.name);
    EXPECT_EQ(_wcsicmp(ClassesString(key + L"\\InprocServer32", nullptr).c_str(), module.c_str()),
              0);
    // Released at the end of each pass, so no page object is held here when the module is
    // unregistered or COM is closed.
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(*p.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               reinterpret_cast<void**>(page.GetAddressOf())),
              S_OK);
    PROPPAGEINFO info = {};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, p.title);
    EXPECT_GT(info.size.cx, 0);
    CoTaskMemFree(info.pszTitle);
  }

  ASSERT_EQ(RegSvr32(L"/u /s"), 0u);
  for (const auto& p : pages) {
    // ClassesString answers with its none text once the key is gone.
    EXPECT_EQ(ClassesString(L"CLSID\\" + GuidText(*p.clsid), nullptr), L"<none>");
  }
  for (const auto& [clsid, name] : classes) {
    EXPECT_EQ(ClassesString(L"CLSID\\" + GuidText(*clsid), nullptr), L"<none>") << name;
  }
  EXPECT_TRUE(CaptureSources().empty());
  CoUninitialize();
}
