// The personality of a simulated camera whose CMOS sensor sits behind the
// 2630 USB bridge: bridge registers (request 0x51) with the crop window
// that sets the frame size, the bridge format (0x11), the 4-byte
// self-check, states 2 to 4 (3 streams, 4 and the stop request 0x17 end
// it) with the bulk-stop poll (0x37) answering 1 a few polls after, the
// sensor's identity answered after a delay, and the bridge's frame ends in
// block mode. The sensor is the 16-bit-address one (exposure from
// 0x3012 x 0x300C / 191.325) or the 8-bit-address one (rows in 0x08/0x09
// at 1.5 x M clocks a microsecond, M from 0x11).
//
// Its handlers run under the bus lock; the getters take it too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimDevice.h"

enum class SimBridgeSensor { Wide, Cmos8 };

class SimBridge {
 public:
  // Installs the personality on device, which must not outlive it.
  SimBridge(SimDevice& device, SimBridgeSensor sensor);
  ~SimBridge();
  SimBridge(const SimBridge&) = delete;
  SimBridge& operator=(const SimBridge&) = delete;

  // The identity read answers after this many reads from each state 2
  // (-1: never).
  void SetIdentityDelay(int reads);
  // The bulk-stop poll answers 1 from this poll after a stop on.
  void SetStopPolls(int polls);
  uint16_t Register(uint16_t reg) const;  // sensor
  uint16_t Bridge(uint16_t reg) const;
  // Exposure the sensor registers give, in microseconds.
  double ExposureUs() const;
  SimFrameFormat Format() const;
  bool Streaming() const;
  int BulkStopPolls() const;
  // The last self-check's wIndex word.
  uint16_t SelfCheckWord() const;

 private:
  DWORD BridgeWrite(SimFirmware& fw, SimControl& c);
  DWORD Format(SimFirmware& fw, SimControl& c);
  DWORD BulkStop(SimFirmware& fw, SimControl& c);
  DWORD SelfCheck(SimFirmware& fw, SimControl& c);
  DWORD SysFini(SimFirmware& fw, SimControl& c);
  DWORD SensorRead(SimFirmware& fw, SimControl& c);
  void State(uint8_t state);
  void Stop();
  uint16_t At(uint16_t reg) const;
  void Reconfigure();

  SimDevice& device_;
  const SimBridgeSensor sensor_;
  std::map<uint16_t, uint16_t> bridge_;
  int identityDelay_ = 1;
  int identityReads_ = 0;
  int stopPolls_ = 2;
  int pollsSinceStop_ = -1;  // -1: streaming or never started
  int bulkStopPolls_ = 0;
  uint16_t selfCheckWord_ = 0;
  bool streaming_ = false;
  SimFrameFormat format_;
};
