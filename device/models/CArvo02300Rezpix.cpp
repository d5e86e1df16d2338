#include "device/models/CArvo02300Rezpix.h"

#include <cmath>
#include <mutex>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/QuillonImpl.h"
#include "device/UsbProtocol.h"
#include "pipeline/control/PresetRecord.h"

namespace {

constexpr uint16_t SENSOR_HOLD = 0x3001;
constexpr uint16_t SENSOR_STANDBY = 0x3003;
constexpr uint16_t SENSOR_GAIN = 0x3014;
constexpr uint16_t SENSOR_FRAME_LENGTH = 0x3018;  // 0x3018..0x301A
constexpr uint16_t SENSOR_LINE_LENGTH = 0x301B;   // 0x301B, 0x301C
constexpr uint16_t SENSOR_SHUTTER = 0x3020;       // 0x3020..0x3022
constexpr uint32_t MAX_FRAME_LENGTH = 0x1FFFF;

// Line lengths by speed 0..2 (higher levels take level 2).
struct LineLengths {
  uint32_t index0, index0High, other, otherHigh;
};
// Speeds 0, 1, 2, then the row for any other speed.
constexpr LineLengths kUsb3[4] = {{4500, 5250, 5400, 5400},
                                  {3750, 4500, 4500, 4500},
                                  {3120, 3750, 3600, 3600},
                                  {3750, 3750, 3750, 3750}};
constexpr LineLengths kUsb2[4] = {{9500, 19000, 7750, 15000},
                                  {8500, 17000, 5250, 10500},
                                  {7500, 15000, 3750, 7500},
                                  {3750, 3750, 3750, 3750}};

PLHlperConstants HelperConstants(const ModelDescriptor* d, Implcfg* settings) {
  return {d,  settings, CArvo02300Rezpix::kResolutions, nullptr, 3, 1920, 1200, 2,
          CArvo02300Rezpix::kFrameBufferSize, {0.5, 1.0, 1.0}};
}

}  // namespace

const ResolutionEntry CArvo02300Rezpix::kResolutions[2] = {{1920, 1200, 1, 1}, {960, 600, 2, 1}};

const ModelHelperValues CArvo02300Rezpix::kHelperValues = {
    1,
    3,
    {452, 256, 466},
    {1.570252, -0.379806, -0.190446, -0.372453, 1.792895, -0.420442, 0.130588, -0.718955,
     1.588367},
    100,
    5000,
    100,
    244,
    2000000,
    94000};

uint16_t ArvoGainCode(uint16_t percent) {
  if (percent <= 100) return 0;
  return static_cast<uint16_t>(std::trunc(20.0 * std::log10(percent / 100.0) / 0.3));
}

CArvo02300Rezpix::CArvo02300Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                   const ModelDescriptor* d)
    : CSonyCmos(nullptr, kBlockSize, 1, d, settings, deviceId, 4, 0),
      PLHlper<CArvo02300Rezpix>(HelperConstants(d, settings), kHelperValues) {
  // One resolution byte for the transport and the helper.
  CUsb::resolutionIndex = &static_cast<PLHlperBase&>(*this).resolutionIndex;
  latchMode = 0;
}

// The helper part ends first; the transport closes while this class's
// overrides are still in place.
CArvo02300Rezpix::~CArvo02300Rezpix() {
  ReleaseHelper();
  CloseUSB();
}

int32_t CArvo02300Rezpix::GetResFrameRate(uint32_t resolution) { return resolution == 1 ? 65 : 30; }

HRESULT CArvo02300Rezpix::PLHlperSysInit() {
  if (hrUsb != E_UNEXPECTED) return hrUsb;
  HRESULT hr = bOpenUSB(false, false);
  if (SUCCEEDED(hr)) hr = bSysInit(0);
  hrUsb = FAILED(hr) ? hr : S_OK;
  return hrUsb;
}

FrameRead CArvo02300Rezpix::PlanFrameRead(uint8_t* buffer, HANDLE cancel, int32_t width,
                                          int32_t height, uint8_t pixelFormat) {
  const uint32_t bytes = IsHighDepthPixelFormat(pixelFormat) ? 2 : 1;
  const uint32_t total =
      static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * bytes + kTrailerBytes;
  const DWORD timeout = PLHlperIsTriggerMode() ? INFINITE : expoMax / 1000 + 3000;
  return {buffer, cancel, kBlockSize, total, timeout};
}

int CArvo02300Rezpix::PLHlperGrabFrame(FrontBufferNode* frame, int32_t width, int32_t height,
                                       const RECT*, HANDLE cancel, int) {
  if (!frame || !frame->data || width <= 0 || height <= 0) return GRAB_FAILED;
  return ReadFrame(PlanFrameRead(frame->data, cancel, width, height, frame->pixelFormat));
}

int CArvo02300Rezpix::ReadFrame(const FrameRead& r) {
  return UsbGrabFrame(r.buffer, r.cancel, r.blockSize, r.total, r.timeoutMs, 0, nullptr);
}

bool CArvo02300Rezpix::HighDepthActive() const {
  return (CUsb::descriptor->flags & HIGH_DEPTH_CAPS) && IsHighDepthPixelFormat(pixelFormat);
}

void CArvo02300Rezpix::PLHlperSetHighDepth(bool on) {
  if (IsOpen()) bWriteBitDepthReg(on ? 1 : 0);
  PLHlperSetFrameRate(speed, true);
}

HRESULT CArvo02300Rezpix::PLHlperSetFrameRate(uint16_t level, bool force) {
  if (!force && level == speed) return S_OK;
  speed = level;
  {
    // The line length shares the hold bracket and the shutter's line count
    // with the grab thread's exposure writes.
    std::lock_guard<std::mutex> lock(expoMutex);
    SetLineLength(level);
  }
  ExpoProcTime(true);
  return S_OK;
}

HRESULT CArvo02300Rezpix::SensorWrite(uint16_t reg, uint16_t value) {
  const uint16_t m = Mask();
  return VenRegWrite(VENREQ_SENSOR_WRITE, reg ^ m, value ^ m);
}

HRESULT CArvo02300Rezpix::SetLineLength(uint16_t level) {
  const uint16_t speed = level < 3 ? level : 3;
  const LineLengths& row = (CUsb::descriptor->flags & CAP_USB3) ? kUsb3[speed] : kUsb2[speed];
  const bool high = HighDepthActive();
  if (PLHlperBase::resolutionIndex == 0)
    lineLength = high ? row.index0High : row.index0;
  else
    lineLength = high ? row.otherHigh : row.other;
  SensorWrite(SENSOR_HOLD, 1);
  SensorWrite(SENSOR_LINE_LENGTH, lineLength & 0xFF);
  SensorWrite(SENSOR_LINE_LENGTH + 1, (lineLength >> 8) & 0xFF);
  return SensorWrite(SENSOR_HOLD, 0);
}

HRESULT CArvo02300Rezpix::SetShutter(uint32_t t) {
  const double exact = (static_cast<double>(t) - 3.85) * 150.5 / lineLength;
  const uint32_t lines = exact < 1.0 ? 1 : static_cast<uint32_t>(std::min(exact, 4294967295.0));
  const uint32_t base = PLHlperBase::resolutionIndex == 0 ? 1320 : 660;
  uint32_t shutter = 0;
  uint32_t frameLength = base;
  if (lines < base) {
    shutter = base - lines - 1;
  } else {
    frameLength = lines >= MAX_FRAME_LENGTH ? MAX_FRAME_LENGTH : lines + 1;
  }
  SensorWrite(SENSOR_HOLD, 1);
  SensorWrite(SENSOR_FRAME_LENGTH, frameLength & 0xFF);
  SensorWrite(SENSOR_FRAME_LENGTH + 1, (frameLength >> 8) & 0xFF);
  SensorWrite(SENSOR_FRAME_LENGTH + 2, (frameLength >> 16) & 1);
  SensorWrite(SENSOR_SHUTTER, shutter & 0xFF);
  SensorWrite(SENSOR_SHUTTER + 1, (shutter >> 8) & 0xFF);
  SensorWrite(SENSOR_SHUTTER + 2, (shutter >> 16) & 1);
  return SensorWrite(SENSOR_HOLD, 0);
}

HRESULT CArvo02300Rezpix::PLHlperSetExpoTime(uint32_t t) {
  if (LogInfoOn()) LogMessage("%s: %u", "PLHlperSetExpoTime", t);
  const HRESULT hr = SetShutter(t);
  if (bHasSequencer()) SetSequencerExpoTime(0, t);
  return hr;
}

HRESULT CArvo02300Rezpix::PLHlperSetExpoGain(uint16_t g) {
  if (LogInfoOn()) LogMessage("%s: %hu", "PLHlperSetExpoGain", g);
  const HRESULT hr = SensorWrite(SENSOR_GAIN, ArvoGainCode(g));
  if (bHasSequencer()) SetSequencerExpoGain(0, g);
  return hr;
}

void CArvo02300Rezpix::PLHlperDefaultPreset(PresetRecord* r) {
  if (!r) return;
  r->triggerTime = 5000000;
  r->videoTime = expoDefault;
  r->params.optionFlags = (r->params.optionFlags & ~0xF0000u) |
                          static_cast<uint32_t>(GetDefaultPixelFormat(CUsb::descriptor->flags)) << 16;
  r->speed = 1;
  r->fanLevel = 0;
  r->tecTarget = 0;
  if (CUsb::descriptor->flags & CAP_BLACKLEVEL) r->blackLevel = 3;
}

// The sensor start sequence of the model: the FPGA depth register and the
// line timing of the current speed.
int32_t CArvo02300Rezpix::StartSensor(uint8_t) {
  const HRESULT hr = bWriteBitDepthReg(HighDepthActive() ? 1 : 0);
  if (FAILED(hr)) return hr;
  return SetLineLength(speed);
}

void CArvo02300Rezpix::StopSensor() { SensorWrite(SENSOR_STANDBY, 1); }

void CArvo02300Rezpix::SwitchStill(uint8_t, bool) {}

BaseImpl* CreateArvo02300Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                const ModelDescriptor* d) {
  return CreateModel<CArvo02300Rezpix>(deviceId, settings, d);
}
