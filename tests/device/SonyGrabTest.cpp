// Whole frames from the Sony-sensor models against the simulated camera,
// in the geometry and depth the camera took from its registers.
#include <cstring>

#include "core/FrontBufferNode.h"
#include "tests/device/SonyFixture.h"

namespace {

class SonyGrab : public SonyModels {
 protected:
  // A frame grabbed at the index's size; its number from the trailer.
  int Grab(uint8_t index, int video, uint32_t* number = nullptr) {
    const ModelResolution size = camera_->descriptor->resolutions[index];
    FrontBufferNode node = {};
    node.data = buffer_.data();
    node.pixelFormat = Helper().pixelFormat;
    const int result = Helper().PLHlperGrabFrame(&node, static_cast<int32_t>(size.width),
                                                 static_cast<int32_t>(size.height), nullptr,
                                                 nullptr, video);
    if (number) memcpy(number, buffer_.data() + sony_->Format().ImageBytes(), 4);
    return result;
  }
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(32323120);
};

TEST_F(SonyGrab, PatternFramesAtEachResolutionAndDepth) {
  std::vector<uint8_t> expected(buffer_.size());
  for (const SonyKind& k : kSonyKinds) {
    for (uint16_t fpga : {uint16_t(0xFFFF), uint16_t(0x0600)}) {
      if (fpga != 0xFFFF && k.sim != SimSonyModel::Cinder16000) continue;
      SonyOpen o;
      o.fpgaVersion = fpga;
      PLHlperBase& h = Open(k, o);
      for (uint8_t index = 0; index < camera_->descriptor->previewCount; ++index) {
        for (bool high : {false, true}) {
          SCOPED_TRACE(testing::Message() << k.name << " fpga " << std::hex << fpga << std::dec
                                          << " index " << int(index) << (high ? " high" : ""));
          h.pixelFormat = high ? 2 : 0;
          ASSERT_EQ(camera_->StartCamera(index), S_OK);
          const SimFrameFormat f = sony_->Format();
          const ModelResolution size = camera_->descriptor->resolutions[index];
          EXPECT_EQ(f.width, size.width);
          EXPECT_EQ(f.height, size.height);
          EXPECT_EQ(f.bytesPerPixel, high ? 2u : 1u);
          uint32_t n = 0;
          ASSERT_EQ(Grab(index, 1, &n), GRAB_FRAME);
          SimPatternFill(f, n, 0, expected.data(), f.FrameBytes());
          EXPECT_EQ(memcmp(expected.data(), buffer_.data(), f.FrameBytes()), 0);
          camera_->StopCamera();
          EXPECT_FALSE(sony_->Streaming());
        }
      }
    }
  }
}

// After a still switch the first frame is the old readout's: models that
// re-read stills drop it, video reads never read twice.
TEST_F(SonyGrab, StillReadsDropTheFirstFrameWhereTheModelSaysSo) {
  const struct {
    SonyKind kind;
    uint32_t stillStep;
  } rows[] = {{kArvo02300, 1}, {kArvo06300, 1}, {kArvo12000, 2}, {kCinder16000, 2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind.name);
    Open(r.kind);
    ASSERT_EQ(camera_->StartCamera(1), S_OK);
    uint32_t first = 0, video = 0, still = 0, after = 0;
    ASSERT_EQ(Grab(1, 1, &first), GRAB_FRAME);
    ASSERT_EQ(Grab(1, 1, &video), GRAB_FRAME);
    ASSERT_EQ(Grab(1, 0, &still), GRAB_FRAME);
    ASSERT_EQ(Grab(1, 1, &after), GRAB_FRAME);
    EXPECT_EQ(video, first + 1);
    EXPECT_EQ(still, video + r.stillStep);
    EXPECT_EQ(after, still + 1);
  }
}

// A still read that fails is returned at once, without the second read.
TEST_F(SonyGrab, AFailedStillReadIsReturnedAtOnce) {
  Open(kArvo12000);
  ASSERT_EQ(camera_->StartCamera(1), S_OK);
  const uint32_t before = dev_->bulk.FramesStarted();
  SimBulkFault fault;
  fault.kind = SimBulkFault::Error;
  fault.count = -1;
  dev_->bulk.AddFault(fault);
  EXPECT_LT(Grab(1, 0), 0);
  dev_->bulk.ClearFaults();
  EXPECT_LE(dev_->bulk.FramesStarted(), before + 1);
}

}  // namespace
