// Sizes, the ROI, output geometry, exposure, gain and the measurement
// rectangles of the camera object, over the first model on a simulated
// camera (and the test camera where no device is wanted).
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/BaseImpl.h"
#include "core/CameraOption.h"
#include "core/SoftwareBinning.h"
#include "device/CUsb.h"
#include "device/models/CArvo02300Rezpix.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"
#include "sim/SimBulk.h"
#include "sim/SimSony.h"
#include "tests/camera/TestCamera.h"
#include "tests/camera/SimStream.h"
#include "tests/device/SimFixture.h"

namespace {

// The tests set a value on the camera object and check both the value read back and where it
// arrived: the model, the pipeline context, the stored settings, the simulated sensor or a frame.
// Opening plugs in a simulated device, attaches its sensor and creates the camera over them, and
// closing goes the other way round, camera first. Work done by the camera's threads is awaited by
// polling a condition with this function. The raw-data callback reports into one file-wide record,
// which a test clears before it counts calls.
bool WaitFor(const std::function<bool()>& done, DWORD ms = 10000) {
  // Only the requested sleeps are counted, so the real wait can be longer than ms.
  for (DWORD waited = 0; waited < ms; waited += 5) {
    if (done()) return true;
    Sleep(5);
  }
  // One more look catches a condition that came true during the last sleep, and gives a wait of 0
  // ms its single check.
  return done();
}

// The starting format of 99 is none of the formats used here, so a callback that never ran can't
// pass for one that reported format 0.
struct RawSeen {
  int calls = 0;
  RECT rect = {};
  bool hadRect = false;
  uint32_t format = 99;
  uint32_t context = 0;
} rawSeen;

void __stdcall RecordRaw(void*, const RECT* roi, uint32_t format, uint32_t context) {
  ++rawSeen.calls;
  rawSeen.hadRect = roi != nullptr;
  // The rectangle is copied out, so the tests don't depend on the caller's pointer after the call
  // returns.
  if (roi) rawSeen.rect = *roi;
  rawSeen.format = format;
  rawSeen.context = context;
}

class Geometry : public SimTest {
 protected:
  // The camera is closed while its sensor and device still exist, since it may still talk to them.
  // A test that opens twice repeats these steps and resets the bus in between.
  void TearDown() override {
    if (camera_) camera_->close();
    camera_ = nullptr;
    sony_.reset();
    SimTest::TearDown();
  }
  // The extra flags switch on optional features of the model, and maxSpeed is the highest
  // frame-rate level, 0 for none. The camera keeps the address of the descriptor, so the
  // descriptor is a member of the fixture and is filled in before the camera is created.
  BaseImpl& Open(ModelFlags extraFlags = 0, uint32_t maxSpeed = 0,
                 const wchar_t* options = L"eeprom=0") {
    SimDeviceConfig c;
    c.pid = 0x3723;
    dev_ = &Plug(c);
    sony_ = std::make_unique<SimSony>(*dev_, SimSonyModel::Arvo02300);
    descriptor_ = ArvoTestDescriptor(extraFlags);
    descriptor_.maxSpeed = maxSpeed;
    descriptor_.pixelWidth = 5.86f;
    descriptor_.pixelHeight = 5.86f;
    camera_ = CreateArvo02300Rezpix(dev_->WinUsbId().c_str(),
                                    new Implcfg(L"VARDENT_CAMERA", options), &descriptor_);
    EXPECT_NE(camera_, nullptr);
    // The simulated stream must match the format the camera reads: 1920 x 1200 at one byte a
    // pixel. A test that changes the pixel format configures it again.
    dev_->bulk.Configure({1920, 1200, 1, 4});
    dev_->bulk.SetStreaming(true);
    return *camera_;
  }
  HRESULT Start() {
    return camera_->start(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                          FALSE);
  }
  // The ROI as the model holds it, in rows of the readout. On an upside-down image this differs
  // from what get_Roi reports.
  RECT Requested() {
    RECT r;
    camera_->model->GetRoi(&r);
    return r;
  }
  bool Pending() {
    // The grab thread clears the flag while it runs, so it is read under the model's mutex.
    std::lock_guard<std::mutex> lock(camera_->model->mutex);
    return camera_->model->roiPending != 0;
  }

  ModelDescriptor descriptor_ = {};
  SimDevice* dev_ = nullptr;
  std::unique_ptr<SimSony> sony_;
  BaseImpl* camera_ = nullptr;
};

// The Windows headers define no comparison for RECT. Tests write EXPECT_TRUE(a == b), because the
// templates behind EXPECT_EQ would not find an operator that lives in this unnamed namespace.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(Geometry, PreviewAndStillSizesByIndexAndBySize) {
  BaseImpl& c = Open();
  int32_t w = 0, h = 0;
  ASSERT_EQ(c.get_PreviewSizeAt(1, &w, &h), S_OK);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 600);
  // Either output pointer may be null, and the other is still written.
  EXPECT_EQ(c.get_PreviewSizeAt(0, nullptr, &h), S_OK);
  EXPECT_EQ(h, 1200);
  EXPECT_EQ(c.get_PreviewSizeAt(2, &w, &h), E_INVALIDARG);
  uint32_t index = 9;
  EXPECT_EQ(c.get_PreviewSizeIndex(nullptr), E_POINTER);

  struct Case {
    int32_t width, height;
    HRESULT hr;
    uint32_t index;
  };
  // A zero width or height matches on the other one alone, and both zero is an error. The order
  // matters: the refused sizes expect index 1 because the third row selected it.
  const Case cases[] = {{960, 600, S_OK, 1},
                        {1920, 0, S_OK, 0},
                        {0, 600, S_OK, 1},
                        {0, 0, E_INVALIDARG, 1},
                        {1280, 720, E_INVALIDARG, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.width << "x" << k.height);
    EXPECT_EQ(c.put_PreviewSize(k.width, k.height), k.hr);
    ASSERT_EQ(c.get_PreviewSizeIndex(&index), S_OK);
    EXPECT_EQ(index, k.index);
    ASSERT_EQ(c.get_PreviewSize(&w, &h), S_OK);
    EXPECT_EQ(w, k.index ? 960 : 1920);
  }
  EXPECT_EQ(c.put_PreviewSizeIndex(2), E_INVALIDARG);

  EXPECT_EQ(c.put_StillSize(1920, 1200), S_OK);
  ASSERT_EQ(c.get_StillSizeIndex(&index), S_OK);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(c.put_StillSize(640, 480), E_INVALIDARG);
  EXPECT_EQ(c.put_StillSizeIndex(2), E_INVALIDARG);
  EXPECT_EQ(c.put_StillSizeIndex(1), S_OK);
  ASSERT_EQ(c.get_StillSize(&w, &h), S_OK);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(c.get_StillSizeAt(2, &w, &h), E_INVALIDARG);
  EXPECT_EQ(c.get_StillSizeIndex(nullptr), E_POINTER);

  // The preview index changes only while stopped; the still index always.
  ASSERT_EQ(Start(), S_OK);
  EXPECT_EQ(c.put_PreviewSizeIndex(0), E_UNEXPECTED);
  EXPECT_EQ(c.put_StillSizeIndex(0), S_OK);
  c.stop();
  EXPECT_EQ(c.put_PreviewSizeIndex(0), S_OK);
}

TEST_F(Geometry, RatesPixelSizeDepthAndDescriptor) {
  BaseImpl& c = Open();
  EXPECT_EQ(c.get_MaxFpsAt(0), 30u);
  EXPECT_EQ(c.get_MaxFpsAt(1), 65u);
  // Beyond the table the rate is 0 and not an error code, also for the largest unsigned index.
  EXPECT_EQ(c.get_MaxFpsAt(2), 0u);  // beyond the table
  EXPECT_EQ(c.get_MaxFpsAt(0xFFFFFFFF), 0u);
  EXPECT_EQ(c.get_MaxFps(), c.get_MaxFpsAt(c.previewIndex));

  float x = -1, y = -1;
  EXPECT_EQ(c.get_PixelSize(0, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(c.get_PixelSize(2, &x, &y), E_INVALIDARG);
  uint32_t factor = 0, divisor = 0;
  ASSERT_EQ(c.get_PreviewSizeRatio(1, &factor, &divisor), S_OK);
  ASSERT_NE(divisor, 0u);
  ASSERT_EQ(c.get_PixelSize(1, &x, nullptr), S_OK);  // only x is written
  // A pixel of a reduced size covers more of the sensor, so its size grows by the ratio. A ratio
  // of 2 to 1 would give 11.72.
  EXPECT_FLOAT_EQ(x, float(factor) * 5.86f / float(divisor));
  // The refused call above was given the address of y, so the untouched -1 shows that it wrote
  // nothing.
  EXPECT_EQ(y, -1);
  ASSERT_EQ(c.get_PixelSize(1, nullptr, &y), S_OK);
  EXPECT_FLOAT_EQ(y, x);

  EXPECT_EQ(c.get_MaxBitDepth(), 12u);
  EXPECT_EQ(c.IsMonochrome(), S_FALSE);
  BOOL high = TRUE;
  EXPECT_EQ(c.get_HighBitDepth(nullptr), E_POINTER);
  ASSERT_EQ(c.get_HighBitDepth(&high), S_OK);
  EXPECT_EQ(high, IsHighDepthPixelFormat(c.helper->pixelFormat) ? TRUE : FALSE);
  const ModelDescriptor* d = nullptr;
  EXPECT_EQ(c.get_ModelDescriptor(nullptr), E_POINTER);
  ASSERT_EQ(c.get_ModelDescriptor(&d), S_OK);
  EXPECT_EQ(d, &descriptor_);
}

TEST(RawFormat, FourCcAndBitsPerFormat) {
  // The first character goes into the lowest byte, so the code reads as its text in little-endian
  // memory.
  const auto cc = [](const char* s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
  };
  struct Case {
    ModelFlags flags;
    uint8_t format;
    int32_t bayer;
    const char* code;  // null: none
    uint32_t bits;
  };
  // A Bayer index past 3 has no code but keeps its bits. Formats 9 and 10 give RGGB here although
  // Bayer 0 and 2 mean GBRG and BGGR in the plain formats. The mono flag wins over the format,
  // even for format 12, which has 0 bits.
  const Case cases[] = {
      {0, 0, 0, "GBRG", 8},         {0, 0, 1, "RGGB", 8},   {0, 2, 2, "BGGR", 12},
      {0, 4, 3, "GRBG", 16},        {0, 1, 7, "GRBG", 10},  {0, 0, 4, nullptr, 8},
      {0, 5, 1, "Y411", 12},        {0, 6, 1, "VUYY", 16},  {0, 7, 1, "Y444", 24},
      {0, 8, 1, "RGB8", 24},        {0, 9, 0, "RGGB", 8},   {0, 10, 2, "RGGB", 12},
      {0, 11, 1, "UYVY", 12},       {0, 12, 1, nullptr, 0}, {CAP_MONO, 0, 4, "YYYY", 8},
      {CAP_MONO, 12, 1, "YYYY", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(k.format) << " bayer " << k.bayer);
    EXPECT_EQ(RawFourCc(k.flags, k.format, k.bayer), k.code ? cc(k.code) : 0u);
    EXPECT_EQ(RawFormatBits(k.format), k.bits);
  }
}

TEST_F(Geometry, RawFormatOfTheCurrentFormat) {
  BaseImpl& c = Open();
  uint32_t code = 0, bits = 0;
  ASSERT_EQ(c.get_RawFormat(&code, &bits), S_OK);
  EXPECT_EQ(code, RawFourCc(descriptor_.flags, c.helper->pixelFormat,
                            static_cast<int32_t>(c.helper->bayerIndex)));
  EXPECT_EQ(bits, RawFormatBits(c.helper->pixelFormat));
  EXPECT_EQ(c.get_RawFormat(nullptr, nullptr), S_OK);
  // Format 12 has neither a code nor bits, which the getter reports as an error in place of two
  // zeros.
  c.helper->pixelFormat = 12;
  EXPECT_EQ(c.get_RawFormat(&code, &bits), E_UNEXPECTED);
}

TEST_F(Geometry, RoiRequestsAndReadBack) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.put_PreviewSizeIndex(1), S_OK);  // 960 x 600
  // With the image upright, the rows asked for and the rows the model holds are the same, so one
  // table serves both.
  c.helper->upsideDown = 0;
  struct Case {
    uint32_t x, y, w, h;
    HRESULT hr;
    RECT requested;  // after the call
  };
  const RECT none = {};
  // A refused request must leave the earlier ROI standing, so those rows repeat the last accepted
  // rectangle. The edges are checked by sum: 946 + 16 = 962 is past 960, while 944 + 16 = 960 just
  // fits.
  const Case cases[] = {
      {100, 200, 640, 320, S_OK, {100, 200, 740, 520}},
      {1, 0, 16, 16, E_INVALIDARG, {100, 200, 740, 520}},  // odd
      {2, 2, 14, 16, E_INVALIDARG, {100, 200, 740, 520}},  // narrower than 16
      {2, 2, 16, 14, E_INVALIDARG, {100, 200, 740, 520}},  // lower than 16
      {0, 0, 0, 16, E_INVALIDARG, {100, 200, 740, 520}},
      {960, 0, 16, 16, E_INVALIDARG, {100, 200, 740, 520}},  // outside
      {0, 600, 16, 16, E_INVALIDARG, {100, 200, 740, 520}},
      {946, 0, 16, 16, E_INVALIDARG, {100, 200, 740, 520}},  // past the right
                                                             // edge
      {0, 586, 16, 16, E_INVALIDARG, {100, 200, 740, 520}},
      {0, 0, 962, 600, E_INVALIDARG, {100, 200, 740, 520}},
      {944, 584, 16, 16, S_OK, {944, 584, 960, 600}},  // the last corner
      {0, 0, 960, 600, S_OK, none},                    // the whole frame
      {0, 0, 16, 16, S_OK, {0, 0, 16, 16}},
      {0, 0, 0, 0, S_OK, none},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << ", " << k.y << ", " << k.w << ", " << k.h);
    EXPECT_EQ(c.put_Roi(k.x, k.y, k.w, k.h), k.hr);
    EXPECT_TRUE(Requested() == k.requested);
    if (k.hr != S_OK) continue;
    uint32_t x = 1, y = 1, w = 1, h = 1;
    ASSERT_EQ(c.get_Roi(&x, &y, &w, &h), S_OK);
    // The whole frame is held as an empty rectangle, the same as no ROI, and reads back as the
    // full preview size.
    const bool full = k.requested == none;
    EXPECT_EQ(x, full ? 0 : k.x);
    EXPECT_EQ(y, full ? 0 : k.y);
    EXPECT_EQ(w, full ? 960 : k.w);
    EXPECT_EQ(h, full ? 600 : k.h);
  }
  EXPECT_EQ(c.get_Roi(nullptr, nullptr, nullptr, nullptr), S_OK);
}

TEST_F(Geometry, UpsideDownRoiCountsRowsFromTheOtherEnd) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.put_PreviewSizeIndex(1), S_OK);  // 960 x 600
  c.helper->upsideDown = 1;
  ASSERT_EQ(c.put_Roi(0, 0, 64, 32), S_OK);
  // The 32 rows at the top of the shown image are the last ones of the readout: 600 - 0 - 32 = 568
  // up to 600.
  EXPECT_TRUE(Requested() == (RECT{0, 568, 64, 600}));
  uint32_t x = 1, y = 1, w = 0, h = 0;
  ASSERT_EQ(c.get_Roi(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 32u);
  ASSERT_EQ(c.put_Roi(10, 100, 64, 32), S_OK);
  // 600 - 100 - 32 = 468, and reading back turns the bottom edge round again: 600 - 500 = 100.
  EXPECT_TRUE(Requested() == (RECT{10, 468, 74, 500}));
  ASSERT_EQ(c.get_Roi(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(y, 100u);
}

TEST_F(Geometry, AChangedPreviewIndexClearsTheRoiAndTheSameKeepsIt) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.put_PreviewSizeIndex(0), S_OK);
  ASSERT_EQ(c.put_Roi(0, 0, 64, 64), S_OK);
  // The camera isn't streaming, so no grab thread takes the request and it stays pending.
  ASSERT_TRUE(Pending());
  ASSERT_EQ(c.put_PreviewSizeIndex(0), S_OK);
  EXPECT_FALSE(Requested() == RECT{});
  ASSERT_EQ(c.put_PreviewSizeIndex(1), S_OK);
  EXPECT_TRUE(Requested() == RECT{});
  // The pending flag goes together with the rectangle. Otherwise a ROI meant for the old size
  // would be applied to the new one.
  EXPECT_FALSE(Pending());
  uint32_t w = 0, h = 0;
  ASSERT_EQ(c.get_Roi(nullptr, nullptr, &w, &h), S_OK);
  EXPECT_EQ(w, 960u);
  EXPECT_EQ(h, 600u);
}

TEST_F(Geometry, FinalSizeBinsToEvenAndTurnsWithTheRotation) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.put_PreviewSizeIndex(0), S_OK);
  ASSERT_NE(c.helper->Context(), nullptr);
  PlContextBase& ctx = *c.helper->Context();
  uint32_t w = 0, h = 0;
  EXPECT_EQ(c.get_FinalSize(&w, nullptr), E_POINTER);
  struct Case {
    uint32_t roiW, roiH;
    uint8_t binning;
    uint32_t rotate;
    uint32_t w, h;
  };
  // The low bits of the binning value are the factor and the high bits its mode, so 3 and 0x83
  // give one size. 1000 / 3 = 333 is cut to the even 332. Binning comes before the turn: 1000 x
  // 600 by 2 is 500 x 300, and a quarter turn makes it 300 x 500.
  const Case cases[] = {
      {0, 0, 1, 0, 1920, 1200},
      {1000, 600, 3, 0, 332, 200},
      {1000, 600, 0x83, 0, 332, 200},
      {1000, 600, 1, PL_OPT_ROTATE_90, 600, 1000},
      {1000, 600, 1, PL_OPT_ROTATE_270, 600, 1000},
      {1000, 600, 1, PL_OPT_ROTATE_180, 1000, 600},
      {1000, 600, 2, PL_OPT_ROTATE_90, 300, 500},
      {64, 32, 8, 0, 8, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.roiW << " binning " << int(k.binning));
    ASSERT_EQ(c.put_Roi(0, 0, k.roiW, k.roiH), S_OK);
    c.model->binning = k.binning;
    // Only the rotation bits are replaced, and the other option flags keep their values.
    ctx.params.optionFlags = (ctx.params.optionFlags & ~PL_OPT_ROTATE_MASK) | k.rotate;
    ASSERT_EQ(c.get_FinalSize(&w, &h), S_OK);
    EXPECT_EQ(w, k.w);
    EXPECT_EQ(h, k.h);
  }
  c.model->binning = 1;
  ctx.params.optionFlags &= ~PL_OPT_ROTATE_MASK;
}

TEST_F(Geometry, RoiOnAStreamingCameraRestartsAndFramesCarryIt) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.put_PreviewSizeIndex(0), S_OK);
  c.helper->upsideDown = 0;
  ASSERT_EQ(Start(), S_OK);
  // A first good frame shows that the stream really runs before the ROI is changed under it.
  ASSERT_TRUE(WaitFor([&] { return c.statOk >= 1; }));
  ASSERT_EQ(c.put_Roi(64, 32, 320, 240), S_OK);
  EXPECT_EQ(c.started, 1);
  ASSERT_NE(c.threadHandles[THREAD_GRAB], nullptr);
  // The same ROI again changes nothing and does not restart.
  const HANDLE grab = c.threadHandles[THREAD_GRAB];
  ASSERT_EQ(c.put_Roi(64, 32, 320, 240), S_OK);
  EXPECT_EQ(c.threadHandles[THREAD_GRAB], grab);

  FrontBufferNode* node = nullptr;
  // Frames filled without the ROI may come first. Each is given back before the next is taken, so
  // the wait can't drain the pool, and the node that ends the wait stays with the test until it is
  // recycled below.
  ASSERT_TRUE(WaitFor([&] {
    if (node) c.Recycle(node);
    node = c.TakeFilled();
    return node && node->roiFlag;
  }));
  EXPECT_TRUE(node->roi == (RECT{64, 32, 384, 272}));
  // The model reads the whole frame; the pattern runs x + 7y per sample.
  const uint8_t* data = node->data;
  // The pattern's start value isn't fixed, so samples are compared by their distance from the
  // first ROI pixel. It must be read now, because the delivery below moves the data.
  const uint8_t origin = data[32 * 1920 + 64];
  for (uint32_t y = 0; y < 240; y += 37)
    for (uint32_t x = 0; x < 320; x += 29)
      EXPECT_EQ(uint8_t(data[(32 + y) * 1920 + 64 + x] - origin), uint8_t(x + 7 * y));

  // The raw-data callback gets the ROI packed, with its rectangle.
  rawSeen = {};
  c.rawDataCallback = RecordRaw;
  c.rawDataContext = 77;
  // The ROI rows are packed in place at the start of the node's buffer, so afterwards row y begins
  // at y * 320 and no longer at (32 + y) * 1920 + 64.
  c.DeliverRawFrame(node);
  ASSERT_EQ(rawSeen.calls, 1);
  EXPECT_TRUE(rawSeen.rect == (RECT{64, 32, 384, 272}));
  EXPECT_EQ(rawSeen.context, 77u);
  EXPECT_EQ(rawSeen.format, node->pixelFormat);
  for (uint32_t y = 0; y < 240; y += 37)
    for (uint32_t x = 0; x < 320; x += 29)
      EXPECT_EQ(uint8_t(data[y * 320 + x] - origin), uint8_t(x + 7 * y));
  c.rawDataCallback = nullptr;
  c.Recycle(node);
  c.stop();
  EXPECT_TRUE(Requested() == (RECT{64, 32, 384, 272}));  // kept over the stop
}

TEST_F(Geometry, RawDeliveryFlipsTheRectangleAndBinsTheFrame) {
  BaseImpl& c = Open();
  ASSERT_EQ(c.put_PreviewSizeIndex(1), S_OK);  // 960 x 600
  std::vector<uint8_t> frame(960 * 600, 10);
  FrontBufferNode node = {};
  // The node is built by hand over a local buffer, so the delivery is tested without a running
  // stream.
  node.data = frame.data();
  node.pixelFormat = 0;
  node.roiFlag = 1;
  node.roi = {0, 500, 64, 600};
  node.binningFactor = 2;
  node.binningMode = 0x00;
  c.helper->upsideDown = 1;
  c.rawDataCallback = RecordRaw;
  rawSeen = {};
  c.DeliverRawFrame(&node);
  ASSERT_EQ(rawSeen.calls, 1);
  // The rectangle is turned to the shown image, 600 - 600 = 0 and 600 - 500 = 100, and stays in
  // unbinned pixels although the frame was binned by 2.
  EXPECT_TRUE(rawSeen.rect == (RECT{0, 0, 64, 100}));
  EXPECT_EQ(frame[0], 40);  // four samples of 10, summed
  // A ROI outside the frame as read is not handed on.
  node.roi = {0, 0, 64, 64};
  node.full = {100, 100, 200, 200};
  c.DeliverRawFrame(&node);
  EXPECT_EQ(rawSeen.calls, 1);
  // Without a ROI: the whole preview size and no rectangle.
  node.roiFlag = 0;
  node.binningFactor = 1;
  c.DeliverRawFrame(&node);
  EXPECT_EQ(rawSeen.calls, 2);
  EXPECT_FALSE(rawSeen.hadRect);
  c.rawDataCallback = nullptr;
}

TEST(SoftwareBinning, ModesAndFactorsOnAFlatFrame) {
  struct Case {
    uint32_t factor;
    uint8_t mode;
    uint32_t bits;
    uint16_t sample;
    uint16_t first;  // the first output sample
  };
  // Mode 0x00 sums and stops at the largest value: 4 * 100 gives 255, and 4 * 2000 gives 4095 in
  // 12 bits. Mode 0x40 sums and lets the sample wrap: 400 - 256 = 144, and 9 * 30 - 256 = 14,
  // while 8000 fits the 16-bit sample and is kept. Mode 0x80 averages, so a flat frame stays as it
  // is. Factors 1 and 9 change nothing.
  const Case cases[] = {
      {2, 0x00, 8, 100, 255},  {2, 0x40, 8, 100, 144},    {2, 0x80, 8, 100, 100},
      {2, 0x10, 8, 100, 100},  {3, 0x00, 8, 20, 180},     {3, 0x40, 8, 30, 14},
      {3, 0x80, 8, 30, 30},    {2, 0x00, 12, 2000, 4095}, {2, 0x40, 12, 2000, 8000},
      {8, 0x80, 16, 999, 999}, {1, 0x00, 8, 100, 100},    {9, 0x00, 8, 100, 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.factor << " mode " << int(k.mode) << " bits " << k.bits);
    // On a flat frame it makes no difference which neighbours are combined, so the Bayer and the
    // plain form must give the same first sample.
    for (bool bayer : {false, true}) {
      if (k.bits > 8) {
        std::vector<uint16_t> f(64 * 64, k.sample);
        SoftwareBinning(f.data(), 64, 64, k.factor, k.mode, k.bits, bayer);
        EXPECT_EQ(f[0], k.first);
      } else {
        std::vector<uint8_t> f(64 * 64, uint8_t(k.sample));
        SoftwareBinning(f.data(), 64, 64, k.factor, k.mode, k.bits, bayer);
        EXPECT_EQ(f[0], k.first);
      }
    }
  }
}

// Formats of one sample per pixel are binned; YUV and RGB frames are
// never: BINNING is refused in them, and a binning set in another format
// stays set but leaves their frames and the final size whole.
TEST_F(Geometry, BinningAppliesOnlyToFormatsOfOneSamplePerPixel) {
  struct Row {
    uint8_t format;
    ModelFlags flags;  // the flag that makes the format available
    bool binned;
  };
  const Row rows[] = {
      {0, 0, true},
      {2, 0, true},
      {9, CAP_FORMAT9, true},
      {10, CAP_FORMAT10, true},
      {5, CAP_Y411, false},
      {6, CAP_VUYY, false},
      {7, CAP_Y444, false},
      {8, CAP_RGB888, false},
      {11, CAP_UYVY, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "pixel format " << int(row.format));
    // Each row needs its own descriptor flags, and these are fixed when the camera is created. So
    // the last camera is closed and the bus emptied before the next one is opened.
    if (camera_) camera_->close();
    camera_ = nullptr;
    sony_.reset();
    Bus().Reset();
    BaseImpl& c = Open(row.flags);
    ASSERT_EQ(c.put_PreviewSizeIndex(0), S_OK);
    ASSERT_EQ(c.helper->pixelFormat, 0);
    // Set while the camera is still in format 0, which accepts binning. In the YUV and RGB formats
    // the same call would be refused. The value means factor 2, averaged.
    ASSERT_EQ(c.put_Option(BINNING, 0x82), S_OK);
    if (row.format) {
      ASSERT_EQ(c.put_PixelFormat(row.format), S_OK);
    }
    ASSERT_EQ(c.helper->pixelFormat, row.format);
    int32_t value = 0;
    ASSERT_EQ(c.get_Option(BINNING, &value), S_OK);
    EXPECT_EQ(value, 0x82);
    uint32_t w = 0, h = 0;
    ASSERT_EQ(c.get_FinalSize(&w, &h), S_OK);
    // 1920 / 2 = 960 for a binned format, while the others keep the full width although the option
    // still reads 0x82.
    EXPECT_EQ(w, row.binned ? 960u : 1920u);
    EXPECT_EQ(h, row.binned ? 600u : 1200u);
    // The frames read carry the binning they get; only the nodes are
    // looked at, so auto exposure stays off.
    dev_->bulk.Configure({1920, 1200, PixelFormatBytes(row.format), 4});
    ASSERT_EQ(c.put_AutoExpoEnable(FALSE), S_OK);
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(c.helper->Context()->params.aeEnable, 0);
    FrontBufferNode* node = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (node = c.TakeFilled()) != nullptr; }));
    EXPECT_EQ(node->pixelFormat, row.format);
    EXPECT_EQ(node->binningFactor, row.binned ? 2 : 1);
    c.Recycle(node);
    c.stop();
    // Asked for in the format itself.
    EXPECT_EQ(c.put_Option(BINNING, 0x83), row.binned ? S_OK : E_NOTIMPL);
    ASSERT_EQ(c.get_Option(BINNING, &value), S_OK);
    EXPECT_EQ(value, row.binned ? 0x83 : 0x82);
    EXPECT_EQ(c.put_Option(BINNING, 1), S_OK);  // off is always allowed
  }
}

TEST_F(Geometry, LiveRoiIsTakenByTheGrabThreadWithoutARestart) {
  // The god option makes the ROI live: the request is left for the running grab thread, where the
  // camera would otherwise be restarted.
  BaseImpl& c = Open(0, 0, L"eeprom=0;god=1");
  ASSERT_EQ(c.settings->god, 1);
  c.helper->upsideDown = 0;
  ASSERT_EQ(Start(), S_OK);
  ASSERT_TRUE(WaitFor([&] { return c.statOk >= 1; }));
  const HANDLE grab = c.threadHandles[THREAD_GRAB];
  ASSERT_EQ(c.put_Roi(0, 0, 256, 128), S_OK);
  EXPECT_EQ(c.threadHandles[THREAD_GRAB], grab);
  // The grab thread clears the flag when it takes the request, at a time of its own, so this has
  // to be awaited.
  EXPECT_TRUE(WaitFor([&] { return !Pending(); }));
  c.stop();
}

// --- exposure, gain and auto exposure ---

TEST_F(Geometry, ExposureTimeReachesTheSensorAndRoundsToTheFlickerGrid) {
  BaseImpl& c = Open();
  ASSERT_EQ(Start(), S_OK);
  // Auto exposure is switched off first, or it could change the time and gain between setting them
  // and reading the sensor.
  ASSERT_EQ(c.put_AutoExpoEnable(0), S_OK);
  ASSERT_EQ(c.put_ExpoTime(20000), S_OK);
  uint32_t t = 0;
  ASSERT_EQ(c.get_ExpoTime(&t), S_OK);
  EXPECT_EQ(t, 20000u);
  // The value read back is the one asked for, while the sensor is only expected to come near it,
  // so the simulated sensor is compared with a tolerance.
  EXPECT_NEAR(sony_->ExposureUs(), 20000.0, 100.0);
  ASSERT_EQ(c.put_ExpoGain(200), S_OK);
  uint16_t g = 0;
  ASSERT_EQ(c.get_ExpoGain(&g), S_OK);
  EXPECT_EQ(g, 200);
  EXPECT_NEAR(sony_->GainPercent(), 200.0, 5.0);

  struct Case {
    int32_t hz;
    uint32_t time, real;
  };
  // Setting 2 does no rounding. Setting 1 rounds to the nearest 10000 us, the flicker period of 50
  // Hz light, with halves going up: 25000 gives 30000. Setting 0 uses the 8333.3 us of 60 Hz
  // light: 20000 is nearest to two periods, 16666. The result is at least one period, so 3000
  // gives 10000 and 1000 gives 8333.
  const Case cases[] = {{2, 23000, 23000}, {1, 23000, 20000}, {1, 25000, 30000},
                        {1, 3000, 10000},  {0, 20000, 16666}, {0, 1000, 8333}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.hz << " " << k.time);
    ASSERT_EQ(c.put_LightFrequency(k.hz), S_OK);
    int32_t hz = -1;
    ASSERT_EQ(c.get_LightFrequency(&hz), S_OK);
    EXPECT_EQ(hz, k.hz);
    // Written straight into the context, so the getter's rounding is tested on its own, without
    // the setter or the sensor.
    c.helper->Context()->params.expoTime = k.time;
    uint32_t real = 0;
    ASSERT_EQ(c.get_RealExpoTime(&real), S_OK);
    EXPECT_EQ(real, k.real);
  }
  EXPECT_EQ(c.put_LightFrequency(3), E_INVALIDARG);
  // 258 has the valid value 2 in its low byte, so this shows that the whole number is checked
  // before it is stored.
  EXPECT_EQ(c.put_LightFrequency(258), E_INVALIDARG);
  EXPECT_EQ(c.put_LightFrequency(-1), E_INVALIDARG);
  EXPECT_EQ(c.get_RealExpoTime(nullptr), E_POINTER);
  EXPECT_EQ(c.get_ExpoTime(nullptr), E_POINTER);
  c.stop();
}

TEST_F(Geometry, AutoExposureLimitsAndTargetAreClamped) {
  BaseImpl& c = Open();
  PlContextBase& ctx = *c.helper->Context();
  struct Target {
    uint16_t value;
    HRESULT hr;
    uint8_t stored;
  };
  // Only the low byte counts, and it must lie from 16 to 220: 0x110 is taken as 16 and 0x1DC as
  // 220. A refused target keeps the one before it, here 220.
  const Target targets[] = {{120, S_OK, 120},  {0x110, S_OK, 16},        {16, S_OK, 16},
                            {220, S_OK, 220},  {221, E_INVALIDARG, 220}, {15, E_INVALIDARG, 220},
                            {0x1DC, S_OK, 220}};
  for (const Target& k : targets) {
    SCOPED_TRACE(k.value);
    EXPECT_EQ(c.put_AutoExpoTarget(k.value), k.hr);
    uint16_t t = 0;
    ASSERT_EQ(c.get_AutoExpoTarget(&t), S_OK);
    EXPECT_EQ(t, k.stored);
  }
  ctx.aeStatus = 1;
  ASSERT_EQ(c.put_AutoExpoTarget(100), S_OK);
  EXPECT_EQ(ctx.aeStatus, 2);  // a changed target starts the search again

  const uint32_t tmin = c.helper->expoMin;
  const uint16_t gmin = c.helper->gainMin;
  struct Minimum {
    uint32_t time;
    uint16_t gain;
    uint32_t storedTime;
    uint16_t storedGain;
  };
  // A zero asks for the defaults of 10000 us and 100 percent gain, raised to the camera's own
  // minimum if that is higher. The 1 is a real request and is only raised to the minimum.
  const Minimum minima[] = {
      {0, 0, std::max<uint32_t>(10000, tmin), std::max<uint16_t>(100, gmin)},
      {1, 1, tmin, gmin},
      {50000, 300, 50000, 300},
  };
  for (const Minimum& k : minima) {
    SCOPED_TRACE(k.time);
    ASSERT_EQ(c.put_AeMinTimeGain(k.time, k.gain), S_OK);
    uint32_t t = 0;
    uint16_t g = 0;
    ASSERT_EQ(c.get_AeMinTimeGain(&t, &g), S_OK);
    EXPECT_EQ(t, k.storedTime);
    EXPECT_EQ(g, k.storedGain);
    // The limits must also reach the running context, or auto exposure would go on with the old
    // ones.
    EXPECT_EQ(ctx.aeTimeMin, k.storedTime);
    EXPECT_EQ(ctx.aeGainMin, k.storedGain);
  }
  ASSERT_EQ(c.put_AeMaxTimeGain(200000, 300), S_OK);
  uint32_t t = 0;
  uint16_t g = 0;
  ASSERT_EQ(c.get_AeMaxTimeGain(&t, nullptr), S_OK);
  ASSERT_EQ(c.get_AeMaxTimeGain(nullptr, &g), S_OK);
  EXPECT_EQ(t, 200000u);
  EXPECT_EQ(g, 300);

  int32_t on = -1;
  ASSERT_EQ(c.put_AutoExpoEnable(1), S_OK);
  ASSERT_EQ(c.get_AutoExpoEnable(&on), S_OK);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(c.get_AutoExpoEnable(nullptr), E_POINTER);
  EXPECT_EQ(c.get_AutoExpoTarget(nullptr), E_POINTER);
}

TEST_F(Geometry, FrameRateLevelIsCappedAndPersisted) {
  {
    BaseImpl& c = Open();  // no levels
    EXPECT_EQ(c.put_FrameRate(1), E_NOTIMPL);
    uint16_t level = 0;
    EXPECT_EQ(c.get_FrameRate(&level), E_UNEXPECTED);
    c.close();
    camera_ = nullptr;
    sony_.reset();
    SimBus::Get().Reset();
  }
  BaseImpl& c = Open(0, 2);
  struct Case {
    uint32_t value;
    uint16_t level;
  };
  // The value is cut to 16 bits first and capped at level 2 afterwards. So 0x10000 becomes 0 and
  // 0x10001 becomes 1, while 7 becomes 2.
  const Case cases[] = {{1, 1}, {7, 2}, {0x10000, 0}, {0x10001, 1}, {2, 2}, {0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    // Set before each call, so the zero checked below can only come from the setter, which makes
    // the bandwidth be chosen again.
    c.helper->bandwidthChosen = 1;
    ASSERT_EQ(c.put_FrameRate(k.value), S_OK);
    uint16_t level = 9;
    ASSERT_EQ(c.get_FrameRate(&level), S_OK);
    EXPECT_EQ(level, k.level);
    // The fallback of 99 is no valid level here, so a setting that was never written can't pass.
    EXPECT_EQ(c.settings->GetU16("FrameRate", 99, 0, 99), k.level);
    EXPECT_EQ(c.helper->bandwidthChosen, 0);
  }
  EXPECT_EQ(c.get_FrameRate(nullptr), E_POINTER);
  // No skip readout on this model.
  BOOL skip = FALSE;
  EXPECT_EQ(c.put_Skip(TRUE), E_NOTIMPL);
  EXPECT_EQ(c.get_Skip(&skip), E_NOTIMPL);
}

TEST_F(Geometry, ModeExposureTimesNeedATriggerAndApplyOnlyInTheirMode) {
  {
    BaseImpl& c = Open();
    uint32_t t = 0;
    EXPECT_EQ(c.put_ModeExpoTime(TRUE, 5000), E_NOTIMPL);
    EXPECT_EQ(c.get_ModeExpoTime(TRUE, &t), E_NOTIMPL);
    c.close();
    camera_ = nullptr;
    sony_.reset();
    SimBus::Get().Reset();
  }
  BaseImpl& c = Open(CAP_TRIGGER1);
  ASSERT_EQ(c.model->triggerMode, 0);
  PlContextBase& ctx = *c.helper->Context();
  // The time in force is kept for comparison, because setting the time of the other mode must not
  // disturb the running exposure.
  const uint32_t running = ctx.params.expoTime;
  ASSERT_EQ(c.put_ModeExpoTime(TRUE, 7000), S_OK);  // video mode: stored only
  EXPECT_EQ(ctx.params.expoTime, running);
  uint32_t t = 0;
  ASSERT_EQ(c.get_ModeExpoTime(TRUE, &t), S_OK);
  EXPECT_EQ(t, 7000u);
  EXPECT_EQ(c.settings->GetU32("TriggerModeTime", 0, 0, 0xFFFFFFFF), 7000u);
  ASSERT_EQ(c.put_ModeExpoTime(FALSE, 9000), S_OK);  // the running mode: applied
  EXPECT_EQ(ctx.params.expoTime, 9000u);
  ASSERT_EQ(c.get_ModeExpoTime(FALSE, &t), S_OK);
  EXPECT_EQ(t, 9000u);
  EXPECT_EQ(c.settings->GetU32("VideoModeTime", 0, 0, 0xFFFFFFFF), 9000u);
  EXPECT_EQ(c.get_ModeExpoTime(FALSE, nullptr), E_POINTER);
}

TEST_F(Geometry, MeasurementRectanglesReadBackInOutputPixels) {
  BaseImpl& c = Open();
  PlContextBase& ctx = *c.helper->Context();
  // Output 960 x 600 over a 1920 x 1200 readout.
  ctx.outWidth = 960;
  ctx.outHeight = 600;
  ctx.width = 1920;
  ctx.height = 1200;
  // Read back at half scale with the fraction dropped: 801 / 2 gives 400 and 1199 / 2 gives 599.
  const int32_t ae[4] = {200, 100, 801, 1199};
  const int32_t awb[4] = {0, 0, 1920, 1200};
  const int32_t abb[4] = {2, 4, 6, 8};
  std::copy(ae, ae + 4, ctx.aeRectPx);
  std::copy(awb, awb + 4, ctx.awbRectPx);
  std::copy(abb, abb + 4, ctx.abbRectPx);
  RECT r = {};
  ASSERT_EQ(c.get_AERect(&r), S_OK);
  EXPECT_TRUE(r == (RECT{100, 50, 400, 599}));
  ASSERT_EQ(c.get_AWBRect(&r), S_OK);
  EXPECT_TRUE(r == (RECT{0, 0, 960, 600}));
  RECT all = {};
  ASSERT_EQ(c.get_AllRect(&all), S_OK);
  // At this point r holds the white-balance rectangle. The three rectangles still differ, so this
  // shows that the common getter answers with that one.
  EXPECT_TRUE(all == r);
  ASSERT_EQ(c.get_ABBRect(&r), S_OK);
  EXPECT_TRUE(r == (RECT{1, 2, 3, 4}));
  EXPECT_EQ(c.get_AERect(nullptr), E_POINTER);

  // Set in output pixels, read back in output pixels.
  const RECT set = {100, 60, 500, 300};
  ASSERT_EQ(c.put_AERect(&set), S_OK);
  ASSERT_EQ(c.get_AERect(&r), S_OK);
  // At a scale of two, each output coordinate doubles exactly, so the way there and back loses
  // nothing.
  EXPECT_TRUE(r == set);
  const RECT both = {10, 20, 90, 80};
  ASSERT_EQ(c.put_AllRect(&both), S_OK);
  // The common setter must reach all three rectangles, so each is read through its own getter.
  for (auto get : {&BaseImpl::get_AERect, &BaseImpl::get_AWBRect, &BaseImpl::get_ABBRect}) {
    ASSERT_EQ((c.*get)(&r), S_OK);
    EXPECT_TRUE(r == both);
  }
  // The setters report a null rectangle as a bad argument, while the getters report a bad pointer.
  EXPECT_EQ(c.put_AWBRect(nullptr), E_INVALIDARG);

  BOOL show = TRUE;
  ASSERT_EQ(c.put_AERectShow(7), S_OK);
  // Any nonzero BOOL is stored as 1, so 7 reads back as TRUE.
  EXPECT_EQ(ctx.aeRectShow, 1);
  ASSERT_EQ(c.get_AERectShow(&show), S_OK);
  EXPECT_EQ(show, TRUE);
  ASSERT_EQ(c.put_AERectShow(FALSE), S_OK);
  EXPECT_EQ(c.get_AERectShow(nullptr), E_POINTER);
}

// These do nothing. Only their addresses matter, as values to find again in the camera's callback
// fields.
void __stdcall Notify(uint32_t) {}
void __stdcall GrabNotify(uint32_t, int32_t) {}

// This camera has no pipeline context. The codes differ on purpose in the checks: the exposure
// target answers E_FAIL, the other context readers E_UNEXPECTED, and the light frequency succeeds
// with 0. Callers can see these codes, so a shared check for the context must not level them.
TEST(NoContext, ReadsAnswerAsEachOperationSays) {
  cameratest::TestCamera* c = new cameratest::TestCamera();
  uint32_t t = 1;
  uint16_t g = 1;
  // Starts at a value no getter returns here, so the 0 checked below must have been written by the
  // light-frequency call.
  int32_t v = -5;
  RECT r = {};
  BOOL b = FALSE;
  EXPECT_EQ(c->get_ExpoTime(&t), E_UNEXPECTED);
  EXPECT_EQ(c->get_ExpoGain(&g), E_UNEXPECTED);
  EXPECT_EQ(c->get_AutoExpoTarget(&g), E_FAIL);
  EXPECT_EQ(c->put_AutoExpoTarget(100), E_FAIL);
  EXPECT_EQ(c->get_AutoExpoEnable(&v), E_UNEXPECTED);
  EXPECT_EQ(c->get_RealExpoTime(&t), E_UNEXPECTED);
  EXPECT_EQ(c->get_AERect(&r), E_UNEXPECTED);
  EXPECT_EQ(c->get_AERectShow(&b), E_UNEXPECTED);
  EXPECT_EQ(c->put_AERectShow(TRUE), E_UNEXPECTED);
  EXPECT_EQ(c->get_LightFrequency(&v), S_OK);  // a defined value
  EXPECT_EQ(v, 0);
  // Callbacks are kept in the camera object itself, so they can be registered before any context
  // exists.
  EXPECT_EQ(c->put_ExpoCallback(Notify, 7), S_OK);
  EXPECT_EQ(c->exposureCallback, &Notify);
  EXPECT_EQ(c->exposureContext, 7u);
  EXPECT_EQ(c->put_ChromeCallback(Notify, 8), S_OK);
  EXPECT_EQ(c->chromeContext, 8u);
  EXPECT_EQ(c->put_GrabNotifyCallback(GrabNotify, 9), S_OK);
  EXPECT_EQ(c->grabNotifyContext, 9u);
  c->Destroy();
}

}  // namespace
