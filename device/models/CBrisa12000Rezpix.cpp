/*
 * Drives the camera's sensor through FPGA registers: it starts and stops the stream, switches
 * between two readouts, and turns speed, exposure time and gain into register values.
 * SetLineLength keeps its result in lineLength and SetShutter divides by it, so the line length
 * has to be in place before an exposure is computed. StartSensor and SwitchStill both go through
 * SetSensorMode and WriteIndexRegisters, which act on the current index.
 */
#include "device/models/CBrisa12000Rezpix.h"

#include "device/LineLengthRow.h"
#include "device/QuillonImpl.h"
#include "device/models/SonyGainLaws.h"
#include "device/models/Sony12000Tables.h"

namespace {

constexpr uint16_t SENSOR_STANDBY = 0x0000;
constexpr uint16_t SENSOR_MASTER = 0x0001;
constexpr uint16_t SENSOR_GAIN = 0x0009;     // 0x0009 low, 0x000A high
constexpr uint16_t SENSOR_SHUTTER = 0x000B;  // 0x000B low, 0x000C high
constexpr uint16_t REG_LINE_LENGTH = 0x8000;

// Line lengths by speed 0..3, then the row for any other speed; USB 2
// doubles at high depth.
constexpr LineLengthRow kLineLengths[5] = {{1900, 2520, 720, 10800, 2400},
                                         {860, 1720, 560, 8800, 2000},
                                         {660, 1320, 460, 6600, 1600},
                                         {530, 1060, 360, 5400, 1200},
                                         {880, 880, 880, 880, 880}};

// Readout modes: the FPGA window and the mode.
constexpr RegPair kMode0[] = {
    {0xA200, 400}, {0xA400, 3000}, {0xA600, 13}, {0xA800, 22}, {REG_SENSOR_MODE, 0}};
// The 0xA400 value equals the height in kResolutions for the same index, 1080 here and 3000 in
// kMode0, so the two tables have to change together.
constexpr RegPair kMode1[] = {
    {0xA200, 512}, {0xA400, 1080}, {0xA600, 15}, {0xA800, 10}, {REG_SENSOR_MODE, 1}};

}  // namespace

const ResolutionEntry CBrisa12000Rezpix::kResolutions[2] = {{4000, 3000, 1, 1},
                                                            {2048, 1080, 2, 1}};

const ModelHelperValues CBrisa12000Rezpix::kHelperValues = {
    2,
    3,
    {520, 256, 413},
    {1.623962, -0.557330, -0.066632, -0.269737, 1.727136, -0.457399, 0.125178, -0.725899,
     1.600721},
    100,
    5000,
    100,
    244,
    15000000,
    10000};

CBrisa12000Rezpix::CBrisa12000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                     const ModelDescriptor* d)
    : IspCameraModel(deviceId, settings, d) {}

int32_t CBrisa12000Rezpix::GetResFrameRate(uint32_t resolution) {
  return resolution == 1 ? 50 : 25;
}

HRESULT CBrisa12000Rezpix::SetLineLength(uint16_t level) {
  lineLength = kLineLengths[level < 4 ? level : 4].Pick(Usb3(), Index() == 0, HighDepthActive());
  // Even the largest entry doubled, 10800 to 21600, fits the 16-bit register.
  return bWriteReg(REG_LINE_LENGTH, static_cast<uint16_t>(lineLength));
}

// Lines rounded to the nearest at 42 clocks a microsecond.
HRESULT CBrisa12000Rezpix::SetShutter(uint32_t t) {
  // Half a line is added before dividing: 100 us at line length 720 gives (4200 + 360) / 720 = 6,
  // where plain division gives 5. The product is 64 bits wide because t * 42 passes 32 bits above
  // about 102 s; a zero line length gives 0 lines instead of a division by zero.
  const uint32_t lines =
      lineLength ? static_cast<uint32_t>((uint64_t(t) * 42 + lineLength / 2) / lineLength) : 0;
  const ShutterTiming timing = ShutterFor(lines, Index() == 1 ? 2275 : 3120, 10, 10, 0xFFFFFFFF);
  BankWrite16(SENSOR_SHUTTER, timing.shutter, 0xFF);
  WriteFrameLength(timing.frameLength);
  return S_OK;
}

HRESULT CBrisa12000Rezpix::WriteGain(uint16_t g) {
  const uint16_t code = Arvo12000GainCode(g);
  BankWrite(SENSOR_GAIN, code & 0xFF);
  return BankWrite(SENSOR_GAIN + 1, code >> 8);
}

void CBrisa12000Rezpix::SetSensorMode() {
  if (Index() != 0)
    bWriteRegTable(kMode1, TableWords(kMode1));
  else
    bWriteRegTable(kMode0, TableWords(kMode0));
  Sleep(10);
  // The speed is set again after the mode because the line length of a speed also depends on the
  // index.
  PLHlperSetFrameRate(speed, true);
}

void CBrisa12000Rezpix::WriteIndexRegisters() {
  const bool full = Index() == 0;
  BankWrite(0x0003, full ? 0x00 : 0x33);
  BankWrite(0x0004, full ? 0x00 : 0x89);
  BankWrite(0x0005, full ? 0x07 : 0x4D);
  BankWrite(0x00B6, full ? 0x47 : 0x67);
}

int32_t CBrisa12000Rezpix::StartSensor(uint8_t) {
  Sleep(50);
  SetSensorMode();
  Sleep(10);
  // A failure here or in the two readout tables ends the start before the sensor leaves standby;
  // results of the single bank writes are not checked.
  HRESULT hr = bWriteBitDepthReg(HighDepthActive() ? 1 : 0);
  if (FAILED(hr)) return hr;
  BankWrite(0x0012, 0);
  WriteIndexRegisters();
  const RegPair clamp[] = {{0x0045, 0}, {0x0352, 0x3C}, {0x0353, 0}, {0x0356, 0x3B}, {0x0357, 0}};
  for (const RegPair& p : clamp) BankWrite(p.address, static_cast<uint8_t>(p.value));
  hr = bWriteSensor8Table(kSony12000ReadoutA.data(), TableWords(kSony12000ReadoutA));
  if (FAILED(hr)) return hr;
  hr = bWriteSensor8Table(kSony12000ReadoutB.data(), TableWords(kSony12000ReadoutB));
  if (FAILED(hr)) return hr;
  BankWrite(0x001A, 0x01);
  // Standby is left in two steps with waits between them, and the master register and the stream
  // follow only after the last wait.
  BankWrite(SENSOR_STANDBY, 0x06);
  Sleep(10);
  BankWrite(SENSOR_STANDBY, 0x04);
  Sleep(30);
  BankWrite(SENSOR_MASTER, 0x11);
  RestartStream();
  IspEn();
  IspEnGamma();
  IspSetBayer(4);
  IspSetDebayer(4);
  if (ExtendedTrailer()) bWriteReg(REG_ISP_TRAILER, 1);
  return S_OK;
}

void CBrisa12000Rezpix::StopSensor() {
  bWriteReg(REG_ISP_STREAM, 0);
  Sleep(10);
  bWriteReg(REG_ISP_STREAM, 0);
  BankWrite(SENSOR_STANDBY, 0x03);
}

void CBrisa12000Rezpix::SwitchStill(uint8_t index, bool) {
  // The index is stored first, since the mode, the bit depth and the index registers below are
  // chosen for the new readout. The sensor stays out of standby; only the stream stops.
  PLHlperBase::resolutionIndex = index;
  bWriteReg(REG_ISP_STREAM, 0);
  Sleep(10);
  bWriteReg(REG_ISP_STREAM, 0);
  SetSensorMode();
  Sleep(10);
  bWriteBitDepthReg(HighDepthActive() ? 1 : 0);
  WriteIndexRegisters();
  RestartStream();
  Sleep(100);
}

BaseImpl* CreateBrisa12000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d) {
  return CreateModel<CBrisa12000Rezpix>(deviceId, settings, d);
}
