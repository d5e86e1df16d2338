// The 4632 x 3488 Sony-sensor camera behind the camera FPGA. Its sensor
// registers are reached as dual registers (FPGA 0x1000 + low byte, then
// 0x1100 + high byte); frame length and line length are FPGA registers.
// The FPGA comes in two generations, told apart by its version word.
#pragma once
#include "core/ModelFactories.h"
#include "core/ResolutionEntry.h"
#include "device/SonyCmosModel.h"

class CCinder16000Rezpix : public SonyCmosModel<CCinder16000Rezpix> {
 public:
  static const ResolutionEntry kResolutions[3];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 32323120;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kBlockSize = 0x80000;
  static constexpr uint32_t kStartLineLength = 7440;
  static constexpr uint32_t kBayerIndex = 2;
  static constexpr uint32_t kDefectListCount = 3;
  static constexpr bool kRereadsStills = true;

  CCinder16000Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);

  int32_t GetResFrameRate(uint32_t resolution) override;
  // Slot 31: the version read at open.
  HRESULT GetFpgaVersion(uint16_t* version) override;
  HRESULT PLHlperSysInit() override;

  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t index, bool still);

  HRESULT SetSensorMode();
  // New FPGA: the frame window of the index, then the speed again.
  void SetFpgaWindow(uint32_t width, uint32_t height);
  HRESULT SetShutter(uint32_t microseconds);
  HRESULT SetLineLength(uint16_t speed);
  HRESULT WriteGain(uint16_t percent);
  uint32_t TrailerBytes() const { return NewFpga() ? 52 : 4; }
  uint32_t GrabBlockSize(int32_t) const { return kBlockSize; }
  // Versions 0x0500..0x0FFF; any other (also the unread 0xFFFF) is old.
  bool NewFpga() const { return fpgaVersion >= 0x0500 && fpgaVersion <= 0x0FFF; }

  uint16_t fpgaVersion = 0xFFFF;

 private:
  // Base sensor set-up of the current index; a failed table ends it.
  HRESULT WriteBase();
  HRESULT StartOldFpga();
  HRESULT StartNewFpga();
};

// Gain code: 0.094 dB steps around 256, limited to 128..511, with the
// register's write bits.
uint16_t Cinder16000GainCode(uint16_t percent);
