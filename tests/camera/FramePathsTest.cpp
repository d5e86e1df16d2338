// The helper's frame paths over a recording model with a scripted frame
// read: what reaches the pipeline's defect correction and auto exposure,
// what reaches the sensor, the still read and the video paths' own steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CameraEvent.h"
#include "core/FrontBufferNode.h"
#include "core/YuvTables.h"
#include "pipeline/StageTrace.h"
#include "pipeline/control/Implcfg.h"
#include "tests/camera/RecordingHelper.h"

namespace {

using cameratest::HelperDescriptor;
using cameratest::kHelperResolutions;
using cameratest::RecordingHelper;

// The stages a context reports; an action may play the part of a stage.
struct StageLog {
  // The three vectors are parallel: each reported stage appends one entry to all of them, so index
  // i describes the i-th stage in the order the context ran it.
  std::vector<std::string> stages;
  std::vector<const void*> rows;
  std::vector<int32_t> counts;
  // Called after the stage is recorded, so an action can change context state as that stage would,
  // and the log still shows the stage. Empty by default, hence the check before the call.
  std::function<void(const PlStageEvent&)> action;

  // The context keeps a raw pointer to this log, so the log must stay where it is for as long as
  // the context can still run a stage.
  void Attach(PlContextBase* ctx) {
    ctx->stageTraceUser = this;
    ctx->stageTrace = [](const PlStageEvent& e, void* user) {
      auto* self = static_cast<StageLog*>(user);
      self->stages.push_back(e.stage);
      // Kept as an address for identity checks; the tests compare it with a table or frame pointer
      // and do not read through it.
      self->rows.push_back(e.rows);
      self->counts.push_back(e.rowCount);
      if (self->action) self->action(e);
    };
  }
  bool Saw(const char* stage) const {
    return std::find(stages.begin(), stages.end(), stage) != stages.end();
  }
};

// A scripted read: fills the frame with a pattern and answers result.
int PatternRead(FrontBufferNode* f, int32_t w, int32_t h, int result, uint8_t seed = 1) {
  // Two bytes a sample whatever the format, so a caller's buffer needs w * h * 2 bytes even for
  // 8-bit frames. Byte i becomes i * 7 + seed modulo 256: with seed 1, byte 40 holds 281 - 256 =
  // 25.
  const size_t bytes = size_t(w) * size_t(h) * 2;
  for (size_t i = 0; i < bytes; ++i) f->data[i] = static_cast<uint8_t>(i * 7 + seed);
  // Sequence 77 is set even when result reports no frame. A test can thus tell whether the info of
  // an unsuccessful read leaked into the caller's result.
  f->info.flag = FRAMEINFO_FLAG_SEQ;
  f->info.seq = 77;
  return result;
}

// Common ground of the tests: Make builds a fresh helper and frame buffer for each table row, the
// test scripts the helper's grab, then runs a frame path on node_ or on a still buffer. A second
// Make destroys the previous helper, so references and context pointers taken from it must not be
// used afterwards.
class FramePaths : public ::testing::Test {
 protected:
  // A helper with a context for the format, and a frame buffer.
  RecordingHelper& Make(ModelFlags flags, uint8_t format, uint32_t outputFormat = 0,
                        Implcfg* settings = nullptr, bool context = true) {
    // The helper takes the address of this member, so the descriptor is filled before the helper
    // is built.
    descriptor_ = HelperDescriptor(flags);
    helper_ = std::make_unique<RecordingHelper>(&descriptor_, settings, nullptr);
    helper_->pixelFormat = format;
    helper_->outputFormat = outputFormat;
    if (context) {
      EXPECT_TRUE(helper_->PLNew(nullptr));
    }
    // Zeroing again on each Make wipes any statistics block a former row left, so Frame and
    // changes to the capacity have to come after Make. The size exceeds the 614400 bytes of a 640
    // x 480 frame at two bytes a sample.
    buffer_.assign(648 * 484 * 2 + 4096, 0);
    node_ = {};
    node_.buffer = node_.data = buffer_.data();
    helper_->rawFrameCapacity = static_cast<uint32_t>(buffer_.size());
    return *helper_;
  }

  // Declared before helper_ and therefore destroyed after it, because the helper was given this
  // member's address.
  ModelDescriptor descriptor_ = {};
  std::unique_ptr<RecordingHelper> helper_;
  std::vector<uint8_t> buffer_;
  FrontBufferNode node_ = {};
};

// A 16-bit context needs both a high-depth format and the capability. The third row has the format
// alone: its frame is still read and returned as 1, but no stage may run on it.
TEST_F(FramePaths, VideoGrabCorrectsAndExposesOnTheContextOfItsFormat) {
  DefectRecord defects[3] = {{10, 10, 1}, {20, 30, 1}, {100, 40, 1}};
  const struct {
    const char* name;
    ModelFlags flags;
    uint8_t format;
    bool context16;
    bool processed;
  } rows[] = {
      {"8-bit frame", CAP_RAW8, 0, false, true},
      {"high-depth frame", CAP_RAW8 | CAP_DEPTH12, 2, true, true},
      {"high-depth format without the capability", CAP_RAW8, 2, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingHelper& h = Make(r.flags, r.format);
    ASSERT_EQ(h.context16 != nullptr, r.context16);
    StageLog log;
    log.Attach(h.Context());
    h.Context()->params.aeEnable = 1;
    h.currentDefects = defects;
    h.currentDefectCount = 3;
    int32_t readW = 0, readH = 0;
    // Starts non-null so that the later null check proves the read was called with no rectangle;
    // Make left node_.roi empty.
    const RECT* readRoi = &node_.roi;
    h.grab = [&](FrontBufferNode*, int32_t w, int32_t hh, const RECT* roi, HANDLE, int video) {
      readW = w;
      readH = hh;
      readRoi = roi;
      EXPECT_EQ(video, 1);
      return 1;
    };
    ASSERT_EQ(h.GrabVideoFrame(&node_, nullptr), 1);
    EXPECT_EQ(node_.pixelFormat, r.format);
    EXPECT_EQ(node_.roiFlag, 0);
    EXPECT_EQ(std::make_pair(readW, readH), std::make_pair(640, 480));
    EXPECT_EQ(readRoi, nullptr);
    if (!r.processed) {
      EXPECT_TRUE(log.stages.empty());
      continue;
    }
    // The order matters as well as the set: defects are corrected first, then exposure is measured
    // on the same buffer, node_.data, as the row check below shows.
    ASSERT_EQ(log.stages, (std::vector<std::string>{"PL_CorrectDefect", "PL_AutoExposure"}));
    EXPECT_EQ(log.rows[0], defects);
    EXPECT_EQ(log.counts[0], 3);
    EXPECT_EQ(log.rows[1], node_.data);
  }
}

TEST_F(FramePaths, VideoGrabDeliversTheFrameWithItsDefectsCorrected) {
  const struct {
    const char* name;
    ModelFlags flags;
    uint8_t format;
    size_t sampleBytes;
  } rows[] = {
      {"8-bit frame", CAP_RAW8, 0, 1},
      {"high-depth frame", CAP_RAW8 | CAP_DEPTH12, 2, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingHelper& h = Make(r.flags, r.format);
    // One defect lies inside the frame and one on the left edge, where a neighbour is lacking. In
    // the 8-bit row, sample (0, 7) is byte 4480 with value 129 and must become 143, the value of
    // byte 4482 two samples to the right.
    DefectRecord defects[2] = {{10, 10, 1}, {0, 7, 0}};
    h.currentDefects = defects;
    h.currentDefectCount = 2;
    h.grab = [](FrontBufferNode* f, int32_t w, int32_t hh, const RECT*, HANDLE, int) {
      return PatternRead(f, w, hh, 1);
    };
    ASSERT_EQ(h.GrabVideoFrame(&node_, nullptr), 1);
    // The read pattern at a sample of the 640-wide frame.
    auto read = [&](int x, int y) -> uint32_t {
      // Recomputed from the formula of PatternRead with its default seed, since the correction
      // overwrites node_.data in place and the original samples are gone by now. Change both
      // together.
      const size_t i = (size_t(y) * 640 + size_t(x)) * r.sampleBytes;
      uint32_t v = uint8_t(i * 7 + 1);
      if (r.sampleBytes == 2) v |= uint32_t(uint8_t((i + 1) * 7 + 1)) << 8;
      return v;
    };
    auto delivered = [&](int x, int y) -> uint32_t {
      const size_t i = (size_t(y) * 640 + size_t(x)) * r.sampleBytes;
      uint32_t v = node_.data[i];
      if (r.sampleBytes == 2) v |= uint32_t(node_.data[i + 1]) << 8;
      return v;
    };
    // Same-colour neighbours two away; at the left edge the one to the right.
    EXPECT_EQ(delivered(10, 10), (read(10, 8) + read(10, 12) + read(8, 10) + read(12, 10)) >> 2);
    EXPECT_EQ(delivered(0, 7), read(2, 7));
    EXPECT_EQ(delivered(11, 10), read(11, 10));
  }
}

TEST_F(FramePaths, VideoGrabResultsOtherThanAFrameStopBeforeThePipeline) {
  RecordingHelper& h = Make(CAP_RAW8, 0);
  StageLog log;
  log.Attach(h.Context());
  // Exposure is on and a defect is listed, so a result wrongly taken for a frame would leave a
  // stage in the log.
  h.Context()->params.aeEnable = 1;
  DefectRecord defect = {10, 10, 1};
  h.currentDefects = &defect;
  h.currentDefectCount = 1;
  for (int result : {0, -1, -2, -3, -5}) {
    h.grab = [result](FrontBufferNode*, int32_t, int32_t, const RECT*, HANDLE, int) {
      return result;
    };
    EXPECT_EQ(h.GrabVideoFrame(&node_, nullptr), result);
  }
  EXPECT_TRUE(log.stages.empty());

  // A region of interest: the read gets the aligned rectangle.
  node_.roi = {8, 8, 328, 248};
  // The full rectangle, 336 x 256, encloses the 320 x 240 region. Comparing addresses below shows
  // that the read is given the node's own full, not roi or a copy.
  node_.full = {0, 0, 336, 256};
  const RECT* seen = nullptr;
  h.grab = [&](FrontBufferNode*, int32_t, int32_t, const RECT* roi, HANDLE, int) {
    seen = roi;
    return 1;
  };
  ASSERT_EQ(h.GrabVideoFrame(&node_, nullptr), 1);
  EXPECT_EQ(node_.roiFlag, 1);
  EXPECT_EQ(seen, &node_.full);
}

// The stage trace plays the auto exposure: it leaves the time, gain and
// state the row gives.
TEST_F(FramePaths, OnlyAChangedExposureReachesTheSensor) {
  const struct {
    const char* name;
    uint32_t time;
    uint16_t gain;
    // The values of aeStatus before and after the played stage. With time and gain unchanged, a
    // fall from 1 to 0 is what separates the second row from the first.
    int32_t statusBefore, statusAfter;
    bool written;
    // The aeMismatchCount expected after the grab: 5 is the value the action left, 2 follows the
    // status falling back to 0, and 0 follows a write to the sensor.
    uint32_t skip;
  } rows[] = {
      {"converged", 30000, 100, 1, 1, false, 5},
      {"back at the start", 30000, 100, 1, 0, false, 2},
      {"new time", 40000, 100, 1, 1, true, 0},
      {"new gain", 30000, 150, 1, 1, true, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingHelper& h = Make(CAP_RAW8, 0);
    PlContextBase* ctx = h.Context();
    ctx->params.hz50 = 2;
    ctx->params.aeEnable = 1;
    // Requested, applied and last sent values start equal, here and for the gain, so a write can
    // only come from what the action changes during the stage.
    ctx->params.expoTime = ctx->appliedExpoTime = h.lastExpoTime = 30000;
    ctx->params.expoGain = ctx->appliedGain = h.lastGain = 100;
    ctx->aeStatus = r.statusBefore;
    StageLog log;
    log.Attach(ctx);
    log.action = [&](const PlStageEvent& e) {
      if (std::string(e.stage) != "PL_AutoExposure") return;
      ctx->params.expoTime = r.time;
      ctx->params.expoGain = r.gain;
      ctx->aeStatus = r.statusAfter;
      ctx->aeMismatchCount = 5;
    };
    h.grab = [](FrontBufferNode*, int32_t, int32_t, const RECT*, HANDLE, int) { return 1; };
    ASSERT_EQ(h.GrabVideoFrame(&node_, nullptr), 1);
    EXPECT_EQ(!h.sentTimes.empty() || !h.sentGains.empty(), r.written);
    // Only the changed value is checked for what was sent; the row makes no demand on whether the
    // other one is sent along with it.
    if (r.written && r.time != 30000) {
      EXPECT_EQ(h.sentTimes, std::vector<uint32_t>{r.time});
    }
    if (r.written && r.gain != 100) {
      EXPECT_EQ(h.sentGains, std::vector<uint16_t>{r.gain});
    }
    EXPECT_EQ(ctx->appliedExpoTime, r.time);
    EXPECT_EQ(ctx->appliedGain, r.gain);
    EXPECT_EQ(ctx->aeMismatchCount, r.skip);
  }
}

TEST_F(FramePaths, NoAutoExposureInTriggerModeOrWhenItIsOff) {
  // Each pass leaves one reason to skip exposure: the first has it enabled but in trigger mode,
  // the second is out of trigger mode with it disabled.
  for (bool trigger : {true, false}) {
    SCOPED_TRACE(trigger);
    RecordingHelper& h = Make(CAP_RAW8, 0);
    h.triggerMode = trigger;
    h.Context()->params.aeEnable = trigger ? 1 : 0;
    StageLog log;
    log.Attach(h.Context());
    h.grab = [](FrontBufferNode*, int32_t, int32_t, const RECT*, HANDLE, int) { return 1; };
    ASSERT_EQ(h.GrabVideoFrame(&node_, nullptr), 1);
    EXPECT_FALSE(log.Saw("PL_AutoExposure"));
  }
}

TEST_F(FramePaths, StillReadEndsOnCancelAndOnErrors) {
  RecordingHelper& h = Make(CAP_RAW8, 0);
  // Manual reset: once set it stays signalled however often the read loop tests it, which is why
  // each row below resets it first.
  HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<uint8_t> out(640 * 480 * 3);
  StillGrabResult result = {};
  int reads = 0;
  std::vector<int> script;
  h.grab = [&](FrontBufferNode* f, int32_t w, int32_t hh, const RECT* roi, HANDLE c, int video) {
    EXPECT_EQ(roi, nullptr);
    EXPECT_EQ(video, 0);
    EXPECT_EQ(c, cancel);
    // Past its end the script repeats its last entry, so {0} means no frame for ever and {0, 0, 1}
    // gives a frame on the third read.
    const int r = script[std::min<size_t>(reads, script.size() - 1)];
    // This ends the first row, which would otherwise read without end. In the second row the same
    // read also brings the frame, and the expected status 1 means a frame that arrived wins over
    // the cancel.
    if (++reads == 3) SetEvent(cancel);  // a caller that gives up while no frame comes
    return PatternRead(f, w, hh, r);
  };
  const struct {
    const char* name;
    std::vector<int> script;
    int32_t status;
    int reads;
  } rows[] = {
      {"no frame keeps reading until cancelled", {0}, 0, 3},
      {"a frame after two empty reads", {0, 0, 1}, 1, 3},
      {"an error", {0, -2}, -2, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ResetEvent(cancel);
    script = r.script;
    reads = 0;
    h.GrabFrame(&result, out.data(), nullptr, 0, cancel, 640, 480, 640, 480, 0);
    EXPECT_EQ(result.result, r.status);
    EXPECT_EQ(reads, r.reads);
    // The result is reused from row to row, so the 0 after the error also shows that the 77 of the
    // preceding row was cleared.
    EXPECT_EQ(result.info.seq, r.status == 1 ? 77u : 0u);
  }
  // A raw still is the frame as read.
  std::vector<uint8_t> expected(640 * 480 * 2);
  FrontBufferNode pattern = {};
  pattern.data = expected.data();
  PatternRead(&pattern, 640, 480, 1);
  // Format 0 has one byte a pixel, so only the first 640 * 480 bytes count; expected is twice that
  // because PatternRead fills two bytes a sample.
  EXPECT_EQ(memcmp(out.data(), expected.data(), 640 * 480), 0);

  // Sizes the still buffer cannot hold are refused before any read.
  reads = 0;
  // First the leading pair of sizes is too large, then the second pair; each must be refused by
  // itself, with no call to the scripted read.
  h.GrabFrame(&result, out.data(), nullptr, 0, cancel, 2000, 2000, 640, 480, 0);
  EXPECT_EQ(result.result, -1);
  h.GrabFrame(&result, out.data(), nullptr, 0, cancel, 640, 480, 2000, 2000, 0);
  EXPECT_EQ(result.result, -1);
  EXPECT_EQ(reads, 0);
  CloseHandle(cancel);
}

TEST_F(FramePaths, StillUsesTheListOfItsResolution) {
  RecordingHelper& h = Make(CAP_RAW8, 0);
  StageLog log;
  log.Attach(h.Context());
  // List 1: one record inside, one within two pixels of the border.
  h.defectLists[1].count = 2;
  h.defectLists[1].points = std::make_unique<DefectPoint[]>(2);
  h.defectLists[1].points[0] = {50, 60};
  h.defectLists[1].points[1] = {319, 10};
  // Left for the grab to fill from the points: the checks below find the results here, in the list
  // chosen by the last argument of GrabFrame.
  h.defectLists[1].records = std::make_unique<DefectRecord[]>(2);
  // Stands for the list the video is using. The still has to work from its own list and leave this
  // pointer and count as they were.
  DefectRecord video = {5, 5, 1};
  h.currentDefects = &video;
  h.currentDefectCount = 1;
  h.grab = [](FrontBufferNode* f, int32_t w, int32_t hh, const RECT*, HANDLE, int) {
    return PatternRead(f, w, hh, 1);
  };
  std::vector<uint8_t> out(320 * 240 * 3);
  StillGrabResult result = {};
  h.GrabFrame(&result, out.data(), nullptr, 0, nullptr, 320, 240, 320, 240, 1);
  ASSERT_EQ(result.result, 1);
  ASSERT_EQ(log.stages, std::vector<std::string>{"PL_CorrectDefect"});
  EXPECT_EQ(log.rows[0], h.defectLists[1].records.get());
  EXPECT_EQ(h.defectLists[1].records[0].use, 1);
  EXPECT_EQ(h.defectLists[1].records[1].x, 0);  // past the right edge
  EXPECT_EQ(h.defectLists[1].records[1].use, 0);
  EXPECT_EQ(h.currentDefects, &video);
  EXPECT_EQ(h.currentDefectCount, 1);
  EXPECT_EQ(h.defectLists[0].prepared, 0);
}

TEST_F(FramePaths, FailedStillRunIsNoStill) {
  RecordingHelper& h = Make(CAP_RAW8, 0);
  h.grab = [](FrontBufferNode* f, int32_t w, int32_t hh, const RECT*, HANDLE, int) {
    return PatternRead(f, w, hh, 1);
  };
  std::vector<uint8_t> out(640 * 480 * 3 + 64);
  StillGrabResult result = {};
  // 8 bits cannot hold the RGB image the context makes: the run refuses.
  h.GrabFrame(&result, out.data(), nullptr, 8, nullptr, 640, 480, 640, 480, 0);
  // The frame itself was read, so this is 0, as for no frame, and not an error code; the sequence
  // number stays 0 too. The 24-bit grab that follows shows the helper still works after the
  // refusal.
  EXPECT_EQ(result.result, 0);
  EXPECT_EQ(result.info.seq, 0u);
  std::vector<uint8_t> copy(640 * 480);
  h.GrabFrame(&result, out.data(), copy.data(), 24, nullptr, 640, 480, 640, 480, 0);
  EXPECT_EQ(result.result, 1);
  EXPECT_EQ(result.info.seq, 77u);
  EXPECT_EQ(copy[1], static_cast<uint8_t>(7 + 1));  // the raw frame
}

// A grey still asked for 24 bits: rendered at the grey depth, finished as
// such (mirrored here), then B = G = R of the grey image.
TEST_F(FramePaths, GreyStillsSpreadToRgb24) {
  const struct {
    const char* name;
    ModelFlags flags;
    uint8_t format;
    uint32_t outputFormat;
    uint8_t greyBits;  // a render of the grey samples themselves
  } rows[] = {
      {"grey 8", CAP_MONO | CAP_RAW8, 0, 3, 8},
      {"grey 16 of 12-bit frames", CAP_MONO | CAP_RAW8 | CAP_DEPTH12, 2, 4, 48},
  };
  const int32_t w = 320, hh = 240;
  const size_t rgbStride = DibStride(w, 3, 8);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingHelper& h = Make(r.flags, r.format, r.outputFormat);
    PlContextBase* ctx = h.Context();
    h.grab = [](FrontBufferNode* f, int32_t fw, int32_t fh, const RECT*, HANDLE, int) {
      const int res = PatternRead(f, fw, fh, 1);
      // The odd bytes are the high halves of 16-bit samples, so values stay below 4096. In the
      // 8-bit row this merely alters every second pixel, the same way for each render.
      for (size_t i = 1; i < size_t(fw) * fh * 2; i += 2) f->data[i] &= 0x0F;  // 12-bit samples
      return res;
    };
    // Each call reads the same pattern anew, so two stills differ only through bits and mirror.
    // The buffer allows six bytes a pixel, enough for the 48-bit request.
    const auto still = [&](uint8_t bits, bool mirror) {
      ctx->params.mirrorDirection = mirror ? 1 : 0;
      std::vector<uint8_t> out(size_t(w) * hh * 6 + 64);
      StillGrabResult result = {};
      h.GrabFrame(&result, out.data(), nullptr, bits, nullptr, w, hh, w, hh, 1);
      EXPECT_EQ(result.result, 1);
      return out;
    };
    const std::vector<uint8_t> grey = still(r.greyBits, false), rgb = still(24, false);
    const std::vector<uint8_t> mirrored = still(24, true);
    const bool wide = r.greyBits == 48;
    const size_t greyStride = DibStride(w, 1, wide ? 16 : 8);
    int differing = 0, notMirrored = 0;
    for (int32_t y = 0; y < hh; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint32_t g = grey[greyStride * y + x];
        if (wide) {
          uint16_t sample;
          memcpy(&sample, &grey[greyStride * y + 2 * x], 2);
          // Brings the sample down to its top 8 bits: at a depth of 12, 0x0ABC >> 4 is 0xAB. The
          // cap covers samples above the nominal depth, which would otherwise not fit a byte.
          g = std::min<uint32_t>(sample >> (ctx->depth - 8), 255);
        }
        const uint8_t* px = &rgb[rgbStride * y + 3 * x];
        if (px[0] != g || px[1] != g || px[2] != g) ++differing;
        // Pixel x of the plain still must sit at w - 1 - x in the mirrored one, so column 0 is
        // compared with column 319. One channel is enough, as the line above checks that all three
        // agree.
        if (mirrored[rgbStride * y + 3 * (w - 1 - x)] != px[0]) ++notMirrored;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(notMirrored, 0);
  }
}

// Adds the statistics block that follows the samples of an ISP frame. Call Frame after Make, which
// zeroes the buffer.
class TrailerLevels : public FramePaths {
 protected:
  // A monochrome ISP frame of 640 x 480 with its statistics block.
  void Frame(uint8_t low, uint8_t high, bool valid) {
    // The block starts right after the 307200 one-byte samples. Its valid byte at offset 2129 is
    // the last one used here, so a capacity must reach at least 2130 bytes past the image.
    uint8_t* trailer = buffer_.data() + 640 * 480;
    trailer[2112] = low;
    trailer[2120] = high;
    trailer[2129] = valid ? 1 : 0;
  }
};

TEST_F(TrailerLevels, CameraLevelsReachTheContextOnceValid) {
  const struct {
    const char* name;
    uint8_t low, high;
    bool valid;
    uint32_t capacity;  // 0: the whole buffer
    // 7 and 77 are the values filled in beforehand, so they mean the context was left alone.
    // Levels that are equal or reversed give the full range 0 to 255 and still raise the event.
    // The last row's capacity is one byte short of the valid mark.
    uint8_t expectLow, expectHigh;
    int events;
  } rows[] = {
      {"valid", 20, 200, true, 0, 20, 200, 1},
      {"marked invalid", 20, 200, false, 0, 7, 77, 0},
      {"low equals high", 90, 90, true, 0, 0, 255, 1},
      {"low above high", 200, 20, true, 0, 0, 255, 1},
      {"block beyond the buffer", 20, 200, true, 640 * 480 + 2129, 7, 77, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingHelper& h = Make(CAP_MONO | CAP_RAW8 | CAP_LEVELRANGE_ISP, 0);
    if (r.capacity) h.rawFrameCapacity = r.capacity;
    PlParams& p = h.Context()->params;
    std::fill_n(p.levelLow, 4, 7);
    std::fill_n(p.levelHigh, 4, 77);
    std::vector<uint32_t> events;
    h.eventCallback = {
        [](uint32_t code, void* c) { static_cast<std::vector<uint32_t>*>(c)->push_back(code); },
        &events};
    Frame(r.low, r.high, r.valid);
    std::vector<uint8_t> out(DibStride(640, 3, 8) * 480);
    h.ProcessFrame8(buffer_.data(), out.data(), nullptr, 1, false);
    // The frame carries one pair of levels, and all four channel entries must take it.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(p.levelLow[i], r.expectLow);
      EXPECT_EQ(p.levelHigh[i], r.expectHigh);
    }
    EXPECT_EQ(events, std::vector<uint32_t>(r.events, EVENT_LEVELRANGE));
  }
}

TEST_F(TrailerLevels, TablesAreRebuiltOnlyWhenTheCameraDoesNotApplyTheLevels) {
  for (uint8_t inCamera : {1, 0}) {
    SCOPED_TRACE(int(inCamera));
    RecordingHelper& h = Make(CAP_MONO | CAP_RAW8 | CAP_LEVELRANGE_ISP, 0);
    ASSERT_NE(h.context8, nullptr);
    h.context8->ispLevelRange = inCamera;
    // A marker no rebuilt table would hold at both checked places: a rebuild for levels 20 and 200
    // maps them to 0 and 255, while a camera that applies the levels itself leaves the 7s.
    std::fill_n(h.context8->levelLutMono, 256, uint8_t{7});
    Frame(20, 200, true);
    std::vector<uint8_t> out(DibStride(640, 3, 8) * 480);
    h.ProcessFrame8(buffer_.data(), out.data(), nullptr, 1, false);
    EXPECT_EQ(h.context8->levelLutMono[20], inCamera ? 7 : 0);
    EXPECT_EQ(h.context8->levelLutMono[200], inCamera ? 7 : 255);
  }
}

TEST_F(TrailerLevels, SecondReportedFrameIsKeptAsTheManualSetting) {
  Implcfg store(L"Nebryx Helper Model", L"eeprom=0");
  RecordingHelper& h = Make(CAP_MONO | CAP_RAW8 | CAP_LEVELRANGE_ISP, 0, 0, &store);
  h.levelRangeMode = 1;
  Frame(16, 235, true);
  std::vector<uint8_t> out(DibStride(640, 3, 8) * 480);
  h.ProcessFrame8(buffer_.data(), out.data(), nullptr, 1, false);
  // The default -1 comes back while the key is absent, so one reported frame must not store
  // anything yet.
  EXPECT_EQ(store.GetI32("LevelRangeLow", -1, INT32_MIN, INT32_MAX), -1);
  h.ProcessFrame8(buffer_.data(), out.data(), nullptr, 1, false);
  // The low level 16 is 0x10, repeated in each of the four bytes; the high level 235 is 0xEB, and
  // its packed value needs the cast because it reads back as a negative int32_t.
  EXPECT_EQ(store.GetI32("LevelRangeLow", -1, INT32_MIN, INT32_MAX), 0x10101010);
  EXPECT_EQ(store.GetI32("LevelRangeHigh", -1, INT32_MIN, INT32_MAX),
            static_cast<int32_t>(0xEBEBEBEBu));
  // The default 9 tells a stored 0 from a missing key.
  EXPECT_EQ(store.GetU16("LevelRange", 9, 0, 9), 0);
}

TEST_F(FramePaths, VuyyFramesBecomeBgrByTheTables) {
  RecordingHelper& h = Make(CAP_VUYY, 6, 0, nullptr, false);  // no context: the conversion alone
  // Both the conversion and the expected values below read these tables, so they are filled before
  // either.
  FillYuvTables();
  for (size_t i = 0; i < 640 * 480 * 2; ++i) buffer_[i] = static_cast<uint8_t>((i * 37) ^ (i >> 7));
  std::vector<uint8_t> out(640 * 480 * 3);
  h.ProcessFrame8(buffer_.data(), out.data(), nullptr, 1, false);
  const auto clamp = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  int differing = 0;
  // Four input bytes hold two pixels that share one v and one u, and become six output bytes. Rows
  // need no padding, since 640 * 3 = 1920 is a multiple of four, so the image can be walked as one
  // run.
  for (size_t g = 0; g < 640 * 480 / 2; ++g) {
    const uint8_t* in = &buffer_[4 * g];
    const uint8_t v = in[0], u = in[1];
    const uint8_t ys[2] = {in[3], in[2]};  // pixel 0 from the fourth byte
    for (int k = 0; k < 2; ++k) {
      const int32_t y = YuvTable1164[ys[k]];
      const uint8_t* px = &out[6 * g + 3 * k];
      if (px[0] != clamp(y + YuvTable2018[u]) ||
          px[1] != clamp(y - YuvTable0813[v] - YuvTable0391[u]) ||
          px[2] != clamp(y + YuvTable1596[v]))
        ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

// 48-bit output of the frame's size: the output holds the finished image
// whether or not the caller gives a 16-bit result buffer.
TEST_F(FramePaths, WideVideoOutputIsFinishedWithAResultBuffer) {
  RecordingHelper& h = Make(CAP_RAW8 | CAP_DEPTH12, 2, 1);
  ASSERT_NE(h.context16, nullptr);
  // Mirroring makes the finishing step visible: an output that missed it in one of the two runs
  // would differ from the other.
  h.context16->params.mirrorDirection = 1;
  const size_t bytes = DibStride(640, 3, 16) * 480;
  std::vector<uint8_t> frame(640 * 480 * 2), a(bytes), b(bytes);
  std::vector<uint16_t> extra(bytes / 2);
  // Run before each call so that both start from identical samples, even if processing changes the
  // frame in place. The mask keeps the samples within 12 bits.
  const auto fill = [&] {
    for (size_t i = 0; i < frame.size(); i += 2) {
      frame[i] = static_cast<uint8_t>(i * 13);
      frame[i + 1] = static_cast<uint8_t>((i >> 9) & 0x0F);
    }
  };
  fill();
  h.ProcessFrame16(frame.data(), a.data(), nullptr, nullptr, 1, false);
  fill();
  h.ProcessFrame16(frame.data(), b.data(), extra.data(), nullptr, 1, false);
  // Guards the comparison below, which two untouched, all-zero outputs would also pass.
  EXPECT_NE(std::count(a.begin(), a.end(), 0), std::ptrdiff_t(a.size()));
  EXPECT_TRUE(a == b);
}

}  // namespace
