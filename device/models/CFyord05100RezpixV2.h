// The USB 2.0 colour CCD camera: a 2592 x 1944 CCD (BGGR) whose readout
// timing is loaded as CCD register tables and run by the camera's FPGA,
// full frames as three interlaced fields put back in row order as the
// blocks come in, a 4 x 4-binned preview read as 210 lines of 2240 bytes,
// two pixel clocks and an analog gain in decibels.
#pragma once
#include "core/ModelFactories.h"
#include "device/CCcd.h"
#include "device/CmosModel.h"

// One row of a CCD timing table; register 0xFFFF waits value ms.
struct CcdTimingRow {
  uint32_t reg, value;
};

// The frame read's place in the interlaced fields, kept for one frame.
struct CcdFieldState {
  uint8_t binned;
  uint32_t field;  // 0..2
  uint32_t line;   // within the field
  uint32_t width;  // bytes a line
  uint32_t lines;  // lines of the frame
};

class CFyord05100RezpixV2 : public CmosModel<CFyord05100RezpixV2, CCcd> {
 public:
  static constexpr ResolutionEntry kResolutions[2] = {{2592, 1944, 1, 1}, {560, 420, 4, 1}};
  static constexpr ResolutionEntry kRawSizes[2] = {{2592, 1944, 1, 1}, {2240, 210, 4, 1}};
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 5213024;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kReadBufferBytes = 331776;
  static constexpr uint8_t kEndpoint = 2;
  static constexpr uint32_t kBayerIndex = 2;
  static constexpr uint32_t kDefectListCount = 2;
  static constexpr bool kReadsRoi = false;
  static constexpr int32_t kFrameRates[3] = {5, 30, 30};
  static constexpr uint32_t kFullBlock = 331776, kBinnedBlock = 71680;

  CFyord05100RezpixV2(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
  static const uint8_t* UserLut8() { return nullptr; }

  uint32_t GetGrabRetry() override { return Index() == 0 ? 3 : 1; }
  bool OnGrabPacket(GrabContext* context, uint32_t buffer, void* extra) override;
  HRESULT PLHlperSysInit() override;
  HRESULT PLHlperSetSkip(bool) override { return S_OK; }
  int PLHlperGrabFrame(FrontBufferNode* frame, int32_t width, int32_t height, const RECT* roi,
                       HANDLE cancel, int video) override;

  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t index, bool still);
  void WriteSpeed(uint16_t) {}

  HRESULT SetShutter(uint32_t microseconds, uint16_t speed) NEBRYX_REQUIRES(expoMutex);
  HRESULT WriteGain(uint16_t percent);
  // The exposure writes of t at a resolution index and speed.
  void WriteShutter(uint32_t t, uint8_t index, uint16_t speed);
  // The timing table of the full frame or the binned preview, its speed
  // rows, the FPGA geometry and the readout mode; the first failure, else
  // the mode write's result.
  HRESULT LoadCcdTiming(bool binned);
  HRESULT FpgaWrite(uint16_t reg, uint16_t value);
};

// Frame length in lines and exposure rows of t microseconds.
struct CcdShutter {
  uint32_t rows, lines;
};
CcdShutter CcdShutterFor(uint32_t t, uint8_t index, uint16_t speed);
// CCD gain register value of a gain in percent.
uint16_t CcdGainCode(uint16_t percent);
// A still's exposure moved into time at unity gain, up to 60 s.
struct CcdStillExposure {
  uint32_t time;
  uint16_t gain;
};
CcdStillExposure CcdStillExposureFor(uint32_t time, uint16_t gain);
