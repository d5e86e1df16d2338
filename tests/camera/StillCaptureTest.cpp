// Stills at a resolution of their own (snap and the still pin's pull), the
// software trigger and flush, on a streaming simulated camera.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "core/CameraEvent.h"
#include "device/CUsb.h"
#include "tests/camera/DeliveryRecorder.h"
#include "tests/camera/SimStream.h"

namespace {

using namespace deliveries;

// The sensor mode register's writes of one still: to the still size, back.
const std::vector<std::string> kSwitchThereAndBack = {"fpga 0x2000=0x0001", "fpga 0x2000=0x0000"};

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

}  // namespace
