// The fill thread and the delivery: raw frames cut and binned byte for
// byte, pull mode's ready queues and snaps, the data-callback forms, the
// frame-rate limiter, held back buffers, the end of a failed stream, and a
// start whose threads or sensor fail.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/CameraEvent.h"
#include "device/CUsb.h"
#include "device/FrameConversions.h"
#include "kernels/Binning.h"
#include "pipeline/PlCodes.h"
#include "pipeline/control/PLHlperBase.h"
#include "sim/SimBulk.h"
#include "tests/camera/DeliveryRecorder.h"
#include "tests/camera/SimStream.h"

namespace {

using namespace deliveries;

class Fill : public Stream {
 protected:
  void SetUp() override {
    Stream::SetUp();
    ClearAll();
  }
  HRESULT StartPull() {
    return camera_->start(nullptr, nullptr, nullptr, nullptr, nullptr, 0, OnEvent, 0, nullptr, 0,
                          FALSE);
  }
  HRESULT StartForms(DataCallback1 f1, DataCallback3 f3, DataCallback4 f4, BufferCallback b,
                     EventCallback e = nullptr) {
    return camera_->start(f1, nullptr, f3, f4, b, 0, e, 0, nullptr, 0, FALSE);
  }
  void Snap(uint32_t count, uint32_t callerValue = 0) {
    std::lock_guard<std::mutex> lock(camera_->snapMutex);
    camera_->snapQueue.push_back({camera_->previewIndex, count, callerValue});
    camera_->snapPending = 1;
  }
  size_t Ready(bool still) {
    std::lock_guard<std::mutex> lock(camera_->backMutex);
    return still ? camera_->readyStill.size() : camera_->readyPreview.size();
  }
};

// The reference: mono takes the n x n block, a Bayer frame the n x n
// same-colour samples of its 2n x 2n tile; the saturating sum is the
// BINNING default.
template <class T>
std::vector<T> ReferenceBin(const std::vector<T>& src, uint32_t w, uint32_t h, uint32_t n,
                            bool bayer, uint32_t maxValue, uint32_t* ow, uint32_t* oh) {
  *ow = kernels::BinnedSize(w, n);
  *oh = kernels::BinnedSize(h, n);
  std::vector<T> out(size_t(*ow) * *oh);
  for (uint32_t j = 0; j < *oh; ++j)
    for (uint32_t k = 0; k < *ow; ++k) {
      uint32_t sum = 0;
      for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = 0; b < n; ++b) {
          const uint32_t y = bayer ? 2 * n * (j / 2) + (j & 1) + 2 * a : n * j + a;
          const uint32_t x = bayer ? 2 * n * (k / 2) + (k & 1) + 2 * b : n * k + b;
          sum += src[size_t(y) * w + x];
        }
      out[size_t(j) * *ow + k] = static_cast<T>(std::min(sum, maxValue));
    }
  return out;
}

template <class T>
void CheckRawDelivery(BaseImpl& c, uint8_t format, bool roi, uint32_t factor) {
  const uint32_t W = 960, H = 600;  // preview index 1
  const RECT rect = {31, 18, 31 + 203, 18 + 150};
  std::vector<T> frame(size_t(W) * H + 64);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      frame[size_t(y) * W + x] = static_cast<T>(x * 3 + y * 5 + (x * y) % 17);
  const uint32_t w = roi ? uint32_t(rect.right - rect.left) : W;
  const uint32_t h = roi ? uint32_t(rect.bottom - rect.top) : H;
  std::vector<T> cut(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      cut[size_t(y) * w + x] =
          frame[size_t(y + (roi ? rect.top : 0)) * W + x + (roi ? rect.left : 0)];
  uint32_t bw = w, bh = h;
  std::vector<T> expect = cut;
  if (factor > 1)
    expect = ReferenceBin(cut, w, h, factor, true, sizeof(T) == 1 ? 255u : 65535u, &bw, &bh);

  FrontBufferNode node = {};
  node.data = reinterpret_cast<uint8_t*>(frame.data());
  node.pixelFormat = format;
  node.roiFlag = roi ? 1 : 0;
  node.roi = rect;
  node.binningFactor = static_cast<uint8_t>(factor);
  node.binningMode = 0x00;
  node.info.seq = 41;
  std::vector<T> target(size_t(W) * H + 16, T(0xA5));
  copyBytes = expect.size() * sizeof(T) + 8;
  seen.Clear();
  ASSERT_TRUE(c.Deliver(&node, BackendBuffer{}, target.data(), nullptr, nullptr, false));
  ASSERT_EQ(seen.images, 1);
  EXPECT_EQ(seen.header.biWidth, LONG(bw));
  EXPECT_EQ(seen.header.biHeight, LONG(bh));
  EXPECT_EQ(seen.header.biBitCount, RawFormatBits(format));
  EXPECT_EQ(seen.header.biSizeImage, bw * bh * sizeof(T));
  const int32_t bayer =
      BayerIndexShift(int32_t(c.helper->bayerIndex), roi ? rect.left : 0, roi ? rect.top : 0);
  EXPECT_EQ(seen.header.biCompression, RawFourCc(c.descriptor->flags, format, bayer));
  EXPECT_EQ(seen.fourCc, seen.header.biCompression);
  EXPECT_EQ(seen.info.width, bw);
  EXPECT_EQ(seen.info.height, bh);
  EXPECT_EQ(seen.info.seq, 41u);
  EXPECT_EQ(std::memcmp(target.data(), expect.data(), expect.size() * sizeof(T)), 0);
  EXPECT_EQ(target[expect.size()], T(0xA5));  // nothing written past the image
}

TEST_F(Fill, RawOutputIsTheCutAndBinnedFrameByteForByte) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.put_PreviewSizeIndex(1), S_OK);
  c.settings->rawOutput = 1;
  c.dataCallback4 = Form4;
  for (bool roi : {false, true})
    for (uint32_t factor : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "roi " << roi << ", factor " << factor);
      {
        SCOPED_TRACE("8-bit");
        CheckRawDelivery<uint8_t>(c, 0, roi, factor);
      }
      {
        SCOPED_TRACE("16-bit");
        CheckRawDelivery<uint16_t>(c, 4, roi, factor);
      }
    }
  c.dataCallback4 = nullptr;
  c.settings->rawOutput = 0;
}

TEST_F(Fill, PullModeQueuesImagesAndSnapsGoToTheStillQueue) {
  BaseImpl& c = Open();
  ASSERT_EQ(StartPull(), S_OK);
  ASSERT_NE(c.threadHandles[THREAD_FILL], nullptr);
  ASSERT_TRUE(WaitUntil([&] { return seen.Count(EVENT_IMAGE) >= 2; }));
  std::vector<uint8_t> image(ImageBytes());
  FrameInfo info = {};
  EXPECT_EQ(c.PullPreviewFrame(image.data(), 24, 0, &info), S_OK);
  EXPECT_EQ(info.width, 1920u);
  EXPECT_EQ(info.height, 1200u);
  // The queue never holds more than the pool.
  EXPECT_LE(Ready(false), size_t(c.backendCount));
  EXPECT_EQ(seen.Count(EVENT_STILLIMAGE), 0);

  // The pool is all queued by now: each preview pulled frees a record.
  std::vector<uint8_t> drop(ImageBytes());
  Snap(3);
  ASSERT_TRUE(WaitUntil([&] {
    c.PullPreviewFrame(drop.data(), 24, 0, nullptr);
    return seen.Count(EVENT_STILLIMAGE) == 3;
  }));
  // The stills hold their records until pulled; then previews go on.
  EXPECT_EQ(Ready(true), 3u);
  for (int i = 0; i < 3; ++i) {
    info = {};
    EXPECT_EQ(c.PullStillFrame(image.data(), 24, 0, &info), S_OK);
    EXPECT_EQ(info.width, 1920u);
  }
  EXPECT_EQ(c.PullStillFrame(image.data(), 24, 0, &info), E_PENDING);
  const int images = seen.Count(EVENT_IMAGE);
  ASSERT_TRUE(WaitUntil([&] {
    c.PullPreviewFrame(drop.data(), 24, 0, nullptr);
    return seen.Count(EVENT_IMAGE) >= images + 3;
  }));
  EXPECT_EQ(seen.Count(EVENT_STILLIMAGE), 3);
  c.stop();
  EXPECT_EQ(c.threadHandles[THREAD_FILL], nullptr);
}

TEST_F(Fill, CallbackModeRendersIntoTheCallersBuffersAndMarksSnaps) {
  BaseImpl& c = Open();
  callbackImage.assign(ImageBytes(), 0);
  callbackRaw.assign(1920 * 1200, 0);
  copyBytes = 16;
  skipEvery = 4;  // every fourth frame has no image: skipped
  ASSERT_EQ(StartForms(Form1, nullptr, Form4, Buffers), S_OK);
  ASSERT_NE(c.threadHandles[THREAD_FILL], nullptr);
  ASSERT_TRUE(WaitUntil([&] { return seen.images >= 8; }));
  {
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.header.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(seen.header.biWidth, 1920);
    EXPECT_EQ(seen.header.biHeight, 1200);
    EXPECT_EQ(seen.header.biPlanes, 1);
    EXPECT_EQ(seen.header.biBitCount, 24);
    EXPECT_EQ(seen.header.biCompression, 0u);
    EXPECT_EQ(seen.header.biSizeImage, ImageBytes());
    EXPECT_EQ(seen.info.width, 1920u);
    EXPECT_EQ(seen.callerValue, 0u);
    EXPECT_EQ(seen.rawCopy, callbackRaw.data());
  }
  EXPECT_EQ(seen.stills, 0);

  Snap(2, 99);
  ASSERT_TRUE(WaitUntil([&] { return seen.stills == 4; }));  // two frames, two forms
  const int images = seen.images;
  ASSERT_TRUE(WaitUntil([&] { return seen.images >= images + 6; }));
  EXPECT_EQ(seen.stills, 4);
  c.stop();
  EXPECT_EQ(seen.empties, 0);
  // Read once the fill thread has ended: while it runs, a frame can be
  // between its two forms, and the raw copy half overwritten.
  // Forms 1 and 4 both see each frame; skipped frames reach neither.
  EXPECT_EQ(seen.images % 2, 0);
  EXPECT_LE(seen.images / 2, bufferAsks - bufferAsks / 4);
  // The raw copy is the frame as read: the pattern runs x + 7y.
  const uint8_t origin = callbackRaw[0];
  for (uint32_t y = 0; y < 1200; y += 97)
    for (uint32_t x = 0; x < 1920; x += 131)
      EXPECT_EQ(uint8_t(callbackRaw[size_t(y) * 1920 + x] - origin), uint8_t(x + 7 * y));
}

// The limiter's clock runs with the camera: 20 ms for each frame read, so
// the counts below hold at any pace of the machine.
uint32_t FrameClock(void* camera) { return 1000 + 20 * static_cast<BaseImpl*>(camera)->statOk; }

std::atomic<BaseImpl*> clockCamera{nullptr};
std::atomic<uint32_t> readAtLastStill{0};
std::atomic<int> imagesAtLastStill{0};
void __stdcall Form3NotingStills(void* image, const FrameInfoEx* info, BOOL still, uint32_t context) {
  Form3(image, info, still, context);
  if (!image || !still) return;
  readAtLastStill = clockCamera.load()->statOk.load();
  imagesAtLastStill = seen.images.load();
}

TEST_F(Fill, TheLimiterThinsDeliveriesAndSnapsPassIt) {
  BaseImpl& c = Open();
  dev_->bulk.SetPacing(20, false);
  c.tick = {FrameClock, &c};
  clockCamera = &c;
  c.SetFrameRate(5);
  ASSERT_EQ(StartForms(nullptr, Form3NotingStills, nullptr, nullptr), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return seen.images >= 1; }));
  const uint32_t ok = c.statOk;
  const int images = seen.images;
  // Two seconds of frames at 50 a second: one in ten passes.
  ASSERT_TRUE(WaitUntil([&] { return c.statOk >= ok + 100; }));
  const int delivered = seen.images - images;
  EXPECT_GE(delivered, 7);
  EXPECT_LE(delivered, 12);

  // At one frame a second (the 64-slot history makes it one per 32 frames
  // here), five snap frames come at the camera's pace.
  c.SetFrameRate(1);
  const uint32_t settled = c.statOk;
  ASSERT_TRUE(WaitUntil([&] { return c.statOk >= settled + 55; }));
  const int before = seen.images;
  const uint32_t read = c.statOk;
  Snap(5);
  ASSERT_TRUE(WaitUntil([&] { return seen.stills == 5; }));
  EXPECT_LT(readAtLastStill - read, 40u);
  EXPECT_LE(imagesAtLastStill - before, 5 + 3);
  c.stop();
  clockCamera = nullptr;
}

TEST_F(Fill, HeldBackBuffersHoldTheFillThreadUntilOneReturnsOrStop) {
  BaseImpl& c = Open();
  for (int cycle = 0; cycle < 30; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(StartPull(), S_OK);
    // Nobody pulls: every record ends on the ready queue and the fill
    // thread waits for a free one while frames pile up.
    ASSERT_TRUE(WaitUntil([&] { return Ready(false) == size_t(c.backendCount); }));
    ASSERT_TRUE(WaitUntil([&] { return c.FilledCount() > 0; }));
    if (cycle == 0) {
      BackendBuffer record = {};
      c.TakePreviewBuffer(&record);
      ASSERT_NE(record.buffer, nullptr);
      EXPECT_EQ(Ready(false), size_t(c.backendCount) - 1);
      c.ReturnBuffer(&record);
      EXPECT_TRUE(WaitUntil([&] { return Ready(false) == size_t(c.backendCount); }));
    }
    c.stop();
    for (HANDLE h : c.threadHandles) EXPECT_EQ(h, nullptr);
  }
}

// Each way a stream fails: the data callback gets one call without an
// image, the event callback the error's code on the callback thread.
TEST_F(Fill, AFailedStreamTellsTheCallbacksOnceOnTheCallbackThread) {
  using F = SimBulkFault;
  struct Row {
    const char* name;
    SimBulkFault fault;
    bool clock;
    uint32_t code;
  };
  const Row rows[] = {
      {"read errors", {F::Error, 1, ERROR_SEM_TIMEOUT, 0, 0, -1}, false, EVENT_GRAB_ERROR},
      {"unplugged", {F::Unplug, 2}, false, EVENT_LINK_LOST},
      {"no frame", {F::Silence, 1, 0, 0, 60000}, true, EVENT_NOFRAME_TIMEOUT},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ResetBus();
    seen.Clear();
    BaseImpl& c = Open();
    c.optCallbackThread = 1;
    if (r.clock) {
      c.model->nopackettimeout = 200;
      c.optNoFrameTimeout = 1;
      static std::atomic<uint32_t> now{1000};
      c.tick = {[](void*) -> uint32_t { return now += 4000; }, nullptr};
    }
    ASSERT_EQ(StartForms(nullptr, Form3, nullptr, nullptr, OnEvent), S_OK);
    const DWORD callbackThread = c.threadIds[THREAD_CALLBACK];
    ASSERT_NE(callbackThread, 0u);
    ASSERT_TRUE(WaitUntil([&] { return seen.images >= 2; }));
    dev_->bulk.AddFault(r.fault);
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(r.code) == 1; }, 30000));
    EXPECT_EQ(seen.empties, 1);
    c.stop();
    EXPECT_EQ(seen.empties, 1);
    EXPECT_EQ(seen.afterEmpty, 0);
    std::lock_guard<std::mutex> lock(seen.mutex);
    std::vector<DWORD> errorThreads;
    for (size_t i = 0; i < seen.codes.size(); ++i)
      if (seen.codes[i] >= EVENT_GRAB_ERROR && seen.codes[i] <= EVENT_NOFRAME_TIMEOUT)
        errorThreads.push_back(seen.codeThreads[i]);
    EXPECT_EQ(errorThreads, std::vector<DWORD>{callbackThread});
  }
}

// The nth thread a start makes cannot be made.
int threadsToFail = 0;
HANDLE WINAPI FailingCreateThread(LPSECURITY_ATTRIBUTES a, SIZE_T s, LPTHREAD_START_ROUTINE p,
                                  LPVOID v, DWORD f, LPDWORD id) {
  if (--threadsToFail == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return CreateThread(a, s, p, v, f, id);
}

TEST_F(Fill, AStartWhoseThreadOrSensorFailsLeavesNothingRunning) {
  BaseImpl& c = Open(CAP_EVENT_HARDWARE);
  c.optCallbackThread = 1;
  c.optEventHardware = 1;
  // Grab, fill, callback and event thread, in the order start makes them.
  for (int nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    threadsToFail = nth;
    c.createThread = FailingCreateThread;
    EXPECT_EQ(StartForms(nullptr, Form3, nullptr, nullptr, OnEvent),
              HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(c.started, 0);
    for (HANDLE h : c.threadHandles) EXPECT_EQ(h, nullptr);
    EXPECT_EQ(dev_->winUsbHandles, 0);
    c.createThread = CreateThread;
  }
  sony_->SetSensorReadyDelay(-1);
  EXPECT_TRUE(FAILED(StartForms(nullptr, Form3, nullptr, nullptr, OnEvent)));
  EXPECT_EQ(c.started, 0);
  for (HANDLE h : c.threadHandles) EXPECT_EQ(h, nullptr);
  sony_->SetSensorReadyDelay(0);
  seen.Clear();
  ASSERT_EQ(StartForms(nullptr, Form3, nullptr, nullptr, OnEvent), S_OK);
  EXPECT_TRUE(WaitUntil([&] { return seen.images >= 2; }));
  c.stop();
}

// Formats of two and three bytes a pixel stream whole with auto exposure
// on: the front buffers hold the frame as the camera sends it, the raw
// output is that frame byte for byte and the processed image stays within
// its buffer.
TEST_F(Fill, FramesOfWideFormatsFitTheirBuffersWithAutoExposure) {
  const struct {
    uint8_t format;
    ModelFlags flag;
  } rows[] = {{5, CAP_Y411}, {6, CAP_VUYY}, {7, CAP_Y444}, {8, CAP_RGB888}, {11, CAP_UYVY}};
  constexpr uint32_t W = 1920, H = 1200, kGuard = 64;
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "pixel format " << int(row.format));
    ResetBus();
    ClearAll();
    BaseImpl& c = Open(row.flag);
    ASSERT_EQ(c.put_PixelFormat(row.format), S_OK);
    const uint32_t bpp = PixelFormatBytes(row.format);
    const SimFrameFormat sent{W, H, bpp, 4};
    dev_->bulk.Configure(sent);
    ASSERT_EQ(c.put_AutoExpoEnable(TRUE), S_OK);

    // Processed output: the preview pin's pull.
    ASSERT_EQ(StartPlain(), S_OK);
    ASSERT_NE(c.helper->Context()->params.aeEnable, 0);
    EXPECT_GE(c.helper->rawFrameCapacity, sent.FrameBytes());
    std::vector<uint8_t> image(ImageBytes() + kGuard, 0xA5);
    for (int frames = 0; frames < 3;) {
      const HRESULT hr = c.PullFrontFrame(image.data(), uint32_t(ImageBytes()), nullptr, nullptr);
      ASSERT_TRUE(SUCCEEDED(hr));
      if (hr == S_OK) ++frames;
    }
    EXPECT_EQ(std::count(image.end() - kGuard, image.end(), 0xA5), kGuard);
    c.stop();

    // Raw output: the frame as sent, from the fill thread's copy.
    c.settings->rawOutput = 1;
    ASSERT_EQ(StartPull(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(EVENT_IMAGE) >= 2; }));
    std::vector<uint8_t> raw(sent.ImageBytes() + kGuard, 0xA5);
    FrameInfo info = {};
    ASSERT_EQ(c.PullPreviewFrame(raw.data(), 24, 0, &info), S_OK);
    EXPECT_EQ(info.width, W);
    EXPECT_EQ(info.height, H);
    // The first sample, 13 n, names the frame.
    const uint32_t n = (raw[0] | raw[1] << 8) / 13;
    std::vector<uint8_t> expect(sent.ImageBytes());
    SimPatternFill(sent, n, 0, expect.data(), sent.ImageBytes());
    EXPECT_EQ(std::memcmp(raw.data(), expect.data(), expect.size()), 0);
    EXPECT_EQ(std::count(raw.end() - kGuard, raw.end(), 0xA5), kGuard);
    c.stop();
    c.settings->rawOutput = 0;
  }
}

}  // namespace
