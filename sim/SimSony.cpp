/*
 * Plays the sensor and FPGA side of a camera for a simulated device. Register writes reach
 * Written, which sorts them by model into sensor writes and FPGA writes; from these follow the
 * latched sensor values, the streaming state and the frame format handed to the bulk side. Reads
 * of the ready word and three vendor requests are answered from the same state. The getters work
 * back from the registers to exposure, gain and format, so a test can compare them with what the
 * driver meant to set. The setters and the simple getters take the bus mutex themselves, while the
 * private helpers and request handlers rely on their caller for it.
 */
#include "sim/SimSony.h"

#include <cmath>
#include <mutex>

#include "device/FpgaRegisters.h"
#include "device/UsbProtocol.h"
#include "sim/SimBus.h"

namespace {

constexpr uint16_t FPGA_DEPTH = 0x0200;
constexpr uint16_t FPGA_MODE = 0x2000;
constexpr uint16_t FPGA_STREAM = 0x0A00;
constexpr uint16_t FPGA_BANK = 0x1000;  // 0x1000..0x10FF: bank page or dual low byte
constexpr uint16_t FPGA_DUAL_HIGH = 0x1100;
constexpr uint16_t FPGA_FRAME_LENGTH_HIGH = 0x4000;
constexpr uint16_t FPGA_FRAME_LENGTH = 0x5000;
constexpr uint16_t FPGA_LINE_LENGTH = 0x8000;
constexpr uint16_t FPGA_WINDOW_WIDTH = 0xA200;  // width / 4
constexpr uint16_t FPGA_WINDOW_HEIGHT = 0xA400;
constexpr uint16_t FPGA_READY = 0xFFFF;
// The answer for models to which the constructor gives no word of their own.
constexpr uint16_t READY_WORD = 0x1200;
constexpr uint16_t FPGA_TRAILER = 0xEE00;
constexpr uint16_t STREAM_RUN = 0xFFFF;
constexpr uint8_t STATUS_OK = 8;
constexpr uint8_t STATUS_BUSY = 4;

struct Size {
  uint32_t width, height;
};
// Readout sizes by mode.
constexpr Size kArvo02300[] = {{1920, 1200}, {960, 600}};
constexpr Size kArvo06300[] = {{3072, 2048}, {1536, 1024}};
constexpr Size kArvo12000[] = {{4000, 3000}, {2048, 1080}};
constexpr Size kCinder16000[] = {{4632, 3488}, {2320, 1740}, {1536, 1160}};
constexpr Size kBrisa12000[] = {{4000, 3000}, {2048, 1080}};
constexpr Size kBrisa20000[] = {{5440, 3648}, {2736, 1824}, {1824, 1216}};

// Sensor register layout of the two models behind request 0x26.
struct SensorLayout {
  // First address of each value. Frame length and shutter take three registers, low byte first,
  // and line length two.
  uint16_t hold, frameLength, shutter, lineLength, gain;
};
constexpr SensorLayout kLayout02300 = {0x3001, 0x3018, 0x3020, 0x301B, 0x3014};
constexpr SensorLayout kLayout06300 = {0x3007, 0x302C, 0x3034, 0x302F, 0x301F};

}  // namespace

// The clock and the poll count start at the first call after polled was cleared, not when the
// delay was set. A poll count above 0 replaces the delay: with afterPolls = 3 the answers are
// false, false, true.
bool SimSony::Readiness::Ready() {
  // A negative delay means never ready, and it wins over a poll count too.
  if (delayMs < 0) return false;
  if (!polled) {
    polled = true;
    polls = 0;
    first = Clock::now();
  }
  if (afterPolls > 0) return ++polls >= afterPolls;
  return Clock::now() - first >= std::chrono::milliseconds(delayMs);
}

SimSony::SimSony(SimDevice& device, SimSonyModel model) : device_(device), model_(model) {
  SimFirmware& fw = device.firmware;
  fw.onRegisterWrite = [this](uint8_t space, uint16_t a, uint16_t v) { Written(space, a, v); };
  fw.onRegisterRead = [this](uint16_t address, uint16_t* value) {
    // Other addresses return false with the value untouched.
    if (address != FPGA_READY) return false;
    // The model decides which word it answers once ready; until then it reads 0. Each read of this
    // address counts as a poll.
    uint16_t word = READY_WORD;
    if (model_ == SimSonyModel::Brisa02000 || model_ == SimSonyModel::Brisa05000) word = 0x250A;
    if (model_ == SimSonyModel::Brisa05000V2) word = 0x264A;
    if (model_ == SimSonyModel::Brisa06300) word = 0x230B;
    if (model_ == SimSonyModel::Brisa12000) word = 0x226A;
    if (model_ == SimSonyModel::Brisa20000) word = 0x183A;
    *value = ready_.Ready() ? word : 0;
    return true;
  };
  fw.SetHandler(VENREQ_SONY_I2C_STATUS,
                [this](SimFirmware&, SimControl& c) { return SensorStatus(c); });
  fw.SetHandler(VENREQ_RESET_HW, [this](SimFirmware&, SimControl& c) { return ResetHw(c); });
  fw.SetHandler(VENREQ_TEMPERATURE, [this](SimFirmware&, SimControl& c) { return Temperature(c); });
  // Standby until the start sequence runs.
  if (model == SimSonyModel::Arvo02300) fw.regs[SIM_SPACE_SENSOR][0x3002] = 1;
  // Derives the format from the registers as they stand, before the first write arrives.
  Reconfigure();
}

SimSony::~SimSony() {
  device_.firmware.onRegisterWrite = nullptr;
  device_.firmware.onRegisterRead = nullptr;
}

// Replaces the whole record, so the delay runs from the next poll even if the FPGA was polled
// before.
void SimSony::SetReadyDelay(int ms) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  ready_ = {ms};
}

void SimSony::SetSensorReadyDelay(int ms) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  sensorReady_ = {ms};
}

// Resets the record first: a negative delay left from an earlier call would make Ready return
// false before it counts any polls.
void SimSony::SetReadyAfterPolls(int n) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  ready_ = {};
  ready_.afterPolls = n;
}

void SimSony::SetSensorReadyAfterPolls(int n) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  sensorReady_ = {};
  sensorReady_.afterPolls = n;
}

// The next n well-formed sensor status requests answer STATUS_BUSY; SensorStatus counts them down.
void SimSony::SetBadStatusAnswers(int n) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  badStatus_ = n;
}

void SimSony::SetTemperatureBytes(uint8_t high, uint8_t low) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  temperature_[0] = high;
  temperature_[1] = low;
}

// The tick count is part of the frame format, so it has to go through Reconfigure to reach the
// bulk side. Only models for which Isp holds use it.
void SimSony::SetTicksPerFrame(uint64_t ticks) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  ticksPerFrame_ = ticks;
  Reconfigure();
}

bool SimSony::Bank5000() const {
  return model_ == SimSonyModel::Brisa05000V2 || model_ == SimSonyModel::Brisa05000;
}

// Depends on the order of the enumerators: a model placed after Brisa02000 gets the ISP's stream
// gate, trailer sizes and frame length format.
bool SimSony::Isp() const {
  return model_ >= SimSonyModel::Brisa02000;
}

// The version decides NewFpga, and with it the trailer size and whether the window registers
// count, so the format is worked out again.
void SimSony::SetFpgaVersion(uint16_t version) {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  device_.firmware.statusRegs[REG_FPGA_VERSION] = version;
  Reconfigure();
}

bool SimSony::NewFpga() const {
  const auto& s = device_.firmware.statusRegs;
  auto it = s.find(REG_FPGA_VERSION);
  // A version that was never set reads as 0xFFFF, which lies above the accepted range and so
  // counts as an old FPGA.
  const uint16_t v = it != s.end() ? it->second : 0xFFFF;
  return model_ == SimSonyModel::Cinder16000 && v >= 0x0500 && v <= 0x0FFF;
}

// The last value written, or 0 for a register never written. Lookups use find, so asking doesn't
// create entries.
uint16_t SimSony::Fpga(uint16_t address) const {
  const auto& regs = device_.firmware.regs;
  auto space = regs.find(SIM_SPACE_FPGA);
  if (space == regs.end()) return 0;
  auto it = space->second.find(address);
  return it != space->second.end() ? it->second : 0;
}

// The value in effect, unlike the firmware's register map: a write made under hold shows up here
// only after the release.
uint16_t SimSony::Latched(uint16_t reg) const {
  auto it = latched_.find(reg);
  return it != latched_.end() ? it->second : 0;
}

// Models not listed have no hold register, so their sensor writes latch at once.
bool SimSony::IsHoldRegister(uint16_t reg) const {
  return (model_ == SimSonyModel::Arvo02300 && reg == kLayout02300.hold) ||
         (model_ == SimSonyModel::Arvo06300 && reg == kLayout06300.hold) ||
         (model_ == SimSonyModel::Brisa02000 && reg == 0x0201) ||
         (Bank5000() && reg == 0x0208) || (model_ == SimSonyModel::Brisa06300 && reg == 0x3007);
}

// Frame length, shutter and line length; gain too where it shares the hold.
bool SimSony::IsTimingRegister(uint16_t reg) const {
  if (model_ == SimSonyModel::Brisa02000)
    return (reg >= 0x0220 && reg <= 0x0222) || reg == 0x0214 || reg == 0x0215;
  if (Bank5000()) return (reg >= 0x028D && reg <= 0x028F) || reg == 0x0404 || reg == 0x0405;
  if (model_ == SimSonyModel::Brisa06300)
    return (reg >= 0x3034 && reg <= 0x3036) || reg == 0x301F || reg == 0x3020;
  // Models without a hold register get here too, with kLayout06300. Their shutter and gain
  // registers, such as 0x000B or 0x0064, lie outside its ranges and so raise no fault.
  const SensorLayout& l = model_ == SimSonyModel::Arvo02300 ? kLayout02300 : kLayout06300;
  const bool gain = model_ == SimSonyModel::Arvo06300 && (reg == l.gain || reg == l.gain + 1);
  return gain || (reg >= l.frameLength && reg < l.frameLength + 3) ||
         (reg >= l.shutter && reg < l.shutter + 3) || reg == l.lineLength ||
         reg == l.lineLength + 1;
}

// Only these three models take sensor writes directly. The others carry them inside FPGA writes,
// which FpgaWritten unpacks before it calls SensorWritten too.
void SimSony::Written(uint8_t space, uint16_t address, uint16_t value) {
  const bool viaSensorRequest = model_ == SimSonyModel::Arvo02300 ||
                                model_ == SimSonyModel::Arvo06300 ||
                                model_ == SimSonyModel::Brisa06300;
  if (space == SIM_SPACE_SENSOR && viaSensorRequest) SensorWritten(address, value);
  if (space == SIM_SPACE_FPGA) FpgaWritten(address, value);
}

void SimSony::SensorWritten(uint16_t reg, uint16_t value) {
  // The hold register only opens and closes the bracket. It is neither latched nor passed to
  // StreamingWrite.
  if (IsHoldRegister(reg)) {
    // Release applies all pending values together, so a multi-byte value never shows half old and
    // half new. A register written twice under hold keeps the last value, and a release without a
    // hold changes nothing.
    if (held_ && value == 0) {
      for (const auto& [r, v] : pending_) latched_[r] = v;
      pending_.clear();
    }
    held_ = value != 0;
    return;
  }
  if (held_) {
    pending_[reg] = value;
  } else {
    latched_[reg] = value;
    if (IsTimingRegister(reg)) {
      // Without a hold, the bytes of one timing value take effect one at a time. The write still
      // counts as done; the fault is only recorded.
      ++bracketFaults_;
      device_.firmware.Journal().Add(SimFormat("hold fault 0x%04X", reg));
    }
  }
  // Runs for held writes as well, with the new value, while Latched still gives the old one until
  // release.
  StreamingWrite(reg, value);
}

void SimSony::FpgaWritten(uint16_t address, uint16_t value) {
  const bool bank = model_ == SimSonyModel::Arvo12000 || (Isp() && model_ != SimSonyModel::Brisa06300);
  if (bank && (address & 0xFF00) == FPGA_BANK) {
    // The address carries the register's high byte and the upper half of the value its low byte:
    // 0x0D5A written to 0x1002 sets sensor register 0x020D to 0x5A.
    const uint16_t reg = static_cast<uint16_t>((address & 0xFF) << 8 | value >> 8);
    device_.firmware.Journal().Add(SimFormat("bank 0x%04X=0x%02X", reg, value & 0xFF));
    SensorWritten(reg, value & 0xFF);
  } else if (model_ == SimSonyModel::Cinder16000 && (address & 0xFF00) == FPGA_BANK) {
    // First half of a pair: only the address matters, the value is ignored. A write to 0x1064 and
    // then 0x0123 to 0x1100 sets sensor register 0x0064 to 0x0123.
    pendingDual_ = address & 0xFF;
  } else if (model_ == SimSonyModel::Cinder16000 && (address & 0xFF00) == FPGA_DUAL_HIGH &&
             pendingDual_ >= 0) {
    const uint16_t reg = static_cast<uint16_t>((address & 0xFF) << 8 | pendingDual_);
    // Each high write uses up its low byte, so a second one without a new low byte is ignored.
    pendingDual_ = -1;
    device_.firmware.Journal().Add(SimFormat("dual 0x%04X=0x%04X", reg, value));
    SensorWritten(reg, value);
  }
  // Reconfigure reads these registers back from the firmware's map, so the map must hold the new
  // value before this hook runs.
  if (address == FPGA_MODE || address == FPGA_DEPTH || address == FPGA_WINDOW_WIDTH ||
      address == FPGA_WINDOW_HEIGHT || address == FPGA_TRAILER)
    Reconfigure();
  if (address == FPGA_STREAM) StreamingWrite(0xFFFF, value);
}

// Each model's start and stop registers; reg 0xFFFF stands for FPGA 0x0A00.
void SimSony::StreamingWrite(uint16_t reg, uint16_t value) {
  // Holds values as written, whether latched or not. Only the two models that take direct sensor
  // writes consult it below.
  const auto& sensor = device_.firmware.regs[SIM_SPACE_SENSOR];
  auto at = [&](uint16_t r) {
    auto it = sensor.find(r);
    return it != sensor.end() ? it->second : 0;
  };
  switch (model_) {
    case SimSonyModel::Arvo02300:
      if ((reg == 0x3003 && value) || (reg == 0x3000 && value)) SetStreaming(false);
      // 0x3002 must be cleared before 0x3000. The constructor sets it to 1, so clearing 0x3000
      // alone doesn't start the stream.
      if (reg == 0x3000 && !value && !at(0x3002)) SetStreaming(true);
      break;
    case SimSonyModel::Arvo06300:
      if ((reg == 0x3009 && value) || (reg == 0x3000 && value)) SetStreaming(false);
      // Here 0x3000 must be 0 first, and the write of 0 to 0x3008 starts the stream.
      if (reg == 0x3008 && !value && !at(0x3000)) SetStreaming(true);
      break;
    case SimSonyModel::Arvo12000:
      if ((reg == 0xFFFF && !value) || (reg == 0x0000 && value != 0x04)) SetStreaming(false);
      // The write to 0x0001 must come last: the FPGA gate must be open and 0x0000 must hold 0x04
      // by then. Opening the gate afterwards doesn't start anything.
      if (reg == 0x0001 && value == 0x11 && Fpga(FPGA_STREAM) && Latched(0x0000) == 0x04)
        SetStreaming(true);
      break;
    case SimSonyModel::Cinder16000:
      if ((reg == 0xFFFF && !value) || (reg == 0x0000 && value != 0x53)) SetStreaming(false);
      // The other way round from Arvo12000: the sensor must run first, and opening the FPGA gate
      // starts the stream.
      if (reg == 0xFFFF && value && Latched(0x0000) == 0x53) SetStreaming(true);
      break;
    default:  // the ISP's stream gate
      // Only the exact value STREAM_RUN starts the stream; any other value stops it.
      if (reg == 0xFFFF) SetStreaming(value == STREAM_RUN);
      break;
  }
}

void SimSony::SetStreaming(bool on) {
  // Start and stop sequences can ask for the same state several times. Only real changes reach the
  // journal and the bulk side.
  if (on == streaming_) return;
  streaming_ = on;
  device_.firmware.Journal().Add(on ? "sony streaming" : "sony stopped");
  device_.bulk.SetStreaming(on);
}

// Works out the whole format from the registers each time instead of tracking single changes, so
// the order in which mode, depth and window are written doesn't affect the final result.
void SimSony::Reconfigure() {
  const uint32_t mode = Fpga(FPGA_MODE);
  Size size = {64, 16};
  switch (model_) {
    // Models with two modes take any non-zero mode as the second.
    case SimSonyModel::Arvo02300: size = kArvo02300[mode ? 1 : 0]; break;
    case SimSonyModel::Arvo06300: size = kArvo06300[mode ? 1 : 0]; break;
    case SimSonyModel::Arvo12000: size = kArvo12000[mode ? 1 : 0]; break;
    case SimSonyModel::Cinder16000:
      // A mode beyond the table falls back to the full size: mode 5 gives 4632 x 3488.
      size = kCinder16000[mode < 3 ? mode : 0];
      // The window replaces the mode's size only once both registers are non-zero; with one still
      // 0 the table holds. A width register of 1158 means 4632 columns.
      if (NewFpga() && Fpga(FPGA_WINDOW_WIDTH) && Fpga(FPGA_WINDOW_HEIGHT))
        size = {4u * Fpga(FPGA_WINDOW_WIDTH), Fpga(FPGA_WINDOW_HEIGHT)};
      break;
    case SimSonyModel::Brisa02000:
      size = {1920, 1080};  // the window in units of 8 columns
      // A width register of 240 gives 1920 columns.
      if (Fpga(FPGA_WINDOW_WIDTH) && Fpga(FPGA_WINDOW_HEIGHT))
        size = {8u * Fpga(FPGA_WINDOW_WIDTH), Fpga(FPGA_WINDOW_HEIGHT)};
      break;
    case SimSonyModel::Brisa05000V2:
    case SimSonyModel::Brisa05000:
    case SimSonyModel::Brisa06300: {
      // The window in units of 4 columns (CBrisa05000 V2) or 8.
      const uint32_t unit = model_ == SimSonyModel::Brisa05000V2 ? 4 : 8;
      size = {model_ == SimSonyModel::Brisa06300 ? 3072u : 2448u, 2048};
      if (Fpga(FPGA_WINDOW_WIDTH) && Fpga(FPGA_WINDOW_HEIGHT))
        size = {unit * Fpga(FPGA_WINDOW_WIDTH), Fpga(FPGA_WINDOW_HEIGHT)};
      break;
    }
    case SimSonyModel::Brisa12000: size = kBrisa12000[mode ? 1 : 0]; break;
    case SimSonyModel::Brisa20000: size = kBrisa20000[mode < 3 ? mode : 0]; break;
  }
  SimFrameFormat f;
  f.width = size.width;
  f.height = size.height;
  // Any non-zero depth value selects two bytes per pixel.
  f.bytesPerPixel = Fpga(FPGA_DEPTH) ? 2 : 1;
  f.trailerBytes = NewFpga() ? 52 : 4;
  if (Isp()) {
    // Only the value 1 turns stamping on, and a stamped trailer is 8 bytes longer.
    f.stamped = Fpga(FPGA_TRAILER) == 1;
    f.trailerBytes = f.stamped ? 60 : 52;
    f.ticksPerFrame = ticksPerFrame_;
  }
  // Rewriting the same settings must not configure the bulk side again. A format field newly set
  // above has to join this comparison, or a change in it alone would be lost.
  if (f.width == format_.width && f.height == format_.height &&
      f.bytesPerPixel == format_.bytesPerPixel && f.trailerBytes == format_.trailerBytes &&
      f.stamped == format_.stamped && f.ticksPerFrame == format_.ticksPerFrame)
    return;
  format_ = f;
  device_.bulk.Configure(f, device_.bulk.BulkPipe());
}

// Reads one sensor register, named by the request's index, as a value byte followed by a status
// byte. Any other form is journalled and refused before it can count as a poll.
DWORD SimSony::SensorStatus(SimControl& c) {
  SimJournal& journal = device_.firmware.Journal();
  if (!c.in || c.length != 2 || c.value != 0) {
    journal.Add(SimFormat("reject 0x%02X form", c.request));
    return ERROR_INVALID_PARAMETER;
  }
  // Asked for every valid request, so with a poll count set, reads of other registers count too.
  const bool up = sensorReady_.Ready();
  uint8_t value = static_cast<uint8_t>(device_.firmware.regs[SIM_SPACE_SENSOR][c.index]);
  // The one register by which this model's sensor shows that it is up; the answer overrides
  // whatever was written there.
  if (model_ == SimSonyModel::Arvo02300 && c.index == 0x3010) value = up ? 0x39 : 0x00;
  if (model_ == SimSonyModel::Arvo06300 && c.index == 0x3037) value = up ? 0x07 : 0x00;
  uint8_t status = STATUS_OK;
  // A busy answer still carries the register's value, so the caller has to check the second byte
  // to notice it.
  if (badStatus_ > 0) {
    --badStatus_;
    status = STATUS_BUSY;
  }
  c.data[0] = value;
  c.data[1] = status;
  c.transferred = 2;
  journal.Add(SimFormat("i2c 0x%04X=0x%02X status %u", c.index, value, status));
  return 0;
}

DWORD SimSony::Temperature(SimControl& c) {
  SimJournal& journal = device_.firmware.Journal();
  if (!c.in || c.length != 2 || c.value || c.index) {
    journal.Add(SimFormat("reject 0x%02X form", c.request));
    return ERROR_INVALID_PARAMETER;
  }
  // High byte first.
  c.data[0] = temperature_[0];
  c.data[1] = temperature_[1];
  c.transferred = 2;
  journal.Add(SimFormat("temperature 0x%02X%02X", temperature_[0], temperature_[1]));
  return 0;
}

DWORD SimSony::ResetHw(SimControl& c) {
  SimJournal& journal = device_.firmware.Journal();
  if (c.in || c.length || c.value || c.index) {
    journal.Add(SimFormat("reject 0x%02X form", c.request));
    return ERROR_INVALID_PARAMETER;
  }
  // Starts the sensor's delay or poll count over at the next status request. Registers, latched
  // values and the FPGA's ready state stay as they are.
  sensorReady_.polled = false;
  journal.Add("reset hw");
  return 0;
}

uint32_t SimSony::FrameLength() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  switch (model_) {
    case SimSonyModel::Arvo02300:
    case SimSonyModel::Arvo06300: {
      const uint16_t r = model_ == SimSonyModel::Arvo02300 ? kLayout02300.frameLength
                                                           : kLayout06300.frameLength;
      // Three byte registers make 17 bits: 0x65, 0x04 and 0 give 0x0465 = 1125 lines.
      return Latched(r) | Latched(r + 1) << 8 | (Latched(r + 2) & 1) << 16;
    }
    default:
      // The FPGA splits the value over two 16-bit words. ISP models use the whole high word, the
      // others only its lowest bit.
      if (Isp()) return uint32_t(Fpga(FPGA_FRAME_LENGTH_HIGH)) << 16 | Fpga(FPGA_FRAME_LENGTH);
      return (Fpga(FPGA_FRAME_LENGTH_HIGH) & 1u) << 16 | Fpga(FPGA_FRAME_LENGTH);
  }
}

// Built from latched values, so a shutter written under hold counts only after release. The masks
// set each model's width: 13 bits on Cinder16000, 20 on the two Brisa05000 models, 16 or 17
// elsewhere.
uint32_t SimSony::Shutter() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  switch (model_) {
    case SimSonyModel::Arvo02300:
    case SimSonyModel::Arvo06300: {
      const uint16_t r =
          model_ == SimSonyModel::Arvo02300 ? kLayout02300.shutter : kLayout06300.shutter;
      return Latched(r) | Latched(r + 1) << 8 | (Latched(r + 2) & 1) << 16;
    }
    case SimSonyModel::Arvo12000:
    case SimSonyModel::Brisa12000:
    case SimSonyModel::Brisa20000: return Latched(0x000B) | Latched(0x000C) << 8;
    case SimSonyModel::Cinder16000: return Latched(0x0064) & 0x1FFF;
    case SimSonyModel::Brisa02000:
      return Latched(0x0220) | Latched(0x0221) << 8 | (Latched(0x0222) & 1) << 16;
    case SimSonyModel::Brisa05000V2:
    case SimSonyModel::Brisa05000:
      return Latched(0x028D) | Latched(0x028E) << 8 | (Latched(0x028F) & 0x0F) << 16;
    case SimSonyModel::Brisa06300:
      return Latched(0x3034) | Latched(0x3035) << 8 | (Latched(0x3036) & 1) << 16;
  }
  return 0;
}

uint32_t SimSony::LineLength() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  switch (model_) {
    case SimSonyModel::Arvo02300: return Latched(0x301B) | Latched(0x301C) << 8;
    case SimSonyModel::Arvo06300: return Latched(0x302F) | Latched(0x3030) << 8;
    default: return Fpga(FPGA_LINE_LENGTH);
  }
}

// The CArvo02300 sensor exposes one line less than the frame length
// leaves beside the shutter.
uint32_t SimSony::ExposureLines() const {
  const uint32_t frame = FrameLength();
  const uint32_t shutter = Shutter();
  const uint32_t drop = model_ == SimSonyModel::Arvo02300 ? 1 : 0;
  // Frame length 1125 and shutter 8 give 1117 lines, or 1116 on Arvo02300. The test comes first
  // because the unsigned subtraction would wrap when the shutter leaves no line.
  return frame > shutter + drop ? frame - shutter - drop : 0;
}

// Lines times line length, divided by how many line length units pass in a microsecond. On
// Brisa12000, 1000 lines of length 420 last 1000 x 420 / 42 = 10000 us.
double SimSony::ExposureUs() const {
  const double lines = ExposureLines();
  const double line = LineLength();
  switch (model_) {
    // The constant part remains even when no lines are exposed.
    case SimSonyModel::Arvo02300: return lines * line / 150.5 + 3.85;
    case SimSonyModel::Arvo06300: return lines * line / 54.6;
    // Each unit of line length counts three times here before the division.
    case SimSonyModel::Arvo12000: return lines * 3.0 * line / 72.0;
    case SimSonyModel::Cinder16000: return lines * line / (NewFpga() ? 54.0 : 53.539);
    case SimSonyModel::Brisa02000: return lines * line / 37.092;
    case SimSonyModel::Brisa05000V2: return lines * line / 49.078;
    case SimSonyModel::Brisa05000: return lines * line / 24.539;
    case SimSonyModel::Brisa06300: return lines * line / 30.857;
    case SimSonyModel::Brisa12000: return lines * line / 42.0;
    case SimSonyModel::Brisa20000: return lines * line / 48.0;
  }
  return 0;
}

// Turns each model's latched gain code back into percent. Most codes are logarithmic; Arvo12000,
// Brisa12000 and Brisa20000 use a reciprocal one.
double SimSony::GainPercent() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  switch (model_) {
    // Steps of 0.3 dB: code 20 is 6 dB, about 200 percent.
    case SimSonyModel::Arvo02300: return 100.0 * std::pow(10.0, Latched(0x3014) * 0.3 / 20.0);
    case SimSonyModel::Brisa05000V2:
    case SimSonyModel::Brisa05000: {
      const double code = Latched(0x0404) | (Latched(0x0405) & 1) << 8;
      // Code 0 is 100 percent, and every 200 codes multiply the gain by ten.
      return 100.0 * std::pow(10.0, code / 200.0);
    }
    case SimSonyModel::Arvo06300:
    case SimSonyModel::Brisa06300: {
      const double code = Latched(0x301F) | (Latched(0x3020) & 1) << 8;
      // A tenth of a decibel per code on top of a fixed 3 dB; code 0 gives about 99.5.
      return std::pow(10.0, (code / 10.0 + 3.0) / 20.0) / 0.0142;
    }
    case SimSonyModel::Arvo12000: {
      const uint32_t code = Latched(0x0009) | Latched(0x000A) << 8;
      // Code 0 gives 100 and 1024 gives 200. From 2048 on the divisor would be zero or wrap, so
      // the result is 0.
      return code < 2048 ? 204800.0 / (2048 - code) : 0;
    }
    case SimSonyModel::Cinder16000: {
      const double code = Latched(0x0061) & 0x1FF;
      // Code 256 gives 1 / 0.0115, about 87; lower codes reduce the gain below that.
      return std::pow(10.0, (code - 256.0) / 213.333333333) / 0.0115;
    }
    case SimSonyModel::Brisa02000: {
      const double code = Latched(0x0214) | (Latched(0x0215) & 3) << 8;
      return std::pow(10.0, code / 200.0) / 0.0115;
    }
    case SimSonyModel::Brisa12000:
    case SimSonyModel::Brisa20000: {
      // The mask limits the code to 2047, so the divisor is at least 1.
      const uint32_t code = Latched(0x0009) | (Latched(0x000A) & 7) << 8;
      return code < 2048 ? 204800.0 / (2048 - code) : 0;
    }
  }
  return 0;
}

uint32_t SimSony::Mode() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return Fpga(FPGA_MODE);
}

bool SimSony::HighDepth() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return Fpga(FPGA_DEPTH) != 0;
}

SimFrameFormat SimSony::Format() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return format_;
}

bool SimSony::Streaming() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return streaming_;
}

// Returns the latched value, so a test sees a held write only after the release.
uint16_t SimSony::SensorRegister(uint16_t reg) const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return Latched(reg);
}

// Counts registers, not values: a three-byte shutter written without a hold adds three.
int SimSony::BracketFaults() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return bracketFaults_;
}
