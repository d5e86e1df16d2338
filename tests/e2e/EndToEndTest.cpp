// The shipped module as a user's host loads it, over simulated cameras
// behind the relay driver: only its exports and its COM classes.
#include <dshow.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/dshow/GraphSupport.h"
#include "tests/e2e/SimHarness.h"
#include "tests/support/TestSupport.h"

namespace {

using dshowtest::Adopt;
using dshowtest::ComPtr;
using dshowtest::FindPinOf;
using dshowtest::Graph;
using e2e::Module;
using e2e::SimHarness;

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(module_.Loaded());
  }
  void TearDown() override {
    EXPECT_TRUE(harness_.Stop()) << "the simulator host did not stop";
    CoUninitialize();
  }
  void Start(const std::string& config) {
    std::string error;
    ASSERT_TRUE(harness_.Start(config, &error)) << error;
  }
  ComPtr<IBaseFilter> Open(uint32_t index) {
    ComPtr<IUnknown> unknown = Adopt(module_.DshowOpenCamera(index));
    ComPtr<IBaseFilter> filter;
    if (unknown) unknown.As(&filter);
    return filter;
  }

  Module module_;
  SimHarness harness_;
};

TEST_F(EndToEnd, EnumerationFindsTheSimulatedCameras) {
  const struct {
    const char* config;
    uint32_t count;
  } rows[] = {
      {"", 0},
      {"camera arvo02300\n", 1},
      {"camera arvo02300\ncamera arvo02300\n", 2},
      {"camera cinder05100\ncamera arvo02300\ncamera gavelan\n", 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.config);
    Start(row.config);
    EXPECT_EQ(module_.DshowEnumCamera(), row.count);
    ASSERT_TRUE(harness_.Stop());
    // The cameras go with the host.
    EXPECT_EQ(module_.DshowEnumCamera(), 0u);
  }
}

// The preview pin's current format: the camera's own size once it is open.
SIZE PreviewSize(IBaseFilter* filter) {
  ComPtr<IPin> pin = Adopt(FindPinOf(filter, PINDIR_OUTPUT));
  ComPtr<IAMStreamConfig> config;
  AM_MEDIA_TYPE* type = nullptr;
  SIZE size = {0, 0};
  if (!pin || FAILED(pin.As(&config)) || FAILED(config->GetFormat(&type)) || !type) return size;
  if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    size = {info->bmiHeader.biWidth, info->bmiHeader.biHeight};
  }
  CoTaskMemFree(type->pbFormat);
  if (type->pUnk) type->pUnk->Release();
  CoTaskMemFree(type);
  return size;
}

TEST_F(EndToEnd, DshowOpenCameraOpensOneOfThem) {
  Start("camera arvo02300\ncamera arvo02300\n");
  EXPECT_FALSE(Open(2));
  EXPECT_FALSE(Open(127));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A camera closed with its filter opens again.
    for (uint32_t index : {0u, 1u}) {
      ComPtr<IBaseFilter> filter = Open(index);
      ASSERT_TRUE(filter) << index;
      const SIZE size = PreviewSize(filter.Get());
      EXPECT_EQ(size.cx, 1920) << index;
      EXPECT_EQ(size.cy, 1200) << index;
    }
  }
}

TEST_F(EndToEnd, GraphStreamsRgb24WithRisingTimes) {
  Start("camera arvo02300\n");
  ComPtr<IBaseFilter> filter = Open(0);
  ASSERT_TRUE(filter);
  Graph graph;
  ComPtr<IPin> preview = Adopt(FindPinOf(filter.Get(), PINDIR_OUTPUT));
  ASSERT_EQ(graph.Connect(filter.Get(), preview.Get()), S_OK);
  AM_MEDIA_TYPE type = {};
  ASSERT_EQ(graph.grabber->GetConnectedMediaType(&type), S_OK);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB24);
  CoTaskMemFree(type.pbFormat);
  if (type.pUnk) type.pUnk->Release();
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  EXPECT_TRUE(graph.callback.WaitFor(10, 30000));
  ASSERT_EQ(graph.Stop(), S_OK);

  std::lock_guard<std::mutex> guard(graph.callback.lock);
  const auto& times = graph.callback.times;
  ASSERT_GE(times.size(), 10u);
  for (size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(graph.callback.sizes[i], 1920 * 3 * 1200);
    EXPECT_GT(times[i].second, times[i].first);
    if (i) {
      EXPECT_GT(times[i].first, times[i - 1].first);
    }
  }
}

// Each stop ends the reads in flight through the relay; the next run
// streams again.
TEST_F(EndToEnd, RunAndStopCyclesKeepStreaming) {
  Start("camera arvo02300\ninterval 10\n");
  ComPtr<IBaseFilter> filter = Open(0);
  ASSERT_TRUE(filter);
  Graph graph;
  ComPtr<IPin> preview = Adopt(FindPinOf(filter.Get(), PINDIR_OUTPUT));
  ASSERT_EQ(graph.Connect(filter.Get(), preview.Get()), S_OK);
  for (int run = 0; run < 15; ++run) {
    SCOPED_TRACE(run);
    const int before = graph.callback.samples;
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    ASSERT_TRUE(graph.callback.WaitFor(before + 3, 20000));
    ASSERT_EQ(graph.Stop(), S_OK);
  }
}

TEST_F(EndToEnd, UnplugMidStreamEndsTheGraphWithErrorAbort) {
  Start("camera arvo02300 unplug=20\n");
  ComPtr<IBaseFilter> filter = Open(0);
  ASSERT_TRUE(filter);
  Graph graph;
  ComPtr<IPin> preview = Adopt(FindPinOf(filter.Get(), PINDIR_OUTPUT));
  ASSERT_EQ(graph.Connect(filter.Get(), preview.Get()), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  long code = 0;
  LONG_PTR param = 0;
  const DWORD start = GetTickCount();
  while (code != EC_ERRORABORT && GetTickCount() - start < 30000) {
    if (!graph.NextEvent(&code, &param, 1000)) code = 0;
  }
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_TRUE(FAILED(static_cast<HRESULT>(param)));
  EXPECT_GT(graph.callback.samples.load(), 0);
  // Stop returns (the graph's watchdog ends the test otherwise), and the
  // camera is gone from the list.
  EXPECT_TRUE(SUCCEEDED(graph.Stop()));
  EXPECT_EQ(module_.DshowEnumCamera(), 0u);
}

// The demo's graph as a user's host builds it: the registered module found
// by the device enumerator as "Nebryx", connected by the capture graph
// builder.
TEST_F(EndToEnd, TheRegisteredSourceStreamsInACaptureGraph) {
  using testsupport::BinDir;
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring regsvr32 = std::wstring(system) + L"\\regsvr32.exe";
  const std::wstring module = L"\"" + BinDir() + L"\\nebryx.ax\"";
  auto reg = testsupport::RunChild(regsvr32, L"/s " + module);
  ASSERT_TRUE(reg && reg->exitCode == 0);
  Start("camera arvo02300\n");
  testsupport::ScratchDir out;
  auto run = testsupport::RunChild(BinDir() + L"\\capture_graph.exe",
                                   L"\"" + out.path() + L"\" 1", 60000);
  auto unreg = testsupport::RunChild(regsvr32, L"/u /s " + module);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exitCode, 0u) << run->output;
  EXPECT_NE(run->output.find("preview image: 1920x1200"), std::string::npos) << run->output;
  const auto bmp = testsupport::ReadTextFile(out / L"preview.bmp");
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->size(), 54u + 1920u * 3u * 1200u);
  // The triggered still, at the camera's first still size.
  EXPECT_NE(run->output.find("still image: 1920x1200"), std::string::npos) << run->output;
  const auto still = testsupport::ReadTextFile(out / L"still.bmp");
  ASSERT_TRUE(still);
  EXPECT_EQ(still->size(), 54u + 1920u * 3u * 1200u);
  EXPECT_TRUE(unreg && unreg->exitCode == 0);
}

uint32_t Le(const std::string& b, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
  return v;
}

// The SDK caller's demo, the camera core in a program of its own over the
// same simulated camera: RAW frames at the camera's highest depth and at 8
// bits, then processed RGB24, each run with its figures and pictures.
TEST_F(EndToEnd, TheSdkCallerPullsRawAndProcessedFrames) {
  using testsupport::BinDir;
  Start("camera arvo02300\n");
  testsupport::ScratchDir out;
  auto run = testsupport::RunChild(BinDir() + L"\\sdk_capture.exe",
                                   L"\"" + out.path() + L"\" 2", 60000);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exitCode, 0u) << run->output;
  for (const char* name : {"raw12", "raw8", "rgb24"}) {
    const size_t at = run->output.find(std::string(name) + ": 2 frames pulled, ");
    ASSERT_NE(at, std::string::npos) << name << "\n" << run->output;
    const std::string line = run->output.substr(at, run->output.find('\n', at) - at);
    for (const char* figure : {" frames per second, ", " lost, ", " ms CPU per frame"})
      EXPECT_NE(line.find(figure), std::string::npos) << line;
  }
  const struct {
    const wchar_t* file;
    uint32_t bits;
  } pictures[] = {{L"sdk-raw12-1.bmp", 8}, {L"sdk-raw12-2.bmp", 8}, {L"sdk-raw8-1.bmp", 8},
                  {L"sdk-raw8-2.bmp", 8},  {L"sdk-rgb24-1.bmp", 24}, {L"sdk-rgb24-2.bmp", 24}};
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.file);
    const auto bmp = testsupport::ReadTextFile(out / p.file);
    ASSERT_TRUE(bmp);
    const uint32_t palette = p.bits == 8 ? 256 * 4 : 0;
    ASSERT_EQ(bmp->size(), 54u + palette + 1920u * 1200u * p.bits / 8);
    EXPECT_EQ(Le(*bmp, 10, 4), 54u + palette);
    EXPECT_EQ(Le(*bmp, 18, 4), 1920u);
    EXPECT_EQ(Le(*bmp, 22, 4), 1200u);
    EXPECT_EQ(Le(*bmp, 28, 2), p.bits);
    if (p.bits == 8) {
      EXPECT_EQ(Le(*bmp, 54 + 4 * 200, 4), 0xC8C8C8u);  // grey
    }
  }
  // The 8-bit mosaic as the camera sent it, its rows in the frame's order
  // (the first at the bottom, as the frame's header has it): the test
  // pattern rises by one a sample and by seven a row.
  const auto raw = testsupport::ReadTextFile(out / L"sdk-raw8-1.bmp");
  ASSERT_TRUE(raw);
  const auto sample = [&](uint32_t x, uint32_t fileRow) {
    return uint8_t((*raw)[54 + 1024 + size_t(fileRow) * 1920 + x]);
  };
  for (uint32_t row : {0u, 1u, 600u, 1198u}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(uint8_t(sample(0, row + 1) - sample(0, row)), 7u);
    uint32_t breaks = 0;
    for (uint32_t x = 0; x + 1 < 1920; ++x)
      breaks += uint8_t(sample(x + 1, row) - sample(x, row)) != 1;
    EXPECT_EQ(breaks, 0u);
  }
}

// The module the tests load is the shipped one: nothing of the simulator
// is linked in (its debug information would name it).
TEST(ShippedModule, CarriesNothingOfTheSimulator) {
  const auto module = testsupport::ReadTextFile(testsupport::BinDir() + L"\\nebryx.ax");
  ASSERT_TRUE(module);
  for (const char* name : {"SimBus", "SimDevice", "SimFirmware", "UsbOsSetForTest"}) {
    EXPECT_EQ(module->find(name), std::string::npos) << name;
  }
}

}  // namespace
