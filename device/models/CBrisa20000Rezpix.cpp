#include "device/models/CBrisa20000Rezpix.h"

#include <algorithm>

#include "device/QuillonImpl.h"

namespace {

constexpr uint16_t SENSOR_STANDBY = 0x0000;
constexpr uint16_t SENSOR_MASTER = 0x0001;
constexpr uint16_t SENSOR_GAIN = 0x0009;     // 0x0009 bits 0-7, 0x000A bits 8-10
constexpr uint16_t SENSOR_SHUTTER = 0x000B;  // 0x000B low, 0x000C high
constexpr uint16_t REG_LINE_LENGTH = 0x8000;
constexpr uint16_t REG_SHARPNESS = 0xBE00;

// Line lengths by speed 0..2, then the row for any other speed; USB 2
// doubles at high depth. Columns by index 0, 1, 2.
struct LineLengths {
  uint32_t usb3[3], usb3High[3], usb2[3];
};
constexpr LineLengths kLineLengths[4] = {
    {{1480, 520, 400}, {2960, 860, 400}, {14716, 3696, 1632}},
    {{1000, 340, 300}, {2000, 580, 300}, {9934, 2494, 1100}},
    {{850, 254, 210}, {1700, 500, 260}, {7358, 1848, 816}},
    {{740, 740, 740}, {740, 740, 740}, {740, 740, 740}}};

// Per index: the clocks the readout takes off the exposure, the fewest
// lines and the base frame length.
constexpr uint32_t kOffset[3] = {209, 157, 135};
constexpr uint32_t kFewestLines[3] = {4, 4, 8};
constexpr uint32_t kBase[3] = {3728, 3713, 3744};

// Sensor set-up (27 and 17 rows, FPGA register pairs); the rows between
// the known ones are the real sensor's set-up values and are not known
// here.
constexpr RegPair kStartAHead[] = {{0x1000, 0x5837}, {0x1000, 0x5A2B}, {0x1003, 0x1211}};
constexpr RegTable<27> kStartA = PaddedTable<27>(kStartAHead);
constexpr RegPair kStartBHead[] = {{0x1000, 0x0800}, {0x1000, 0x0D00}};
constexpr RegPair kStartBTail[] = {{0x1000, 0x0000}, {REGPAIR_SLEEP, 30}, {0x1000, 0x0111}};
constexpr RegTable<17> kStartB = PaddedTable<17>(kStartBHead, kStartBTail);
// Readout modes: bank sensor 0x0003..0x0007; mode 2 carries its window.
constexpr RegPair kMode0[] = {
    {0x1000, 0x0300}, {0x1000, 0x0400}, {0x1000, 0x0503}, {0x1000, 0x0610}, {0x1000, 0x0700}};
constexpr RegPair kMode1[] = {
    {0x1000, 0x0322}, {0x1000, 0x0419}, {0x1000, 0x0511}, {0x1000, 0x0650}, {0x1000, 0x0700}};
constexpr RegPair kMode2[] = {{0x1000, 0x0333}, {0x1000, 0x042E}, {0x1000, 0x0518},
                              {0x1000, 0x0610}, {0x1000, 0x0700}, {0xA200, 456},
                              {0xA400, 1216},   {0xA600, 11},     {0xA800, 15},
                              {REG_SENSOR_MODE, 2}};

}  // namespace

const ResolutionEntry CBrisa20000Rezpix::kResolutions[3] = {
    {5440, 3648, 1, 1}, {2736, 1824, 2, 1}, {1824, 1216, 3, 1}};

const ModelHelperValues CBrisa20000Rezpix::kHelperValues = {
    2,
    3,
    {502, 256, 436},
    {1.376664, -0.300068, -0.076595, -0.193335, 1.282028, -0.088693, 0.068079, -0.578624,
     1.510545},
    100,
    5000,
    100,
    264,
    15000000,
    10000};

uint16_t Brisa20000GainCode(uint16_t percent) {
  if (percent == 0) return 0;
  return static_cast<uint16_t>(-204800 / static_cast<int32_t>(percent)) & 0x7FF;
}

CBrisa20000Rezpix::CBrisa20000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                     const ModelDescriptor* d)
    : IspCameraModel(deviceId, settings, d) {}

int32_t CBrisa20000Rezpix::GetResFrameRate(uint32_t resolution) {
  return resolution == 1 ? 50 : resolution == 2 ? 60 : 15;
}

HRESULT CBrisa20000Rezpix::SetLineLength(uint16_t level) {
  const LineLengths& row = kLineLengths[level < 3 ? level : 3];
  const uint32_t column = std::min<uint32_t>(Index(), 2);
  const bool high = HighDepthActive();
  if (Usb3())
    lineLength = high ? row.usb3High[column] : row.usb3[column];
  else
    lineLength = row.usb2[column] * (high ? 2 : 1);
  return bWriteReg(REG_LINE_LENGTH, static_cast<uint16_t>(lineLength));
}

// (t x 48 - offset) / line length in unsigned 32 bits; the time is held
// at the shortest exposure so the difference cannot wrap.
HRESULT CBrisa20000Rezpix::SetShutter(uint32_t t) {
  const uint32_t index = std::min<uint32_t>(Index(), 2);
  const uint32_t time = std::max(t, expoMin);
  uint32_t lines = lineLength ? (time * 48 - kOffset[index]) / lineLength : 0;
  lines = std::max(lines, kFewestLines[index]);
  const ShutterTiming timing = ShutterFor(lines, kBase[index], 15, 15, 0xFFFFFFFF);
  BankWrite16(SENSOR_SHUTTER, timing.shutter, 0xFF);
  WriteFrameLength(timing.frameLength);
  return S_OK;
}

HRESULT CBrisa20000Rezpix::WriteGain(uint16_t g) {
  const uint16_t code = Brisa20000GainCode(g);
  BankWrite(SENSOR_GAIN, code & 0xFF);
  return BankWrite(SENSOR_GAIN + 1, code >> 8);
}

// Newer FPGAs (from 516) take the window in units of 4 columns.
void CBrisa20000Rezpix::SetSensorMode() {
  const uint8_t index = Index();
  const bool fine = FpgaIn(516, 4095);
  if (index == 0) {
    bWriteRegTable(kMode0, TableWords(kMode0));
    bWriteReg(REG_ISP_WINDOW, fine ? 1360 : 544);
    bWriteReg(REG_ISP_WINDOW + 0x400, fine ? 37 : 15);
    bWriteReg(REG_ISP_WINDOW + 0x200, 3648);
    bWriteReg(REG_ISP_WINDOW + 0x600, 41);
    bWriteReg(REG_SENSOR_MODE, 0);
  } else if (index == 1) {
    bWriteRegTable(kMode1, TableWords(kMode1));
    bWriteReg(REG_ISP_WINDOW, fine ? 684 : 456);
    bWriteReg(REG_ISP_WINDOW + 0x400, fine ? 16 : 11);
    bWriteReg(REG_ISP_WINDOW + 0x600, fine ? 15 : 16);
    bWriteReg(REG_ISP_WINDOW + 0x200, 1824);
    bWriteReg(REG_SENSOR_MODE, 1);
  } else if (index == 2) {
    bWriteRegTable(kMode2, TableWords(kMode2));
  }
  PLHlperSetFrameRate(speed, true);
}

int32_t CBrisa20000Rezpix::StartSensor(uint8_t) {
  Sleep(30);
  HRESULT hr = bWriteRegTable(kStartA.data(), TableWords(kStartA));
  if (FAILED(hr)) return hr;
  bWriteBitDepthReg(HighDepthActive() ? 1 : 0);
  BankWrite(0x0002, 0);
  SetSensorMode();
  hr = bWriteRegTable(kStartB.data(), TableWords(kStartB));
  if (FAILED(hr)) return hr;
  hr = RestartStream();
  if (FAILED(hr)) return hr;
  IspEn();
  IspEnGamma();
  IspSetDebayer(2);
  IspSetBayer(8);
  if (ExtendedTrailer()) bWriteReg(REG_ISP_TRAILER, 1);
  if (FpgaIn(1536, 4095)) bWriteReg(REG_SHARPNESS, 0x0E);
  return S_OK;
}

void CBrisa20000Rezpix::StopSensor() {
  bWriteReg(REG_ISP_STREAM, 0);
  Sleep(10);
  bWriteReg(REG_ISP_STREAM, 0);
}

// The mode again with the gain re-applied, then the sensor restarts.
void CBrisa20000Rezpix::SwitchStill(uint8_t index, bool) {
  PLHlperBase::resolutionIndex = index;
  bWriteReg(REG_ISP_STREAM, 0);
  Sleep(10);
  bWriteReg(REG_ISP_STREAM, 0);
  BankWrite(SENSOR_STANDBY, 0x03);
  SetSensorMode();
  if (PlContextBase* ctx = Context()) ExpoProcGain(ctx->params.expoGain, true);
  BankWrite(SENSOR_STANDBY, 0x02);
  Sleep(10);
  BankWrite(SENSOR_STANDBY, 0x00);
  Sleep(30);
  BankWrite(SENSOR_MASTER, 0x11);
  RestartStream();
}

BaseImpl* CreateBrisa20000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d) {
  return CreateModel<CBrisa20000Rezpix>(deviceId, settings, d);
}
