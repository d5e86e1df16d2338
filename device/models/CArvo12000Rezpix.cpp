/*
 * Sets up and times a 4000 x 3000 sensor that sits behind an FPGA: BankWrite reaches the sensor,
 * bWriteReg the FPGA. StartSensor and SwitchStill both go through the readout registers, the
 * sensor mode and the timing before Restart makes the camera stream. SetLineLength stores
 * lineLength and SetShutter divides by it, so a new line length has to be in place before an
 * exposure is converted. Most values depend on Index(), which is why SwitchStill stores the new
 * index before it does anything else.
 */
#include "device/models/CArvo12000Rezpix.h"

#include "device/QuillonImpl.h"
#include "device/models/Sony12000Tables.h"

namespace {

constexpr uint16_t REG_STREAM = 0x0A00;
constexpr uint16_t REG_FRAME_LENGTH_HIGH = 0x4000;  // bit 16
constexpr uint16_t REG_FRAME_LENGTH = 0x5000;       // bits 0-15
constexpr uint16_t REG_LINE_LENGTH = 0x8000;
constexpr uint16_t SENSOR_STANDBY = 0x0000;
constexpr uint16_t SENSOR_MASTER = 0x0001;
constexpr uint16_t SENSOR_GAIN = 0x0009;     // 0x0009 low, 0x000A high
constexpr uint16_t SENSOR_SHUTTER = 0x000B;  // 0x000B low, 0x000C high
constexpr uint32_t MARGIN = 10;
// Seventeen bits, the most that bit 16 in REG_FRAME_LENGTH_HIGH and the low half in
// REG_FRAME_LENGTH can carry; a higher limit would lose its top bits in SetShutter.
constexpr uint32_t MAX_FRAME_LENGTH = 0x1FFFF;

// Line lengths by speed 0..2, then the row for any other speed; USB 2
// doubles at high depth.
struct LineLengths {
  uint32_t usb3Index0, usb3Other, usb2Index0, usb2Other;
};
constexpr LineLengths kLineLengths[4] = {
    {2160, 720, 5000, 1360}, {1400, 460, 3500, 960}, {1080, 360, 2500, 680}, {880, 880, 880, 880}};


}  // namespace

const ResolutionEntry CArvo12000Rezpix::kResolutions[2] = {{4000, 3000, 1, 1},
                                                           {2048, 1080, 2, 1}};

const ModelHelperValues CArvo12000Rezpix::kHelperValues = {
    2,
    3,
    {520, 256, 413},
    {1.623962, -0.557330, -0.066632, -0.269737, 1.727136, -0.457399, 0.125178, -0.725899,
     1.600721},
    100,
    5000,
    100,
    244,
    2000000,
    94000};

CArvo12000Rezpix::CArvo12000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                   const ModelDescriptor* d)
    : SonyCmosModel(deviceId, settings, d) {}

int32_t CArvo12000Rezpix::GetResFrameRate(uint32_t resolution) { return resolution == 1 ? 30 : 7; }

// hrUsb doubles as the state: while it is E_UNEXPECTED the device is opened, and any other value,
// success or failure, is handed back without a second attempt.
HRESULT CArvo12000Rezpix::PLHlperSysInit() {
  if (hrUsb != E_UNEXPECTED) return hrUsb;
  hrUsb = OpenWhenReady();
  return hrUsb;
}

HRESULT CArvo12000Rezpix::SetLineLength(uint16_t level) {
  // Levels from 3 up share the last row. Level 1 at index 0 on USB 2 with high depth gives 3500 x
  // 2 = 7000; on USB 3 the depth changes nothing.
  const LineLengths& row = kLineLengths[level < 3 ? level : 3];
  if (Usb3())
    lineLength = Index() != 0 ? row.usb3Other : row.usb3Index0;
  else
    lineLength = (Index() != 0 ? row.usb2Other : row.usb2Index0) * (HighDepthActive() ? 2 : 1);
  return bWriteReg(REG_LINE_LENGTH, static_cast<uint16_t>(lineLength));
}

// Lines rounded to the nearest, at 72 clocks a microsecond over three
// line lengths.
HRESULT CArvo12000Rezpix::SetShutter(uint32_t t) {
  // With lineLength 1080 the period is 3240, so 10000 us give (720000 + 1620) / 3240 = 222 lines.
  // The product is 64 bits wide because t * 72 passes 32 bits at about 59.6 seconds, and a line
  // length of 0 gives 0 lines instead of a division by zero.
  const uint64_t period = 3ull * lineLength;
  const uint64_t exact = period ? (uint64_t(t) * 72 + period / 2) / period : 0;
  const uint32_t lines = exact > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(exact);
  const uint32_t base = Index() == 1 ? 2275 : 3120;
  const ShutterTiming timing = ShutterFor(lines, base, MARGIN, MARGIN, MAX_FRAME_LENGTH);
  bWriteReg(REG_FRAME_LENGTH_HIGH, (timing.frameLength >> 16) & 1);
  bWriteReg(REG_FRAME_LENGTH, timing.frameLength & 0xFFFF);
  BankWrite(SENSOR_SHUTTER, timing.shutter & 0xFF);
  return BankWrite(SENSOR_SHUTTER + 1, (timing.shutter >> 8) & 0xFF);
}

HRESULT CArvo12000Rezpix::WriteGain(uint16_t g) {
  const uint16_t code = Arvo12000GainCode(g);
  BankWrite(SENSOR_GAIN, code & 0xFF);
  return BankWrite(SENSOR_GAIN + 1, code >> 8);
}

HRESULT CArvo12000Rezpix::SetSensorMode() {
  const HRESULT hr = bWriteReg(REG_SENSOR_MODE, Index() != 0 ? 1 : 0);
  Sleep(10);
  return hr;
}

HRESULT CArvo12000Rezpix::WriteMode() {
  const bool full = Index() == 0;
  HRESULT hr = BankWrite(0x0012, 0x00);
  if (FAILED(hr)) return hr;
  // The first four values depend on the size and the other five do not. Since both sizes write the
  // same registers, a switch in either direction replaces what the other size left there.
  const RegPair mode[] = {{0x0003, static_cast<uint16_t>(full ? 0x00 : 0x33)},
                          {0x0004, static_cast<uint16_t>(full ? 0x00 : 0x89)},
                          {0x0005, static_cast<uint16_t>(full ? 0x07 : 0x4D)},
                          {0x00B6, static_cast<uint16_t>(full ? 0x47 : 0x67)},
                          {0x0045, 0x00},
                          {0x0352, 0x3C},
                          {0x0353, 0x00},
                          {0x0356, 0x3B},
                          {0x0357, 0x00}};
  // One write after the other: a failure here is passed over.
  for (const RegPair& p : mode) BankWrite(p.address, static_cast<uint8_t>(p.value));
  hr = bWriteSensor8Table(kSony12000ReadoutA.data(), TableWords(kSony12000ReadoutA));
  if (FAILED(hr)) return hr;
  return bWriteSensor8Table(kSony12000ReadoutB.data(), TableWords(kSony12000ReadoutB));
}

// The sensor is brought up in steps, standby 0x06, then 0x04, then the master register, with waits
// of 3 and 20 ms between them. Keep both the order and the waits.
void CArvo12000Rezpix::Restart() {
  bWriteReg(REG_STREAM, 1);
  BankWrite(SENSOR_STANDBY, 0x06);
  Sleep(3);
  BankWrite(SENSOR_STANDBY, 0x04);
  Sleep(20);
  BankWrite(SENSOR_MASTER, 0x11);
}

// A failed WriteMode ends the start before Restart turns the stream on; the results of the later
// steps do not change the S_OK.
int32_t CArvo12000Rezpix::StartSensor(uint8_t) {
  const HRESULT hr = WriteMode();
  if (FAILED(hr)) return hr;
  SetSensorMode();
  PLHlperSetFrameRate(speed, true);
  bWriteBitDepthReg(HighDepthActive() ? 1 : 0);
  Restart();
  return S_OK;
}

void CArvo12000Rezpix::StopSensor() {
  bWriteReg(REG_STREAM, 0);
  BankWrite(SENSOR_STANDBY, 0x03);
}

// The still keeps the current speed level and the preview's exposure.
void CArvo12000Rezpix::SwitchStill(uint8_t index, bool still) {
  PLHlperBase::resolutionIndex = index;
  bWriteBitDepthReg(HighDepthActive() ? 1 : 0);
  // Unlike in StartSensor, a failure here does not end the switch, and the sensor is restarted
  // either way.
  WriteMode();
  SetSensorMode();
  if (still)
    StillTiming(speed, StillExposure());
  else
    PLHlperSetFrameRate(speed, true);
  Restart();
}

BaseImpl* CreateArvo12000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                const ModelDescriptor* d) {
  return CreateModel<CArvo12000Rezpix>(deviceId, settings, d);
}
