/*
 * Turns the firmware's register writes and state requests into the start and stop of a frame
 * stream. Both callbacks store what they saw and call Update, which alone decides whether frames
 * flow: the camera must be started and the readout mode one of the two known ones. The exposure
 * getters work from the stored registers at each call, so they show what was written last.
 */
#include "sim/SimCcd.h"

#include <mutex>

#include "sim/SimBus.h"

namespace {

constexpr uint16_t FPGA_LINES_LOW = 0, FPGA_LINES_HIGH = 1, FPGA_MODE = 8;
constexpr uint16_t MODE_FULL = 3, MODE_BINNED = 1;
constexpr uint16_t CCD_REMAINDER = 0x64, CCD_SPEED_ROW = 0x30;
constexpr uint8_t CCD_PIPE = 0x82;

}  // namespace

SimCcd::SimCcd(SimDevice& device) : device_(device) {
  device.firmware.onRegisterWrite = [this](uint8_t space, uint16_t a, uint16_t v) {
    Written(space, a, v);
  };
  device.firmware.onSysInit = [this](uint8_t state) { State(state); };
}

SimCcd::~SimCcd() {
  // The callbacks capture this, so they are taken off before the object is gone.
  device_.firmware.onRegisterWrite = nullptr;
  device_.firmware.onSysInit = nullptr;
}

void SimCcd::Written(uint8_t space, uint16_t address, uint16_t value) {
  if (space != SIM_SPACE_TIMING || address != FPGA_MODE) return;
  mode_ = value;
  Update();
}

void SimCcd::State(uint8_t state) {
  if (state == 3) started_ = true;
  if (state == 0) started_ = false;
  Update();
}

void SimCcd::Update() {
  const bool on = started_ && (mode_ == MODE_FULL || mode_ == MODE_BINNED);
  if (on) {
    SimFrameFormat f;
    if (mode_ == MODE_FULL) {
      f.width = 2592;
      f.height = 1944;
      f.fields = 3;
      f.firstField = 2;
    } else {
      f.width = 2240;
      f.height = 210;
    }
    // Configured before the stream is switched on. A change of mode while streaming takes effect
    // here too, since the test below then returns early.
    if (f.width != format_.width || f.height != format_.height) {
      format_ = f;
      device_.bulk.Configure(f, CCD_PIPE);
    }
  }
  if (on == streaming_) return;
  streaming_ = on;
  device_.firmware.Journal().Add(on ? "ccd streaming" : "ccd stopped");
  device_.bulk.SetStreaming(on);
}

uint16_t SimCcd::Fpga(uint16_t reg) const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  const auto& regs = device_.firmware.regs;
  auto space = regs.find(SIM_SPACE_TIMING);
  if (space == regs.end()) return 0;
  auto it = space->second.find(reg);
  return it != space->second.end() ? it->second : 0;
}

uint32_t SimCcd::Ccd(uint16_t reg) const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  auto it = device_.firmware.ccd.find(reg);
  return it != device_.firmware.ccd.end() ? it->second : 0;
}

uint32_t SimCcd::ExposureRows() const {
  const uint32_t lines = Fpga(FPGA_LINES_LOW) | uint32_t(Fpga(FPGA_LINES_HIGH)) << 16;
  return lines - (Ccd(CCD_REMAINDER) >> 12);
}

double SimCcd::ExposureUs() const {
  // Clocks per row over MHz give microseconds: 1000 rows in full mode with a speed row of 0 last
  // 1000 x 3072 / 28.6364, about 107276 us.
  const double line = Fpga(FPGA_MODE) == MODE_BINNED ? 3672 : 3072;
  const double clock = Ccd(CCD_SPEED_ROW) ? 14.3182 : 28.6364;
  return ExposureRows() * line / clock;
}

SimFrameFormat SimCcd::Format() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return format_;
}

bool SimCcd::Streaming() const {
  std::lock_guard<std::recursive_mutex> lock(SimBus::Get().Mutex());
  return streaming_;
}
