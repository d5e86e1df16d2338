// Start, switch and discard of flat-field and dark-field calibration.
#include <gtest/gtest.h>

#include "PipelineFixture.h"

namespace {

// Checks calibration control on the flat field and the dark field with one test body, describing
// each side as a row of function and member pointers. Each test loops over the rows, builds a new
// context for a row and reaches that side's state through expressions such as c.*s.count. The
// state lives in the context: the once call arms a capture, and the status call takes a signed
// word that switches the correction, sets a frame count or discards the data.
struct Side {
  const char* name;
  PlResult (*once)(PlContextBase*);
  PlResult (*status)(PlContextBase*, int32_t);
  uint8_t PlContextBase::*on;
  uint8_t PlContextBase::*capturing;
  uint8_t PlContextBase::*ready;
  uint8_t PlContextBase::*frames;
  uint8_t PlContextBase::*count;
  PlBuffer<uint32_t> PlContextBase::*sum;
  size_t PlContextBase::*sumCount;
  const char* done;
};

const Side kSides[] = {
    {"flat field", PL_FfcOnce, PL_SetFfcStatus, &PlContextBase::ffcOn, &PlContextBase::ffcCapturing,
     &PlContextBase::ffcReady, &PlContextBase::ffcFrames, &PlContextBase::ffcCount,
     &PlContextBase::ffcSum, &PlContextBase::ffcSumCount, "OnFfcDone"},
    {"dark field", PL_DfcOnce, PL_SetDfcStatus, &PlContextBase::dfcOn, &PlContextBase::dfcCapturing,
     &PlContextBase::dfcReady, &PlContextBase::dfcFrames, &PlContextBase::dfcCount,
     &PlContextBase::dfcSum, &PlContextBase::dfcSumCount, "OnDfcDone"},
};

TEST(PipelineCalibration, OnceClearsExactlyTheAllocatedSum) {
  for (const Side& s : kSides) {
    SCOPED_TRACE(s.name);
    CreateBlock cb(8, 4);
    cb.info.pixelFormat = PixelFormatRgb;  // the old rule cleared 3 x W x H here
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    PlContextBase& c = *ctx;
    // A sum of 32 elements followed by guard elements it must not touch.
    c.*s.sum = AllocPlBuffer<uint32_t>(32 * 3);
    // The fill is nonzero so that a cleared element can be told from an untouched one: indexes 0
    // to 31 must become 0 and 32 to 95 must keep 0xABCD.
    std::fill_n((c.*s.sum).get(), 32 * 3, 0xABCDu);
    c.*s.sumCount = 32;
    c.*s.count = 5;
    EXPECT_EQ(s.once(&c), PL_S_OK);
    EXPECT_EQ(c.*s.capturing, 1);
    EXPECT_EQ(c.*s.frames, 1);  // 0 becomes 1
    EXPECT_EQ(c.*s.count, 0);
    for (size_t i = 0; i < 32 * 3; ++i) EXPECT_EQ((c.*s.sum)[i], i < 32 ? 0u : 0xABCDu) << i;
    c.*s.frames = 7;
    s.once(&c);
    EXPECT_EQ(c.*s.frames, 7);  // a set frame count is kept
    EXPECT_EQ(s.once(nullptr), PL_E_UNEXPECTED);
  }
}

TEST(PipelineCalibration, StatusTransitions) {
  for (const Side& s : kSides) {
    SCOPED_TRACE(s.name);
    CreateBlock cb;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    PlContextBase& c = *ctx;
    cb.callbacks.probe = &c;

    EXPECT_EQ(s.status(&c, 1), PL_E_UNEXPECTED);  // nothing ready
    EXPECT_EQ(s.status(&c, -1), PL_S_FALSE);
    EXPECT_EQ(s.status(&c, int32_t(0xFF000000)), PL_E_INVALIDARG);  // n = 0
    EXPECT_EQ(s.status(&c, int32_t(0xFE000003)), PL_E_INVALIDARG);
    EXPECT_EQ(s.status(&c, 2), PL_E_INVALIDARG);
    // The top byte 0xFF makes the word negative and the low bits give the frame count, here 0xFF =
    // 255. The word -1 has the same top byte but means discard, so it has to be told apart from a
    // count.
    EXPECT_EQ(s.status(&c, int32_t(0xFF0000FF)), PL_S_OK);
    EXPECT_EQ(c.*s.frames, 255);
    // Ready is set by hand, as a finished capture would leave it, so that switching on is accepted
    // without running frames.
    c.*s.ready = 1;
    EXPECT_EQ(s.status(&c, 1), PL_S_OK);
    EXPECT_EQ(c.*s.on, 1);
    EXPECT_EQ(s.status(&c, 0), PL_S_OK);
    EXPECT_EQ(c.*s.on, 0);
    EXPECT_TRUE(cb.callbacks.calls.empty());

    // Discarding during a capture ends the capture too.
    s.status(&c, 1);
    c.*s.capturing = 1;
    c.*s.count = 3;
    EXPECT_EQ(s.status(&c, -1), PL_S_OK);
    EXPECT_EQ(c.*s.on, 0);
    EXPECT_EQ(c.*s.ready, 0);
    EXPECT_EQ(c.*s.frames, 0);
    EXPECT_EQ(c.*s.count, 0);
    EXPECT_EQ(c.*s.capturing, 0);
    EXPECT_EQ(cb.callbacks.calls, std::vector<std::string>{s.done});
    EXPECT_FALSE(cb.callbacks.mutexHeldInCallback);
    EXPECT_EQ(s.status(nullptr, 0), PL_E_UNEXPECTED);
  }
}

}  // namespace
