// Pulls of ready images: the bits and pitch rules, the conversions between
// the stored output format and the asked bits, and where each record goes
// back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ImageBuffer.h"
#include "pipeline/PlCodes.h"
#include "pipeline/control/Implcfg.h"
#include "tests/camera/RecordingHelper.h"
#include "tests/camera/TestCamera.h"

namespace {

using cameratest::HelperDescriptor;
using cameratest::RecordingHelper;
using cameratest::TestCamera;

// Each test puts hand-made records on the ready queues of a test camera, pulls them through the
// public calls and checks the result code, the bytes written and the list the buffer ends up in.
// The stored format is whatever the helper's output format says at the pull, so a test sets it
// before it builds and queues a record of that format. This table gives the bytes of a pixel for
// each such format. Pixel values come from a formula of position and sample number, so the
// expected output is computed again and not stored.
constexpr uint32_t kPixelBytes[6] = {3, 6, 4, 1, 2, 8};

// Sample k of pixel (x, y), cut to the sample width.
uint32_t Sample(uint32_t x, uint32_t y, uint32_t k, bool wide) {
  // Pixel (1, 1), sample 1 gives 7 + 13 + 29 = 49, and 49 + 256 = 305 when wide. The shifted x
  // makes the high byte vary along a row, so a lost or swapped high byte shows up.
  const uint32_t v = x * 7 + y * 13 + k * 29 + (wide ? (x << 8) : 0);
  return wide ? (v & 0xFFFF) : (v & 0xFF);
}

class FramePull : public ::testing::Test {
 protected:
  void SetUp() override {
    camera_ = new TestCamera(new Implcfg(L"Nebryx Test Camera", L"eeprom=0"));
    camera_->helper = &helper_;
  }
  // Images are freed by the list they ended in, so a test must leave each buffer in just one of
  // these lists, or free it itself and take it off. A buffer held by two lists would be freed
  // twice.
  void TearDown() override {
    for (auto* queue : {&camera_->freeQueue, &camera_->readyPreview, &camera_->readyStill})
      for (BackendBuffer& b : *queue) FreeImageBuffer(b.buffer);
    for (uint8_t* p : camera_->spareStill) FreeImageBuffer(p);
    camera_->Destroy();
  }
  // A ready record of w x h in the stored format, rows padded to 4 bytes.
  BackendBuffer Record(uint32_t format, uint32_t w, uint32_t h, uint8_t still = 0) {
    // Formats 1, 4 and 5 hold two-byte samples. Format 5 therefore has 8 / 2 = 4 samples a pixel,
    // and format 4 has one.
    const bool wide = format == 1 || format == 4 || format == 5;
    const uint32_t samples = kPixelBytes[format] / (wide ? 2 : 1);
    // For 1001 pixels of three bytes this gives 3004, one byte more than the 3003 used.
    const size_t stride = DibStride(w, kPixelBytes[format], 8);
    uint8_t* p = AllocImageBuffer(stride * h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (uint32_t k = 0; k < samples; ++k) {
          const uint32_t v = Sample(x, y, k, wide);
          // The two bytes copied are the low half of v on a little-endian machine, so wide samples
          // lie low byte first, which is how the check puts them together again.
          if (wide)
            memcpy(p + stride * y + size_t(x) * kPixelBytes[format] + 2 * k, &v, 2);
          else
            p[stride * y + size_t(x) * kPixelBytes[format] + k] = uint8_t(v);
        }
    BackendBuffer b = {};
    b.buffer = p;
    b.info.width = w;
    b.info.height = h;
    b.info.seq = 42;
    // The mark and the list the buffer is entered in have to agree, because the mark decides at
    // the pull which owner gets the buffer back.
    b.still = still;
    (still == STILL_SPARE ? camera_->spareBuffers : camera_->poolBuffers).push_back(p);
    return b;
  }

  // Must stay declared before the helper, which takes its address while the fixture is being
  // constructed.
  ModelDescriptor descriptor_ = HelperDescriptor(CAP_RAW8);
  RecordingHelper helper_{&descriptor_, nullptr};
  TestCamera* camera_ = nullptr;
};

// Both marks are negative, so they can't be mistaken for the number of a source sample.
constexpr int ZERO = -1;  // the pull writes 0
constexpr int KEEP = -2;  // the pull leaves the caller's byte or sample

TEST_F(FramePull, BitsPitchesAndConversions) {
  // A pitch of 0 asks for rows padded to 4 bytes, -1 for packed rows, and another value is the row
  // length itself. With 1001 pixels of 24 bits these give 3004, 3003 and, for 3010, 3010. A pitch
  // of 3002 is refused because a row needs 3003 bytes.
  const struct {
    uint32_t format, bits;
    int32_t pitch;
    HRESULT hr;
    size_t stride;
    std::vector<int> samples;  // source sample of each destination sample
  } rows[] = {
      {0, 24, 0, S_OK, 3004, {0, 1, 2}},
      {0, 24, -1, S_OK, 3003, {0, 1, 2}},
      {0, 0, 0, S_OK, 3004, {0, 1, 2}},  // the format's own bits
      {0, 24, 3010, S_OK, 3010, {0, 1, 2}},
      {0, 24, 3002, E_OUTOFMEMORY, 0, {}},
      {0, 24, -2, E_OUTOFMEMORY, 0, {}},  // compared signed
      {0, 32, 0, S_OK, 4004, {0, 1, 2, ZERO}},
      {0, 8, 0, S_OK, 1004, {0}},
      {2, 24, -1, S_OK, 3003, {0, 1, 2}},
      {2, 32, -1, S_OK, 4004, {0, 1, 2, 3}},
      {3, 24, 0, S_OK, 3004, {0, 0, 0}},
      {3, 32, 0, S_OK, 4004, {0, 0, 0, KEEP}},
      {3, 8, -1, S_OK, 1001, {0}},
      {4, 16, 0, S_OK, 2004, {0}},
      {4, 48, 0, S_OK, 6008, {0, 0, 0}},
      {4, 64, 0, S_OK, 8008, {0, 0, 0, KEEP}},
      {1, 16, -1, S_OK, 2002, {0}},
      {1, 48, -1, S_OK, 6006, {0, 1, 2}},
      {1, 64, 0, S_OK, 8008, {0, 1, 2, KEEP}},
      {5, 48, 0, S_OK, 6008, {0, 1, 2}},
      {5, 64, 0, S_OK, 8008, {0, 1, 2, 3}},
      {0, 16, 0, E_INVALIDARG, 0, {}},
      {4, 24, 0, E_INVALIDARG, 0, {}},
      {3, 48, 0, E_INVALIDARG, 0, {}},
  };
  // The odd width makes padded and packed 24-bit rows differ (3004 against 3003), and the second
  // row lies at the wrong place if the pitch is wrong.
  const uint32_t w = 1001, h = 2;
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "format " << r.format << ", " << r.bits << " bits, pitch "
                                    << r.pitch);
    helper_.outputFormat = r.format;
    BackendBuffer record = Record(r.format, w, h);
    camera_->readyPreview.push_back(record);
    // Records pulled in earlier rows stay in the free queue, so the check is on growth by one and
    // not on a fixed size.
    const size_t freeBefore = camera_->freeQueue.size();
    // The fill byte makes untouched bytes visible, which the KEEP entries depend on. The 16384
    // bytes hold the largest case, two rows of 8008.
    std::vector<uint8_t> out(8 * 1024 * h, 0xEE);
    FrameInfoEx info = {};
    EXPECT_EQ(camera_->PullPreviewFrameEx(out.data(), r.bits, r.pitch, &info), r.hr);
    if (r.hr == E_INVALIDARG) {
      // Nothing taken.
      EXPECT_EQ(camera_->readyPreview.size(), 1u);
      // The refused record is still queued. It is freed and removed here, or the next row would
      // pull this older image in place of its own.
      FreeImageBuffer(camera_->readyPreview.front().buffer);
      camera_->readyPreview.clear();
      continue;
    }
    // Taken and given back, also when the pitch was refused.
    EXPECT_TRUE(camera_->readyPreview.empty());
    ASSERT_EQ(camera_->freeQueue.size(), freeBefore + 1);
    EXPECT_EQ(camera_->freeQueue.back().buffer, record.buffer);
    if (r.hr != S_OK) continue;
    EXPECT_EQ(info.seq, 42u);
    const bool wide = r.format == 1 || r.format == 4 || r.format == 5;
    const size_t sample = wide ? 2 : 1;
    // Mismatches are counted, so a bad conversion reports once per row of the table and not once
    // per sample.
    int wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x : {0u, 1u, w - 1}) {
        for (size_t k = 0; k < r.samples.size(); ++k) {
          // The number of listed samples is also the number of samples in a destination pixel. For
          // 24 bits at pitch 0, sample 2 of pixel 1000 in row 1 lies at 3004 + 3002 = 6006.
          const uint8_t* at = out.data() + r.stride * y + (x * r.samples.size() + k) * sample;
          uint32_t got = at[0];
          if (wide) got |= uint32_t(at[1]) << 8;
          const int s = r.samples[k];
          const uint32_t want = s == ZERO ? 0 : s == KEEP ? (wide ? 0xEEEE : 0xEE) : Sample(x, y, s, wide);
          if (got != want) ++wrong;
        }
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(FramePull, PeekThenPullGivesTheSameImage) {
  helper_.outputFormat = 0;
  FrameInfoEx info = {};
  EXPECT_EQ(camera_->PullPreviewFrameEx(nullptr, 24, 0, &info), E_PENDING);
  camera_->readyPreview.push_back(Record(0, 8, 4));
  // A null destination only peeks: the size is reported and the record stays queued for the real
  // pull below.
  ASSERT_EQ(camera_->PullPreviewFrameEx(nullptr, 24, 0, &info), S_OK);
  EXPECT_EQ(info.width, 8u);
  EXPECT_EQ(camera_->readyPreview.size(), 1u);
  std::vector<uint8_t> out(24 * 4);
  FrameInfo shortInfo = {};
  ASSERT_EQ(camera_->PullPreviewFrame(out.data(), 24, 0, &shortInfo), S_OK);
  EXPECT_EQ(std::vector<uint32_t>({shortInfo.width, shortInfo.height, shortInfo.seq}),
            std::vector<uint32_t>({8, 4, 42}));
  // Pixel 7 of row 3 starts at byte 21 + 72 = 93 and holds 49 + 39 = 88.
  EXPECT_EQ(out[3 * 7 + 24 * 3], uint8_t(Sample(7, 3, 0, false)));
  EXPECT_EQ(camera_->PullPreviewFrame(out.data(), 24, 0, nullptr), E_PENDING);

  // A record without an image is dropped with E_PENDING.
  BackendBuffer empty = Record(0, 8, 4);
  // A width of zero is what marks the record as having no image, even though it still has a
  // buffer.
  empty.info.width = 0;
  camera_->readyPreview.push_back(empty);
  EXPECT_EQ(camera_->PullPreviewFrame(out.data(), 24, 0, nullptr), E_PENDING);
  EXPECT_TRUE(camera_->readyPreview.empty());
}

TEST_F(FramePull, StillRecordsGoBackToTheirOwner) {
  helper_.outputFormat = 0;
  std::vector<uint8_t> out(24 * 4);
  const BackendBuffer spare = Record(0, 8, 4, 1), pooled = Record(0, 8, 4, 0);
  camera_->readyStill.push_back(spare);
  camera_->readyStill.push_back(pooled);
  // Pulls follow the order of queueing, so this one takes the spare record and the next the pooled
  // one.
  ASSERT_EQ(camera_->PullStillFrame(out.data(), 24, 0, nullptr), S_OK);
  ASSERT_EQ(camera_->PullStillFrameEx(out.data(), 24, 0, nullptr), S_OK);
  EXPECT_EQ(std::vector<uint8_t*>(camera_->spareStill.begin(), camera_->spareStill.end()),
            std::vector<uint8_t*>{spare.buffer});
  ASSERT_EQ(camera_->freeQueue.size(), 1u);
  EXPECT_EQ(camera_->freeQueue.back().buffer, pooled.buffer);
}

TEST_F(FramePull, BuffersHandedOverAndBack) {
  const BackendBuffer ready = Record(0, 8, 4);
  camera_->readyPreview.push_back(ready);
  BackendBuffer taken = {};
  camera_->TakePreviewBuffer(&taken);
  EXPECT_EQ(taken.buffer, ready.buffer);
  EXPECT_TRUE(camera_->readyPreview.empty());
  BackendBuffer none = Record(0, 8, 4);
  // The stale pointer is left in the record on purpose, so the null below proves that the call
  // overwrote it. The memory is freed first because its address is lost then.
  FreeImageBuffer(none.buffer);
  camera_->TakeStillBuffer(&none);  // nothing ready: an empty record
  EXPECT_EQ(none.buffer, nullptr);
  camera_->ReturnBuffer(&taken);
  EXPECT_EQ(taken.buffer, nullptr);
  ASSERT_EQ(camera_->freeQueue.size(), 1u);
  EXPECT_EQ(camera_->freeQueue.back().buffer, ready.buffer);
  BackendBuffer own = Record(0, 8, 4);
  // Unlike a return, this releases the memory, so the free queue must not grow.
  camera_->FreeBuffer(&own);
  EXPECT_EQ(own.buffer, nullptr);
  EXPECT_EQ(camera_->freeQueue.size(), 1u);
}

TEST_F(FramePull, RawOutputRowsArePacked) {
  camera_->settings->rawOutput = 1;
  BackendBuffer raw = {};
  const uint32_t w = 5, h = 3;
  raw.buffer = AllocImageBuffer(w * h * 2);
  camera_->poolBuffers.push_back(raw.buffer);
  for (uint32_t i = 0; i < w * h * 2; ++i) raw.buffer[i] = uint8_t(i);
  raw.info.width = w;
  raw.info.height = h;
  raw.pixelFormat = 2;  // two bytes a pixel
  std::vector<uint8_t> out(64, 0xEE);
  camera_->readyPreview.push_back(raw);
  // A raw row is 5 * 2 = 10 bytes. At pitch 12, row 1 starts at out[12] with source byte 10, and
  // the two bytes of the gap keep their fill.
  ASSERT_EQ(camera_->PullPreviewFrame(out.data(), 99, 12, nullptr), S_OK);  // bits ignored
  EXPECT_EQ(out[12], 10);
  EXPECT_EQ(out[10], 0xEE);
  // The pull gave the buffer back to the free queue, so it is moved to the ready queue for the
  // next try. The same is done after the refused pitch of 9, which is less than the 10 bytes of a
  // row.
  camera_->readyPreview.push_back(camera_->freeQueue.back());
  camera_->freeQueue.pop_back();
  EXPECT_EQ(camera_->PullPreviewFrame(out.data(), 0, 9, nullptr), E_OUTOFMEMORY);
  camera_->readyPreview.push_back(camera_->freeQueue.back());
  camera_->freeQueue.pop_back();
  ASSERT_EQ(camera_->PullPreviewFrame(out.data(), 0, -1, nullptr), S_OK);
  EXPECT_EQ(out[10], 10);
}

}  // namespace
