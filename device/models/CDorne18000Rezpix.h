// The USB 3 camera with the 4912 x 3684 sensor of 16-bit register
// addresses, 12-bit output, an ISP in the camera FPGA and a temperature
// readout: sensor registers through requests 0x0D and 0x0C, FPGA registers
// through 0x0B and 0x0A; a 52-byte trailer follows each frame.
#pragma once
#include "core/ModelFactories.h"
#include "device/CmosModel.h"

class CDorne18000Rezpix : public CmosModel<CDorne18000Rezpix> {
 public:
  static const ResolutionEntry kResolutions[3];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 36202464;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kReadBufferBytes = 524288;
  static constexpr uint8_t kEndpoint = 1;
  static constexpr uint32_t kBayerIndex = 3;
  static constexpr uint32_t kDefectListCount = 5;
  static constexpr bool kReadsRoi = true;
  static constexpr int32_t kFrameRates[3] = {10, 22, 60};
  static constexpr uint32_t kTrailerBytes = 52;

  CDorne18000Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
  static const uint8_t* UserLut8() { return nullptr; }

  uint8_t GetSensorReadReq() override { return 0x0C; }
  uint8_t GetSensorWriteReq() override { return 0x0D; }
  void OnNotify(int32_t code) override;
  HRESULT GetTemperature(int16_t* tenths) override;
  void AlignRoi(RECT* out, const RECT& in) override;
  HRESULT SetSensorRoi(const RECT& roi) override;
  HRESULT GetFpgaVersion(uint16_t* version) override { return bReadFpgaVersion(version); }
  HRESULT PLHlperSysInit() override;
  int PLHlperGrabFrame(FrontBufferNode* frame, int32_t width, int32_t height, const RECT* roi,
                       HANDLE cancel, int video) override;
  void PLHlperSetHighDepth(bool on) override;
  HRESULT PLHlperSetSkip(bool on) override;

  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t index, bool still);

  HRESULT SetShutter(uint32_t microseconds, uint16_t speed) NEBRYX_REQUIRES(expoMutex);
  HRESULT WriteGain(uint16_t percent);
  void SetLineLength(uint16_t speed) NEBRYX_REQUIRES(expoMutex);
  void WriteSpeed(uint16_t speed) NEBRYX_REQUIRES(expoMutex) { SetLineLength(speed); }
  // Line length of a speed level at the current index, bus, depth and
  // option bit.
  uint32_t LineLengthOf(uint16_t speed) const;

  uint32_t lineLength NEBRYX_GUARDED_BY(expoMutex) = 9000;
  uint32_t lineLengthWritten NEBRYX_GUARDED_BY(expoMutex) = 9000;
  int32_t sensorOptionBit = 1;
  uint16_t windowHeight NEBRYX_GUARDED_BY(expoMutex) = 3684;

 private:
  HRESULT SetPllDefaults();
  // From the sensor's ready answer to the stream with the ISP on.
  HRESULT SensorStart();
  // Sensor set-up from the clock to the stream, as start and still switch
  // share it; the first failing step of the marked ones.
  HRESULT SetUpSensor();
  // Mode, window (with the speed) and read mode; takes expoMutex itself.
  void SetSensorMode();
  void SetSensorWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);
  void WriteReadMode() NEBRYX_REQUIRES(expoMutex);
};

// Coarse and fine gain register value of a gain at a resolution index.
uint16_t Dorne18000GainCode(uint16_t percent, uint8_t index);
