// Events of the camera object: the wrappers, the notification trampolines,
// the callback thread and the interrupt-pipe reports of a simulated camera.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/CameraEvent.h"
#include "core/FocusInfo.h"
#include "core/LogFlags.h"
#include "tests/camera/SimStream.h"
#include "sim/SimFirmware.h"
#include "tests/support/CapturedLog.h"

namespace {

// What the application's callbacks saw, in order.
struct Received {
  std::mutex mutex;
  std::vector<uint32_t> codes;
  std::vector<DWORD> threads;
  std::vector<std::string> notes;
  DWORD sleepMs = 0;
  std::atomic<int> calls{0};
  std::atomic<int> entered{0};  // calls begun, counted before the sleep

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    codes.clear();
    threads.clear();
    notes.clear();
    sleepMs = 0;
    calls = 0;
    entered = 0;
    background = true;
  }
  // With background set, the codes the streaming camera raises on its own
  // at any moment (auto exposure) are left out.
  bool background = true;
  std::vector<uint32_t> Codes() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<uint32_t> out;
    for (uint32_t c : codes)
      if (!background || c != EVENT_EXPOSURE) out.push_back(c);
    return out;
  }
  std::vector<DWORD> Threads() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<DWORD> out;
    for (size_t i = 0; i < codes.size(); ++i)
      if (!background || codes[i] != EVENT_EXPOSURE) out.push_back(threads[i]);
    return out;
  }
  void Note(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex);
    notes.push_back(s);
  }
};
Received received;

void __stdcall OnEvent(uint32_t code, uint32_t context) {
  EXPECT_EQ(context, 77u);
  // A start with an event callback alone queues each frame for the pulls
  // and announces it: not an event these tests are about.
  if (code == EVENT_NOPACKET_TIMEOUT || code == EVENT_IMAGE) return;
  if (!received.background || code != EVENT_EXPOSURE) ++received.entered;
  if (received.sleepMs) Sleep(received.sleepMs);
  std::lock_guard<std::mutex> lock(received.mutex);
  received.codes.push_back(code);
  received.threads.push_back(GetCurrentThreadId());
  ++received.calls;
}
void __stdcall OnNotify(uint32_t context) { received.Note("notify " + std::to_string(context)); }
void __stdcall OnTempTint(int32_t t, int32_t tint, uint32_t context) {
  received.Note("temptint " + std::to_string(t) + " " + std::to_string(tint) + " " +
                std::to_string(context));
}
void __stdcall OnWbGain(const int32_t* g, uint32_t context) {
  received.Note("wbgain " + std::to_string(g[0]) + " " + std::to_string(g[2]) + " " +
                std::to_string(context));
}
void __stdcall OnBlack(const uint16_t* o, uint32_t context) {
  received.Note("black " + std::to_string(o[0]) + " " + std::to_string(o[2]) + " " +
                std::to_string(context));
}

class Events : public Stream {
 protected:
  void SetUp() override {
    Stream::SetUp();
    received.Clear();
  }
  HRESULT StartWithEvents(BaseImpl& c) {
    return c.start(nullptr, nullptr, nullptr, nullptr, nullptr, 0, OnEvent, 77, nullptr, 0, FALSE);
  }
  void Post(std::vector<uint8_t> report) { dev_->bulk.PostReport(0x82, report); }
};

TEST_F(Events, InterruptReportsRaiseTheirEvents) {
  BaseImpl& c = Open(CAP_EVENT_HARDWARE);
  c.optEventHardware = 1;
  testsupport::CapturedLog log(LOG_DEBUG);
  ASSERT_EQ(StartWithEvents(c), S_OK);
  ASSERT_NE(c.threadHandles[THREAD_EVENT], nullptr);
  EXPECT_EQ(c.threadHandles[THREAD_CALLBACK], nullptr);  // option off
  struct Row {
    std::vector<uint8_t> report;
    std::vector<uint32_t> codes;
    const char* line;  // a trace line it writes, or null
  };
  const Row rows[] = {
      {{0x01, 0x10, 0x27, 0x00, 0x00}, {EVENT_EXPO_START}, "thread_event: expo start, 10000"},
      {{0x02, 0xA0, 0x86, 0x01, 0x00, 0x99}, {EVENT_EXPO_STOP}, "thread_event: expo stop, 100000"},
      // Too short to hold the value: traced as 0, never read past the report.
      {{0x01, 0x10}, {EVENT_EXPO_START}, "thread_event: expo start, 0"},
      {{0x03}, {EVENT_TRIGGER_ALLOW}, "thread_event: trigger allow"},
      {{0xEE, 1, 2, 3, 4}, {EVENT_HARDWARE_EE}, nullptr},
      {{0xFF, 1, 2, 3, 4}, {}, nullptr},
      {{0x55}, {}, "thread_event: 0x55"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.report));
    received.Clear();
    Post(row.report);
    Post({0x03});  // a marker: every report before it has been handled
    ASSERT_TRUE(WaitUntil([&] { return received.Codes().size() >= row.codes.size() + 1; }, 3000));
    std::vector<uint32_t> expected = row.codes;
    expected.push_back(EVENT_TRIGGER_ALLOW);
    EXPECT_EQ(received.Codes(), expected);
    if (row.line) {
      EXPECT_NE(log.Text().find(row.line), std::string::npos);
    }
    // Without CALLBACK_THREAD the application runs on the event thread.
    for (DWORD t : received.Threads()) EXPECT_EQ(t, c.threadIds[THREAD_EVENT]);
  }
  // stop releases the waiting read and joins the thread.
  const DWORD before = GetTickCount();
  c.stop();
  EXPECT_LT(GetTickCount() - before, 3000u);
  for (HANDLE h : c.threadHandles) EXPECT_EQ(h, nullptr);
}

TEST_F(Events, NoEventThreadWithoutTheOption) {
  BaseImpl& c = Open(CAP_EVENT_HARDWARE);
  c.optCallbackThread = 1;  // without an event callback: no callback thread either
  ASSERT_EQ(StartPlain(), S_OK);
  EXPECT_EQ(c.threadHandles[THREAD_EVENT], nullptr);
  EXPECT_EQ(c.threadHandles[THREAD_CALLBACK], nullptr);
  c.stop();
}

// With CALLBACK_THREAD a slow application callback runs on its own thread
// in the order raised, frames keep coming, and whatever was raised before
// stop reaches the application before stop returns.
TEST_F(Events, CallbackThreadKeepsOrderDoesNotDelayFramesAndDrains) {
  BaseImpl& c = Open(CAP_EVENT_HARDWARE);
  c.optEventHardware = 1;
  c.optCallbackThread = 1;
  ASSERT_EQ(StartWithEvents(c), S_OK);
  ASSERT_NE(c.threadHandles[THREAD_CALLBACK], nullptr);
  const DWORD callbackThread = c.threadIds[THREAD_CALLBACK];
  received.sleepMs = 250;
  const std::vector<uint32_t> expected = {EVENT_EXPO_START, EVENT_EXPO_STOP, EVENT_TRIGGER_ALLOW,
                                          EVENT_HARDWARE_EE, EVENT_EXPO_START};
  for (uint8_t r : {0x01, 0x02, 0x03, 0xEE, 0x01}) Post({r, 0, 0, 0, 0});
  c.FireChrome();  // raised on this thread, queued behind the reports
  ASSERT_TRUE(WaitUntil([&] { return received.calls >= 1; }));
  // The application sleeps; wait until the event thread has raised every
  // report: each of the six is then queued or taken by the callback thread.
  // The queue also carries the frames' and auto exposure's own codes.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(c.eventCodeMutex);
    const auto queued = std::count_if(c.eventCodes.begin(), c.eventCodes.end(), [](int32_t code) {
      const uint32_t u = static_cast<uint32_t>(code);
      return u != EVENT_NOPACKET_TIMEOUT && u != EVENT_IMAGE && u != EVENT_EXPOSURE;
    });
    return received.entered + queued >= 6;
  }, 5000));
  EXPECT_LT(received.calls.load(), 5);  // the raisers did not wait for the application
  c.stop();
  std::vector<uint32_t> got = received.Codes();
  ASSERT_EQ(got.size(), 6u);
  // FireChrome may have been queued before the event thread's first report.
  const auto chrome = std::find(got.begin(), got.end(), EVENT_CHROME);
  ASSERT_NE(chrome, got.end());
  got.erase(chrome);
  EXPECT_EQ(got, expected);
  for (DWORD t : received.Threads()) EXPECT_EQ(t, callbackThread);
}

TEST_F(Events, TrampolinesRaiseThenNotify) {
  BaseImpl& c = Open();
  dev_->bulk.SetStreaming(false);  // no frames, so no exposure events of its own
  const int32_t gains[3] = {11, 12, 13};
  const uint16_t offsets[3] = {21, 22, 23};
  const auto setNotifications = [&] {
    c.exposureCallback = OnNotify;
    c.exposureContext = 1;
    c.chromeCallback = OnNotify;
    c.chromeContext = 2;
    c.tempTintCallback = OnTempTint;
    c.tempTintContext = 3;
    c.wbGainCallback = OnWbGain;
    c.wbGainContext = 4;
    c.blackBalanceCallback = OnBlack;
    c.blackBalanceContext = 5;
  };
  setNotifications();
  struct Row {
    std::function<void()> fire;
    uint32_t code;
    const char* note;  // null: no notification
  };
  const Row rows[] = {
      {[&] { c.FireExposure(); }, EVENT_EXPOSURE, "notify 1"},
      {[&] { c.FireChrome(); }, EVENT_CHROME, "notify 2"},
      {[&] { c.FireTempTint(6500, -20); }, EVENT_TEMPTINT, "temptint 6500 -20 3"},
      {[&] { c.FireWhiteBalanceGain(gains); }, EVENT_WBGAIN, "wbgain 11 13 4"},
      {[&] { c.FireBlackBalance(offsets); }, EVENT_BLACK, "black 21 23 5"},
      {[&] { c.FireFfc(); }, EVENT_FFC, nullptr},
      {[&] { c.FireDfc(); }, EVENT_DFC, nullptr},
  };
  // Never started: no wrapper, so only the notification.
  for (const Row& row : rows) {
    received.Clear();
    row.fire();
    EXPECT_TRUE(received.Codes().empty()) << row.code;
    EXPECT_EQ(received.notes, row.note ? std::vector<std::string>{row.note} : std::vector<std::string>{});
  }
  ASSERT_EQ(StartWithEvents(c), S_OK);
  setNotifications();  // pull mode clears the exposure and chrome ones
  for (const Row& row : rows) {
    received.Clear();
    received.background = false;
    row.fire();
    EXPECT_EQ(received.Codes(), std::vector<uint32_t>{row.code});
    EXPECT_EQ(received.notes, row.note ? std::vector<std::string>{row.note} : std::vector<std::string>{});
  }
  c.stop();
  // The wrapper stays after stop.
  received.Clear();
  c.FireFfc();
  EXPECT_EQ(received.Codes(), std::vector<uint32_t>{EVENT_FFC});
}

TEST_F(Events, WindowMessagesCarryTheCodeAndZero) {
  HWND window = CreateWindowExW(0, L"STATIC", L"events", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  BaseImpl& c = Open(CAP_EVENT_HARDWARE);
  c.optEventHardware = 1;
  constexpr UINT kMessage = WM_APP + 19;
  ASSERT_EQ(c.start(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, window, kMessage,
                    FALSE),
            S_OK);
  c.FireChrome();
  Post({0x01, 0x10, 0x27, 0x00, 0x00});  // from the event thread
  std::vector<std::pair<WPARAM, LPARAM>> got;
  ASSERT_TRUE(WaitUntil([&] {
    MSG m;
    while (PeekMessageW(&m, window, kMessage, kMessage, PM_REMOVE))
      if (m.wParam != EVENT_NOPACKET_TIMEOUT && m.wParam != EVENT_EXPOSURE) got.emplace_back(m.wParam, m.lParam);
    return got.size() >= 2;
  }, 3000));
  c.stop();
  const std::vector<std::pair<WPARAM, LPARAM>> expected = {{EVENT_CHROME, 0}, {EVENT_EXPO_START, 0}};
  EXPECT_EQ(got, expected);
  DestroyWindow(window);
}

// Interrupt reads that keep failing are retried less and less often and
// logged once a run; events come again once the pipe answers. An invalid
// argument ends the loop.
TEST_F(Events, FailingPipeReadsBackOffAndEventsComeBack) {
  BaseImpl& c = Open(CAP_EVENT_HARDWARE);
  dev_->bulk.SetStreaming(false);
  c.optEventHardware = 1;
  testsupport::CapturedLog log(LOG_DEBUG);
  const auto errorLines = [&] {
    const std::string text = log.Text();
    int n = 0;
    for (size_t at = 0; (at = text.find("thread_event: hr = 0x8007001f", at)) != std::string::npos;
         ++at)
      ++n;
    return n;
  };
  const auto got = [&](uint32_t code) {
    const std::vector<uint32_t> codes = received.Codes();
    return std::count(codes.begin(), codes.end(), code);
  };
  dev_->bulk.FailPipe(0x82, ERROR_GEN_FAILURE);
  Journal().Clear();
  ASSERT_EQ(StartWithEvents(c), S_OK);
  Sleep(1500);
  const std::vector<SimEntry> fails = Journal().Find("read on pipe 0x82 fails");
  // Pauses doubling from 2 ms to 500 ms give about a dozen reads, not a
  // read every few milliseconds.
  ASSERT_GE(fails.size(), 4u);
  EXPECT_LE(fails.size(), 30u);
  EXPECT_GE(fails.back().ms - fails[fails.size() - 2].ms, 200.0);
  EXPECT_EQ(errorLines(), 1);

  dev_->bulk.ClearFaults();
  Post({0x03});
  ASSERT_TRUE(WaitUntil([&] { return got(EVENT_TRIGGER_ALLOW) == 1; }, 3000));
  // A new run of failures is logged again, and ends too.
  dev_->bulk.FailPipe(0x82, ERROR_GEN_FAILURE, 2);
  Post({0x03});
  Post({0x01, 0, 0, 0, 0});
  ASSERT_TRUE(WaitUntil([&] { return got(EVENT_EXPO_START) == 1; }, 3000));
  EXPECT_EQ(got(EVENT_TRIGGER_ALLOW), 2);
  EXPECT_EQ(errorLines(), 2);

  dev_->bulk.FailPipe(0x82, ERROR_INVALID_PARAMETER, 1);
  Post({0x03});
  EXPECT_EQ(WaitForSingleObject(c.threadHandles[THREAD_EVENT], 3000), WAIT_OBJECT_0);
  EXPECT_EQ(got(EVENT_TRIGGER_ALLOW), 3);
  EXPECT_EQ(c.started, 1);  // the camera itself goes on
  c.stop();
  for (HANDLE h : c.threadHandles) EXPECT_EQ(h, nullptr);
}

// The first model with a focus motor; the simulated camera answers its
// focus position to one request, two bytes little-endian.
constexpr uint8_t kFocusRequest = 0xB0;

class FocusArvo : public CArvo02300Rezpix {
 public:
  using CArvo02300Rezpix::CArvo02300Rezpix;
  uint16_t CheckFocusPos() override { return ReadFocus(); }
  void PLHlperFocusHook(void* record) override {
    static_cast<FocusInfo*>(record)->position = ReadFocus();
  }

 private:
  uint16_t ReadFocus() {
    uint8_t b[2] = {};
    uint32_t got = 0;
    if (FAILED(VenReq({1, kFocusRequest, 0, 0}, b, sizeof b, &got)) || got != 2) return 0;
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
};

// Every report makes a focus-motor model read its focus; EVENT_FOCUSPOS
// comes when the position differs from the last one, which a model with a
// settable focus takes at start.
TEST_F(Events, FocusReportsRaiseFocusPosOnlyWhenTheFocusMoved) {
  struct Row {
    const char* name;
    ModelFlags flags;
    int readsAtStart;
    int events[5];  // EVENT_FOCUSPOS raised so far, after each report
  };
  const Row rows[] = {
      {"settable focus", CAP_FOCUSMOTOR | CAP_FOCUSPOS, 1, {0, 0, 1, 1, 2}},
      {"motor only", CAP_FOCUSMOTOR, 0, {1, 1, 2, 2, 3}},
  };
  const uint16_t focusAt[5] = {1234, 1234, 1300, 1300, 1301};
  std::atomic<uint16_t> focus{0};
  std::atomic<int> reads{0};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetBus();
    received.Clear();
    BaseImpl& c = Open(CAP_EVENT_HARDWARE | row.flags, 0, L"eeprom=0", CreateModel<FocusArvo>);
    dev_->bulk.SetStreaming(false);
    c.optEventHardware = 1;
    focus = focusAt[0];
    reads = 0;
    dev_->firmware.SetHandler(kFocusRequest, [&](SimFirmware&, SimControl& r) -> DWORD {
      if (!r.in || r.length != 2) return ERROR_INVALID_PARAMETER;
      const uint16_t v = focus;
      r.data[0] = static_cast<uint8_t>(v);
      r.data[1] = static_cast<uint8_t>(v >> 8);
      r.transferred = 2;
      ++reads;
      return 0;
    });
    testsupport::CapturedLog log(LOG_DEBUG);
    ASSERT_EQ(StartWithEvents(c), S_OK);
    EXPECT_EQ(reads, row.readsAtStart);
    const auto focusEvents = [&] {
      const std::vector<uint32_t> codes = received.Codes();
      return int(std::count(codes.begin(), codes.end(), EVENT_FOCUSPOS));
    };
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE(testing::Message() << "report " << k);
      focus = focusAt[k];
      Post({0x01, 0x10, 0x27, 0x00, 0x00});
      ASSERT_TRUE(WaitUntil([&] { return reads == row.readsAtStart + k + 1; }, 3000));
      ASSERT_TRUE(WaitUntil([&] { return focusEvents() == row.events[k]; }, 3000));
      Sleep(50);  // time for an event too many
      EXPECT_EQ(focusEvents(), row.events[k]);
    }
    EXPECT_EQ(c.lastFocusPosition, 1301);
    EXPECT_NE(log.Text().find("thread_event: CheckFocusPos, 1300"), std::string::npos);
    // A focus model reads its focus instead of the report's own event.
    EXPECT_EQ(received.Codes().size(), size_t(row.events[4]));
    FocusInfo info = {};
    EXPECT_EQ(c.get_FocusInfo(&info), (row.flags & CAP_FOCUSPOS) ? S_OK : E_NOTIMPL);
    EXPECT_EQ(info.position, (row.flags & CAP_FOCUSPOS) ? 1301 : 0);
    c.stop();
  }
}

TEST_F(Events, PipeSlotsCheckTheirArguments) {
  BaseImpl& c = Open(CAP_EVENT_HARDWARE);
  uint8_t report[8];
  EXPECT_EQ(c.ReadPipe(2, nullptr, 8), E_POINTER);
  EXPECT_EQ(c.ReadPipe(2, report, 0), E_INVALIDARG);
  Post({0x07, 0x08});
  EXPECT_EQ(c.ReadPipe(2, report, sizeof report), 2);
  EXPECT_EQ(report[1], 0x08);
}

}  // namespace
