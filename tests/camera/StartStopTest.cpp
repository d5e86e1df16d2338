// Start, stop and close of the first model over a simulated camera, and
// the preview pin's pull of front frames.
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/CameraEvent.h"
#include "core/CameraOption.h"
#include "core/LogFlags.h"
#include "device/QuillonImpl.h"
#include "device/models/CArvo02300Rezpix.h"
#include "pipeline/control/Implcfg.h"
#include "sim/SimSony.h"
#include "tests/camera/SimStream.h"
#include "tests/device/SimFixture.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/TestSupport.h"

namespace {

int ThreadCount() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 e = {};
  e.dwSize = sizeof(e);
  int count = 0;
  const DWORD self = GetCurrentProcessId();
  for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
    if (e.th32OwnerProcessID == self) ++count;
  CloseHandle(snap);
  return count;
}

TEST_F(Stream, CyclesLeaveNoThreadAndOpenTheDeviceOncePerStart) {
  BaseImpl& c = Open();
  int afterFirst = 0;
  for (int cycle = 0; cycle < 50; ++cycle) {
    SCOPED_TRACE(cycle);
    const uint32_t startedBefore = dev_->bulk.FramesStarted();
    ASSERT_EQ(StartPlain(), S_OK);
    EXPECT_EQ(dev_->winUsbHandles, 1);
    // Only the grab thread: no callbacks were given.
    ASSERT_NE(c.threadHandles[THREAD_GRAB], nullptr);
    for (uint32_t t = THREAD_FILL; t < THREAD_COUNT; ++t) EXPECT_EQ(c.threadHandles[t], nullptr);
    HANDLE grab = nullptr;
    DuplicateHandle(GetCurrentProcess(), c.threadHandles[THREAD_GRAB], GetCurrentProcess(), &grab,
                    SYNCHRONIZE, FALSE, 0);
    EXPECT_EQ(c.freeQueue.size(), 0u);
    EXPECT_EQ(StartPlain(), E_UNEXPECTED);  // started
    ASSERT_TRUE(WaitUntil([&] { return c.statOk >= 1; }));
    {
      testsupport::CapturedLog log(LOG_DEBUG);
      c.stop();
      // Every frame the camera began is in the statistics line, but the one
      // the stop cut short.
      const uint32_t began = dev_->bulk.FramesStarted() - startedBefore;
      unsigned ok = 0, retry = 0, err = 0;
      const size_t at = log.Text().find("stop_step: ok = ");
      ASSERT_NE(at, std::string::npos);
      ASSERT_EQ(sscanf(log.Text().c_str() + at, "stop_step: ok = %u, retry = %u, err = %u", &ok,
                       &retry, &err),
                3);
      EXPECT_EQ(err, 0u);
      EXPECT_GE(ok, 1u);
      EXPECT_TRUE(ok == began || ok + 1 == began) << ok << " of " << began;
    }
    EXPECT_EQ(WaitForSingleObject(grab, 0), WAIT_OBJECT_0);  // joined
    CloseHandle(grab);
    for (HANDLE h : c.threadHandles) EXPECT_EQ(h, nullptr);
    EXPECT_EQ(c.started, 0);
    EXPECT_EQ(dev_->winUsbHandles, 0);
    EXPECT_EQ(c.FreeCount(), 0);
    if (cycle == 0) afterFirst = ThreadCount();
  }
  // No thread piles up from one cycle to the next.
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= afterFirst; }, 2000));
  testsupport::CapturedLog log(LOG_DEBUG);
  c.stop();  // not started
  EXPECT_NE(log.Text().find("stop: ignore, start false"), std::string::npos);
}

TEST_F(Stream, AFailedStartLeavesNothingRunning) {
  BaseImpl& c = Open();
  const int baseline = ThreadCount();
  ASSERT_EQ(StartPlain(), S_OK);
  c.stop();
  dev_->winUsbInitError = ERROR_ACCESS_DENIED;  // the reopen fails
  const HRESULT hr = StartPlain();
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(c.started, 0);
  for (HANDLE h : c.threadHandles) EXPECT_EQ(h, nullptr);
  EXPECT_EQ(c.FreeCount(), 0);
  // At most the threads of before: one of an earlier test (GoogleTest's
  // watcher of a thread that has ended) may end meanwhile.
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= baseline; }, 2000));
  dev_->winUsbInitError = 0;
  EXPECT_EQ(StartPlain(), S_OK);
}

std::vector<std::string> DeviceLines(const SimJournal& journal) {
  std::vector<std::string> out;
  for (const std::string& l : journal.Lines(""))
    if (l.rfind("sensor", 0) == 0 || l.rfind("fpga", 0) == 0) out.push_back(l);
  return out;
}

// Stop stores the user's speed in the settings file and puts the sensor in
// standby; the next start of a reopened camera programs that speed's line
// length, the exposure in its hold bracket and the gain last, and streams.
TEST_F(Stream, StopStoresTheSettingsAndTheNextStartProgramsThem) {
  testsupport::ScratchDir dir;
  const std::wstring options = L"ini=" + (dir / L"arvo.ini");
  {
    BaseImpl& c = Open(0, 2, options.c_str());
    ASSERT_EQ(StartPlain(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return c.statOk >= 1; }));
    ASSERT_EQ(c.put_FrameRate(2), S_OK);  // the user's speed
    Journal().Clear();
    c.stop();
    EXPECT_EQ(Journal().Lines("sensor"), std::vector<std::string>{"sensor 0x3003=0x0001"});
    c.close();
    camera_ = nullptr;
  }
  const auto text = testsupport::ReadTextFile(dir / L"arvo.ini");
  ASSERT_TRUE(text.has_value());
  for (const char* key : {"FrameRate", "Binning", "BBR0", "BBG0", "BBB0"})
    EXPECT_NE(text->find(key), std::string::npos) << key;

  BaseImpl& c = Reopen(0, 2, options.c_str());
  EXPECT_EQ(c.helper->speed, 2);
  Journal().Clear();
  ASSERT_EQ(StartPlain(), S_OK);
  const std::vector<std::string> device = DeviceLines(Journal());
  const auto at = std::find(device.begin(), device.end(), "sensor 0x301B=0x0030");  // 3120
  ASSERT_NE(at, device.end());
  ASSERT_GE(device.end() - at, 12);
  EXPECT_EQ(at[1], "sensor 0x301C=0x000C");
  EXPECT_EQ(at[2], "sensor 0x3001=0x0000");
  EXPECT_EQ(at[3], "sensor 0x3001=0x0001");
  EXPECT_EQ(at[4].rfind("sensor 0x3018=", 0), 0u);
  EXPECT_EQ(at[10], "sensor 0x3001=0x0000");
  EXPECT_EQ(device.back(), "sensor 0x3014=0x0000");
  EXPECT_EQ(sony_->LineLength(), 3120u);
  // Whole frames at the stored speed.
  ASSERT_TRUE(WaitUntil([&] { return c.statOk >= 3; }));
  EXPECT_EQ(c.statErr, 0u);
  c.stop();
}

BaseImpl* stopTarget = nullptr;
std::atomic<int> callbackStops{0};
// Start raises the exposure event on the caller's thread; the packet
// time-out comes from the grab thread.
void __stdcall StopInCallback(uint32_t code, uint32_t) {
  if (code != EVENT_NOPACKET_TIMEOUT) return;
  stopTarget->stop();
  stopTarget->close();
  ++callbackStops;
}

TEST_F(Stream, StopOnTheCamerasOwnThreadRefusesAndReturns) {
  BaseImpl& c = Open();
  stopTarget = &c;
  callbackStops = 0;
  c.model->nopackettimeout = 200;
  testsupport::CapturedLog log(LOG_DEBUG);
  ASSERT_EQ(c.start(nullptr, nullptr, nullptr, nullptr, nullptr, 0, StopInCallback, 7, nullptr, 0,
                    FALSE),
            S_OK);
  ASSERT_TRUE(WaitUntil([&] { return c.statOk >= 1; }));
  dev_->bulk.AddFault({SimBulkFault::Silence, 1, 0, 0, 500});  // the grab thread raises an event
  ASSERT_TRUE(WaitUntil([&] { return callbackStops >= 1; }));
  EXPECT_EQ(c.started, 1);
  EXPECT_EQ(c.grabState, 3);
  EXPECT_NE(log.Text().find("stop: wrong thread"), std::string::npos);
  EXPECT_NE(log.Text().find("close: wrong thread"), std::string::npos);
  c.stop();
  EXPECT_EQ(c.started, 0);
}

TEST_F(Stream, FrontFramesPulledIntoRgb24) {
  BaseImpl& c = Open();
  std::vector<uint8_t> image(ImageBytes());
  uint64_t stamp = 1;
  EXPECT_EQ(c.PullFrontFrame(image.data(), uint32_t(image.size()), nullptr, &stamp), S_FALSE);
  ASSERT_EQ(StartPlain(), S_OK);
  const auto pull = [&](size_t length) {
    HRESULT hr = S_FALSE;
    for (int i = 0; i < 200 && hr == S_FALSE; ++i)
      hr = c.PullFrontFrame(image.data(), uint32_t(length), nullptr, &stamp);
    return hr;
  };
  ASSERT_EQ(pull(image.size()), S_OK);
  EXPECT_NE(std::count(image.begin(), image.end(), 0), std::ptrdiff_t(image.size()));
  // One byte short: the frame is dropped, its node goes back.
  EXPECT_EQ(pull(image.size() - 1), E_FAIL);
  EXPECT_EQ(pull(image.size()), S_OK);
  // A grab failure: every pull fails.
  c.errorWord = -1;
  EXPECT_EQ(c.PullFrontFrame(image.data(), uint32_t(image.size()), nullptr, &stamp), E_FAIL);
  c.errorWord = 1;
  // A pin's event ends the wait.
  HANDLE pin = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  c.Pause(TRUE);
  Sleep(50);
  while (FrontBufferNode* n = c.TakeFilled()) c.Recycle(n);
  EXPECT_EQ(c.PullFrontFrame(image.data(), uint32_t(image.size()), pin, &stamp), S_FALSE);
  CloseHandle(pin);
  c.Pause(FALSE);
  c.stop();
  EXPECT_EQ(c.PullFrontFrame(image.data(), uint32_t(image.size()), nullptr, &stamp), S_FALSE);
}

// The preview pin announces the region's size unbinned, so its pull
// renders the whole frame at that size whatever BINNING holds: the same
// picture as the frame processed unbinned.
TEST_F(Stream, FrontFramePullRendersTheFrameUnbinnedAtThePinsSize) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.put_Option(BINNING, 0x82), S_OK);
  uint32_t w = 0, h = 0, fw = 0, fh = 0;
  ASSERT_EQ(c.get_Roi(nullptr, nullptr, &w, &h), S_OK);
  ASSERT_EQ(c.get_FinalSize(&fw, &fh), S_OK);
  EXPECT_EQ(std::vector<uint32_t>({w, h, fw, fh}), std::vector<uint32_t>({1920, 1200, 960, 600}));
  ASSERT_EQ(StartPlain(), S_OK);
  FrontBufferNode* node = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (node = c.TakeFilled()) != nullptr; }));
  EXPECT_EQ(node->binningFactor, 2);  // the frame carries the binning
  const std::vector<uint8_t> frame(node->data, node->data + size_t(w) * h);
  const uint8_t format = node->pixelFormat;
  c.PutBackFilled(node);  // the oldest again: the next pull takes it

  constexpr size_t kGuard = 64;
  std::vector<uint8_t> image(ImageBytes() + kGuard, 0xA5);
  uint64_t stamp = 0;
  ASSERT_EQ(c.PullFrontFrame(image.data(), uint32_t(ImageBytes()), nullptr, &stamp), S_OK);
  EXPECT_EQ(std::count(image.end() - kGuard, image.end(), 0xA5), std::ptrdiff_t(kGuard));
  image.resize(ImageBytes());

  const auto render = [&](uint8_t factor) {
    std::vector<uint8_t> raw = frame, out(ImageBytes(), 0);
    c.ProcessRawFrame(raw.data(), format, out.data(), nullptr, nullptr, factor, false);
    return out;
  };
  EXPECT_TRUE(image == render(1));
  EXPECT_FALSE(image == render(2));  // a frame read as binned is another picture
  c.stop();
}

// Pulls on a pin thread while the camera stops and starts: no pull uses a
// node the stop has freed.
TEST_F(Stream, PullsDuringRestartsNeverTouchFreedNodes) {
  BaseImpl& c = Open();
  ASSERT_EQ(StartPlain(), S_OK);
  std::atomic<bool> run{true};
  std::atomic<int> frames{0};
  std::thread pin([&] {
    std::vector<uint8_t> image(ImageBytes());
    uint64_t stamp;
    while (run)
      if (c.PullFrontFrame(image.data(), uint32_t(image.size()), nullptr, &stamp) == S_OK) ++frames;
  });
  for (int i = 0; i < 20; ++i) {
    const int before = frames;
    ASSERT_TRUE(WaitUntil([&] { return frames > before; }));
    c.stop_step();
    ASSERT_GE(c.start_step(false, false), 0);
  }
  run = false;
  pin.join();
  EXPECT_GT(frames.load(), 0);
  c.stop();
}

}  // namespace
