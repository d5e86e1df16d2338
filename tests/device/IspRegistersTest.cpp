// ISP uploads as the simulated camera's image processor decoded them.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "device/FpgaRegisters.h"
#include "sim/SimIsp.h"
#include "tests/device/SlotFixture.h"
#include "tests/support/GuardedBytes.h"

namespace {

using Lines = std::vector<std::string>;

// Drives the image processor setters of CUsb against a simulated camera and checks the outcome at
// the far end, either as decoded journal lines or as the values that SimIsp stored. Each test
// opens the camera through OpenIsp, which attaches a SimIsp of a chosen version to the firmware
// and empties the journal, so what follows comes from the calls under test. Faults added to the
// firmware at a single address show whether an upload stops there or carries on.
class IspRegisters : public SlotTest {
 protected:
  // The camera is opened first and the SimIsp attached to its firmware afterwards. Clearing the
  // journal at the end keeps the version request out of the exact comparisons the tests make.
  std::unique_ptr<SimModel<CUsb>> OpenIsp(uint8_t version) {
    auto usb = Open();
    isp_ = std::make_unique<SimIsp>(Fw(), version);
    // As the ISP models read it at open.
    uint32_t got = 0;
    // The reply lands in usb->ispVersion itself, the field the version-dependent tests need filled
    // before they call a setter.
    EXPECT_EQ(usb->VenReq({1, VENREQ_ISP_VERSION, 0, 0}, &usb->ispVersion, 1, &got), S_OK);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(usb->ispVersion, version);
    Journal().Clear();
    return usb;
  }
  // Reset before the firmware it is installed on goes.
  void TearDown() override {
    Bus().Reset();
    isp_.reset();
    SlotTest::TearDown();
  }
  std::unique_ptr<SimIsp> isp_;
};

TEST_F(IspRegisters, Switches) {
  struct Row {
    const char* name;
    std::function<HRESULT(CUsb&)> call;
    // Compared as the whole list of decoded lines, so an extra write fails a row just as a wrong
    // value does.
    const char* decoded;
  };
  const Row rows[] = {
      {"enable", [](CUsb& u) { return u.IspEn(); }, "fpga 0xF200=0x0001"},
      {"gamma on", [](CUsb& u) { return u.IspEnGamma(); }, "fpga 0xFA00=0x0001"},
      {"matrix off", [](CUsb& u) { return u.IspEnMatrix(false); }, "fpga 0xF800=0x0000"},
      {"matrix on", [](CUsb& u) { return u.IspEnMatrix(true); }, "fpga 0xF800=0x0001"},
      {"white balance on", [](CUsb& u) { return u.IspEnWB(true); }, "fpga 0xFC00=0x0001"},
      {"bayer pattern", [](CUsb& u) { return u.IspSetBayer(3); }, "fpga 0xF400=0x0003"},
      {"demosaic", [](CUsb& u) { return u.IspSetDebayer(2); }, "fpga 0xF600=0x0002"},
  };
  auto usb = OpenIsp(51);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Journal().Clear();
    EXPECT_EQ(r.call(*usb), S_OK);
    EXPECT_EQ(Decoded(), Lines{r.decoded});
  }
  // Black balance has no registers: nothing is sent.
  Journal().Clear();
  const uint16_t offsets[3] = {1, 2, 3};
  EXPECT_EQ(usb->IspEnBB(true), S_OK);
  EXPECT_EQ(usb->IspSetBB(offsets), S_OK);
  EXPECT_EQ(usb->IspSetABBRect(0, 64, 0, 64), S_OK);
  EXPECT_TRUE(Requests().empty());
}

// Each element is multiplied by 1023 and cut toward zero: -0.5 gives -511.5 and is stored as -511,
// and 1.570252 gives 1606.37 and is stored as 1606. NaN becomes 0.
TEST_F(IspRegisters, MatrixElementsTimes1023Truncated) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    double m[9];
    int16_t regs[9];
  };
  const Row rows[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1023, 0, 0, 0, 1023, 0, 0, 0, 1023}},
      {"negative and fractional",
       {-0.5, 1.570252, -0.379806, 0.999, -0.999, 0, 0, 0, 0},
       {-511, 1606, -388, 1021, -1021, 0, 0, 0, 0}},
      // Beyond +-32.03 the s16 is held at its ends instead of wrapping.
      {"saturated", {40, -40, 32.03, -32.04, nan, 0, 0, 0, 0}, {32767, -32768, 32766, -32768, 0, 0, 0, 0, 0}},
  };
  auto usb = OpenIsp(51);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Journal().Clear();
    ASSERT_EQ(usb->IspSetMatrix(r.m), S_OK);
    // Copied into a std::array because comparing raw arrays would compare their addresses.
    const std::array<int16_t, 9> expected = {r.regs[0], r.regs[1], r.regs[2], r.regs[3], r.regs[4],
                                             r.regs[5], r.regs[6], r.regs[7], r.regs[8]};
    EXPECT_EQ(isp_->Matrix(), expected);
    // Element by element from 0x6000 to 0x7000.
    const Lines writes = Journal().Lines("fpga");
    ASSERT_EQ(writes.size(), 9u);
    // Skips the five characters of "fpga " and takes the six of the address. The last element, i =
    // 8, lands at 0x6000 + 0x1000 = 0x7000.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(writes[i].substr(5, 6), Hex4(0x6000 + 0x200 * i));
  }

  // The first failing write ends the upload.
  Journal().Clear();
  // 0x6400 is the third element, so just the first two writes may appear, with 1 sent as 1023 =
  // 0x03FF.
  Fw().AddFault({.request = VENREQ_REG_WRITE, .address = 0x6400});
  const double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(usb->IspSetMatrix(m), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
  EXPECT_EQ(Journal().Lines("fpga"), (Lines{"fpga 0x6000=0x03FF", "fpga 0x6200=0x0000"}));
}

TEST_F(IspRegisters, WhiteBalanceWritesAllThreeGains) {
  auto usb = OpenIsp(51);
  // The third gain is 0x101D2, which must arrive as 0x01D2.
  const int32_t gains[3] = {452, 256, 0x10000 + 466};  // the low 16 bits go out
  ASSERT_EQ(usb->IspSetWB(gains), S_OK);
  EXPECT_EQ(Decoded(), (Lines{"fpga 0xD400=0x01C4", "fpga 0xD600=0x0100", "fpga 0xD800=0x01D2"}));

  // A failing first gain does not stop the others; the last result counts.
  Journal().Clear();
  Fw().AddFault({.request = VENREQ_REG_WRITE, .address = 0xD400});
  EXPECT_EQ(usb->IspSetWB(gains), S_OK);
  EXPECT_EQ(Journal().Lines("fpga"), (Lines{"fpga 0xD600=0x0100", "fpga 0xD800=0x01D2"}));
  // This time the last gain fails, and its error becomes the result of the call.
  Fw().AddFault({.request = VENREQ_REG_WRITE, .address = 0xD800});
  EXPECT_EQ(usb->IspSetWB(gains), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
}

// A table has 2^depth entries and goes out in blocks of 1024 whose addresses rise by 0x200. Depth
// 12 gives 4096 entries and four blocks; depth 8 gives 256 entries, and the other 768 of its
// single block must arrive as zeros.
TEST_F(IspRegisters, GammaBlocksByDepth) {
  struct Row {
    uint32_t depth;
    std::vector<uint16_t> blocks;
  };
  const Row rows[] = {
      {12, {0x2200, 0x2400, 0x2600, 0x2800}},
      {10, {0x2200}},
      {8, {0x2200}},  // one block, padded
      {1, {0x2200}},
  };
  auto usb = OpenIsp(51);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.depth);
    const uint32_t n = 1u << r.depth;
    std::vector<uint8_t> bytes(n * 2);
    for (uint32_t i = 0; i < n; ++i) {
      // Up to depth 12 the largest value is 4095 * 7 + 1 = 28666, so entries are distinct and
      // never equal the zero padding or the 0xEEEE filler.
      const uint16_t v = static_cast<uint16_t>(i * 7 + 1);
      bytes[2 * i] = static_cast<uint8_t>(v);
      bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    // The table ends at an inaccessible page: any read past it faults.
    const GuardedBytes table(bytes);
    // The filler marks entries the upload has not touched; the check after the loop uses it to
    // prove that nothing was written past the last block.
    std::fill(isp_->gamma.begin(), isp_->gamma.end(), 0xEEEE);
    isp_->gammaBlockIndex.clear();
    ASSERT_EQ(usb->IspSetGamma(reinterpret_cast<const uint16_t*>(table.data()), r.depth), S_OK);
    EXPECT_EQ(isp_->gammaBlockIndex, r.blocks);
    const uint32_t sent = static_cast<uint32_t>(r.blocks.size()) * GAMMA_BLOCK_ENTRIES;
    for (uint32_t i = 0; i < sent; ++i) {
      const uint16_t want = i < n ? static_cast<uint16_t>(i * 7 + 1) : 0;
      ASSERT_EQ(isp_->gamma[i], want) << "entry " << i;
    }
    EXPECT_EQ(isp_->gamma[sent], 0xEEEE);
  }

  const std::vector<uint16_t> table(1u << 16, 5);
  isp_->gammaBlockIndex.clear();
  ASSERT_EQ(usb->IspSetGamma(table.data(), 16), S_OK);
  ASSERT_EQ(isp_->gammaBlockIndex.size(), 64u);
  // 65536 entries make 64 blocks, the last at 0x2200 + 63 * 0x200 = 0xA000. Depth 16 is the
  // largest accepted, as the next call shows.
  EXPECT_EQ(isp_->gammaBlockIndex.back(), 0xA000);
  EXPECT_EQ(usb->IspSetGamma(table.data(), 17), E_INVALIDARG);
  EXPECT_EQ(usb->IspSetGamma(nullptr, 8), E_POINTER);

  // A failing block ends the upload.
  isp_->gammaBlockIndex.clear();
  Fw().AddFault({.request = VENREQ_GAMMA, .address = 0x2400});
  EXPECT_EQ(usb->IspSetGamma(table.data(), 12), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
  EXPECT_EQ(isp_->gammaBlockIndex, (std::vector<uint16_t>{0x2200}));
}

// Version 50 must send a window as four single register writes and version 51 as one bulk request,
// with the same stored result for both.
TEST_F(IspRegisters, MeasuringWindowsByIspVersion) {
  struct Row {
    uint8_t version;
    bool ae;
    bool bulk;
  };
  const Row rows[] = {{50, false, false}, {51, false, true}, {50, true, false}, {51, true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(SimFormat("version %u %s", r.version, r.ae ? "AE" : "AWB"));
    Bus().Reset();
    auto usb = OpenIsp(r.version);
    const uint16_t base = r.ae ? REG_ISP_AE_RECT : REG_ISP_AWB_RECT;
    const HRESULT hr = r.ae ? usb->IspSetAERect(100, 640, 50, 480) : usb->IspSetAWBRect(100, 640, 50, 480);
    ASSERT_EQ(hr, S_OK);
    // The horizontal pair is divided by 4, 100 to 25 and 640 to 160, while 50 and 480 pass
    // unchanged. The registers hold both starts before both sizes, unlike the argument order.
    EXPECT_EQ(isp_->Rect(base), (std::array<uint16_t, 4>{25, 50, 160, 480}));
    EXPECT_EQ(Journal().Lines("VenReq OUT 0xDA").size(), r.bulk ? 1u : 0u);
    EXPECT_EQ(Journal().Lines("VenReq OUT 0x0B").size(), r.bulk ? 0u : 4u);
  }
}

TEST_F(IspRegisters, BlackBalanceWindowFromVersion56) {
  // The two versions sit on either side of the switch, so moving the limit by one in either
  // direction fails a row.
  for (auto [version, has] : {std::pair{55, false}, std::pair{56, true}}) {
    Bus().Reset();
    auto usb = OpenIsp(static_cast<uint8_t>(version));
    EXPECT_EQ(usb->bIspHasAbbRect(), has) << version;
  }
}

}  // namespace
