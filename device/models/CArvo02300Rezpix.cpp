/*
 * Runs a sensor with two readout modes by turning resolution index, speed, exposure and gain into
 * register writes. StartSensor waits for the ready value, runs SetUpSensor, applies the speed and
 * sends table C. SwitchStill runs the same set-up for another index, then writes timing, gain and
 * the closing registers itself. The timing methods are linked by lineLength: SetLineLength picks
 * it from bus, index and depth, and SetShutter divides by it. The index must therefore be set
 * before the line length, and the line length before the shutter.
 */
#include "device/models/CArvo02300Rezpix.h"

#include <cmath>

#include "device/QuillonImpl.h"

namespace {

constexpr uint16_t SENSOR_START = 0x3000;
constexpr uint16_t SENSOR_HOLD = 0x3001;
constexpr uint16_t SENSOR_MASTER = 0x3002;
constexpr uint16_t SENSOR_STANDBY = 0x3003;
constexpr uint16_t SENSOR_GAIN = 0x3014;
constexpr uint16_t SENSOR_FRAME_LENGTH = 0x3018;  // 0x3018..0x301A
constexpr uint16_t SENSOR_LINE_LENGTH = 0x301B;   // 0x301B, 0x301C
constexpr uint16_t SENSOR_SHUTTER = 0x3020;       // 0x3020..0x3022
constexpr uint16_t SENSOR_READY = 0x3010;         // reads 0x39 once the sensor is up
constexpr uint8_t SENSOR_READY_VALUE = 0x39;
// The largest value SetShutter can write: two full registers plus bit 0 of the third, 17 bits in
// all.
constexpr uint32_t MAX_FRAME_LENGTH = 0x1FFFF;

// Line lengths by speed 0..2, then the row for any other speed.
struct LineLengths {
  // Index 0 has its own pair of columns and any other index shares the second pair; the High
  // columns serve high bit depth.
  uint32_t index0, index0High, other, otherHigh;
};
constexpr LineLengths kUsb3[4] = {{4500, 5250, 5400, 5400},
                                  {3750, 4500, 4500, 4500},
                                  {3120, 3750, 3600, 3600},
                                  {3750, 3750, 3750, 3750}};
// High depth is twice the normal value in the first three rows, except that 7750 pairs with 15000,
// so one column can't be computed from the other.
constexpr LineLengths kUsb2[4] = {{9500, 19000, 7750, 15000},
                                  {8500, 17000, 5250, 10500},
                                  {7500, 15000, 3750, 7500},
                                  {3750, 3750, 3750, 3750}};

// Sensor set-up after standby (104 rows); the rows between the known ones
// are the real sensor's set-up values and are not known here.
constexpr RegPair kSetUpHead[] = {
    {SENSOR_HOLD, 1}, {0x305C, 0x2C}, {0x305E, 0x2C}, {0x3063, 0x54}, {0x3009, 0x00}};
constexpr RegPair kSetUpTail[] = {{SENSOR_HOLD, 0}, {REGPAIR_SLEEP, 20}};
constexpr RegTable<104> kTableA = PaddedTable<104>(kSetUpHead, kSetUpTail);
constexpr RegPair kTableB[] = {{0x3044, 0x61}, {0x3007, 0x00}, {0x3047, 0x08}, {0x3046, 0x00}};
constexpr RegPair kTableC[] = {{0x3049, 0x0A},     {0x300A, 0x00},   {0x300B, 0x00},
                               {0x300E, 0x00},     {SENSOR_HOLD, 0}, {SENSOR_MASTER, 0},
                               {SENSOR_START, 0},  {REGPAIR_SLEEP, 25}};
// Readout modes: window, skipping and the base frame length (1320, 660).
constexpr RegPair kMode0[] = {
    {0x3005, 0x11}, {0x3006, 0x00}, {0x3018, 0x28}, {0x3019, 0x05}, {0x301A, 0x00}};
constexpr RegPair kMode1[] = {
    {0x3005, 0x10}, {0x3006, 0x22}, {0x3018, 0x94}, {0x3019, 0x02}, {0x301A, 0x00}};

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

// The early return keeps the logarithm from going negative, which the unsigned code can't hold.
// Fractions of a step are dropped: 200 % gives 20 * 0.30103 / 0.3 = 20.07, so code 20.
uint16_t ArvoGainCode(uint16_t percent) {
  if (percent <= 100) return 0;
  return static_cast<uint16_t>(std::trunc(20.0 * std::log10(percent / 100.0) / 0.3));
}

CArvo02300Rezpix::CArvo02300Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                   const ModelDescriptor* d)
    : SonyCmosModel(deviceId, settings, d) {}

int32_t CArvo02300Rezpix::GetResFrameRate(uint32_t resolution) { return resolution == 1 ? 65 : 30; }

HRESULT CArvo02300Rezpix::PLHlperSysInit() {
  // E_UNEXPECTED marks a device not opened yet. Any other stored result, success or failure, is
  // returned as it is without a second attempt.
  if (hrUsb != E_UNEXPECTED) return hrUsb;
  HRESULT hr = bOpenUSB(false, false);
  if (SUCCEEDED(hr)) hr = bSysInit(0);
  hrUsb = FAILED(hr) ? hr : S_OK;
  return hrUsb;
}

HRESULT CArvo02300Rezpix::SetLineLength(uint16_t level) {
  const LineLengths& row = (Usb3() ? kUsb3 : kUsb2)[level < 3 ? level : 3];
  const bool high = HighDepthActive();
  if (Index() == 0)
    lineLength = high ? row.index0High : row.index0;
  else
    lineLength = high ? row.otherHigh : row.other;
  SensorWrite(SENSOR_HOLD, 1);
  SensorWrite(SENSOR_LINE_LENGTH, lineLength & 0xFF);
  SensorWrite(SENSOR_LINE_LENGTH + 1, (lineLength >> 8) & 0xFF);
  return SensorWrite(SENSOR_HOLD, 0);
}

// Up to the base frame length the frame stays fixed and the shutter value is what the exposure
// leaves over; beyond it the shutter is 0 and the frame grows. With lineLength 4500 at index 0,
// 10000 us gives 334 lines and shutter 1320 - 334 - 1 = 985, while 60000 us gives 2006 lines and
// frame length 2007. Exposures too short for one line, even below the 3.85 offset, count as one.
HRESULT CArvo02300Rezpix::SetShutter(uint32_t t) {
  const double exact = (static_cast<double>(t) - 3.85) * 150.5 / lineLength;
  const uint32_t lines = exact < 1.0 ? 1 : static_cast<uint32_t>(std::min(exact, 4294967295.0));
  // These must match the frame lengths in the mode tables: 0x0528 is 1320 and 0x0294 is 660.
  const uint32_t base = Index() == 0 ? 1320 : 660;
  uint32_t shutter = 0;
  uint32_t frameLength = base;
  if (lines < base) {
    shutter = base - lines - 1;
  } else {
    frameLength = lines >= MAX_FRAME_LENGTH ? MAX_FRAME_LENGTH : lines + 1;
  }
  // Frame length and shutter are spread over six registers; the hold keeps the sensor from using a
  // half-written set.
  SensorWrite(SENSOR_HOLD, 1);
  SensorWrite(SENSOR_FRAME_LENGTH, frameLength & 0xFF);
  SensorWrite(SENSOR_FRAME_LENGTH + 1, (frameLength >> 8) & 0xFF);
  SensorWrite(SENSOR_FRAME_LENGTH + 2, (frameLength >> 16) & 1);
  SensorWrite(SENSOR_SHUTTER, shutter & 0xFF);
  SensorWrite(SENSOR_SHUTTER + 1, (shutter >> 8) & 0xFF);
  SensorWrite(SENSOR_SHUTTER + 2, (shutter >> 16) & 1);
  return SensorWrite(SENSOR_HOLD, 0);
}

HRESULT CArvo02300Rezpix::WriteGain(uint16_t g) { return SensorWrite(SENSOR_GAIN, ArvoGainCode(g)); }

HRESULT CArvo02300Rezpix::SetSensorMode() {
  const uint8_t index = Index();
  // An index without a mode table leaves the registers alone and still reports success.
  if (index > 1) return S_OK;
  bWriteReg(REG_SENSOR_MODE, index);
  Sleep(10);
  return index == 0 ? bWriteSensorTable(kMode0, TableWords(kMode0))
                    : bWriteSensorTable(kMode1, TableWords(kMode1));
}

HRESULT CArvo02300Rezpix::SetUpSensor(bool stopOnFailure) {
  SensorWrite(SENSOR_STANDBY, 1);
  Sleep(20);
  HRESULT hr = bWriteSensorTable(kTableA.data(), TableWords(kTableA));
  if (FAILED(hr) && stopOnFailure) return hr;
  // Table A ends by releasing the hold, so it is taken again here. It is still set when this
  // method returns, and each caller has to clear it: StartSensor through table C, SwitchStill by
  // its own write.
  SensorWrite(SENSOR_HOLD, 1);
  bWriteBitDepthReg(HighDepthActive() ? 1 : 0);
  hr = bWriteSensorTable(kTableB, TableWords(kTableB));
  if (FAILED(hr) && stopOnFailure) return hr;
  return SetSensorMode();
}

int32_t CArvo02300Rezpix::StartSensor(uint8_t) {
  HRESULT hr = WaitSensorReady(SENSOR_READY, SENSOR_READY_VALUE);
  if (FAILED(hr)) return hr;
  hr = SetUpSensor(true);
  if (FAILED(hr)) return hr;
  // Line length depends on index and depth, and the mode table has just rewritten the frame
  // length, so timing comes after the set-up.
  PLHlperSetFrameRate(speed, true);
  return bWriteSensorTable(kTableC, TableWords(kTableC));
}

void CArvo02300Rezpix::StopSensor() { SensorWrite(SENSOR_STANDBY, 1); }

// From index 1 to index 0 the still's exposure is four times the preview's:
// the sensor's line count grows with the square of the binning.
void CArvo02300Rezpix::SwitchStill(uint8_t index, bool still) {
  // Read before resolutionIndex is overwritten, because the exposure scaling below needs both the
  // old and the new index.
  const uint32_t old = Index();
  PLHlperBase::resolutionIndex = index;
  SetUpSensor(false);  // failures of a still switch are not reported
  if (still) {
    const uint32_t t = StillExposure();
    // Scales by the squared ratio of the binnings, multiplying before the integer division. From
    // index 0 to 1, 10000 becomes 1 * 10000 / 4 = 2500; with equal indexes it is unchanged.
    StillTiming(0, (old + 1) * (old + 1) * t / ((index + 1u) * (index + 1u)));
  } else {
    PLHlperSetFrameRate(speed, true);
  }
  SensorWrite(0x3049, 0x0A);
  SensorWrite(0x300A, 0);
  SensorWrite(0x300B, 0);
  SensorWrite(SENSOR_HOLD, 0);
  if (PlContextBase* ctx = Context()) ExpoProcGain(ctx->params.expoGain, true);
  SensorWrite(SENSOR_MASTER, 0);
  SensorWrite(SENSOR_START, 0);
  Sleep(25);
}

BaseImpl* CreateArvo02300Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                const ModelDescriptor* d) {
  return CreateModel<CArvo02300Rezpix>(deviceId, settings, d);
}
