// The USB 2.0 camera with the 2592 x 1944 sensor of 16-bit register
// addresses and a frame memory: sensor registers through requests 0x0B
// and 0x0A, camera FPGA registers through 0x0D and the direct read 0x0C.
// Every start and still switch sets the sensor up from its reset on.
#pragma once
#include "core/ModelFactories.h"
#include "device/CmosModel.h"

class CGavelanV5 : public CmosModel<CGavelanV5> {
 public:
  static const ResolutionEntry kResolutions[3];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 5041952;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kReadBufferBytes = 524288;
  static constexpr uint8_t kEndpoint = 2;
  static constexpr uint32_t kBayerIndex = 1;
  static constexpr uint32_t kDefectListCount = 5;
  static constexpr bool kReadsRoi = true;
  static constexpr int32_t kFrameRates[3] = {7, 27, 100};
  static constexpr uint32_t kGrabBlock = 524288;

  CGavelanV5(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
  static const uint8_t* UserLut8() { return nullptr; }

  void AlignRoi(RECT* out, const RECT& in) override;
  HRESULT SetSensorRoi(const RECT& roi) override;
  HRESULT DdrFlush() override;
  HRESULT DdrRealtime(bool on) override;
  HRESULT PLHlperSysInit() override;
  HRESULT PLHlperSetSkip(bool on) override;

  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t index, bool still);

  HRESULT SetShutter(uint32_t microseconds, uint16_t speed) NEBRYX_REQUIRES(expoMutex);
  HRESULT WriteGain(uint16_t percent);
  // FPGA buffering, frame size and the line length of a speed level.
  void SetLineLength(uint16_t speed) NEBRYX_REQUIRES(expoMutex);
  void WriteSpeed(uint16_t speed) NEBRYX_REQUIRES(expoMutex) { SetLineLength(speed); }
  uint32_t GrabBlockSize(int32_t) const { return kGrabBlock; }

  HRESULT FpgaWrite(uint16_t address, uint16_t value);
  // Readout window of w x h output pixels at x, y, the speed with its
  // exposure, then a frame-memory flush.
  void SetSensorWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

  uint16_t fpgaVersion = 0xFFFF;
  uint16_t windowWidth NEBRYX_GUARDED_BY(expoMutex) = 2592;
  uint16_t windowHeight NEBRYX_GUARDED_BY(expoMutex) = 1944;
  uint16_t lineLength NEBRYX_GUARDED_BY(expoMutex) = 5880;
  uint16_t lineBase NEBRYX_GUARDED_BY(expoMutex) = 5880;

 private:
  // From the software reset to the stream; the first failing table, else
  // the last write's result.
  HRESULT SensorStart();
};

// Lines of t microseconds at 191.325 clocks a microsecond to 0x3012; rows
// too many for 16 bits lengthen the line (0x300C) instead, as far as the
// line length register reaches.
HRESULT WriteWideShutter(CCmos& sensor, uint16_t& lineLength, uint32_t t);
// Global gain register value of a gain in percent.
uint16_t GavelanV5GainCode(uint16_t percent);
