/*
 * Plays the bridge and its sensor by installing vendor-request handlers on the simulated firmware.
 * Bridge writes go into a map of their own, from which the frame size is derived and passed to the
 * bulk pipe, while sensor values are read from the firmware's FPGA register space. State changes
 * and the sysfini request switch the bulk stream, and the stop poll counts from the latest stop.
 * Handlers rely on the bus lock being held already; the public getters and setters take it
 * themselves.
 */
#include "sim/SimBridge.h"

#include <mutex>

#include "device/UsbProtocol.h"
#include "sim/SimBus.h"

namespace {

constexpr uint16_t WINDOW_WIDTH = 0x2724;  // low, high; then height 0x2726
constexpr uint8_t BRIDGE_PIPE = 0x82;
constexpr uint16_t WIDE_LINE_LENGTH = 0x300C, WIDE_SHUTTER = 0x3012;
constexpr uint16_t SHUTTER_HIGH = 0x08, SHUTTER = 0x09, MULTIPLIER = 0x11;
constexpr double WIDE_CLOCK_MHZ = 191.325;

bool OutNoData(const SimControl& c) { return !c.in && c.length == 0; }

}  // namespace

SimBridge::SimBridge(SimDevice& device, SimBridgeSensor sensor)
    : device_(device), sensor_(sensor) {
  SimFirmware& fw = device.firmware;
  fw.SetHandler(VENREQ_2630_WRITE, [this](SimFirmware& f, SimControl& c) { return BridgeWrite(f, c); });
  fw.SetHandler(VENREQ_2630_FORMAT, [this](SimFirmware& f, SimControl& c) { return Format(f, c); });
  fw.SetHandler(VENREQ_BULK_STOP, [this](SimFirmware& f, SimControl& c) { return BulkStop(f, c); });
  fw.SetHandler(VENREQ_SELFCHECK, [this](SimFirmware& f, SimControl& c) { return SelfCheck(f, c); });
  fw.SetHandler(VENREQ_SYSFINI, [this](SimFirmware& f, SimControl& c) { return SysFini(f, c); });
  fw.SetHandler(VENREQ_REG_READ, [this](SimFirmware& f, SimControl& c) { return SensorRead(f, c); });
  fw.onSysInit = [this](uint8_t state) { State(state); };
  device.bulk.SetBridgeEnds(true);
  Reconfigure();
}

SimBridge::~SimBridge() {
  device_.firmware.onSysInit = nullptr;
  device_.bulk.SetBridgeEnds(false);
}

void SimBridge::SetIdentityDelay(int reads) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  identityDelay_ = reads;
}

void SimBridge::SetStopPolls(int polls) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  stopPolls_ = polls;
}

DWORD SimBridge::BridgeWrite(SimFirmware& fw, SimControl& c) {
  if (!OutNoData(c)) return ERROR_INVALID_PARAMETER;
  bridge_[c.index] = c.value;
  fw.Journal().Add(SimFormat("bridge 0x%04X=0x%04X", c.index, c.value));
  // The window arrives a byte at a time, so the frame size passes through partial values: from
  // cleared registers, writing 0x80 to 0x2724 gives width 128, and 0x02 to 0x2725 then makes it
  // 640.
  if (c.index >= WINDOW_WIDTH && c.index <= WINDOW_WIDTH + 3) Reconfigure();
  return 0;
}

DWORD SimBridge::Format(SimFirmware& fw, SimControl& c) {
  if (!OutNoData(c)) return ERROR_INVALID_PARAMETER;
  fw.Journal().Add(SimFormat("bridge format %ux%u", c.value, c.index));
  return 0;
}

DWORD SimBridge::BulkStop(SimFirmware& fw, SimControl& c) {
  if (!c.in || c.length != 1) return ERROR_INVALID_PARAMETER;
  ++bulkStopPolls_;
  uint8_t stopped = 0;
  // A negative count, before the first stop or while streaming, answers 0 and does not advance.
  // With stopPolls_ at 2 the first poll after a stop answers 0 and the second 1.
  if (pollsSinceStop_ >= 0) stopped = ++pollsSinceStop_ >= stopPolls_ ? 1 : 0;
  c.data[0] = stopped;
  c.transferred = 1;
  fw.Journal().Add(SimFormat("bulk stop %u", stopped));
  return 0;
}

DWORD SimBridge::SelfCheck(SimFirmware& fw, SimControl& c) {
  if (!c.in || c.length != 4) return ERROR_INVALID_PARAMETER;
  fw.session = c.value;
  fw.sessionKnown = true;
  selfCheckWord_ = c.index;
  for (uint32_t i = 0; i < 4; ++i) c.data[i] = 0;
  c.transferred = 4;
  fw.Journal().Add(SimFormat("selfcheck 0x%04X word 0x%04X", c.value, c.index));
  return 0;
}

DWORD SimBridge::SysFini(SimFirmware& fw, SimControl& c) {
  if (!OutNoData(c)) return ERROR_INVALID_PARAMETER;
  ++fw.sysFiniCount;
  fw.Journal().Add("sysfini");
  Stop();
  return 0;
}

// The identity read (index 0, 3 bytes) after its delay; other registers
// answer what was written.
DWORD SimBridge::SensorRead(SimFirmware& fw, SimControl& c) {
  if (!c.in || c.length != 3) return ERROR_INVALID_PARAMETER;
  uint16_t v = At(c.index);
  if (c.index == 0) {
    // The short circuit leaves the read count alone when the delay is negative. With a delay of 1
    // the first read after state 2 answers 0 and the second the identity.
    const bool up = identityDelay_ >= 0 && identityReads_++ >= identityDelay_;
    v = !up ? 0 : sensor_ == SimBridgeSensor::Wide ? 0x0457 : 0x1800;
  }
  c.data[0] = static_cast<uint8_t>(v >> 8);
  c.data[1] = static_cast<uint8_t>(v);
  c.data[2] = 0;
  c.transferred = 3;
  fw.Journal().Add(SimFormat("read sensor 0x%04X=0x%04X", c.index, v));
  return 0;
}

void SimBridge::State(uint8_t state) {
  if (state == 2) identityReads_ = 0;
  if (state == 3) {
    pollsSinceStop_ = -1;
    streaming_ = true;
    device_.firmware.Journal().Add("bridge streaming");
    device_.bulk.SetStreaming(true);
  }
  if (state == 4) Stop();
}

void SimBridge::Stop() {
  // Restarted even when nothing streams, so a sysfini after state 4 makes the polls count from 0
  // again, while the journal entry is not repeated.
  pollsSinceStop_ = 0;
  if (!streaming_) return;
  streaming_ = false;
  device_.firmware.Journal().Add("bridge stopped");
  device_.bulk.SetStreaming(false);
}

// The caller holds the bus lock. A register never written reads as 0.
uint16_t SimBridge::At(uint16_t reg) const {
  const auto& regs = device_.firmware.regs;
  auto space = regs.find(SIM_SPACE_FPGA);
  if (space == regs.end()) return 0;
  auto it = space->second.find(reg);
  return it != space->second.end() ? it->second : 0;
}

void SimBridge::Reconfigure() {
  auto word = [this](uint16_t low) {
    auto l = bridge_.find(low), h = bridge_.find(low + 1);
    return (l != bridge_.end() ? l->second & 0xFF : 0) |
           (h != bridge_.end() ? (h->second & 0xFF) << 8 : 0);
  };
  SimFrameFormat f;
  f.width = word(WINDOW_WIDTH);
  f.height = word(WINDOW_WIDTH + 2);
  // Configure drops the frame in progress, so rewriting the same window must not reach it.
  if (f.width == format_.width && f.height == format_.height) return;
  format_ = f;
  device_.bulk.Configure(f, BRIDGE_PIPE);
}

uint16_t SimBridge::Register(uint16_t reg) const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return At(reg);
}

uint16_t SimBridge::Bridge(uint16_t reg) const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  auto it = bridge_.find(reg);
  return it != bridge_.end() ? it->second : 0;
}

double SimBridge::ExposureUs() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  // A shutter of 1000 with a line length of 3826 gives 1000 x 3826 / 191.325, about 19997
  // microseconds.
  if (sensor_ == SimBridgeSensor::Wide)
    return double(At(WIDE_SHUTTER)) * At(WIDE_LINE_LENGTH) / WIDE_CLOCK_MHZ;
  // The low nibble of 0x08 holds bits 16 to 19 of the row count: 0x01 there and 0x0010 in 0x09
  // make 65552 rows.
  const uint32_t rows = (At(SHUTTER_HIGH) & 0xFu) << 16 | At(SHUTTER);
  const double clock = 1.5 * (At(MULTIPLIER) >> 8);
  // Line total of the bridge timing: 0x2741 low byte, 0x2742 high nibble.
  auto b = [this](uint16_t r) {
    auto it = bridge_.find(r);
    return it != bridge_.end() ? it->second : 0;
  };
  const uint32_t line = (b(0x2741) & 0xFF) | (b(0x2742) & 0x0F) << 8;
  // 600 rows of 800 clocks with M at 16 give 600 x 800 / 24 = 20000 microseconds. M is 0 until
  // 0x11 is written, and the test then returns 0 in place of a division by zero.
  return clock > 0 ? rows * double(line) / clock : 0;
}

SimFrameFormat SimBridge::Format() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return format_;
}

bool SimBridge::Streaming() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return streaming_;
}

int SimBridge::BulkStopPolls() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return bulkStopPolls_;
}

uint16_t SimBridge::SelfCheckWord() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return selfCheckWord_;
}
