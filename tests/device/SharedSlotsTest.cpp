// The small bodies the transport families share, checked against what the
// simulated firmware decoded.
#include <functional>

#include "device/C2630.h"
#include "device/CCcd.h"
#include "device/CCmos.h"
#include "device/CSonyCmos.h"
#include "device/FpgaRegisters.h"
#include "tests/device/SlotFixture.h"

namespace {

using Lines = std::vector<std::string>;

// Adds only a suite name to SlotTest. A test that needs a camera opens one itself and reaches the
// firmware through Fw() afterwards, because Open is what sets dev_.
class SharedSlots : public SlotTest {};

// Runs one call per row on a newly opened camera, so a field such as triggerMode set in one row
// cannot leak into the next. Both the returned HRESULT and the lines the firmware decoded must
// match the row.
TEST_F(SharedSlots, BodiesAgainstTheFirmware) {
  struct Row {
    const char* name;
    std::function<HRESULT(CUsb&)> call;
    HRESULT result;
    Lines decoded;
  };
  // The sequencer rows pin down that the register holds n - 1 in 16 bits: 255 entries go out as
  // 0x00FE and 65536 as 0xFFFF, while 0 and 65537 are refused.
  const Row rows[] = {
      {"frame memory flush", [](CUsb& u) { return u.DdrFlush(); }, S_OK,
       {"fpga 0xB200=0x0001", "reg 0x0000=0x0000", "fpga 0xB200=0x0000"}},
      {"real-time on", [](CUsb& u) { return u.DdrRealtime(true); }, S_OK, {"fpga 0xB000=0x0001"}},
      {"real-time off", [](CUsb& u) { return u.DdrRealtime(false); }, S_OK, {"fpga 0xB000=0x0000"}},
      {"reload in video mode",
       [](CUsb& u) {
         u.triggerMode = 0;
         return u.Reload(1);
       },
       S_OK, {"fpga 0xB400=0x0000"}},
      {"reload in trigger mode",
       [](CUsb& u) {
         // The field is set directly, which sends nothing, so the expected lines are those of
         // Reload alone: outside video mode a write of 1 follows the write of 0.
         u.triggerMode = 2;
         return u.Reload(1);
       },
       S_OK, {"fpga 0xB400=0x0000", "fpga 0xB400=0x0001"}},
      {"sequencer of one entry", [](CUsb& u) { return u.SetSequencerNumber(1); }, S_OK,
       {"fpga 0xEC51=0x0000"}},
      {"sequencer of 255 entries", [](CUsb& u) { return u.SetSequencerNumber(255); }, S_OK,
       {"fpga 0xEC51=0x00FE"}},
      {"sequencer of no entry", [](CUsb& u) { return u.SetSequencerNumber(0); }, E_INVALIDARG, {}},
      {"sequencer of 65536 entries", [](CUsb& u) { return u.SetSequencerNumber(0x10000); }, S_OK,
       {"fpga 0xEC51=0xFFFF"}},
      // Its n - 1 would not fit the register and come out as one entry.
      {"sequencer of 65537 entries",
       [](CUsb& u) { return u.SetSequencerNumber(0x10001); }, E_INVALIDARG, {}},
      {"heartbeat", [](CUsb& u) { return u.SetHeartbeat(2500); }, S_OK, {"heartbeat 2500"}},
      {"heartbeat off", [](CUsb& u) { return u.SetHeartbeat(0); }, S_OK, {"heartbeat 0"}},
      {"event type 0x4000", [](CUsb& u) { return u.SetEventHardware(0x4000, 1); }, S_OK,
       {"event 0x4000=1"}},
      {"event type 0x4003, value cut to a byte",
       [](CUsb& u) { return u.SetEventHardware(0x4003, 0x1FF); }, S_OK, {"event 0x4003=255"}},
      {"event type 0x4004 refused", [](CUsb& u) { return u.SetEventHardware(0x4004, 1); },
       E_INVALIDARG, {}},
      {"event type 0x3FFF refused", [](CUsb& u) { return u.SetEventHardware(0x3FFF, 1); },
       E_INVALIDARG, {}},
      {"no FPGA version by default",
       [](CUsb& u) {
         uint16_t v = 0;
         return u.GetFpgaVersion(&v);
       },
       E_NOTIMPL, {}},
      {"no latched word by default", [](CUsb& u) { return HRESULT(u.ReadLatchedWord()); }, -1, {}},
      {"started state", [](CUsb& u) { return u.bSysInit(3); }, S_OK, {"sysinit 3"}},
      {"guide pulse west 100 ms", [](CUsb& u) { return u.ST4PlusGuide(2, 100); }, S_OK,
       {"guide 0x84 3 10"}},
      {"guide direction 4 refused", [](CUsb& u) { return u.ST4PlusGuide(4, 100); }, E_INVALIDARG, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bus().Reset();
    auto usb = Open();
    // The handler must be set after Open, because Fw() refers to the device that Open plugged in.
    // It journals the guide request itself, so the west pulse shows up as value 3 and index 10 for
    // 100 ms.
    Fw().SetHandler(0x84, [](SimFirmware& fw, SimControl& c) {
      fw.Journal().Add(SimFormat("guide 0x%02X %u %u", c.request, c.value, c.index));
      return DWORD(0);
    });
    EXPECT_EQ(r.call(*usb), r.result);
    EXPECT_EQ(Decoded(), r.decoded);
    // An empty Decoded() could also mean that a request went out and left no decoded line.
    // Requiring no request lines either proves that the call was refused before it reached the
    // wire.
    if (r.decoded.empty()) {
      EXPECT_TRUE(Requests().empty());
    }
  }
}

// Checks the flush as three steps, on, flush and off, with a pause after each of the first two.
// The bounds are lower limits, so a slow machine cannot fail them.
TEST_F(SharedSlots, FlushWaitsAndStopsAtTheFirstFailure) {
  auto usb = Open();
  ASSERT_EQ(usb->DdrFlush(), S_OK);
  const auto on = Journal().Find("fpga 0xB200=0x0001");
  const auto flush = Journal().Find("reg 0x0000=0x0000");
  const auto off = Journal().Find("fpga 0xB200=0x0000");
  ASSERT_EQ(on.size(), 1u);
  ASSERT_EQ(flush.size(), 1u);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_GE(flush[0].ms - on[0].ms, 0.9);
  EXPECT_GE(off[0].ms - flush[0].ms, 29.0);

  Journal().Clear();
  // The fault hits the middle step. Its error comes back as the result (31 is ERROR_GEN_FAILURE),
  // and the closing write of 0 to 0xB200 is not sent.
  Fw().AddFault({.request = VENREQ_DDR_FLUSH, .error = ERROR_GEN_FAILURE});
  EXPECT_EQ(usb->DdrFlush(), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
  EXPECT_EQ(Decoded(), (Lines{"fpga 0xB200=0x0001", "fault 0x2A err=31"}));
}

TEST_F(SharedSlots, ReadBacksOfSequencerHeartbeatAndEvents) {
  auto usb = Open();
  // The register holds n - 1, so the getter has to add the one back for the round trip to return
  // n.
  for (uint32_t n : {1u, 7u, 255u}) {
    ASSERT_EQ(usb->SetSequencerNumber(n), S_OK);
    uint16_t got = 0;
    ASSERT_EQ(usb->GetSequencerNumber(&got), S_OK);
    EXPECT_EQ(got, n);
  }
  // Bit 0 alone decides the answer: 0x0003 reads as on and 0x0002 as off. Starting got at 9 shows
  // that the getter really stored a value.
  for (auto [reg, on] : {std::pair{0x0003, 1}, std::pair{0x0002, 0}}) {
    Fw().regs[SIM_SPACE_FPGA][REG_SEQUENCER_ONOFF_READ] = static_cast<uint16_t>(reg);
    uint8_t got = 9;
    ASSERT_EQ(usb->GetSequencerOnOff(&got), S_OK);
    EXPECT_EQ(got, on);
  }

  // Big-endian on the wire: 0x12 first.
  Fw().heartbeatMs = 0x1234;
  int32_t ms = 0;
  ASSERT_EQ(usb->GetHeartbeat(&ms), S_OK);
  EXPECT_EQ(ms, 0x1234);
  // An answer shorter than the request asked for must give E_FAIL instead of a value built from
  // missing bytes.
  Fw().AddFault({.request = VENREQ_HEARTBEAT_GET, .shortAnswer = 1});
  EXPECT_EQ(usb->GetHeartbeat(&ms), E_FAIL);
  EXPECT_EQ(usb->GetHeartbeat(nullptr), E_POINTER);

  ASSERT_EQ(usb->SetEventHardware(0x4001, 1), S_OK);
  Journal().Clear();
  EXPECT_EQ(usb->GetEventHardware(0x4001), 1);
  EXPECT_EQ(usb->GetEventHardware(0x4002), 0);
  // The event number travels in the index field, scrambled with the session's mask, while the
  // value field stays 0. The expected lines are therefore built from Mask() and not from fixed
  // numbers.
  const uint16_t m = usb->Mask();
  EXPECT_EQ(Requests(), (Lines{SimFormat("VenReq IN 0x95 v=0x0000 i=0x%04X n=1", 0x4001 ^ m),
                               SimFormat("VenReq IN 0x95 v=0x0000 i=0x%04X n=1", 0x4002 ^ m)}));
  // The return value carries either the event's value or a failing HRESULT, so callers have to
  // test for failure before they use it as a value.
  Fw().AddFault({.request = VENREQ_EVENT_GET, .error = ERROR_GEN_FAILURE});
  EXPECT_EQ(usb->GetEventHardware(0x4001), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
}

TEST_F(SharedSlots, SensorTemperatureInTenths) {
  // For raw 900 the sum is 246.312 - 273.6 = -27.288 degrees, so -272.88 tenths, cut to -272. Raw
  // 0xFFFF would give about -196763 tenths and is held at -32768.
  struct Row {
    uint16_t raw;
    int16_t tenths;
  };
  // 246.312 - raw x 0.304, times ten, truncated toward zero; held at the
  // i16 range.
  const Row rows[] = {{800, 31}, {900, -272}, {810, 0}, {0, 2463}, {0xFFFF, -32768}};
  auto usb = Open();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.raw);
    Journal().Clear();
    // Only the low byte of each read counts.
    Fw().statusRegs[0x121E] = static_cast<uint16_t>(0xAB00 | (r.raw & 0xFF));
    // The shift binds tighter than the or. Raw 900 is 0x0384, so the two registers hold 0xAB84 and
    // 0xCD03, and the filler in the high bytes would spoil the result if it were not masked off.
    Fw().statusRegs[0x121F] = static_cast<uint16_t>(0xCD00 | r.raw >> 8);
    int16_t t = 0;
    ASSERT_EQ(usb->ReadSensorTemp(&t, 0x021D, 1, 0x021D, 0, 0x121E, 0x121F), S_OK);
    EXPECT_EQ(t, r.tenths);
    const Lines writes = {"fpga 0x021D=0x0001", "fpga 0x021D=0x0000"};
    EXPECT_EQ(Journal().Lines("fpga"), writes);
  }
  Journal().Clear();
  // With the first register write failing, the call has to stop there: the missing "read" lines
  // show that no temperature was fetched from an unprepared sensor.
  Fw().AddFault({.request = VENREQ_REG_WRITE});
  int16_t t = 0;
  EXPECT_TRUE(FAILED(usb->ReadSensorTemp(&t, 0x021D, 1, 0x021D, 0, 0x121E, 0x121F)));
  EXPECT_TRUE(Journal().Lines("read").empty());
}

// bReadFpgaVersion reads the register itself, unlike GetFpgaVersion, which answers E_NOTIMPL in
// the base class.
TEST_F(SharedSlots, FpgaVersionRegister) {
  auto usb = Open();
  Fw().statusRegs[REG_FPGA_VERSION] = 0x0601;
  uint16_t v = 0;
  ASSERT_EQ(usb->bReadFpgaVersion(&v), S_OK);
  EXPECT_EQ(v, 0x0601);
}

// Without a latch mode the call writes 0 to the latch register twice with a pause between, then
// reads it. The read appears twice because a register read is sent twice.
TEST_F(SharedSlots, LatchedWordOfTheSonyFamily) {
  auto usb = Open<CSonyCmos>();
  Fw().statusRegs[REG_LATCH] = 0x1234;
  EXPECT_EQ(usb->ReadLatchedWord(), 0x1234);
  EXPECT_EQ(Decoded(), (Lines{"fpga 0x7200=0x0000", "fpga 0x7200=0x0000", "read fpga 0x7200=0x1234",
                              "read fpga 0x7200=0x1234"}));
  const auto writes = Journal().Find("fpga 0x7200");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_GE(writes[1].ms - writes[0].ms, 0.9);

  Fw().AddFault({.request = VENREQ_REG_READ});
  EXPECT_EQ(usb->ReadLatchedWord(), -1);

  // With a latch mode set the word is read as it stands.
  ASSERT_EQ(usb->SetLatchMode(1), S_OK);
  EXPECT_EQ(Journal().Lines("fpga 0x2700"), Lines{"fpga 0x2700=0x0001"});
  Journal().Clear();
  EXPECT_EQ(usb->ReadLatchedWord(), 0x1234);
  // Reads are journalled as "read fpga", so an empty list under "fpga" means that no latch write
  // came before this read.
  EXPECT_TRUE(Journal().Lines("fpga").empty());
}

// A model that reaches its sensor with other request codes.
class TimingCodeCmos : public CCmos {
 public:
  using CCmos::CCmos;
  // Replaces the write code alone. The shared CCmos bodies ask this virtual for the code, so their
  // writes change request without being overridden.
  uint8_t GetSensorWriteReq() override { return VENREQ_CCD_TIMING; }
};

TEST_F(SharedSlots, CmosFamilyUsesTheModelsRequestCodes) {
  auto cmos = Open<CCmos>();
  ASSERT_EQ(cmos->bWriteCmosReg(0x3012, 0x0042), S_OK);
  uint16_t v = 0;
  ASSERT_EQ(cmos->bGetCmosReg(0x3012, &v), S_OK);
  EXPECT_EQ(v, 0x0042);
  EXPECT_EQ(Decoded(), (Lines{"fpga 0x3012=0x0042", "read sensor 0x3012=0x0042"}));

  Bus().Reset();
  auto timing = Open<TimingCodeCmos>();
  // The firmware has to treat this code as scrambled to decode the addresses and values. This
  // follows Open so that it changes the new camera and not the one dropped by Reset.
  Fw().plainCodes.erase(VENREQ_CCD_TIMING);
  Fw().scrambledCodes.insert(VENREQ_CCD_TIMING);
  const RegPair table[] = {{0x3012, 1}, {0x3014, 2}};
  // The length counts 16-bit words, two per pair, so the two pairs are passed as 4 and come out as
  // two writes.
  ASSERT_EQ(timing->bWriteCmosTable(table, 4), S_OK);
  EXPECT_EQ(Decoded(), (Lines{"timing 0x3012=0x0001", "timing 0x3014=0x0002"}));
}

// The bridge family streams in block mode with more reads outstanding;
// the others take the model's choice.
TEST_F(SharedSlots, BridgeFamilyRunsInBlockMode) {
  uint8_t index = 0;
  // Both objects are only constructed, not opened, since the block mode and the number of reads
  // are fixed by the constructor. The SimModel passes 0 and 4 explicitly.
  C2630 bridge(&index, 0x80000, 2, nullptr, nullptr, L"");
  EXPECT_EQ(bridge.blockMode, 1);
  EXPECT_EQ(bridge.reads, BRIDGE_READS);
  SimModel<CCcd> ccd(L"", nullptr);
  EXPECT_EQ(ccd.blockMode, 0);
  EXPECT_EQ(ccd.reads, 4u);
}

}  // namespace
