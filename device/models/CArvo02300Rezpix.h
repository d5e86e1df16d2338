// The 1920 x 1200 Sony-sensor camera behind the camera FPGA: its constants,
// the shutter, line length and gain writes, the frame read and the sensor
// stop. Sensor registers go through request 0x26, FPGA registers through
// 0x0B, both scrambled with the session mask.
#pragma once
#include "core/ModelFactories.h"
#include "core/ResolutionEntry.h"
#include "device/CSonyCmos.h"
#include "device/PLHlper.h"

class BaseImpl;

// One bulk frame read: where to, how much and how long to wait.
struct FrameRead {
  uint8_t* buffer;
  HANDLE cancel;
  uint32_t blockSize;
  uint32_t total;      // bytes, trailer included
  DWORD timeoutMs;     // INFINITE in trigger mode
};

class CArvo02300Rezpix : public CSonyCmos, public PLHlper<CArvo02300Rezpix> {
 public:
  static const ResolutionEntry kResolutions[2];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 4612864;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kBlockSize = 0x3C000;
  static constexpr uint32_t kTrailerBytes = 4;
  static constexpr uint32_t kStartLineLength = 3750;

  CArvo02300Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
  ~CArvo02300Rezpix() override;

  // Transport slot 27.
  int32_t GetResFrameRate(uint32_t resolution) override;

  // Per-model helper operations.
  HRESULT PLHlperSysInit() override;
  int PLHlperGrabFrame(FrontBufferNode* frame, int32_t width, int32_t height, const RECT* roi,
                       HANDLE cancel, int video) override;
  void PLHlperSetHighDepth(bool on) override;
  HRESULT PLHlperSetFrameRate(uint16_t speed, bool force) override;
  HRESULT PLHlperSetSkip(bool) override { return S_OK; }
  HRESULT PLHlperSetExpoTime(uint32_t microseconds) override;
  HRESULT PLHlperSetExpoGain(uint16_t percent) override;
  void PLHlperDefaultPreset(PresetRecord* record) override;

  // Hooks of the camera part.
  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t index, bool still);

  // The read of one frame of the given size and pixel format.
  FrameRead PlanFrameRead(uint8_t* buffer, HANDLE cancel, int32_t width, int32_t height,
                          uint8_t pixelFormat);
  // Shutter and frame length for an exposure in microseconds.
  HRESULT SetShutter(uint32_t microseconds);
  // Line length of a speed level for the current index and depth.
  HRESULT SetLineLength(uint16_t speed);
  bool HighDepthActive() const;

  uint32_t lineLength = kStartLineLength;

 private:
  HRESULT SensorWrite(uint16_t reg, uint16_t value);
  // The transport's bulk read of one frame: GRAB_FRAME, GRAB_NONE or a
  // negative GRAB_* result.
  int ReadFrame(const FrameRead& read);
};

// Sony gain code of a gain in percent: 0.3 dB steps over 100 %.
uint16_t ArvoGainCode(uint16_t percent);
