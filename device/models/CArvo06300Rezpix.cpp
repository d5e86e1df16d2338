/*
 * Brings up, times and stops a sensor with two readout modes. StartSensor resets the hardware,
 * waits for the ready value, sends two set-up tables, then runs SetUpMode, applies the speed and
 * sends the restart table. SwitchStill leaves out the reset and the set-up tables and redoes mode,
 * timing and restart for the new index. SetUpMode takes the sensor's hold, and which later table
 * releases it depends on the caller. SetShutter divides by the lineLength that SetLineLength
 * stored, so the line length has to be current before an exposure is written.
 */
#include "device/models/CArvo06300Rezpix.h"

#include <cmath>

#include "device/LineLengthRow.h"
#include "device/QuillonImpl.h"

namespace {

constexpr uint16_t SENSOR_START = 0x3000;
constexpr uint16_t SENSOR_HOLD = 0x3007;
constexpr uint16_t SENSOR_STREAM = 0x3008;
constexpr uint16_t SENSOR_FRAME_LENGTH = 0x302C;  // 0x302C..0x302E
constexpr uint16_t SENSOR_LINE_LENGTH = 0x302F;   // 0x302F, 0x3030
constexpr uint16_t SENSOR_SHUTTER = 0x3034;       // 0x3034..0x3036
constexpr uint16_t SENSOR_GAIN = 0x301F;          // 0x301F, 0x3020 bit 0
constexpr uint16_t SENSOR_READY = 0x3037;         // reads 0x07 once the sensor is up
constexpr uint8_t SENSOR_READY_VALUE = 0x07;
constexpr uint32_t MARGIN = 8;
constexpr uint32_t MAX_FRAME_LENGTH = 0x1FFFF;

// Line lengths by speed 0..2, then the row for any other speed. The USB 3
// high-depth column holds its values; USB 2 doubles at high depth.
constexpr LineLengthRow kLineLengths[4] = {{3360, 4200, 1680, 11760, 3360},
                                         {2520, 3360, 1260, 8820, 2520},
                                         {1680, 2520, 840, 5880, 1680},
                                         {3750, 3750, 3750, 3750, 3750}};

// Standby and sensor set-up (42 rows) and its second part (48 rows); the
// rows between the known ones are the real sensor's set-up values and are
// not known here.
constexpr RegPair kStandbyHead[] = {
    {0x3009, 1}, {REGPAIR_SLEEP, 20}, {0x3011, 0}, {0x301B, 0}, {0x3037, 8}};
constexpr RegPair kStandbyTail[] = {
    {0x33B4, 0xFE}, {0x33B5, 0x06}, {0x33B9, 0x00}, {REGPAIR_SLEEP, 5}};
// StopSensor sends this whole table too, so a row added for the start also runs at every stop.
constexpr RegTable<42> kTableS = PaddedTable<42>(kStandbyHead, kStandbyTail);
constexpr RegPair kSetUpHead[] = {{0x310C, 1}, {0x33BE, 0x21}};
constexpr RegPair kSetUpTail[] = {{0x33DA, 0x06}, {REGPAIR_SLEEP, 5}};
constexpr RegTable<48> kTableT = PaddedTable<48>(kSetUpHead, kSetUpTail);
// Readout modes with their base frame lengths (2145, 2520).
constexpr RegPair kMode0[] = {{REGPAIR_SLEEP, 10}, {0x302C, 0x61}, {0x302D, 0x08}, {0x302E, 0x00}};
constexpr RegPair kMode1[] = {{REGPAIR_SLEEP, 10}, {0x302C, 0xD8}, {0x302D, 0x09}, {0x302E, 0x00}};
constexpr RegPair kClamp[] = {
    {0x305C, 0x30}, {0x305B, 0x30}, {0x301B, 0x1E}, {0x3015, 0x00}, {0x3016, 0x00}};
// The rows of kClamp followed by the hold release. The two tables have to stay in step, or a still
// would be set up differently from the preview.
constexpr RegPair kClampRelease[] = {{0x305C, 0x30}, {0x305B, 0x30}, {0x301B, 0x1E},
                                     {0x3015, 0x00}, {0x3016, 0x00}, {SENSOR_HOLD, 0x00}};
// The hold release must stay the first row: SwitchStill skips exactly one row when it sends this
// table.
constexpr RegPair kRestart[] = {{SENSOR_HOLD, 0x00}, {0x305E, 0x0A},     {SENSOR_START, 0x06},
                                {REGPAIR_SLEEP, 3},  {SENSOR_START, 0},  {REGPAIR_SLEEP, 25},
                                {SENSOR_STREAM, 0}};

}  // namespace

const ResolutionEntry CArvo06300Rezpix::kResolutions[2] = {{3072, 2048, 1, 1},
                                                           {1536, 1024, 2, 1}};

const ModelHelperValues CArvo06300Rezpix::kHelperValues = {
    2,
    3,
    {514, 256, 414},
    {1.575507, -0.448450, -0.127056, -0.282863, 1.765960, -0.483097, 0.107493, -0.632901,
     1.525408},
    100,
    5000,
    100,
    244,
    2000000,
    94000};

CArvo06300Rezpix::CArvo06300Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                   const ModelDescriptor* d)
    : SonyCmosModel(deviceId, settings, d) {}

int32_t CArvo06300Rezpix::GetResFrameRate(uint32_t resolution) { return resolution == 0 ? 15 : 25; }

HRESULT CArvo06300Rezpix::PLHlperSysInit() {
  // A result other than E_UNEXPECTED comes from an earlier attempt and is handed back, so a failed
  // open is not repeated here.
  if (hrUsb != E_UNEXPECTED) return hrUsb;
  hrUsb = bOpenUSB(true, false);
  return hrUsb;
}

HRESULT CArvo06300Rezpix::SetLineLength(uint16_t level) {
  // Levels above 2 share the fourth row, where the columns are all 3750. The value is kept because
  // SetShutter converts time to lines with it; an exposure written earlier still counts lines of
  // the old length.
  lineLength = kLineLengths[level < 3 ? level : 3].Pick(Usb3(), Index() == 0, HighDepthActive());
  SensorWrite(SENSOR_HOLD, 1);
  SensorWrite(SENSOR_LINE_LENGTH, lineLength & 0xFF);
  SensorWrite(SENSOR_LINE_LENGTH + 1, (lineLength >> 8) & 0xFF);
  return SensorWrite(SENSOR_HOLD, 0);
}

// Lines are counted at the index's binning and doubled at index 1.
HRESULT CArvo06300Rezpix::SetShutter(uint32_t t) {
  // With lineLength 3360 at index 0, 10000 us gives 546000 / 3360 = 162 lines. With 1680 at index
  // 1 the divisor is again 3360, and the 162 lines are doubled to 324. Doubling after the
  // truncation makes the count at index 1 even.
  const uint32_t index = Index();
  const double exact = static_cast<double>(t) * 54.6 / ((index + 1.0) * lineLength);
  // The cap is half the 32-bit range, so the doubling below can't overflow.
  uint32_t lines = static_cast<uint32_t>(std::min(exact, 2147483647.0));
  if (index == 1) lines *= 2;
  // Same values as the mode tables write: 0x09D8 is 2520 and 0x0861 is 2145. Changing a mode's
  // frame length means changing it here as well.
  const uint32_t base = index == 1 ? 2520 : 2145;
  // The frame length limit is 17 bits, matching the writes below, which keep bit 0 alone of the
  // third register.
  const ShutterTiming timing = ShutterFor(lines, base, MARGIN - 1, MARGIN, MAX_FRAME_LENGTH);
  SensorWrite(SENSOR_HOLD, 1);
  SensorWrite(SENSOR_FRAME_LENGTH, timing.frameLength & 0xFF);
  SensorWrite(SENSOR_FRAME_LENGTH + 1, (timing.frameLength >> 8) & 0xFF);
  SensorWrite(SENSOR_FRAME_LENGTH + 2, (timing.frameLength >> 16) & 1);
  SensorWrite(SENSOR_SHUTTER, timing.shutter & 0xFF);
  SensorWrite(SENSOR_SHUTTER + 1, (timing.shutter >> 8) & 0xFF);
  SensorWrite(SENSOR_SHUTTER + 2, (timing.shutter >> 16) & 1);
  return SensorWrite(SENSOR_HOLD, 0);
}

HRESULT CArvo06300Rezpix::WriteGain(uint16_t g) {
  const uint16_t code = Arvo06300GainCode(g);
  // The code has nine bits over two registers. Without the hold, a step from 255 to 256 could
  // briefly show the new low byte with the old top bit.
  SensorWrite(SENSOR_HOLD, 1);
  SensorWrite(SENSOR_GAIN, code & 0xFF);
  SensorWrite(SENSOR_GAIN + 1, (code >> 8) & 1);
  return SensorWrite(SENSOR_HOLD, 0);
}

HRESULT CArvo06300Rezpix::SetSensorMode() {
  const uint8_t index = Index();
  if (index > 1) return S_OK;
  bWriteReg(REG_SENSOR_MODE, index);
  return index == 0 ? bWriteSensorTable(kMode0, TableWords(kMode0))
                    : bWriteSensorTable(kMode1, TableWords(kMode1));
}

HRESULT CArvo06300Rezpix::WriteModeRegisters() {
  // Any index other than 0 gets the binned values, whereas SetSensorMode writes nothing for an
  // index above 1.
  const bool binned = Index() != 0;
  const RegPair mode[] = {{0x3004, 1},
                          {0x300D, static_cast<uint16_t>(binned ? 5 : 2)},
                          {0x3059, 0x12},
                          {0x300E, static_cast<uint16_t>(binned ? 0x23 : 0)},
                          {0x300F, 2},
                          {0x3010, static_cast<uint16_t>(binned ? 1 : 0)},
                          {0x3066, 6},
                          {0x3101, static_cast<uint16_t>(binned ? 0x31 : 0x30)}};
  return bWriteSensorTable(mode, TableWords(mode));
}

// Takes the hold and, on the start path, returns with it set; the first row of kRestart releases
// it. The still path ends with kClampRelease, which releases it at once. On the still path the
// result is that of the last table, so earlier failures don't show in it.
HRESULT CArvo06300Rezpix::SetUpMode(bool stopOnFailure) {
  SensorWrite(SENSOR_HOLD, 1);
  HRESULT hr = SetSensorMode();
  if (FAILED(hr) && stopOnFailure) return hr;
  bWriteBitDepthReg(HighDepthActive() ? 1 : 0);
  hr = WriteModeRegisters();
  if (FAILED(hr) && stopOnFailure) return hr;
  return stopOnFailure ? bWriteSensorTable(kClamp, TableWords(kClamp))
                       : bWriteSensorTable(kClampRelease, TableWords(kClampRelease));
}

int32_t CArvo06300Rezpix::StartSensor(uint8_t) {
  if (LogInfoOn()) LogMessage("%s", "ResetHW");
  // The reset precedes all register writes, and the wait for 0x07 makes sure the sensor answers
  // before the first table goes out.
  VenCmd(VENREQ_RESET_HW, 0, 0);
  Sleep(30);
  HRESULT hr = WaitSensorReady(SENSOR_READY, SENSOR_READY_VALUE);
  if (FAILED(hr)) return hr;
  hr = bWriteSensorTable(kTableS.data(), TableWords(kTableS));
  if (FAILED(hr)) return hr;
  hr = bWriteSensorTable(kTableT.data(), TableWords(kTableT));
  if (FAILED(hr)) return hr;
  hr = SetUpMode(true);
  if (FAILED(hr)) return hr;
  // Follows SetUpMode because the mode table writes the base frame length and would undo a longer
  // one set before it.
  PLHlperSetFrameRate(speed, true);
  return bWriteSensorTable(kRestart, TableWords(kRestart));
}

void CArvo06300Rezpix::StopSensor() { bWriteSensorTable(kTableS.data(), TableWords(kTableS)); }

// The still takes speed level 0 and the preview's exposure unscaled.
void CArvo06300Rezpix::SwitchStill(uint8_t index, bool still) {
  // Set first, since the mode, the readout registers and the timing below all read the index.
  PLHlperBase::resolutionIndex = index;
  SetUpMode(false);
  if (still)
    StillTiming(0, StillExposure());
  else
    PLHlperSetFrameRate(speed, true);
  // The restart without its hold release, which the clamp table sent.
  bWriteSensorTable(kRestart + 1, TableWords(kRestart) - 2);
}

BaseImpl* CreateArvo06300Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                const ModelDescriptor* d) {
  return CreateModel<CArvo06300Rezpix>(deviceId, settings, d);
}
