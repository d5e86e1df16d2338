// Stills at a resolution of their own (snap and the still pin's pull), the
// software trigger and flush, on a streaming simulated camera.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/CameraEvent.h"
#include "core/EventHandle.h"
#include "core/ModelRegistry.h"
#include "device/CUsb.h"
#include "device/QuillonImpl.h"
#include "sim/SimIsp.h"
#include "tests/camera/DeliveryRecorder.h"
#include "tests/camera/SimStream.h"

namespace {

using namespace deliveries;

// The sensor mode register's writes of one still: to the still size, back.
const std::vector<std::string> kSwitchThereAndBack = {"fpga 0x2000=0x0001", "fpga 0x2000=0x0000"};

// A caller's event for a call that may wait for a frame: set once ms have
// passed unless the call returned first, so a read that never gets its
// frame fails the test instead of hanging it.
class Deadline {
 public:
  explicit Deadline(DWORD ms) {
    fire_.create(true);
    done_.create(true);
    thread_ = std::thread([this, ms] {
      if (WaitForSingleObject(done_.get(), ms) == WAIT_TIMEOUT) SetEvent(fire_.get());
    });
  }
  ~Deadline() {
    SetEvent(done_.get());
    thread_.join();
  }
  HANDLE Event() const { return fire_.get(); }

 private:
  EventHandle fire_, done_;
  std::thread thread_;
};

// The first model with a camera that takes its trigger itself: bTrigger
// hands the count to the camera in one request, which the simulated
// camera answers with that many frames of its triggered pacing.
constexpr uint8_t VENREQ_TEST_TRIGGER = 0x60;

class CTriggeredArvo : public CArvo02300Rezpix {
 public:
  using CArvo02300Rezpix::CArvo02300Rezpix;
  HRESULT bTrigger(uint16_t count) override { return VenRegWrite(VENREQ_TEST_TRIGGER, 0, count); }
};

BaseImpl* CreateTriggeredArvo(const wchar_t* id, Implcfg* settings, const ModelDescriptor* d) {
  return CreateModel<CTriggeredArvo>(id, settings, d);
}

class Still : public Stream {
 protected:
  void SetUp() override {
    Stream::SetUp();
    ClearAll();
    Journal().Clear();
  }
  HRESULT StartPull(EventCallback e = OnEvent, BufferCallback b = nullptr) {
    return camera_->start(nullptr, nullptr, nullptr, nullptr, b, 0, e, 0, nullptr, 0, FALSE);
  }
  HRESULT StartForms(DataCallback1 f1, DataCallback3 f3) {
    return camera_->start(f1, nullptr, f3, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, FALSE);
  }
  size_t ReadyStill() {
    std::lock_guard<std::mutex> lock(camera_->backMutex);
    return camera_->readyStill.size();
  }
  size_t ReadyPreview() {
    std::lock_guard<std::mutex> lock(camera_->backMutex);
    return camera_->readyPreview.size();
  }
  // The camera of the triggering model, its frames paced by its triggers.
  BaseImpl& OpenTriggered(ModelFlags flags) {
    BaseImpl& c = Open(flags, 0, L"eeprom=0", CreateTriggeredArvo);
    dev_->firmware.SetHandler(VENREQ_TEST_TRIGGER, [this](SimFirmware& fw, SimControl& r) {
      if (!fw.RegisterForm(r)) return DWORD(ERROR_INVALID_PARAMETER);
      if (r.in) {
        r.data[0] = 0;
        r.transferred = 1;
      }
      fw.Journal().Add(SimFormat("trigger %u", r.value));
      dev_->bulk.Trigger(r.value);
      return DWORD(0);
    });
    dev_->bulk.SetPacing(0, true);
    c.model->triggerMode = 1;
    return c;
  }
  void SnapAtTheStillSize(bool pull);
  // The sensor mode register's writes, in order.
  std::vector<std::string> Sizes() { return Journal().Lines("fpga 0x2000="); }
};

TEST_F(Still, SnapArgumentsAndState) {
  BaseImpl& c = Open();
  EXPECT_EQ(c.Snap(1, 1, 0), E_UNEXPECTED);  // not started
  ASSERT_EQ(StartPlain(), S_OK);
  EXPECT_EQ(c.Snap(1, 0, 0), E_INVALIDARG);
  EXPECT_EQ(c.Snap(2, 1, 0), E_INVALIDARG);  // two still sizes
  descriptor_.stillCount = 0;
  EXPECT_EQ(c.Snap(1, 1, 0), E_NOTIMPL);
  EXPECT_EQ(c.Snap(0, 1, 0), S_OK);  // the preview index needs no still size
  descriptor_.stillCount = 2;
  c.model->triggerMode = 1;
  EXPECT_EQ(c.Snap(0, 1, 0), E_UNEXPECTED);
  c.model->triggerMode = 0;
  ASSERT_EQ(c.put_StillSizeIndex(1), S_OK);
  EXPECT_EQ(c.Snap(0xFFFFFFFF, 2, 7), S_OK);
  {
    std::lock_guard<std::mutex> lock(c.snapMutex);
    ASSERT_EQ(c.snapQueue.size(), 2u);
    EXPECT_EQ(c.snapQueue.back().index, 1u);  // -1: the current still index
    EXPECT_EQ(c.snapQueue.back().count, 2u);
    EXPECT_EQ(c.snapQueue.back().callerValue, 7u);
  }
  c.stop();  // without a fill thread they wait for stop
  std::lock_guard<std::mutex> lock(c.snapMutex);
  EXPECT_TRUE(c.snapQueue.empty());
}

// Three stills at the still size: one switch there and one back, then the
// preview goes on at its own size.
void Still::SnapAtTheStillSize(bool pull) {
  BaseImpl& c = Open();
  ASSERT_EQ(pull ? StartPull() : StartForms(nullptr, Form3), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return pull ? seen.Count(EVENT_IMAGE) >= 2 : seen.images >= 2; }));
  Journal().Clear();
  ASSERT_EQ(c.Snap(1, 3, 0), S_OK);
  if (pull) {
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(EVENT_STILLIMAGE) == 3; }));
    std::vector<uint8_t> image(DibStride(960, 3, 8) * 600);
    for (int i = 0; i < 3; ++i) {
      FrameInfo info = {};
      ASSERT_EQ(c.PullStillFrame(image.data(), 24, 0, &info), S_OK);
      EXPECT_EQ(info.width, 960u);
      EXPECT_EQ(info.height, 600u);
    }
    // The spares are back on their stack, none lost.
    std::lock_guard<std::mutex> lock(c.backMutex);
    EXPECT_EQ(c.spareStill.size(), c.spareBuffers.size());
  } else {
    ASSERT_TRUE(WaitUntil([&] { return seen.stills == 3; }));
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.stillWidths, (std::vector<uint32_t>{960, 960, 960}));
  }
  const int images = pull ? seen.Count(EVENT_IMAGE) : seen.images.load();
  ASSERT_TRUE(WaitUntil([&] {
    if (pull) {
      std::vector<uint8_t> drop(ImageBytes());
      c.PullPreviewFrame(drop.data(), 24, 0, nullptr);
    }
    return (pull ? seen.Count(EVENT_IMAGE) : seen.images.load()) >= images + 3;
  }));
  EXPECT_EQ(Sizes(), kSwitchThereAndBack);
  EXPECT_EQ(pull ? seen.Count(EVENT_STILLIMAGE) : seen.stills.load(), 3);
  c.stop();
}

TEST_F(Still, SnapAtTheStillSizeWithCallbacks) { SnapAtTheStillSize(false); }
TEST_F(Still, SnapAtTheStillSizeWhenPulled) { SnapAtTheStillSize(true); }

TEST_F(Still, StillsIntoTheCallersBuffersStayTheCallers) {
  BaseImpl& c = Open();
  callbackImage.assign(DibStride(1920, 3, 8) * 1200, 0);
  callbackRaw.clear();
  ASSERT_EQ(StartPull(OnEvent, Buffers), S_OK);
  ASSERT_EQ(c.Snap(1, 2, 0), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return seen.Count(EVENT_STILLIMAGE) == 2; }));
  BackendBuffer record = {};
  c.TakeStillBuffer(&record);
  EXPECT_EQ(record.buffer, callbackImage.data());
  EXPECT_EQ(record.still, STILL_CALLER);
  c.ReturnBuffer(&record);  // not taken into the pool
  c.FreeBuffer(&record);
  {
    std::lock_guard<std::mutex> lock(c.backMutex);
    for (const BackendBuffer& b : c.freeQueue) EXPECT_NE(b.buffer, callbackImage.data());
    EXPECT_TRUE(c.spareStill.empty());
  }
  ASSERT_EQ(ReadyStill(), 1u);
  c.stop();  // the second still's record goes, its buffer stays the caller's
  EXPECT_EQ(ReadyStill(), 0u);
  callbackImage[0] = 1;  // still ours to write
}

TEST_F(Still, ARecordHeldOverARestartIsFreedNotPooled) {
  BaseImpl& c = Open();
  ASSERT_EQ(StartPull(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return seen.Count(EVENT_IMAGE) >= 1; }));
  BackendBuffer held = {};
  ASSERT_TRUE(WaitUntil([&] {
    c.TakePreviewBuffer(&held);
    return held.buffer != nullptr;
  }));
  c.stop();
  ASSERT_EQ(StartPull(), S_OK);
  c.ReturnBuffer(&held);
  std::lock_guard<std::mutex> lock(c.backMutex);
  EXPECT_EQ(c.poolBuffers.size(), size_t(c.backendCount));
  size_t records = c.freeQueue.size() + c.readyPreview.size();
  EXPECT_LE(records, size_t(c.backendCount));
}

// Software trigger on a free-running camera: exactly as many images as
// asked, also when the trigger comes from the event callback itself.
std::atomic<int> retriggers{0};
BaseImpl* triggerTarget = nullptr;
void __stdcall RetriggerOnImage(uint32_t code, uint32_t context) {
  OnEvent(code, context);
  if (code == EVENT_IMAGE && retriggers.fetch_sub(1) > 0) triggerTarget->trigger(1);
}

TEST_F(Still, TriggerCountsFramesAlsoFromTheEventCallback) {
  BaseImpl& c = Open();
  EXPECT_EQ(c.trigger(1), E_UNEXPECTED);  // not started
  c.model->triggerMode = 1;
  ASSERT_EQ(StartForms(nullptr, Form3), S_OK);
  Sleep(300);
  EXPECT_EQ(seen.images, 0);  // the budget starts spent
  ASSERT_EQ(c.trigger(2), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return seen.images >= 2; }));
  Sleep(300);
  EXPECT_EQ(seen.images, 2);
  ASSERT_EQ(c.trigger(0), S_OK);
  Sleep(200);
  EXPECT_EQ(seen.images, 2);
  ASSERT_EQ(c.trigger(0xFFFF), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return seen.images >= 12; }));
  ASSERT_EQ(c.trigger(0), S_OK);
  c.stop();

  // Pull mode: each image's event triggers the next one on the fill thread.
  ClearAll();
  retriggers = 4;
  triggerTarget = &c;
  ASSERT_EQ(StartPull(RetriggerOnImage), S_OK);
  ASSERT_EQ(c.trigger(1), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return seen.Count(EVENT_IMAGE) == 5; }));
  Sleep(300);
  EXPECT_EQ(seen.Count(EVENT_IMAGE), 5);
  c.stop();
  c.model->triggerMode = 0;
  EXPECT_EQ(c.trigger(1), E_UNEXPECTED);  // not in a trigger mode

  descriptor_.flags |= CAP_TRIGGER_SINGLE;
  EXPECT_EQ(c.trigger(2), E_INVALIDARG);
  descriptor_.flags &= ~CAP_TRIGGER_SINGLE;
}

TEST_F(Still, HardwareTriggerModelsAskTheTransport) {
  BaseImpl& c = Open(CAP_TRIGGER1);
  c.model->triggerMode = 1;
  ASSERT_EQ(StartPlain(), S_OK);
  EXPECT_EQ(c.trigger(1), E_NOTIMPL);  // the first model keeps the default
  c.stop();
}

TEST_F(Still, FlushEmptiesTheFrontAndReadyPreviewButNotTheStills) {
  BaseImpl& c = Open();
  ASSERT_EQ(StartPull(), S_OK);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(c.backMutex);
    return c.readyPreview.size() == size_t(c.backendCount);
  }));
  {
    std::lock_guard<std::mutex> lock(c.backMutex);
    c.readyStill.push_back(c.readyPreview.back());
    c.readyPreview.pop_back();
  }
  ASSERT_TRUE(WaitUntil([&] { return c.FilledCount() > 0; }));
  const int32_t n = c.Flush();
  EXPECT_GE(n, c.backendCount - 1);
  EXPECT_EQ(ReadyStill(), 1u);
  c.stop();
}

// The still pin's pull: the still size as RGB24, a short buffer refused
// untouched, a second still path refused at once, a read with no frame
// ended by the caller's event or by stop.
TEST_F(Still, PullStillTakesTheStillSizeAndNeverHangs) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.put_StillSizeIndex(1), S_OK);
  const size_t bytes = DibStride(960, 3, 8) * 600;
  std::vector<uint8_t> image(bytes + 1, 0xA5);
  ASSERT_EQ(StartPlain(), S_OK);
  Journal().Clear();
  EXPECT_EQ(c.pullaxstill(image.data(), uint32_t(bytes - 1), nullptr), E_FAIL);
  EXPECT_EQ(std::count(image.begin(), image.end(), 0xA5), std::ptrdiff_t(bytes + 1));
  EXPECT_TRUE(Sizes().empty());
  ASSERT_EQ(c.pullaxstill(image.data(), uint32_t(bytes), nullptr), S_OK);
  EXPECT_EQ(image[bytes], 0xA5);
  EXPECT_EQ(Sizes(), kSwitchThereAndBack);
  // The preview goes on pixel-exact: the pattern runs x + 7y.
  FrontBufferNode* node = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    node = c.TakeFilled();
    return node != nullptr;
  }));
  const uint8_t origin = node->data[0];
  for (uint32_t y = 0; y < 1200; y += 101)
    for (uint32_t x = 0; x < 1920; x += 127)
      EXPECT_EQ(uint8_t(node->data[size_t(y) * 1920 + x] - origin), uint8_t(x + 7 * y));
  c.Recycle(node);

  // Another still path holds the grab thread.
  ASSERT_TRUE(c.ParkGrabThread());
  EXPECT_EQ(c.pullaxstill(image.data(), uint32_t(bytes), nullptr), E_FAIL);
  c.ResumeGrabThread();

  // No frame comes: the caller's event ends the read, and so does stop.
  dev_->bulk.SetPacing(20, true);
  EventHandle caller;
  ASSERT_TRUE(caller.create(true));
  std::thread setter([&] {
    Sleep(200);
    SetEvent(caller.get());
  });
  EXPECT_EQ(c.pullaxstill(image.data(), uint32_t(bytes), caller.get()), S_FALSE);
  setter.join();
  HRESULT hr = E_UNEXPECTED;
  std::thread pin([&] { hr = c.pullaxstill(image.data(), uint32_t(bytes), nullptr); });
  Sleep(200);
  c.stop();
  pin.join();
  EXPECT_NE(hr, S_OK);
}

// A camera that takes its trigger itself: each trigger(n) reaches it as
// one request and gives exactly n frames. The software trigger's flush and
// budget stay out of it: the images already queued are kept.
TEST_F(Still, AHardwareTriggerGivesExactlyTheFramesAsked) {
  BaseImpl& c = OpenTriggered(CAP_TRIGGER1);
  ASSERT_EQ(StartPull(), S_OK);
  Journal().Clear();
  Sleep(200);
  EXPECT_EQ(seen.Count(EVENT_IMAGE), 0);  // free-running reads, no frame untriggered
  struct Step {
    uint16_t count;
    int images;  // queued after the step
  };
  for (const Step& s : {Step{2, 2}, Step{0, 2}, Step{1, 3}}) {
    SCOPED_TRACE(s.count);
    ASSERT_EQ(c.trigger(s.count), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(EVENT_IMAGE) >= s.images; }));
    Sleep(200);
    EXPECT_EQ(seen.Count(EVENT_IMAGE), s.images);
    EXPECT_EQ(ReadyPreview(), size_t(s.images));
  }
  EXPECT_EQ(Journal().Lines("trigger "),
            (std::vector<std::string>{"trigger 2", "trigger 0", "trigger 1"}));
  EXPECT_EQ(c.triggerBudget.load(), 0);
  c.stop();
}

// What a triggering camera refuses before the request, and a request the
// camera fails.
TEST_F(Still, AHardwareTriggerRefusedOrFailed) {
  struct Row {
    const char* name;
    ModelFlags flags;
    uint8_t mode;
    bool fails;
    uint16_t count;
    HRESULT hr;
    std::vector<std::string> requests;
  };
  const Row rows[] = {
      {"single trigger, two frames", CAP_TRIGGER1 | CAP_TRIGGER_SINGLE, 1, false, 2, E_INVALIDARG, {}},
      {"single trigger, one frame", CAP_TRIGGER1 | CAP_TRIGGER_SINGLE, 1, false, 1, S_OK, {"trigger 1"}},
      {"second trigger kind", CAP_TRIGGER2, 2, false, 3, S_OK, {"trigger 3"}},
      {"video mode", CAP_TRIGGER1, 0, false, 1, E_UNEXPECTED, {}},
      {"request failed", CAP_TRIGGER1, 1, true, 1, HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ResetBus();
    BaseImpl& c = OpenTriggered(r.flags);
    c.model->triggerMode = r.mode;
    ASSERT_EQ(StartPlain(), S_OK);
    if (r.mode) {
      EXPECT_EQ(c.Snap(1, 1, 0), E_UNEXPECTED);
    }
    Journal().Clear();
    if (r.fails) dev_->firmware.AddFault({.request = VENREQ_TEST_TRIGGER});
    EXPECT_EQ(c.trigger(r.count), r.hr);
    EXPECT_EQ(Journal().Lines("trigger "), r.requests);
    c.stop();
  }
}

// The still pin in a trigger mode: a software trigger's spent budget does
// not keep the grab thread from parking; a camera that triggers itself
// sends the still when triggered, and without a trigger the caller's event
// ends the read. Afterwards only a trigger gives frames again.
TEST_F(Still, PullStillInATriggerMode) {
  struct Row {
    const char* name;
    bool hardware;
    bool trigger;  // trigger(1) once the still read waits
    HRESULT hr;
  };
  const Row rows[] = {
      {"software trigger, budget spent", false, false, S_OK},
      {"hardware trigger", true, true, S_OK},
      {"hardware trigger never sent", true, false, S_FALSE},
  };
  const size_t bytes = DibStride(960, 3, 8) * 600;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ResetBus();
    BaseImpl& c = r.hardware ? OpenTriggered(CAP_TRIGGER1) : Open();
    c.model->triggerMode = 1;
    ASSERT_EQ(c.put_StillSizeIndex(1), S_OK);
    ASSERT_EQ(StartPlain(), S_OK);
    Sleep(100);
    ASSERT_EQ(c.FilledCount(), 0);
    Journal().Clear();
    std::thread trigger;
    if (r.trigger)
      trigger = std::thread([&] {
        // The still read is waiting at the still size.
        if (WaitUntil([&] { return sony_->Mode() == 1 && dev_->bulk.Pending() > 0; }))
          c.trigger(1);
      });
    std::vector<uint8_t> image(bytes);
    {
      Deadline deadline(r.hr == S_OK ? 10000 : 300);
      EXPECT_EQ(c.pullaxstill(image.data(), uint32_t(bytes), deadline.Event()), r.hr);
    }
    if (trigger.joinable()) trigger.join();
    EXPECT_EQ(Sizes(), kSwitchThereAndBack);
    Sleep(100);
    EXPECT_EQ(c.FilledCount(), 0);
    ASSERT_EQ(c.trigger(1), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return c.FilledCount() == 1; }));
    Sleep(100);
    EXPECT_EQ(c.FilledCount(), 1);
    c.stop();
  }
}

// flush's bit 1 throws the queued images away and counts them; bit 0
// empties a camera's frame memory (CAP_DDR) and counts nothing; a failed
// frame-memory request is the result.
TEST_F(Still, FlushCountsTheQueueAndEmptiesTheFrameMemory) {
  using Lines = std::vector<std::string>;
  const Lines memory = {"fpga 0xB200=0x0001", "reg 0x0000=0x0000", "fpga 0xB200=0x0000"};
  const Lines failed = {"fpga 0xB200=0x0001", "fault 0x2A err=31"};
  const HRESULT kFailed = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
  struct Row {
    const char* name;
    ModelFlags flags;
    uint32_t mode;
    bool fails;
    bool queueFlushed;
    int32_t result;  // -1: the pool's count
    Lines requests;
  };
  const Row rows[] = {
      {"frame memory", CAP_DDR, 1, false, false, 0, memory},
      {"queue and frame memory", CAP_DDR, 3, false, true, -1, memory},
      {"queue only", CAP_DDR, 2, false, true, -1, {}},
      {"no frame memory", 0, 3, false, true, -1, {}},
      {"frame memory fails", CAP_DDR, 1, true, false, kFailed, failed},
      {"frame memory fails after the queue", CAP_DDR, 3, true, true, kFailed, failed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ResetBus();
    ClearAll();
    BaseImpl& c = Open(r.flags);
    dev_->bulk.SetPacing(0, true);
    ASSERT_EQ(StartPull(), S_OK);
    const int32_t pool = c.backendCount;
    dev_->bulk.Trigger(pool);
    ASSERT_TRUE(WaitUntil([&] { return ReadyPreview() == size_t(pool); }));
    Journal().Clear();
    if (r.fails) dev_->firmware.AddFault({.request = VENREQ_DDR_FLUSH});
    EXPECT_EQ(c.flush(r.mode), r.result == -1 ? pool : r.result);
    Lines requests;
    for (const std::string& l : Journal().Lines())
      if (l.rfind("fpga 0xB200=", 0) == 0 || l.rfind("reg ", 0) == 0 || l.rfind("fault ", 0) == 0)
        requests.push_back(l);
    EXPECT_EQ(requests, r.requests);
    EXPECT_EQ(ReadyPreview(), r.queueFlushed ? 0u : size_t(pool));
    c.stop();
  }
}

// A camera whose sensor windows the ROI (CAP_ROI_HW): a still switches the
// window to the still size and back to the whole preview, so the ROI is
// written again before the preview goes on; without it the camera would
// send whole frames where the grab thread reads the ROI's.
class WindowedStill : public Stream {
 protected:
  void SetUp() override {
    Stream::SetUp();
    ClearAll();
  }
  void TearDown() override {
    if (camera_) camera_->close();
    camera_ = nullptr;
    isp_.reset();
    copyBytes = 0;
    Stream::TearDown();
  }
  // The registered ISP model with the window, streaming raw 8-bit frames
  // of the ROI to data-callback form 4.
  BaseImpl& StartWithRoi() {
    SimDeviceConfig config;
    config.pid = 0x111A;
    dev_ = &Plug(config);
    sony_ = std::make_unique<SimSony>(*dev_, SimSonyModel::Brisa06300);
    isp_ = std::make_unique<SimIsp>(dev_->firmware, 60);
    const ModelRegistryEntry& e = ModelSlot(uint32_t(FindModelByPid(config.pid)));
    camera_ = e.factory(dev_->WinUsbId().c_str(), new Implcfg(L"VARDENT_CAMERA", L"eeprom=0"),
                        e.descriptor);
    EXPECT_NE(camera_, nullptr);
    BaseImpl& c = *camera_;
    c.helper->upsideDown = 0;
    EXPECT_EQ(c.put_StillSizeIndex(1), S_OK);
    EXPECT_EQ(c.put_Roi(kRoi.left, kRoi.top, kWidth, kHeight), S_OK);
    c.settings->rawOutput = 1;
    copyBytes = size_t(kWidth) * kHeight;
    EXPECT_EQ(c.start(nullptr, nullptr, nullptr, Form4, nullptr, 0, nullptr, 0, nullptr, 0, FALSE),
              S_OK);
    return c;
  }
  // The newest image is a preview of the ROI, the simulated camera's pattern
  // (x + 7y) pixel for pixel.
  void ExpectRoiPreview() {
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.header.biWidth, LONG(kWidth));
    EXPECT_EQ(seen.header.biHeight, LONG(kHeight));
    ASSERT_EQ(seen.image.size(), copyBytes);
    const uint8_t origin = seen.image[0];
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        wrong += uint8_t(seen.image[size_t(y) * kWidth + x] - origin) != uint8_t(x + 7 * y);
    EXPECT_EQ(wrong, 0);
  }
  void StillKeepsTheRoi(bool snap);

  // On the window's grid (columns of 8, rows of 2), so it is taken as it is.
  static constexpr RECT kRoi = {64, 32, 1088, 544};
  static constexpr uint32_t kWidth = 1024, kHeight = 512;
  std::unique_ptr<SimIsp> isp_;
};

void WindowedStill::StillKeepsTheRoi(bool snap) {
  BaseImpl& c = StartWithRoi();
  ASSERT_TRUE(WaitUntil([&] { return seen.images >= 2; }));
  ExpectRoiPreview();
  Journal().Clear();
  if (snap) {
    ASSERT_EQ(c.Snap(1, 1, 0), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return seen.stills == 1; }));
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.stillWidths, std::vector<uint32_t>{1536});
  } else {
    std::vector<uint8_t> image(DibStride(1536, 3, 8) * 1024);
    Deadline deadline(10000);
    ASSERT_EQ(c.pullaxstill(image.data(), uint32_t(image.size()), deadline.Event()), S_OK);
  }
  // The window's width (in columns of 8): the still's, the whole preview's,
  // the ROI's.
  EXPECT_EQ(Journal().Lines("fpga 0xA200="),
            (std::vector<std::string>{"fpga 0xA200=0x00C0", "fpga 0xA200=0x0180",
                                      "fpga 0xA200=0x0080"}));
  const int images = seen.images;
  ASSERT_TRUE(WaitUntil([&] { return seen.images >= images + 2; }));
  ExpectRoiPreview();
  c.stop();
}

TEST_F(WindowedStill, TheStillPinsStillKeepsTheRoi) { StillKeepsTheRoi(false); }
TEST_F(WindowedStill, ASnapKeepsTheRoi) { StillKeepsTheRoi(true); }

}  // namespace
