// Bulk frame reading against the simulated camera's frame engine.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/ProcessFlags.h"
#include "tests/device/SimFixture.h"

namespace {

class UsbGrab : public SimTest {
 protected:
  TestUsb& OpenStreaming(const SimFrameFormat& f, bool kernel, uint32_t blockSize,
                         uint32_t reads = 4, uint8_t endpoint = 1) {
    SimDeviceConfig c;
    c.winUsb = !kernel;
    c.kernel = kernel;
    dev_ = &Plug(c);
    dev_->bulk.Configure(f, static_cast<uint8_t>(0x80 | endpoint));
    dev_->bulk.SetStreaming(true);
    format_ = f;
    usb_ = std::make_unique<TestUsb>(kernel ? dev_->KernelId() : dev_->WinUsbId(), nullptr,
                                     endpoint, reads, blockSize);
    EXPECT_EQ(usb_->Open(), S_OK);
    frame_.assign(f.FrameBytes(), 0);
    Journal().Clear();
    return *usb_;
  }
  void TearDown() override {
    usb_.reset();
    SimTest::TearDown();
  }
  // poison: fill the frame first, so a block never written shows.
  int Grab(DWORD timeoutMs = 3000, HANDLE cancel = nullptr, bool poison = true) {
    if (poison) std::fill(frame_.begin(), frame_.end(), 0xA5);
    const int r = usb_->UsbGrabFrame(frame_.data(), cancel, usb_->blockSize,
                                     static_cast<uint32_t>(frame_.size()), timeoutMs, 0, nullptr);
    EXPECT_EQ(dev_->bulk.Pending(), 0) << "a read is still in flight after the grab";
    return r;
  }
  // The frame number from the trailer, when the whole frame is that frame's
  // pattern; -1 otherwise.
  int FrameNumber() {
    const uint32_t at = format_.ImageBytes();
    uint32_t n = 0;
    memcpy(&n, frame_.data() + at, 4);
    // Compared a piece at a time, as the frames are large.
    constexpr uint32_t PIECE = 0x10000;
    expected_.resize(PIECE);
    const uint32_t size = static_cast<uint32_t>(frame_.size());
    for (uint32_t o = 0; o < size; o += PIECE) {
      const uint32_t len = std::min(PIECE, size - o);
      SimPatternFill(format_, n, o, expected_.data(), len);
      if (memcmp(expected_.data(), frame_.data() + o, len) != 0) return -1;
    }
    return static_cast<int>(n);
  }

  // A model with the event pipe on one path, not streaming.
  std::unique_ptr<TestUsb> OpenEventPipe(bool kernel) {
    Bus().Reset();
    eventDesc_ = {};
    eventDesc_.flags = CAP_EVENT_HARDWARE;
    SimDeviceConfig c;
    c.winUsb = !kernel;
    c.kernel = kernel;
    dev_ = &Plug(c);
    auto usb = std::make_unique<TestUsb>(kernel ? dev_->KernelId() : dev_->WinUsbId(), &eventDesc_);
    EXPECT_EQ(usb->Open(), S_OK);
    return usb;
  }

  SimDevice* dev_ = nullptr;
  ModelDescriptor eventDesc_ = {};
  std::unique_ptr<TestUsb> usb_;
  SimFrameFormat format_;
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> expected_;
};

TEST_F(UsbGrab, StreamsPixelExactFrames) {
  struct Row {
    const char* name;
    SimFrameFormat format;
    bool kernel;
    uint32_t blockSize;
    int frames;
  };
  const Row rows[] = {
      {"1920x1200 8-bit, winusb", {1920, 1200, 1, 4}, false, 0x80000, 200},
      {"4632x3488 16-bit, kernel", {4632, 3488, 2, 4}, true, 0x80000, 200},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bus().Reset();
    OpenStreaming(r.format, r.kernel, r.blockSize);
    for (int i = 0; i < r.frames; ++i) {
      // Each frame number differs, so a stale frame cannot pass.
      ASSERT_EQ(Grab(3000, nullptr, false), GRAB_FRAME) << i;
      ASSERT_EQ(FrameNumber(), i);
    }
    EXPECT_EQ(usb_->retryCount, 0u);
    EXPECT_EQ(usb_->badPacketCount, 0u);
    // The pattern itself, sample by sample, in the last frame.
    const uint32_t n = r.frames - 1, w = r.format.width, bpp = r.format.bytesPerPixel;
    for (uint32_t y : {0u, 1u, r.format.height - 1}) {
      for (uint32_t x : {0u, 1u, w - 1}) {
        const uint8_t* p = frame_.data() + (uint64_t(y) * w + x) * bpp;
        const uint32_t v = bpp == 1 ? p[0] : p[0] | p[1] << 8;
        EXPECT_EQ(v, (x + 7 * y + 13 * n) & (bpp == 1 ? 0xFFu : 0xFFFFu)) << x << "," << y;
      }
    }
    usb_.reset();
  }
}

TEST_F(UsbGrab, FaultScripts) {
  using F = SimBulkFault;
  struct Row {
    const char* name;
    bool kernel;
    SimFrameFormat format;
    std::vector<SimBulkFault> faults;
    std::vector<int> results;  // of the grabs that meet the faults
    uint32_t retries;
    uint32_t badPackets;
    int32_t nopacket = 0;
    uint8_t trigger = 0;
    uint8_t recover = 0;
    DWORD timeout = 3000;
    uint8_t blockMode = 0;
    DWORD abortDelay = 0;  // aborted reads end this late
  };
  // 1024-byte blocks; 2.5 blocks, or 3 blocks and an empty end transfer.
  const SimFrameFormat remainder = {64, 36, 1, 256};
  const SimFrameFormat multiple = {64, 44, 1, 256};
  const Row rows[] = {
      {"exact multiple", false, multiple, {}, {}, 0, 0},
      {"remainder", true, remainder, {}, {}, 0, 0},
      {"short block with two reads in flight resynchronises", false, remainder,
       {{F::Short, 2, 0, 100}}, {GRAB_FRAME}, 1, 1},
      {"second bad block ends at the retry limit", false, remainder,
       {{F::Short, 2, 0, 100}, {F::Short, 4, 0, 100}}, {GRAB_NONE}, 1, 2},
      {"missing empty end transfer", true, multiple, {{F::MissingEnd, 1}}, {GRAB_NONE, GRAB_FRAME},
       2, 3},
      {"extra data at the end", false, remainder, {{F::Extra, 1, 0, 100}}, {GRAB_FRAME}, 1, 1},
      {"extra data ending on a whole packet", false, remainder, {{F::Extra, 1, 0, 512}},
       {GRAB_NONE}, 1, 2},
      {"aborted read", false, remainder, {{F::Error, 2, ERROR_OPERATION_ABORTED}}, {GRAB_NONE}, 0, 0},
      {"I/O error with retries left", true, remainder, {{F::Error, 2, ERROR_SEM_TIMEOUT}},
       {GRAB_NONE}, 0, 0},
      {"error 31 on winusb is a lost link", false, remainder, {{F::Error, 2, ERROR_GEN_FAILURE}},
       {GRAB_LINK_LOST}, 0, 0},
      {"error 31 on the kernel path with the link up", true, remainder,
       {{F::Error, 2, ERROR_GEN_FAILURE}}, {GRAB_NONE}, 0, 0},
      {"unplug", true, remainder, {{F::Unplug, 3}}, {GRAB_LINK_LOST}, 0, 0},
      // Four reads in flight: five pipe resets, then the budget is spent.
      {"I/O errors until the budget is spent", false, remainder,
       {{F::Error, 1, ERROR_SEM_TIMEOUT, 0, 0, -1}},
       {GRAB_NONE, GRAB_NONE, GRAB_NONE, GRAB_NONE, GRAB_NONE, GRAB_FAILED}, 0, 0},
      {"budget spent, the link comes back", true, remainder,
       {{F::Error, 1, ERROR_GEN_FAILURE, 0, 0, -1}},
       {GRAB_NONE, GRAB_NONE, GRAB_NONE, GRAB_NONE, GRAB_NONE, GRAB_LINK_BACK, GRAB_FAILED}, 0, 0,
       0, 0, 1},
      {"silence in video mode", false, remainder, {{F::Silence, 1, 0, 0, 700}}, {GRAB_NO_PACKET},
       0, 0, 200},
      {"silence in trigger mode waits for the caller", false, remainder,
       {{F::Silence, 1, 0, 0, 700}}, {GRAB_NONE}, 0, 0, 200, 1, 0, 400},
      // The one slow row: the grab outlasts its 5 s drain until the reads end.
      {"aborted reads that end after the drain's wait", false, remainder,
       {{F::Silence, 1, 0, 0, 700}}, {GRAB_FAILED}, 0, 0, 200, 0, 0, 3000, 0, 5500},
      // Block mode retries three times as often; each short block restarts at the next frame.
      {"block mode: third retry delivers", false, multiple,
       {{F::Short, 2, 0, 100}, {F::Short, 4, 0, 100}, {F::Short, 6, 0, 100}}, {GRAB_FRAME}, 3, 3,
       0, 0, 0, 3000, 1},
      {"block mode: fourth bad block ends at the retry limit", false, multiple,
       {{F::Short, 2, 0, 100}, {F::Short, 4, 0, 100}, {F::Short, 6, 0, 100},
        {F::Short, 8, 0, 100}},
       {GRAB_NONE}, 3, 4, 0, 0, 0, 3000, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bus().Reset();
    TestUsb& usb = OpenStreaming(r.format, r.kernel, 1024);
    usb.nopackettimeout = r.nopacket;
    usb.triggerMode = r.trigger;
    usb.linkRecoverEnabled = r.recover;
    usb.blockMode = r.blockMode;
    ASSERT_EQ(Grab(), GRAB_FRAME);
    ASSERT_EQ(FrameNumber(), 0);
    for (const SimBulkFault& f : r.faults) dev_->bulk.AddFault(f);
    dev_->bulk.SetAbortDelay(r.abortDelay);
    std::vector<int> results;
    for (size_t i = 0; i < r.results.size(); ++i) {
      results.push_back(Grab(r.timeout));
      // A frame delivered after a fault is never a mix of two.
      if (results.back() == GRAB_FRAME) {
        EXPECT_GT(FrameNumber(), 0) << i;
      }
    }
    EXPECT_EQ(results, r.results);
    EXPECT_EQ(usb.retryCount, r.retries);
    EXPECT_EQ(usb.badPacketCount, r.badPackets);
    if (!dev_->plugged) continue;
    // The next frame delivered is whole again.
    dev_->bulk.ClearFaults();
    dev_->bulk.SetAbortDelay(0);
    usb.nopackettimeout = 0;
    usb.linkLost = 0;
    int result = GRAB_NONE;
    for (int i = 0; i < 4 && result == GRAB_NONE; ++i) result = Grab();
    ASSERT_EQ(result, GRAB_FRAME);
    EXPECT_GT(FrameNumber(), 0);
  }
}

TEST_F(UsbGrab, LostLinkStaysLostUntilReopened) {
  using F = SimBulkFault;
  TestUsb& usb = OpenStreaming({64, 36, 1, 256}, false, 1024);
  dev_->bulk.AddFault({F::Error, 1, ERROR_GEN_FAILURE});
  EXPECT_EQ(Grab(), GRAB_LINK_LOST);
  // Any later error of the same open reports the lost link at once.
  dev_->bulk.AddFault({F::Error, 1, ERROR_SEM_TIMEOUT});
  EXPECT_EQ(Grab(), GRAB_LINK_LOST);
  EXPECT_EQ(usb.linkLost, 1);
  usb.CloseUSB();
  ASSERT_EQ(usb.Open(), S_OK);
  EXPECT_EQ(usb.linkLost, 0);
  dev_->bulk.AddFault({F::Error, 1, ERROR_SEM_TIMEOUT});
  EXPECT_EQ(Grab(), GRAB_NONE);
}

TEST_F(UsbGrab, StopEndsTheGrabPromptly) {
  struct Row {
    const char* name;
    bool kernel;
    bool streaming;
    DWORD timeout;
  };
  // A stop ends the grab at once whatever the per-block wait.
  const Row rows[] = {
      {"streaming, winusb", false, true, 10000},
      {"silent camera, kernel", true, false, 10000},
      {"streaming, kernel, 3 s wait", true, true, 3000},
      {"silent camera, winusb, 3 s wait", false, false, 3000},
      {"silent camera, kernel, 5 s wait", true, false, 5000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bus().Reset();
    OpenStreaming({256, 256, 1, 4}, r.kernel, 1024);
    dev_->bulk.SetPacing(r.streaming ? 50 : 0, !r.streaming);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread stopper([stop] {
      Sleep(100);
      SetEvent(stop);
    });
    const DWORD start = GetTickCount();
    int result = GRAB_FRAME;
    while (result == GRAB_FRAME) result = Grab(r.timeout, stop);
    const DWORD took = GetTickCount() - start;
    stopper.join();
    CloseHandle(stop);
    EXPECT_EQ(result, GRAB_NONE);
    EXPECT_LT(took, 1000u);
  }
}

// A link recovery is tried at most once in 30 s, only on the kernel path,
// only for error 31 and only when the camera object enabled it.
TEST_F(UsbGrab, LinkRecoveryIsRateLimited) {
  for (bool kernel : {true, false}) {
    SCOPED_TRACE(kernel ? "kernel" : "winusb");
    Bus().Reset();
    TestUsb& usb = OpenStreaming({64, 36, 1, 256}, kernel, 1024);
    usb.linkRecoverEnabled = 1;
    usb.lastRecoverTick = GetTickCount() - 30001;
    EXPECT_EQ(usb.RecoverUsbLink(ERROR_GEN_FAILURE), kernel);
    EXPECT_FALSE(usb.RecoverUsbLink(ERROR_GEN_FAILURE));
    usb.lastRecoverTick = GetTickCount() - 30001;
    EXPECT_EQ(usb.RecoverUsbLink(ERROR_GEN_FAILURE), kernel);
    usb.lastRecoverTick = GetTickCount() - 60000;
    EXPECT_FALSE(usb.RecoverUsbLink(ERROR_SEM_TIMEOUT));
    usb.linkRecoverEnabled = 0;
    EXPECT_FALSE(usb.RecoverUsbLink(ERROR_GEN_FAILURE));
    usb_.reset();
  }
}

// The camera streams on its own bulk endpoint; the kernel driver reads it
// whatever its number, WinUSB by the number.
TEST_F(UsbGrab, StreamsFromABulkEndpointOtherThanOne) {
  using F = SimBulkFault;
  for (bool kernel : {false, true}) {
    SCOPED_TRACE(kernel ? "kernel" : "winusb");
    Bus().Reset();
    OpenStreaming({64, 36, 1, 256}, kernel, 1024, 4, 2);
    ASSERT_EQ(Grab(), GRAB_FRAME);
    EXPECT_EQ(FrameNumber(), 0);
    // The pipe abort and reset of an I/O error reach the same pipe.
    dev_->bulk.AddFault({F::Error, 2, ERROR_SEM_TIMEOUT});
    EXPECT_EQ(Grab(), GRAB_NONE);
    int result = GRAB_NONE;
    for (int i = 0; i < 4 && result == GRAB_NONE; ++i) result = Grab();
    EXPECT_EQ(result, GRAB_FRAME);
    EXPECT_GT(FrameNumber(), 0);
    usb_.reset();
  }
}

TEST_F(UsbGrab, RefusesWhatDoesNotFit) {
  TestUsb& usb = OpenStreaming({64, 36, 1, 256}, false, 1024);
  std::vector<uint8_t> frame(4096);
  EXPECT_EQ(usb.UsbGrabFrame(frame.data(), nullptr, 2048, 2560, 1000, 0, nullptr), GRAB_FAILED);
  EXPECT_EQ(usb.UsbGrabFrame(frame.data(), nullptr, 1024, 2560, 1000, 5, nullptr), GRAB_FAILED);
  EXPECT_EQ(usb.UsbGrabFrame(nullptr, nullptr, 1024, 2560, 1000, 0, nullptr), GRAB_FAILED);
  EXPECT_TRUE(Journal().Lines("WinUsb_ReadPipe").empty());

  // Block mode counts a block more than a frame of this size holds: a full
  // block the camera sends there is refused, never copied past the frame.
  usb.blockMode = 1;
  dev_->bulk.AddFault({SimBulkFault::Extra, 1, 0, 512});
  std::fill(frame.begin(), frame.end(), 0xA5);
  EXPECT_EQ(usb.UsbGrabFrame(frame.data(), nullptr, 1024, 2560, 1000, 0, nullptr), GRAB_NONE);
  EXPECT_TRUE(std::all_of(frame.begin() + 2560, frame.end(), [](uint8_t b) { return b == 0xA5; }));
  EXPECT_EQ(dev_->bulk.Pending(), 0);

  usb.CloseUSB();
  EXPECT_EQ(usb.UsbGrabFrame(frame.data(), nullptr, 1024, 2560, 1000, 0, nullptr), GRAB_FAILED);
}

TEST_F(UsbGrab, SlowGrabSleepsBeforeEachRead) {
  OpenStreaming({64, 36, 1, 256}, false, 1024);
  const int32_t saved = Switches.SlowGrab;
  Switches.SlowGrab = 15;
  const DWORD start = GetTickCount();
  EXPECT_EQ(Grab(), GRAB_FRAME);
  Switches.SlowGrab = saved;
  EXPECT_GE(GetTickCount() - start, 3 * 15u - 5);  // three reads
}

TEST_F(UsbGrab, EventPipeReads) {
  for (bool kernel : {false, true}) {
    SCOPED_TRACE(kernel ? "kernel" : "winusb");
    const std::unique_ptr<TestUsb> opened = OpenEventPipe(kernel);
    ASSERT_EQ(opened->hrUsb, S_OK);
    TestUsb& usb = *opened;
    uint8_t report[8] = {};

    dev_->bulk.PostReport(0x82, {1, 2, 3});
    EXPECT_EQ(usb.ReadPipe(2, report, sizeof report, nullptr), 3);
    EXPECT_EQ(report[2], 3);

    // A read that waits is released by the camera's FeedPipe request.
    std::thread feeder([&usb] {
      Sleep(50);
      usb.VenCmd(VENREQ_FEED_PIPE, 0, 2);
    });
    EXPECT_EQ(usb.ReadPipe(2, report, sizeof report, nullptr), 0);
    feeder.join();

    // And by the stop event, leaving nothing in flight.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread stopper([stop] {
      Sleep(50);
      SetEvent(stop);
    });
    EXPECT_EQ(usb.ReadPipe(2, report, sizeof report, stop), E_UNEXPECTED);
    stopper.join();
    CloseHandle(stop);
    EXPECT_EQ(dev_->bulk.Pending(), 0);
  }
}

}  // namespace

namespace {

TEST(Calc2630, BlockArithmeticOfTheBridge) {
  struct Row {
    uint32_t total;
    uint32_t kind;
    uint32_t count;
    uint32_t remainder;
  };
  constexpr uint32_t bs = 0x40000;
  const Row rows[] = {
      {3 * bs, GRAB_KIND_MULTIPLE, 4, 0},
      {3 * bs + 0x8000, GRAB_KIND_REMAINDER_4000, 4, 0x8000},
      {3 * bs + 100, GRAB_KIND_OTHER, 5, 100},
  };
  TestUsb usb(L"0-0a1b");
  for (const Row& r : rows) {
    GrabContext ctx = {};
    ctx.total = r.total;
    ctx.blockSize = bs;
    ctx.offset = 77;
    usb.Calc2630(&ctx);
    EXPECT_EQ(ctx.kind, r.kind) << r.total;
    EXPECT_EQ(ctx.count, r.count) << r.total;
    EXPECT_EQ(ctx.remainder, r.remainder) << r.total;
    EXPECT_EQ(ctx.offset, 0u);
  }
}

}  // namespace

namespace {

class UsbGrabThreads : public UsbGrab {};

TEST_F(UsbGrabThreads, RequestsFromOtherThreadsDuringStreaming) {
  for (bool kernel : {false, true}) {
    SCOPED_TRACE(kernel ? "kernel" : "winusb");
    Bus().Reset();
    TestUsb& usb = OpenStreaming({320, 240, 2, 4}, kernel, 0x8000);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> others;
    for (uint16_t t = 0; t < 2; ++t) {
      others.emplace_back([&usb, &done, &failures, t] {
        for (uint16_t i = 0; !done; ++i) {
          const uint16_t address = static_cast<uint16_t>(0x0400 + t);
          uint16_t back = 0;
          if (FAILED(usb.bWriteReg(address, i)) || FAILED(usb.bReadReg(address, &back)) ||
              back != i) {
            ++failures;
          }
        }
      });
    }
    for (int i = 0; i < 30; ++i) {
      ASSERT_EQ(Grab(), GRAB_FRAME) << i;
      ASSERT_EQ(FrameNumber(), i);
    }
    done = true;
    for (std::thread& t : others) t.join();
    EXPECT_EQ(failures, 0);
    usb_.reset();
  }
}

// The event thread and a caller's pass-through read two pipes at once: each
// read ends with its own report, never when the other one completes.
TEST_F(UsbGrabThreads, PipeReadsAtOnceEndWithTheirOwnReports) {
  auto waitPending = [this](int n) {
    for (int i = 0; i < 200 && dev_->bulk.Pending() != n; ++i) Sleep(5);
    return dev_->bulk.Pending() == n;
  };
  for (bool kernel : {false, true}) {
    SCOPED_TRACE(kernel ? "kernel" : "winusb");
    const std::unique_ptr<TestUsb> opened = OpenEventPipe(kernel);
    ASSERT_EQ(opened->hrUsb, S_OK);
    TestUsb& usb = *opened;
    uint8_t first[8] = {}, second[8] = {};
    std::atomic<int32_t> firstResult{-1}, secondResult{-1};
    std::atomic<bool> secondEnded{false};
    std::thread a([&] { firstResult = usb.ReadPipe(2, first, sizeof first, nullptr); });
    EXPECT_TRUE(waitPending(1));
    std::thread b([&] {
      secondResult = usb.ReadPipe(3, second, sizeof second, nullptr);
      secondEnded = true;
    });
    EXPECT_TRUE(waitPending(2));
    dev_->bulk.PostReport(0x82, {1, 2, 3});
    a.join();
    EXPECT_EQ(firstResult, 3);
    Sleep(50);
    EXPECT_FALSE(secondEnded) << "ended with 0x" << std::hex << secondResult;
    dev_->bulk.PostReport(0x83, {4, 5});
    b.join();
    EXPECT_EQ(secondResult, 2);
    EXPECT_EQ(second[1], 5);
    EXPECT_EQ(dev_->bulk.Pending(), 0);
  }
}

}  // namespace
