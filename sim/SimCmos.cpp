/*
 * Plays the sensor and FPGA of a simulated camera on top of the firmware's register map. Each
 * register write arrives in Written, which either has Reconfigure work out a new frame format or
 * has SetStreaming switch the stream. Reconfigure reads the registers back through At and FpgaAt,
 * so a written value must already be in the map when the callback runs. Some models also get
 * handlers that answer reads, with fixed or settable values taking the place of a few registers.
 */
#include "sim/SimCmos.h"

#include <mutex>
#include <utility>

#include "device/UsbProtocol.h"
#include "sim/SimBus.h"

namespace {

constexpr uint16_t REG_ROWS = 0x03, REG_COLUMNS = 0x04, REG_HBLANK = 0x05;
constexpr uint16_t REG_SHUTTER_HIGH = 0x08, REG_SHUTTER = 0x09;
constexpr uint16_t REG_RESET = 0x0D, REG_MULTIPLIER = 0x11, REG_DIVIDER = 0x12;
constexpr uint16_t REG_ROW_MODE = 0x22, REG_COLUMN_MODE = 0x23, REG_LAST_START = 0x49;
// The 16-bit-address sensor and its FPGA.
constexpr uint8_t WIDE_FPGA_SPACE = SIM_SPACE_TIMING;  // request 0x0D
constexpr uint8_t VENREQ_STREAM_PATH = 0x22;
constexpr uint16_t WIDE_RESET = 0x0103, WIDE_STREAM = 0x301A, WIDE_STREAM_ON = 0x214;
constexpr uint16_t WIDE_LINE_LENGTH = 0x300C, WIDE_SHUTTER = 0x3012;
constexpr uint16_t FPGA_WIDTH = 0xA200, FPGA_HEIGHT = 0xA400, FPGA_DEPTH = 0x0200;
constexpr uint16_t WIDE_STANDBY = 0x0100;
constexpr double WIDE_CLOCK_MHZ = 191.325;

}  // namespace

SimCmos::SimCmos(SimDevice& device, SimCmosModel model) : device_(device), model_(model) {
  device.firmware.onRegisterWrite = [this](uint8_t space, uint16_t a, uint16_t v) {
    Written(space, a, v);
  };
  if (Dorne()) {
    // On this model the sensor sits in the space where the others have their FPGA. The swap must
    // come before Reconfigure, which looks registers up through these two members.
    std::swap(sensorSpace_, fpgaSpace_);
    SimFirmware& fw = device.firmware;
    fw.plainCodes.erase(SIM_SPACE_TIMING);
    fw.scrambledCodes.insert(SIM_SPACE_TIMING);
    fw.SetHandler(VENREQ_FPGA_READ, [this](SimFirmware&, SimControl& c) { return SensorRead(c); });
    fw.onRegisterRead = [this](uint16_t address, uint16_t* value) {
      if (address != 0xFFFF) return false;
      *value = 0x1820;
      return true;
    };
  } else if (Wide()) {
    SimFirmware& fw = device.firmware;
    fw.plainCodes.erase(WIDE_FPGA_SPACE);
    fw.scrambledCodes.insert(WIDE_FPGA_SPACE);
    fw.fpgaRead[0xFFFF] = 0x521A;
    fw.fpgaRead[0xFEFF] = 0xFFFF;
    fw.SetHandler(VENREQ_FPGA_READ, [this](SimFirmware&, SimControl& c) { return FpgaRead(c); });
    fw.SetHandler(VENREQ_STREAM_PATH, [this](SimFirmware& f, SimControl& c) -> DWORD {
      // Only an OUT request without data and with value 1 counts; any other form is refused before
      // the counter moves.
      if (c.in || c.length || c.value != 1) return ERROR_INVALID_PARAMETER;
      ++streamPath_;
      f.Journal().Add("stream path");
      return 0;
    });
  }
  // Takes the first format from the registers as they stand, since no write may come before a test
  // asks for it.
  Reconfigure();
}

SimCmos::~SimCmos() {
  device_.firmware.onRegisterWrite = nullptr;
  device_.firmware.onRegisterRead = nullptr;
}

void SimCmos::SetOptionRegister(uint16_t value) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  option_ = value;
}

void SimCmos::SetRawTemperature(uint16_t value) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  rawTemperature_ = value;
}

// The sensor read of three bytes, the value big-endian in the first two.
DWORD SimCmos::SensorRead(SimControl& c) {
  if (!c.in || c.length != 3) return ERROR_INVALID_PARAMETER;
  uint16_t v = At(c.index);
  // These three registers do not answer with what was written to them, and the journal shows the
  // value sent.
  if (c.index == 0) v = 0x50;
  if (c.index == 0x3064) v = option_;
  if (c.index == 0x30B2) v = rawTemperature_;
  c.data[0] = static_cast<uint8_t>(v >> 8);
  c.data[1] = static_cast<uint8_t>(v);
  c.data[2] = 0;
  c.transferred = 3;
  device_.firmware.Journal().Add(SimFormat("read sensor 0x%04X=0x%04X", c.index, v));
  return 0;
}

// A register that was never written reads as 0. No lock is taken here; Register takes it first for
// callers outside the handlers.
uint16_t SimCmos::At(uint16_t reg) const {
  const auto& regs = device_.firmware.regs;
  auto space = regs.find(sensorSpace_);
  if (space == regs.end()) return 0;
  auto it = space->second.find(reg);
  return it != space->second.end() ? it->second : 0;
}

uint16_t SimCmos::FpgaAt(uint16_t address) const {
  const auto& regs = device_.firmware.regs;
  auto space = regs.find(fpgaSpace_);
  if (space == regs.end()) return 0;
  auto it = space->second.find(address);
  return it != space->second.end() ? it->second : 0;
}

uint16_t SimCmos::Fpga(uint16_t address) const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return FpgaAt(address);
}

void SimCmos::SetFpgaVersion(uint16_t version) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  device_.firmware.fpgaRead[0xFEFF] = version;
}

int SimCmos::StreamPathRequests() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return streamPath_;
}

// The direct FPGA read: the fixed answers, else the FPGA's registers.
DWORD SimCmos::FpgaRead(SimControl& c) {
  SimFirmware& fw = device_.firmware;
  if (!c.in || c.length != 4) return ERROR_INVALID_PARAMETER;
  // Fixed answers win over written registers, so 0xFEFF keeps giving the version set by
  // SetFpgaVersion even after a write to that address.
  auto it = fw.fpgaRead.find(c.index);
  const uint16_t v = it != fw.fpgaRead.end() ? it->second : FpgaAt(c.index);
  c.data[0] = static_cast<uint8_t>(v >> 8);
  c.data[1] = static_cast<uint8_t>(v);
  c.data[2] = fw.fpgaReadStatus;
  c.data[3] = 0;
  c.transferred = 4;
  fw.Journal().Add(SimFormat("read fpga-direct 0x%04X=0x%04X", c.index, v));
  return 0;
}

uint16_t SimCmos::Register(uint16_t reg) const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return At(reg);
}

// Mode values not listed count as no reduction. The result divides both width and height, so it
// must never be 0.
uint32_t SimCmos::Factor() const {
  switch (At(REG_ROW_MODE)) {
    case 0x01:
    case 0x11: return 2;
    case 0x22: return 3;
    case 0x03:
    case 0x33: return 4;
    default: return 1;
  }
}

uint32_t SimCmos::ShutterRows() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  // Only the low four bits of 0x08 count: 1 there and 0x0200 in 0x09 make 65536 + 512 = 66048
  // rows.
  const uint32_t high = model_ == SimCmosModel::Elsin03100 ? 0 : At(REG_SHUTTER_HIGH) & 0xF;
  return high << 16 | At(REG_SHUTTER);
}

double SimCmos::ClockMhz() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  // M is the high byte of 0x11, and P is 0x12 plus one, so P cannot be 0. With 0x1000 and 1 the
  // clock is 12 x 16 / 2 = 96 MHz.
  const uint32_t m = At(REG_MULTIPLIER) >> 8;
  const uint32_t p = At(REG_DIVIDER) + 1u;
  return 12.0 * m / p;
}

double SimCmos::ExposureUs() const {
  // ClockMhz and ShutterRows lock again inside this lock, which works because the bus mutex is
  // recursive.
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  if (Wide()) return double(At(WIDE_SHUTTER)) * At(WIDE_LINE_LENGTH) / WIDE_CLOCK_MHZ;
  const double line = format_.width + 2.0 * At(REG_HBLANK);
  const double clock = ClockMhz();
  // The clock is 0 while the multiplier's high byte is 0; the exposure is then given as 0 instead
  // of dividing by it.
  return clock > 0 ? ShutterRows() * line / clock : 0;
}

SimFrameFormat SimCmos::Format() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return format_;
}

bool SimCmos::Streaming() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return streaming_;
}

// On the wide models the frame size comes from the FPGA's space and start and stop from the
// sensor's, so the space is checked along with the address. A write to 0x301A of anything but the
// model's start value stops the stream.
void SimCmos::Written(uint8_t space, uint16_t address, uint16_t value) {
  if (Wide()) {
    if (space == fpgaSpace_ &&
        (address == FPGA_WIDTH || address == FPGA_HEIGHT || address == FPGA_DEPTH))
      Reconfigure();
    if (space != sensorSpace_) return;
    if (address == WIDE_STREAM) SetStreaming(value == (Dorne() ? 0x1E : WIDE_STREAM_ON));
    if (address == WIDE_RESET && value) SetStreaming(false);
    if (Dorne() && address == WIDE_STANDBY && !value) SetStreaming(false);
    return;
  }
  if (space != sensorSpace_) return;
  if (address == REG_ROWS || address == REG_COLUMNS || address == REG_ROW_MODE ||
      address == REG_COLUMN_MODE)
    Reconfigure();
  // The start ignores the value written, while the reset needs a non-zero one, so clearing the
  // reset register does not stop the stream.
  if (address == REG_LAST_START) SetStreaming(true);
  if (address == REG_RESET && value) SetStreaming(false);
}

void SimCmos::SetStreaming(bool on) {
  // A repeated start or stop neither reaches the bulk engine nor adds a journal line.
  if (on == streaming_) return;
  streaming_ = on;
  device_.firmware.Journal().Add(on ? "cmos streaming" : "cmos stopped");
  device_.bulk.SetStreaming(on);
}

void SimCmos::Reconfigure() {
  SimFrameFormat f;
  const uint32_t factor = Factor();
  if (Wide()) {
    // The width register counts groups of four samples: 640 there means 2560.
    f.width = 4u * FpgaAt(FPGA_WIDTH);
    f.height = FpgaAt(FPGA_HEIGHT);
    if (Dorne()) {
      f.bytesPerPixel = FpgaAt(FPGA_DEPTH) ? 2 : 1;
      f.trailerBytes = 52;
    }
  } else if (model_ == SimCmosModel::Cinder05100) {
    f.width = 2560 / factor;
    // Full size has two rows more than the 1920 the reduced modes divide; factor 2 gives 1280 x
    // 960.
    f.height = factor == 1 ? 1922 : 1920 / factor;
    f.trailerBytes = device_.firmware.revision >= 3 ? 1 : 0;
  } else {
    // The registers hold the size less one: 2559 columns with factor 2 give 2560 / 2 = 1280.
    f.width = (At(REG_COLUMNS) + 1u) / factor;
    f.height = (At(REG_ROWS) + 1u) / factor;
  }
  // Compares the fields set above, so rewriting the same size leaves the bulk engine alone. Width
  // and height arrive in separate writes, so a format with one new and one old side can be
  // configured in between.
  if (f.width == format_.width && f.height == format_.height &&
      f.trailerBytes == format_.trailerBytes && f.bytesPerPixel == format_.bytesPerPixel)
    return;
  format_ = f;
  const uint8_t pipe = model_ == SimCmosModel::Cinder05100 || Dorne() ? 0x81 : 0x82;
  device_.bulk.Configure(f, pipe);
}
