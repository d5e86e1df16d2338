// ROI hand-over from the camera object to the frame path, its alignment,
// and the sensor and level-range writes around it.
#include <thread>

#include "device/FpgaRegisters.h"
#include "tests/device/SlotFixture.h"

namespace {

using Lines = std::vector<std::string>;

// A model that journals its sensor window write and chooses its level-range
// alignment and adjustment words.
class RoiModel : public CUsb {
 public:
  using CUsb::CUsb;
  // Journalling the rectangle puts the sensor write in sequence with the register writes and the
  // callback, so tests can check their order. The casts make the fields fit %ld whatever type LONG
  // is.
  HRESULT SetSensorRoi(const RECT& r) override {
    SimBus::Get().Journal().Add(
        SimFormat("sensor roi %ld %ld %ld %ld", long(r.left), long(r.top), long(r.right), long(r.bottom)));
    return E_FAIL;  // not looked at
  }
  int32_t GetLevelRangeAlign() override { return align; }
  void AdjustLevelRangeRoi(const RECT&, uint32_t out[2]) override {
    out[0] = words[0];
    out[1] = words[1];
  }
  int32_t align = 4;
  uint32_t words[2] = {0, 0};
};

// The context must point to an HRESULT that outlives the calls; its value is handed back so a test
// can see whether the caller passes it on.
HRESULT JournalCallback(uint32_t code, void* context) {
  SimBus::Get().Journal().Add(SimFormat("callback %u", code));
  return *static_cast<HRESULT*>(context);
}

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const RECT& r) {
  return SimFormat("{%ld, %ld, %ld, %ld}", long(r.left), long(r.top), long(r.right), long(r.bottom));
}

// The 0xDA requests' raw data, in order.
struct BulkCapture {
  // The handler keeps a pointer to this object, so it must stay in place while requests can
  // arrive. The data is copied out, and returning 0 lets the request succeed.
  explicit BulkCapture(SimFirmware& fw) {
    fw.SetHandler(VENREQ_REG_BULK, [this](SimFirmware& f, SimControl& c) {
      requests.emplace_back(c.data, c.data + c.length);
      f.Journal().Add(SimFormat("bulk request %u", c.length));
      return DWORD(0);
    });
  }
  std::vector<std::vector<uint8_t>> requests;
};

// Little-endian address, value pairs as the camera receives them.
std::vector<uint8_t> PairBytes(const std::vector<std::pair<uint16_t, uint16_t>>& pairs) {
  std::vector<uint8_t> out;
  for (auto [a, v] : pairs) {
    // Low byte first: the pair 0x4E00, 0x1234 becomes 00 4E 34 12. Each pair takes four bytes,
    // which the offsets in the level-range test rely on.
    out.insert(out.end(), {uint8_t(a), uint8_t(a >> 8), uint8_t(v), uint8_t(v >> 8)});
  }
  return out;
}

class RoiHandover : public SlotTest {
 protected:
  // Rectangle and flag change under one lock, so a thread taking the ROI under the same mutex
  // can't see the flag with an old rectangle.
  void Request(CUsb& usb, const RECT& r) {
    std::lock_guard<std::mutex> lock(usb.mutex);
    usb.requestedRoi = r;
    usb.roiPending = 1;
  }
};

// A taken ROI replaces takenRoi and is returned unaligned, with the aligned output untouched. When
// nothing is taken, both outputs receive the previously stored rectangles instead.
TEST_F(RoiHandover, TakeRoiOnlyWhenPendingOrForced) {
  struct Row {
    const char* name;
    bool pending;
    bool force;
    bool taken;
  };
  const Row rows[] = {
      {"idle", false, false, false},
      {"pending", true, false, true},
      {"forced", false, true, true},
      {"pending and forced", true, true, true},
  };
  const RECT previousTaken = {1, 2, 3, 4}, previousAligned = {0, 2, 4, 4};
  // The sentinel matches no stored rectangle, so an output that still holds it was not written.
  const RECT requested = {10, 20, 330, 260}, sentinel = {-1, -1, -1, -1};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bus().Reset();
    const ModelDescriptor d = DescriptorWith(CAP_ROI_HW);
    auto usb = Open(&d);
    usb->takenRoi = previousTaken;
    usb->alignedRoi = previousAligned;
    usb->requestedRoi = requested;
    usb->roiPending = r.pending;
    RECT taken = sentinel, aligned = sentinel;
    EXPECT_EQ(usb->TakeRoi(&taken, &aligned, r.force), r.taken);
    EXPECT_EQ(usb->roiPending, 0) << "a taken ROI is no longer pending";
    if (r.taken) {
      EXPECT_TRUE(Same(taken, requested)) << Text(taken);
      EXPECT_TRUE(Same(usb->takenRoi, requested));
      EXPECT_TRUE(Same(aligned, sentinel)) << "the aligned output is left alone";
    } else {
      EXPECT_TRUE(Same(taken, previousTaken)) << Text(taken);
      EXPECT_TRUE(Same(aligned, previousAligned)) << Text(aligned);
    }
    EXPECT_TRUE(Requests().empty());
  }
}

// Left and top go down to an even number, right and bottom up, so the result always covers the
// input: {3, 5, 101, 99} becomes {2, 4, 102, 100}. Negative values follow the same direction, -3
// to -4, not toward zero. Without CAP_ROI_HW, or without a descriptor, the result is all zeros.
TEST_F(RoiHandover, DefaultAlignment) {
  struct Row {
    ModelFlags flags;
    RECT in;
    RECT out;
  };
  const Row rows[] = {
      {CAP_ROI_HW, {3, 5, 101, 99}, {2, 4, 102, 100}},
      {CAP_ROI_HW, {2, 4, 100, 98}, {2, 4, 100, 98}},
      {CAP_ROI_HW, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {CAP_ROI_HW, {-3, -1, 1, 1}, {-4, -2, 2, 2}},
      {CAP_ROI_HW | CAP_MONO, {7, 7, 9, 9}, {6, 6, 10, 10}},
      {CAP_MONO, {3, 5, 101, 99}, {0, 0, 0, 0}},
      {0, {2, 4, 100, 98}, {0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Text(r.in));
    const ModelDescriptor d = DescriptorWith(r.flags);
    SimModel<CUsb> usb(L"", &d);
    // Starts non-zero so that the rows expecting zeros prove the output was really written.
    RECT out = {9, 9, 9, 9};
    usb.AlignRoi(&out, r.in);
    EXPECT_TRUE(Same(out, r.out)) << Text(out);
  }
  SimModel<CUsb> bare(L"", nullptr);
  RECT out = {9, 9, 9, 9};
  bare.AlignRoi(&out, {3, 5, 101, 99});
  EXPECT_TRUE(Same(out, {0, 0, 0, 0}));
}

TEST_F(RoiHandover, LevelRangeTableByteForByte) {
  const ModelDescriptor mono = DescriptorWith(CAP_MONO | CAP_LEVELRANGE_ISP);
  auto usb = Open<RoiModel>(&mono);
  BulkCapture bulk(Fw());

  // Left raised and right lowered to the alignment of 4.
  Request(*usb, {5, 8, 1023, 768});
  // Left 5 rises to 8 and right 1023 drops to 1020, giving a width of 1012. The height is 768 - 8
  // = 760.
  ASSERT_EQ(usb->bWriteLevelRange(), S_OK);
  const std::vector<uint8_t> expected = PairBytes({{0x4E00, 0xFFFF},
                                                   {0x4A00, 0}, {0x4A00, 0}, {0x4A00, 0}, {0x4A00, 0},
                                                   {0x4C00, 0}, {0x4C00, 0}, {0x4C00, 0}, {0x4C00, 0},
                                                   {0x3C00, 8}, {0x3E00, 8}, {0x3800, 1012}, {0x3A00, 760},
                                                   {0x4400, 0}, {0x4200, 0}, {0x4800, 0}, {0x4600, 0}});
  // 17 pairs of four bytes each.
  ASSERT_EQ(expected.size(), 68u);
  ASSERT_EQ(bulk.requests.size(), 1u);
  EXPECT_EQ(bulk.requests[0], expected);
  EXPECT_EQ(Journal().Lines("VenReq"), Lines{"VenReq OUT 0xDA v=0x0000 i=0x0000 n=68"});

  struct Row {
    const char* name;
    RECT roi;
    int32_t align;
    uint32_t words[2];
    uint16_t window[4];  // entries 9 to 12
    uint16_t adjust[4];  // entries 13 to 16
  };
  // In the emptied row left 5 rises to 8 and right 7 drops to 4; the difference of -4 must be sent
  // as 0. With an alignment of 1 the width is simply 1023 - 5 = 1018.
  const Row rows[] = {
      {"full frame for an empty ROI", {0, 0, 0, 0}, 4, {0, 0}, {0, 0, 1024, 768}, {0, 0, 0, 0}},
      // Alignment crossing the edges leaves an empty window, never 0xFFFC.
      {"window emptied by alignment", {5, 2, 7, 2}, 4, {0, 0}, {8, 2, 0, 0}, {0, 0, 0, 0}},
      {"no alignment at 1", {5, 8, 1023, 768}, 1, {0, 0}, {5, 8, 1018, 760}, {0, 0, 0, 0}},
      {"adjustment words, high half first",
       {16, 0, 48, 32}, 16, {0x12345678, 0x9ABCDEF0}, {16, 0, 32, 32}, {0x1234, 0x5678, 0x9ABC, 0xDEF0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    bulk.requests.clear();
    usb->align = r.align;
    usb->words[0] = r.words[0];
    usb->words[1] = r.words[1];
    Request(*usb, r.roi);
    ASSERT_EQ(usb->bWriteLevelRange(), S_OK);
    ASSERT_EQ(bulk.requests.size(), 1u);
    // Starting from the first table means the addresses and the first nine entries must stay the
    // same in every row.
    std::vector<uint8_t> want = expected;
    const uint16_t values[8] = {r.window[0], r.window[1], r.window[2], r.window[3],
                                r.adjust[0], r.adjust[1], r.adjust[2], r.adjust[3]};
    for (int i = 0; i < 8; ++i) {
      // Skips whole entries and then the two address bytes: for i = 0 the value sits at bytes 38
      // and 39.
      want[(9 + i) * 4 + 2] = uint8_t(values[i]);
      want[(9 + i) * 4 + 3] = uint8_t(values[i] >> 8);
    }
    EXPECT_EQ(bulk.requests[0], want);
  }
}

// CAP_LEVELRANGE_ISP without CAP_MONO yields S_FALSE rather than an error, and no request goes
// out.
TEST_F(RoiHandover, ColourModelWithoutTableAddressesSendsNoTable) {
  const ModelDescriptor colour = DescriptorWith(CAP_LEVELRANGE_ISP);
  auto usb = Open<RoiModel>(&colour);
  Request(*usb, {0, 0, 64, 64});
  EXPECT_EQ(usb->bWriteLevelRange(), S_FALSE);
  EXPECT_TRUE(Requests().empty());
}

// With the level range in the ISP, 0x4000 is set to 0 before the sensor window and the table
// change and back to 1 after both, and the callback comes last. Its return value becomes the
// result of bWriteRoi. Without a callback the result is S_OK, even though the model's sensor write
// returns E_FAIL.
TEST_F(RoiHandover, WriteRoiOrderAndCallbackResult) {
  struct Row {
    const char* name;
    ModelFlags flags;
    bool callback;
    HRESULT result;
    Lines decoded;
  };
  Lines withTable = {"bulk 0x4000=0x0000", "sensor roi 8 8 72 40"};
  for (uint16_t a : LEVEL_RANGE_MONO_ADDRESSES) {
    // Ends at the equals sign because the comparison below uses just as many characters as the
    // expected line has.
    withTable.push_back(SimFormat("bulk 0x%04X=", a));  // value checked above
  }
  withTable.push_back("bulk 0x4000=0x0001");
  withTable.push_back("callback 11");
  const Row rows[] = {
      {"level range in the ISP", CAP_MONO | CAP_LEVELRANGE_ISP, true, S_FALSE, withTable},
      {"sensor only", CAP_MONO, true, E_ABORT, {"sensor roi 8 8 72 40", "callback 11"}},
      {"no callback", CAP_MONO, false, S_OK, {"sensor roi 8 8 72 40"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bus().Reset();
    const ModelDescriptor d = DescriptorWith(r.flags);
    auto usb = Open<RoiModel>(&d);
    HRESULT answer = r.result;
    if (r.callback) {
      usb->eventCallback = JournalCallback;
      usb->eventContext = &answer;
    }
    Request(*usb, {8, 8, 72, 40});
    EXPECT_EQ(usb->bWriteRoi({8, 8, 72, 40}), r.result);
    const Lines got = Decoded();
    // The exact count catches extra writes, which the prefix comparison alone would miss, and
    // keeps the indexing below in range.
    ASSERT_EQ(got.size(), r.decoded.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].substr(0, r.decoded[i].size()), r.decoded[i]) << "line " << i;
    }
  }
}

// The write is skipped only when block mode is on and the aligned size equals the size passed in.
// Streaming mode writes even an unchanged size.
TEST_F(RoiHandover, ApplyRoiSkipsAnUnchangedSizeInBlockMode) {
  struct Row {
    const char* name;
    uint8_t blockMode;
    uint32_t width, height;
    bool written;
  };
  const Row rows[] = {
      {"block mode, same size", 1, 640, 480, false},
      {"block mode, other size", 1, 800, 600, true},
      {"streaming mode, same size", 0, 640, 480, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bus().Reset();
    const ModelDescriptor d = DescriptorWith(CAP_ROI_HW);
    auto usb = Open<RoiModel>(&d, 0x0100, r.blockMode);
    Request(*usb, {1, 1, 641, 481});  // aligned: {0, 0, 642, 482}
    // The added 2 turns the row's 640 x 480 into the aligned 642 x 482, so "same size" refers to
    // the aligned rectangle, not the requested one.
    usb->ApplyRoi(r.width + 2, r.height + 2);
    // Checked for skipped rows as well: the ROI is taken and both stored rectangles are updated
    // whether or not the sensor is written.
    EXPECT_EQ(usb->roiPending, 0);
    EXPECT_TRUE(Same(usb->takenRoi, {1, 1, 641, 481}));
    EXPECT_TRUE(Same(usb->alignedRoi, {0, 0, 642, 482})) << Text(usb->alignedRoi);
    EXPECT_EQ(Decoded(), r.written ? Lines{"sensor roi 0 0 642 482"} : Lines{});
  }
}

// Another thread can take the mutex whenever the camera sees a request,
// the model writes its window or the callback runs.
TEST_F(RoiHandover, NothingIsSentWithTheMutexHeld) {
  const ModelDescriptor d = DescriptorWith(CAP_ROI_HW | CAP_MONO | CAP_LEVELRANGE_ISP);
  auto usb = Open<RoiModel>(&d);
  int checks = 0, held = 0;
  auto check = [&] {
    bool free = false;
    // The attempt needs a thread of its own, since try_lock on a std::mutex the calling thread
    // already holds is undefined. Joining at once makes the result ready to read and blocks the
    // caller at the point being checked.
    std::thread([&] {
      free = usb->mutex.try_lock();
      if (free) usb->mutex.unlock();
    }).join();
    ++checks;
    held += !free;
  };
  Fw().SetHandler(VENREQ_REG_BULK, [&](SimFirmware&, SimControl&) {
    check();
    return DWORD(0);
  });
  struct Context {
    std::function<void()> check;
  } context{check};
  // The lambda captures nothing and reaches the check through the context pointer, so context must
  // live as long as the callback can run.
  usb->eventCallback = [](uint32_t, void* c) {
    static_cast<Context*>(c)->check();
    return S_OK;
  };
  usb->eventContext = &context;

  Request(*usb, {0, 0, 64, 64});
  // A size of 1 x 1 differs from the requested 64 x 64, so the write happens in either mode.
  usb->ApplyRoi(1, 1);
  Request(*usb, {2, 2, 66, 66});
  RECT taken, aligned;
  ASSERT_TRUE(usb->TakeRoi(&taken, &aligned, false));
  // The second write calls bWriteRoi directly after TakeRoi, covering the path that does not go
  // through ApplyRoi.
  usb->bWriteRoi(taken);
  // Two writes with four checks each. The exact count also proves that the checks ran, without
  // which held would be 0 for no reason.
  EXPECT_EQ(checks, 8);  // per write: enable off, table, enable on, callback
  EXPECT_EQ(held, 0);
}

}  // namespace
