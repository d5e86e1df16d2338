// The Sony-sensor personality of a simulated camera: it decodes the frame
// length, shutter, line length and gain it is sent back into lines,
// microseconds and percent, takes the frame geometry and depth from the
// FPGA registers it was sent, streams while its streaming registers say
// so, answers the ready word and the sensor status (late or never when
// asked), and flags timing writes that fall outside a hold bracket.
//
// Registers written inside a hold bracket latch when the hold is released.
// Its handlers run under the bus lock; the getters take it too.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>

#include "sim/SimDevice.h"

enum class SimSonyModel {
  Arvo02300,
  Arvo06300,
  Arvo12000,
  Cinder16000,
  // With an ISP in the FPGA: identity word, temperature, the FPGA window
  // and stream gate, and the 52- or 60-byte trailer.
  Brisa02000,
  Brisa05000V2,
  Brisa05000,
  Brisa06300,
  Brisa12000,
  Brisa20000,
};

class SimSony {
 public:
  // Installs the personality on device, which must not outlive it.
  SimSony(SimDevice& device, SimSonyModel model);
  ~SimSony();
  SimSony(const SimSony&) = delete;
  SimSony& operator=(const SimSony&) = delete;

  // Latched timing as the sensor runs it.
  uint32_t FrameLength() const;
  uint32_t Shutter() const;
  uint32_t LineLength() const;
  // The exposure in lines and in microseconds, the gain in percent.
  uint32_t ExposureLines() const;
  double ExposureUs() const;
  double GainPercent() const;
  // The readout mode (FPGA 0x2000), depth (FPGA 0x0200) and the frames the
  // camera sends for them.
  uint32_t Mode() const;
  bool HighDepth() const;
  SimFrameFormat Format() const;
  bool Streaming() const;
  // Sensor registers: the bank (CArvo12000) or dual (CCinder16000) space.
  uint16_t SensorRegister(uint16_t reg) const;
  // Timing writes made while no hold bracket was open.
  int BracketFaults() const;

  // Readiness: the FPGA ready word 0xFFFF and the sensor status answer turn
  // good ms after the first poll that follows this call (0 at once, -1
  // never). A hardware reset starts the sensor's count again.
  void SetReadyDelay(int ms);
  void SetSensorReadyDelay(int ms);
  // Ready from the nth poll on, however long the polls took.
  void SetReadyAfterPolls(int n);
  void SetSensorReadyAfterPolls(int n);
  // The next n sensor status answers carry a failure status.
  void SetBadStatusAnswers(int n);
  void SetFpgaVersion(uint16_t version);
  // ISP models: the two bytes request 0x28 answers; the time count a frame
  // adds to a stamped trailer.
  void SetTemperatureBytes(uint8_t high, uint8_t low);
  void SetTicksPerFrame(uint64_t ticks);

 private:
  using Clock = std::chrono::steady_clock;
  struct Readiness {
    int delayMs = 0;
    int afterPolls = 0;  // when set, ready from this poll on whatever the time
    bool polled = false;
    int polls = 0;
    Clock::time_point first = {};
    bool Ready();
  };
  bool Isp() const;
  bool Bank5000() const;
  void Written(uint8_t space, uint16_t address, uint16_t value);
  // A sensor register however it was reached: held values latch at the
  // hold's release.
  void SensorWritten(uint16_t reg, uint16_t value);
  void FpgaWritten(uint16_t address, uint16_t value);
  void StreamingWrite(uint16_t reg, uint16_t value);
  bool IsHoldRegister(uint16_t reg) const;
  bool IsTimingRegister(uint16_t reg) const;
  void Reconfigure();
  void SetStreaming(bool on);
  uint16_t Latched(uint16_t reg) const;
  uint16_t Fpga(uint16_t address) const;
  bool NewFpga() const;
  DWORD SensorStatus(SimControl& c);
  DWORD ResetHw(SimControl& c);
  DWORD Temperature(SimControl& c);

  SimDevice& device_;
  const SimSonyModel model_;
  std::map<uint16_t, uint16_t> latched_;  // sensor registers as the sensor runs them
  std::map<uint16_t, uint16_t> pending_;  // written inside the open hold bracket
  bool held_ = false;
  int bracketFaults_ = 0;
  bool streaming_ = false;
  int pendingDual_ = -1;  // low address byte of a dual write in progress
  Readiness ready_;
  Readiness sensorReady_;
  int badStatus_ = 0;
  uint8_t temperature_[2] = {0x19, 0x00};
  uint64_t ticksPerFrame_ = 9818000;
  SimFrameFormat format_;
};
