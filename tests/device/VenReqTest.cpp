// Vendor requests and the register builders, checked against what the
// simulated firmware decoded.
#include <cstring>
#include <memory>
#include <random>

#include "device/SessionMask.h"
#include "tests/device/SimFixture.h"

namespace {

// Sends register, table, sensor, CCD, version and reset requests through a TestUsb to a simulated
// camera, then compares the results with the firmware's register maps and with the journal of
// requests sent. OpenCamera has to run before Fw or Space is used, since dev_ is null until a
// camera is plugged. Faults queued with AddFault make chosen requests fail or answer short, which
// brings the error paths under test alongside the stored values.
class VenReqTest : public SimTest {
 protected:
  // An open transport on a camera of this revision, with this session word.
  std::unique_ptr<TestUsb> OpenCamera(uint16_t revision, bool kernel, uint16_t session = 0x5A17) {
    SimDeviceConfig c;
    c.revision = revision;
    c.winUsb = !kernel;
    c.kernel = kernel;
    // Each call points dev_ at the newly plugged camera, so Fw and Space follow the latest one
    // after a bus reset.
    dev_ = &Plug(c);
    auto usb = std::make_unique<TestUsb>(kernel ? dev_->KernelId() : dev_->WinUsbId());
    usb->sessionWord = session;
    EXPECT_EQ(usb->Open(), S_OK);
    // Drops what opening sent, so the tests can count journal lines and take the first one as
    // their own request.
    Journal().Clear();
    return usb;
  }
  SimFirmware& Fw() { return dev_->firmware; }
  // Returned by reference: tests seed registers through it as well as compare them.
  std::map<uint16_t, uint16_t>& Space(uint8_t s) { return Fw().regs[s]; }

  SimDevice* dev_ = nullptr;
};

TEST_F(VenReqTest, BuildersReachThePlainRegistersForAnySessionWord) {
  std::mt19937 random(GetTickCount());
  const uint16_t sessions[] = {0x0000, 0x8001, static_cast<uint16_t>(random())};
  // The two revisions sit on either side of the change of form: 0x0100 expects OUT requests with
  // n=0, 0x00FF expects IN requests with n=1.
  for (uint16_t revision : {0x00FF, 0x0100}) {
    for (bool kernel : {false, true}) {
      for (uint16_t session : sessions) {
        // One session word is random, so this trace is the way to learn which value a failing pass
        // used.
        SCOPED_TRACE(SimFormat("revision 0x%04X kernel %d session 0x%04X", revision, kernel, session));
        Bus().Reset();
        auto usb = OpenCamera(revision, kernel, session);

        const RegPair fpgaTable[] = {{0x0300, 1}, {0x0302, 2}};
        const RegPair sensorTable[] = {{0x3000, 0x11}, {0x3002, 0x22}};
        const RegPair sensor8[] = {{0x3012, 0x5A}};
        const RegPair dualTable[] = {{0x0201, 7}};
        const RegPair bulk[] = {{0x4E00, 0xFFFF}, {0x3C00, 16}};
        // The table calls take their length in 16-bit values, two for each pair: 4 covers two
        // entries and 2 covers one. bWriteRegBulk takes bytes instead.
        ASSERT_EQ(usb->bWriteReg(0x1234, 0xABCD), S_OK);
        ASSERT_EQ(usb->bWriteBitDepthReg(12), S_OK);
        ASSERT_EQ(usb->bWriteRegTable(fpgaTable, 4), S_OK);
        ASSERT_EQ(usb->bWriteSensorTable(sensorTable, 4), S_OK);
        ASSERT_EQ(usb->bWriteSensor8Table(sensor8, 2), S_OK);
        ASSERT_EQ(usb->bWriteDualReg(0x1234, 0x00AB), S_OK);
        ASSERT_EQ(usb->bWriteDualTable(dualTable, 2), S_OK);
        ASSERT_EQ(usb->bWriteCmosReg(0x0B, 0x3100, 0x0042), S_OK);
        ASSERT_EQ(usb->bWriteCcdReg(0x123, 0xFEDCBA9), S_OK);
        ASSERT_EQ(usb->bWriteRegBulk(sizeof bulk, bulk), S_OK);
        ASSERT_EQ(usb->DeviceReset(), S_OK);

        // Three builders split the address. The sensor8 pair 0x3012, 0x5A lands in 0x1030 as
        // 0x125A: the high address byte picks the register, the low one goes above the value. The
        // dual write to 0x1234 lands twice, in 0x1034 for the low byte and 0x1112 for the high
        // byte. Whole maps are compared, so a stray write fails too.
        const std::map<uint16_t, uint16_t> fpga = {
            {0x1234, 0xABCD}, {0x0200, 12},     {0x0300, 1},      {0x0302, 2},  {0x1030, 0x125A},
            {0x1034, 0x00AB}, {0x1112, 0x00AB}, {0x1001, 7},      {0x1102, 7},  {0x3100, 0x0042}};
        EXPECT_EQ(Space(SIM_SPACE_FPGA), fpga);
        EXPECT_EQ(Space(SIM_SPACE_SENSOR), (std::map<uint16_t, uint16_t>{{0x3000, 0x11}, {0x3002, 0x22}}));
        EXPECT_EQ(Fw().ccd, (std::map<uint16_t, uint32_t>{{0x123, 0xFEDCBA9}}));
        EXPECT_EQ(Fw().bulkPairs, (std::vector<std::pair<uint16_t, uint16_t>>{{0x4E00, 0xFFFF}, {0x3C00, 16}}));
        EXPECT_EQ(Journal().Lines("reset").size(), 1u);

        uint16_t value = 0;
        ASSERT_EQ(usb->bReadReg(0x1234, &value), S_OK);
        EXPECT_EQ(value, 0xABCD);
        EXPECT_EQ(Journal().Lines("read fpga 0x1234").size(), 2u);  // sent twice
        ASSERT_EQ(usb->bGetCmosReg(0x0A, 0x3100, &value), S_OK);
        EXPECT_EQ(value, 0x0042);

        // On the wire: the form of the revision, the address scrambled.
        const uint16_t m = SessionMask(session);
        const std::string form = revision >= 0x100 ? "VenReq OUT 0x0B" : "VenReq IN 0x0B";
        const std::string tail = revision >= 0x100 ? " n=0" : " n=1";
        const auto writes = Journal().Lines("VenReq");
        ASSERT_FALSE(writes.empty());
        // The first journal line belongs to the bWriteReg call above. Value and address are masked
        // with the same word: a mask of 0x00FF would turn 0xABCD into 0xAB32 and 0x1234 into
        // 0x12CB.
        EXPECT_EQ(writes[0], form + SimFormat(" v=0x%04X i=0x%04X", 0xABCD ^ m, 0x1234 ^ m) + tail);
        for (const std::string& w : Journal().Lines("VenReq")) {
          if (w.find(" 0x0B ") != std::string::npos || w.find(" 0x26 ") != std::string::npos) {
            EXPECT_EQ(w.substr(w.size() - 4), tail) << w;
          }
        }
      }
    }
  }
}

TEST_F(VenReqTest, RevisionFormIsRefusedByTheCamera) {
  // A firmware of the other form refuses the request, and the builder
  // reports it.
  auto usb = OpenCamera(0x0100, false);
  // Changed after Open, so the builder picks the older form while the simulated camera stays at
  // 0x0100.
  usb->revision = 0x00FF;
  EXPECT_EQ(usb->bWriteReg(0x0200, 1), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(Space(SIM_SPACE_FPGA).empty());
}

TEST_F(VenReqTest, TableWalks) {
  auto usb = OpenCamera(0x0100, false);

  // Address 0xFFFF marks a pause, with the value as milliseconds.
  const RegPair sleepThenWrite[] = {{0xFFFF, 20}, {0x3000, 1}};
  ASSERT_EQ(usb->bWriteSensorTable(sleepThenWrite, 4), S_OK);
  const auto written = Journal().Find("sensor 0x3000=0x0001");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_GE(written[0].ms, 19.5);
  EXPECT_EQ(Journal().Lines("VenReq").size(), 1u);  // the sleep entry is not sent

  Journal().Clear();
  EXPECT_EQ(usb->bWriteSensorTable(sleepThenWrite, 0), S_OK);
  EXPECT_TRUE(Journal().Entries().empty());

  // The third entry fails: the first two stay written, the rest is not sent.
  const RegPair table[] = {{0x0100, 1}, {0x0101, 2}, {0x0102, 3}, {0x0103, 4}};
  Fw().AddFault({0, VENREQ_REG_WRITE, 0x0102, ERROR_GEN_FAILURE, -1, 1});
  EXPECT_EQ(usb->bWriteRegTable(table, 8), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
  EXPECT_EQ(Space(SIM_SPACE_FPGA), (std::map<uint16_t, uint16_t>{{0x0100, 1}, {0x0101, 2}}));
  // Two good writes and the failed one; the entry for 0x0103 never went out.
  EXPECT_EQ(Journal().Lines("VenReq OUT 0x0B").size(), 3u);

  // A dual write whose first half fails skips the second.
  Journal().Clear();
  // With code and address left at -1, the fault hits the first request whatever it is.
  Fw().AddFault({1, -1, -1, ERROR_SEM_TIMEOUT, -1, 1});
  EXPECT_EQ(usb->bWriteDualReg(0x0405, 9), HRESULT_FROM_WIN32(ERROR_SEM_TIMEOUT));
  EXPECT_EQ(Journal().Lines("VenReq").size(), 1u);
}

TEST_F(VenReqTest, ReadFpga) {
  struct Row {
    const char* name;
    uint8_t status;
    int shortAnswer;
    HRESULT expected;
  };
  // A full answer is the value followed by a status byte that must be 8. Two bytes hold a value
  // but no status, so they fail as well.
  const Row rows[] = {
      {"status 8", 8, -1, S_OK},
      {"status not 8", 7, -1, E_FAIL},
      {"answer without status byte", 8, 2, E_FAIL},
  };
  auto usb = OpenCamera(0x0100, true);
  Fw().fpgaRead[0x0040] = 0x1234;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fw().fpgaReadStatus = r.status;
    if (r.shortAnswer >= 0) Fw().AddFault({0, VENREQ_FPGA_READ, -1, 0, r.shortAnswer, 1});
    // A marker no row expects to read, which shows that a failed read leaves the caller's variable
    // alone.
    uint16_t value = 0xEEEE;
    EXPECT_EQ(usb->bReadFPGA(0x0040, &value), r.expected);
    EXPECT_EQ(value, r.expected == S_OK ? 0x1234 : 0xEEEE);
  }
}

TEST_F(VenReqTest, ShortRegisterAnswers) {
  struct Row {
    const char* name;
    bool cmos;
    int nth;  // the request answered short
    int bytes;
    HRESULT expected;
  };
  // bReadReg sends its request twice and uses the second answer, hence the rows with nth 2.
  // bGetCmosReg sends one request, so its rows use nth 1.
  const Row rows[] = {
      {"register read, second answer 1 byte", false, 2, 1, E_FAIL},
      {"register read, second answer empty", false, 2, 0, E_FAIL},
      {"register read, first answer empty", false, 1, 0, S_OK},  // only the second counts
      {"sensor read, 1 byte", true, 1, 1, E_FAIL},
      {"sensor read, value bytes only", true, 1, 2, S_OK},
  };
  auto usb = OpenCamera(0x0100, false);
  Space(SIM_SPACE_FPGA)[0x0300] = 0x1234;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fw().AddFault({r.nth, -1, -1, 0, r.bytes, 1});
    uint16_t value = 0xEEEE;
    // The sensor read is given the plain register code, so both kinds of row read the same seeded
    // register.
    const HRESULT hr = r.cmos ? usb->bGetCmosReg(VENREQ_REG_READ, 0x0300, &value)
                              : usb->bReadReg(0x0300, &value);
    EXPECT_EQ(hr, r.expected);
    EXPECT_EQ(value, r.expected == S_OK ? 0x1234 : 0xEEEE);
    Fw().ClearFaults();
  }
}

TEST_F(VenReqTest, VersionTexts) {
  struct Row {
    std::string answer;
    HRESULT expected;
    std::string text;  // the bytes the caller gets
  };
  const Row rows[] = {
      {"ABCDE", S_OK, std::string("ABCDE\0", 6)},
      {"0123456789ABCDEF", S_OK, "0123456789ABCDEF"},  // all 16, no terminator
      {"0123456789ABCDEFXYZ", S_OK, "0123456789ABCDEF"},
      {"", E_FAIL, ""},
  };
  auto usb = OpenCamera(0x0100, false);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    Fw().fwVersion = r.answer;
    Fw().hwVersion = r.answer;
    for (bool hw : {false, true}) {
      // One byte more than the 16 a version can fill, so the guard byte can be checked even after
      // the longest text.
      char version[17];
      memset(version, 0x7F, sizeof version);
      EXPECT_EQ(hw ? usb->GetHwVersion(version) : usb->GetFwVersion(version), r.expected);
      EXPECT_EQ(std::string(version, r.text.size()), r.text);
      EXPECT_EQ(version[r.text.size()], 0x7F);  // nothing written beyond
    }
  }
}

TEST_F(VenReqTest, NoAccessIsResentForOutRequestsOnly) {
  struct Row {
    const char* name;
    bool kernel;
    bool in;
    HRESULT expected;
    // Counts attempts, the failed one included. A register read normally sends two requests, so 1
    // shows that an error on the first ends the read.
    size_t sent;
  };
  const Row rows[] = {
      {"winusb OUT is sent again from a copy", false, false, S_OK, 2},
      {"winusb IN reports the failure", false, true, HRESULT_FROM_WIN32(ERROR_NOACCESS), 1},
      {"kernel OUT is not sent again", true, false, HRESULT_FROM_WIN32(ERROR_NOACCESS), 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bus().Reset();
    auto usb = OpenCamera(0x0100, r.kernel);
    Fw().regs[SIM_SPACE_FPGA][0x0200] = 0x1111;
    const uint8_t code = r.in ? VENREQ_REG_READ : VENREQ_CCD_WRITE;
    Fw().AddFault({0, code, -1, ERROR_NOACCESS, -1, 1});
    uint16_t value = 0xEEEE;
    const HRESULT hr = r.in ? usb->bReadReg(0x0200, &value) : usb->bWriteCcdReg(0x010, 0x22);
    EXPECT_EQ(hr, r.expected);
    EXPECT_EQ(Journal().Lines(SimFormat("VenReq %s 0x%02X", r.in ? "IN" : "OUT", code)).size(),
              r.sent);
    if (r.in) {
      EXPECT_EQ(value, 0xEEEE);  // never stale data as a value
    }
    if (hr == S_OK) {
      EXPECT_EQ(Fw().ccd[0x010], 0x22u);
    }
  }
}

TEST_F(VenReqTest, ClosedTransportSendsNothing) {
  // A camera is present, so the refusals come from the transport that was never opened.
  Plug(SimDeviceConfig{});
  TestUsb usb(L"0-0a1b");
  const RegPair table[] = {{0x0100, 1}};
  uint16_t value = 0;
  char version[16];
  EXPECT_EQ(usb.VenCmd(VENREQ_DEVICE_RESET, 0, 0), E_UNEXPECTED);
  EXPECT_EQ(usb.bReadReg(0x0200, &value), E_UNEXPECTED);
  EXPECT_EQ(usb.bWriteRegTable(table, 2), E_UNEXPECTED);
  EXPECT_EQ(usb.GetFwVersion(version), E_UNEXPECTED);
  EXPECT_TRUE(Journal().Lines("VenReq").empty());
}

}  // namespace
