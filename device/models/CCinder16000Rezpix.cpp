/*
 * Operates a sensor behind an FPGA that comes in an old and a new kind, each with its own start
 * sequence, stream value and exposure clock. PLHlperSysInit reads the FPGA version before any
 * start. WriteBase loads the sensor for the current index, SetSensorMode then sets the FPGA to
 * match, and the stream is turned on last. SetLineLength stores lineLength for SetShutter, so the
 * speed has to be set before the exposure.
 */
#include "device/models/CCinder16000Rezpix.h"

#include <algorithm>
#include <cmath>

#include "device/QuillonImpl.h"

namespace {

constexpr uint16_t REG_STREAM = 0x0A00;
constexpr uint16_t REG_SENSOR_CLOCK = 0x1200;
constexpr uint16_t REG_FRAME_LENGTH_HIGH = 0x4000;  // bit 16
constexpr uint16_t REG_FRAME_LENGTH = 0x5000;       // bits 0-15
constexpr uint16_t REG_LINE_LENGTH = 0x8000;
constexpr uint16_t REG_WINDOW = 0xA200;  // width / 4, height, two margins, 0x200 apart
constexpr uint16_t SENSOR_STANDBY = 0x0000;
constexpr uint16_t SENSOR_CLAMP = 0x003B;
constexpr uint16_t SENSOR_GAIN = 0x0061;
constexpr uint16_t SENSOR_SHUTTER_HIGH = 0x0063;
constexpr uint16_t SENSOR_SHUTTER = 0x0064;
constexpr uint16_t STREAM_OLD = 1;
constexpr uint16_t STREAM_NEW = 0xFFFF;
constexpr uint32_t MARGIN = 10;
constexpr uint32_t MAX_FRAME_LENGTH = 0x1FFFF;

// Line lengths by speed 0..2, then the row for any other speed; index 2
// stands for every index above 1. USB 2 doubles at high depth.
constexpr uint32_t kUsb3[4][3] = {
    {7440, 2376, 2936}, {3720, 1900, 2200}, {2480, 1548, 1638}, {7440, 7440, 7440}};
constexpr uint32_t kUsb2[4][3] = {
    {24860, 5900, 4400}, {12430, 3950, 3600}, {7440, 2970, 2930}, {7440, 7440, 7440}};

// WriteBase writes P, then the two registers that depend on the index, 0x0004 and 0x0006, then Q.
// kOldFpgaSetUp repeats all of these rows, so a change to P or Q has to be made there too.
constexpr RegPair kTableP[] = {{0x0008, 0x4299}, {0x000F, 0x7FFF}, {0x0001, 0x0030},
                               {0x0002, 0x0003}, {0x0003, 0x07E9}, {0x0000, 0x0003}};
constexpr RegPair kTableQ[] = {{0x0009, 0x02C0},   {0x0005, 0x0001}, {0x0007, 0x7FFF},
                               {0x000A, 0x0000},   {0x000B, 0x0100}, {0x000C, 0x0000},
                               {0x000D, 0x2090},   {0x000E, 0x0103}, {0x0010, 0x0000},
                               {0x0011, 0x0000},   {REGPAIR_SLEEP, 5}, {0x0000, 0x0053},
                               {0x0008, 0x0298},   {REGPAIR_SLEEP, 5}};
// The old FPGA's first set-up: P, the full-size readout, Q.
constexpr RegPair kOldFpgaSetUp[] = {
    {0x0008, 0x4299}, {0x000F, 0x7FFF}, {0x0001, 0x0030}, {0x0002, 0x0003},
    {0x0003, 0x07E9}, {0x0000, 0x0003}, {0x0004, 0x0087}, {0x0006, 0x1104},
    {0x0009, 0x02C0}, {0x0005, 0x0001}, {0x0007, 0x7FFF}, {0x000A, 0x0000},
    {0x000B, 0x0100}, {0x000C, 0x0000}, {0x000D, 0x2090}, {0x000E, 0x0103},
    {0x0010, 0x0000}, {0x0011, 0x0000}, {REGPAIR_SLEEP, 5}, {0x0000, 0x0053},
    {0x0008, 0x0298}, {REGPAIR_SLEEP, 5}};
// 6 rows of P, 2 of the readout and 14 of Q, waits included.
static_assert(std::size(kOldFpgaSetUp) == 22);

// FPGA window margins by index.
constexpr uint16_t kWindowMargins[3][2] = {{16, 86}, {8, 50}, {6, 36}};
// Still exposure factor of an index: 1, 2, then 9.
uint32_t ExposureFactor(uint32_t index) { return index == 0 ? 1 : index == 1 ? 2 : 9; }

}  // namespace

const ResolutionEntry CCinder16000Rezpix::kResolutions[3] = {
    {4632, 3488, 1, 1}, {2320, 1740, 2, 1}, {1536, 1160, 3, 1}};

const ModelHelperValues CCinder16000Rezpix::kHelperValues = {
    2,
    3,
    {552, 256, 446},
    {1.707849, -0.624353, -0.083496, -0.263264, 1.775968, -0.512704, 0.113383, -0.844923,
     1.731540},
    100,
    1400,
    100,
    244,
    2000000,
    94000};

uint16_t Cinder16000GainCode(uint16_t percent) {
  // 100 percent gives 213.33 * log10(1.15) + 256 = 268.9, cut to 268 and sent as 0x610C. The clamp
  // also covers the ends: 0 percent makes the logarithm minus infinity and ends at 128, while 1400
  // percent comes to 513 and is held at 511, so the code stays within nine bits below the 0x6000
  // flag bits.
  const double code = std::trunc(213.333333333 * std::log10(percent * 0.0115) + 256.0);
  return static_cast<uint16_t>(std::clamp(code, 128.0, 511.0)) | 0x6000;
}

CCinder16000Rezpix::CCinder16000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                       const ModelDescriptor* d)
    : SonyCmosModel(deviceId, settings, d) {}

int32_t CCinder16000Rezpix::GetResFrameRate(uint32_t resolution) {
  return resolution == 1 ? 15 : resolution == 2 ? 26 : 6;
}

HRESULT CCinder16000Rezpix::GetFpgaVersion(uint16_t* version) {
  // The version is the one read when the device was opened; a null pointer is accepted and
  // ignored.
  if (version) *version = fpgaVersion;
  return S_OK;
}

HRESULT CCinder16000Rezpix::PLHlperSysInit() {
  if (hrUsb != E_UNEXPECTED) return hrUsb;
  HRESULT hr = OpenWhenReady();
  // A failed version read counts as a failed open, and as hrUsb keeps the result, later calls
  // return it without trying again.
  if (SUCCEEDED(hr)) hr = bReadFpgaVersion(&fpgaVersion);
  hrUsb = hr;
  return hrUsb;
}

HRESULT CCinder16000Rezpix::SetLineLength(uint16_t level) {
  const uint32_t column = std::min<uint32_t>(Index(), 2);
  const uint32_t row = level < 3 ? level : 3;
  // The doubling belongs to the USB 2 branch alone: speed 1 at index 1 and high depth gives 3950 *
  // 2 = 7900. The largest result, 49720, still fits the 16-bit register.
  lineLength = Usb3() ? kUsb3[row][column] : kUsb2[row][column] * (HighDepthActive() ? 2 : 1);
  return bWriteReg(REG_LINE_LENGTH, static_cast<uint16_t>(lineLength));
}

// The new FPGA runs the sensor at 54 clocks a microsecond.
HRESULT CCinder16000Rezpix::SetShutter(uint32_t t) {
  const double k = NewFpga() ? 54.0 : 53.539;
  // Adding 0.5 before the cut rounds to the nearest line: 10000 us at 54 clocks and line length
  // 2376 is 227.3 lines, so 227. With no line length set yet the result is 0.
  const double exact = lineLength ? t * k / lineLength + 0.5 : 0.0;
  const uint32_t lines = exact > 4294967295.0 ? 0 : static_cast<uint32_t>(exact);
  const uint32_t index = Index();
  // The base frame length of each of the three indexes is a little or well above its row count,
  // such as 3620 for 3488 rows.
  const uint32_t base = index == 2 ? 1226 : index == 1 ? 2275 : 3620;
  const ShutterTiming timing = ShutterFor(lines, base, MARGIN, MARGIN, MAX_FRAME_LENGTH);
  // The frame length can need 17 bits, so it is split: 70000 is written as 1 here and 4464 in the
  // low register.
  bWriteReg(REG_FRAME_LENGTH_HIGH, (timing.frameLength >> 16) & 1);
  bWriteReg(REG_FRAME_LENGTH, timing.frameLength & 0xFFFF);
  bWriteDualReg(SENSOR_SHUTTER_HIGH, 0);
  return bWriteDualReg(SENSOR_SHUTTER, timing.shutter & 0x1FFF);
}

HRESULT CCinder16000Rezpix::WriteGain(uint16_t g) {
  return bWriteDualReg(SENSOR_GAIN, Cinder16000GainCode(g));
}

HRESULT CCinder16000Rezpix::SetSensorMode() {
  const uint8_t index = Index();
  if (index <= 2) {
    bWriteReg(REG_SENSOR_MODE, index);
    bWriteReg(REG_SENSOR_CLOCK, index + 2);
    // On the new FPGA the window call also sets the speed again. The old one gets neither here, so
    // its callers have to set the speed themselves.
    if (NewFpga()) {
      Sleep(10);
      SetFpgaWindow(kResolutions[index].width, kResolutions[index].height);
    }
  }
  Sleep(10);
  return S_OK;
}

void CCinder16000Rezpix::SetFpgaWindow(uint32_t width, uint32_t height) {
  const uint8_t index = Index();
  if (index <= 2) {
    std::lock_guard<std::mutex> lock(expoMutex);
    // The width goes in units of four columns, 4632 becoming 1158, so a new resolution needs a
    // width divisible by 4.
    bWriteReg(REG_WINDOW, static_cast<uint16_t>(width / 4));
    bWriteReg(REG_WINDOW + 0x200, static_cast<uint16_t>(height));
    bWriteReg(REG_WINDOW + 0x400, kWindowMargins[index][0]);
    bWriteReg(REG_WINDOW + 0x600, kWindowMargins[index][1]);
  }
  // Called after the lock's scope has ended, and also for an index above 2, which leaves the
  // window alone.
  PLHlperSetFrameRate(speed, true);
}

HRESULT CCinder16000Rezpix::WriteBase() {
  HRESULT hr = bWriteDualTable(kTableP, TableWords(kTableP));
  if (FAILED(hr)) return hr;
  // These values must fall between P and Q. Only failures of the two tables are returned.
  const bool full = Index() == 0;
  bWriteDualReg(0x0004, full ? 0x87 : 0x83);
  bWriteDualReg(0x0006, full ? 0x1104 : 0x11DC);
  return bWriteDualTable(kTableQ, TableWords(kTableQ));
}

HRESULT CCinder16000Rezpix::StartOldFpga() {
  // This first set-up uses the full-size readout whatever the index; the WriteBase after the
  // stream has been pulsed on and off brings in the values of the current one.
  HRESULT hr = bWriteDualTable(kOldFpgaSetUp, TableWords(kOldFpgaSetUp));
  if (FAILED(hr)) return hr;
  bWriteReg(REG_SENSOR_CLOCK, 1);
  Sleep(20);
  bWriteReg(REG_SENSOR_MODE, 0);
  bWriteReg(REG_SENSOR_CLOCK, 2);
  Sleep(20);
  bWriteBitDepthReg(HighDepthActive() ? 1 : 0);
  bWriteReg(REG_STREAM, 1);
  Sleep(20);
  bWriteReg(REG_STREAM, 0);
  Sleep(20);
  hr = WriteBase();
  if (FAILED(hr)) return hr;
  bWriteDualReg(SENSOR_CLAMP, 0);
  SetSensorMode();
  PLHlperSetFrameRate(speed, true);
  bWriteReg(REG_STREAM, STREAM_OLD);
  return S_OK;
}

HRESULT CCinder16000Rezpix::StartNewFpga() {
  Sleep(100);
  // No first set-up or stream pulse is needed on this path; the base goes in once, before the
  // sensor clock is set.
  const HRESULT hr = WriteBase();
  if (FAILED(hr)) return hr;
  bWriteReg(REG_SENSOR_CLOCK, 1);
  Sleep(20);
  bWriteBitDepthReg(HighDepthActive() ? 1 : 0);
  bWriteDualReg(SENSOR_CLAMP, 0);
  SetSensorMode();  // sets the window and the speed
  bWriteReg(REG_STREAM, STREAM_NEW);
  return S_OK;
}

int32_t CCinder16000Rezpix::StartSensor(uint8_t) {
  return NewFpga() ? StartNewFpga() : StartOldFpga();
}

void CCinder16000Rezpix::StopSensor() {
  // The stream ends before the sensor's standby register is cleared.
  bWriteReg(REG_STREAM, 0);
  bWriteDualReg(SENSOR_STANDBY, 0);
}

// The still keeps the current speed level; its exposure follows the
// binning: from index 1 to 0 it doubles, from index 2 to 0 it is nine times.
void CCinder16000Rezpix::SwitchStill(uint8_t index, bool still) {
  // Exposure and old index are read before the index changes, as both are needed to scale the
  // time.
  const uint32_t t = StillExposure();
  const uint32_t old = Index();
  PLHlperBase::resolutionIndex = index;
  bWriteReg(REG_STREAM, 0);
  // Registers 0x0004 and 0x0006 depend on the index, so the base is written again, with the stream
  // off.
  WriteBase();
  SetSensorMode();
  // Multiplying before dividing keeps the fraction: from index 2 to 1, 10000 us becomes 10000 * 9
  // / 2 = 45000, whereas 9 / 2 on its own would be cut to 4.
  if (still)
    StillTiming(speed, t * ExposureFactor(old) / ExposureFactor(index));
  else
    PLHlperSetFrameRate(speed, true);
  bWriteReg(REG_STREAM, NewFpga() ? STREAM_NEW : STREAM_OLD);
  Sleep(100);
}

BaseImpl* CreateCinder16000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                  const ModelDescriptor* d) {
  return CreateModel<CCinder16000Rezpix>(deviceId, settings, d);
}
