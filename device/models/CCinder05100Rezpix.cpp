/*
 * Runs the sensor through its own registers: reset and clock set-up, three readouts with an
 * optional skip mode, and exposure in rows. LineLength and Clock feed SetShutter, so the exposure
 * has to be computed again whenever index, skip or speed changes. SetSensorMode and SetShutter
 * need expoMutex held by the caller, which is why the methods here lock in short scopes and
 * release before calling the helpers that set speed or exposure.
 */
#include "device/models/CCinder05100Rezpix.h"

#include <cmath>

#include "device/QuillonImpl.h"

namespace {

constexpr int32_t LINK_LOST = -3;
constexpr uint16_t kMultiplier[7] = {54, 56, 56, 58, 60, 62, 64};
constexpr uint32_t kClockMhz[7] = {78, 81, 84, 87, 90, 93, 96};

}  // namespace

const ResolutionEntry CCinder05100Rezpix::kResolutions[3] = {
    {2560, 1922, 1, 1}, {1280, 960, 2, 1}, {640, 480, 4, 1}};

const ModelHelperValues CCinder05100Rezpix::kHelperValues = {
    6,
    0,
    {327, 256, 356},
    {1.568188, -0.353323, -0.214865, -0.287717, 1.377412, -0.089695, -0.013719, -0.478024,
     1.491743},
    100,
    300,
    100,
    50,
    2000000,
    70000};

CCinder05100Rezpix::CCinder05100Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                       const ModelDescriptor* d)
    : CmosModel(deviceId, settings, d) {}

HRESULT CCinder05100Rezpix::PLHlperSysInit() {
  // E_UNEXPECTED marks a device not opened yet. After the first attempt its result is kept, so
  // later calls return it, a failure included, without opening again.
  if (hrUsb != E_UNEXPECTED) return hrUsb;
  const HRESULT hr = bOpenUSB(false, false);
  if (FAILED(hr)) {
    hrUsb = hr;
    return hr;
  }
  ResetPort();
  Sleep(50);
  hrUsb = S_OK;
  return hrUsb;
}

CmosClock CCinder05100Rezpix::Clock(uint16_t speed) {
  // Levels from 6 up share the last entry, 96 MHz.
  const uint16_t level = speed < 6 ? speed : 6;
  return {kMultiplier[level], 8, kClockMhz[level]};
}

HRESULT CCinder05100Rezpix::SetSensorClock(uint16_t speed) {
  return WriteCmosClock(*this, Clock(speed));
}

// Each value is the output width plus twice the CMOS_HBLANK that SetSensorMode writes for the same
// case: index 1 on USB 3 with skip gives 1280 + 2 * 620 = 2520. Changing a blank there without the
// total here would make SetShutter's exposure times wrong.
uint32_t CCinder05100Rezpix::LineLength() const {
  const bool skip = Helper().skip != 0;
  switch (Index()) {
    case 0: return Usb3() ? 3460 : 6560;
    case 1: return Usb3() ? (skip ? 2520 : 3200) : 3280;
    default: return skip ? (Usb3() ? 1840 : 2040) : 3840;
  }
}

// Rows rounded to the nearest; up to 20 bits, the high four in 0x08.
HRESULT CCinder05100Rezpix::SetShutter(uint32_t t, uint16_t speed) {
  const double exact = double(t) * Clock(speed).mhz / LineLength() + 0.5;
  // The limit is tested on the double, because converting a value too large for 32 bits would be
  // undefined. For example, 2,000,000 us at 96 MHz and 1840 clocks gives 104348 rows, written as 1
  // in the high register and 38812 in the low one.
  const uint32_t rows = exact >= double(0xFFFFF) ? 0xFFFFF : static_cast<uint32_t>(exact);
  bWriteCmosReg(CMOS_SHUTTER_HIGH, static_cast<uint16_t>(rows >> 16 & 0xF));
  return bWriteCmosReg(CMOS_SHUTTER, static_cast<uint16_t>(rows & 0xFFFF));
}

void CCinder05100Rezpix::SetSensorMode() {
  const bool skip = Helper().skip != 0;
  switch (Index()) {
    case 0: {
      static constexpr RegPair kFull[] = {
          {CMOS_COLUMNS, 0x9FF}, {CMOS_ROWS, 0x781}, {CMOS_ROW_MODE, 0}, {CMOS_COLUMN_MODE, 0}};
      bWriteCmosTable(kFull, TableWords(kFull));
      WriteAll({{CMOS_HBLANK, static_cast<uint16_t>(Usb3() ? 450 : 2000)}, {CMOS_VBLANK, 0x22}});
      return;
    }
    case 1: {
      // The low digit is the reduction less one, 1 for half size and 3 for quarter size; without
      // skip the same digit is repeated in the next four bits. Columns and rows are also written
      // less one: 0x77F is 1919, for 1920 rows.
      const uint16_t mode = skip ? 0x01 : 0x11;
      const uint16_t blank = Usb3() ? (skip ? 620 : 960) : 1000;
      WriteAll({{CMOS_COLUMNS, 0x9FF}, {CMOS_ROWS, 0x77F}, {CMOS_ROW_MODE, mode},
                {CMOS_COLUMN_MODE, mode}, {CMOS_HBLANK, blank}, {CMOS_VBLANK, 0x22}});
      return;
    }
    case 2: {
      const uint16_t mode = skip ? 0x03 : 0x33;
      const uint16_t blank = skip ? (Usb3() ? 600 : 700) : 1600;
      WriteAll({{CMOS_COLUMNS, 0x9FF}, {CMOS_ROWS, 0x77F}, {CMOS_ROW_MODE, mode},
                {CMOS_COLUMN_MODE, mode}, {CMOS_HBLANK, blank}, {CMOS_VBLANK, 0x22}});
      return;
    }
    default: return;
  }
}

HRESULT CCinder05100Rezpix::PLHlperSetSkip(bool on) {
  PLHlperBase& h = Helper();
  if (uint32_t(on) == h.skip) return S_OK;
  h.skip = on;
  // Full size reads out the same with or without skip, and a closed device gets its mode from
  // StartSensor, so storing the flag is enough in both cases.
  if (Index() == 0 || !IsOpen()) return S_OK;
  h.SelectDefectList();
  {
    std::lock_guard<std::mutex> lock(h.expoMutex);
    SetSensorMode();
  }
  // The new mode may have changed the line length, so the same time now needs a different row
  // count.
  h.ExpoProcTime(true);
  return S_OK;
}

HRESULT CCinder05100Rezpix::SensorSetup() {
  HRESULT hr = bWriteCmosReg(CMOS_RESET, 1);
  if (FAILED(hr)) return hr;
  Sleep(30);
  bWriteCmosReg(CMOS_RESET, 0);
  Sleep(30);
  bWriteCmosReg(CMOS_CLOCK_CONTROL, CMOS_CLOCK_HOLD);
  // Multiplier and divider are changed only while the clock control is on hold, and the clock runs
  // again after a wait.
  bWriteCmosReg(CMOS_CLOCK_MULTIPLIER, 0x4001);
  bWriteCmosReg(CMOS_CLOCK_DIVIDER, 7);
  Sleep(30);
  bWriteCmosReg(CMOS_CLOCK_CONTROL, CMOS_CLOCK_RUN);
  Sleep(10);
  bWriteCmosReg(0x49, 0);
  if (pid != 0x3511 && pid != 0x4511) bWriteCmosReg(0x0A, 0x8000);
  return bWriteCmosReg(0x20, 0x4040);
}

int32_t CCinder05100Rezpix::StartSensor(uint8_t) {
  const HRESULT hr = SensorSetup();
  if (FAILED(hr)) return hr;
  {
    std::lock_guard<std::mutex> lock(expoMutex);
    SetSensorMode();
  }
  // SensorSetup leaves the sensor on its start clock, so the stored speed has to be applied after
  // it.
  PLHlperSetFrameRate(speed, true);
  extraByte = revision >= 3;
  return S_OK;
}

void CCinder05100Rezpix::StopSensor() {
  bSysInit(0);
  Sleep(10);
  bWriteCmosReg(CMOS_RESET, 1);
  Sleep(30);
  bWriteCmosReg(CMOS_RESET, 0);
}

// To still: the clock of speed 0 and the context's exposure at it; back:
// the stored speed. The new index's mode follows either way.
void CCinder05100Rezpix::SwitchStill(uint8_t index, bool still) {
  // Stored first, so that LineLength already answers for the new index when the exposure is
  // computed.
  PLHlperBase::resolutionIndex = index;
  Sleep(10);
  if (still) {
    {
      std::lock_guard<std::mutex> lock(expoMutex);
      SetSensorClock(0);
    }
    StillShutter();
  } else {
    PLHlperSetFrameRate(speed, true);
  }
  {
    std::lock_guard<std::mutex> lock(expoMutex);
    SetSensorMode();
  }
  // The restart comes last, once the clock and the whole mode are written.
  bWriteCmosReg(CMOS_RESTART, 1);
}

void CCinder05100Rezpix::OnNotify(int32_t code) {
  if (code != LINK_LOST || !IsOpen()) return;
  ResetPort();
  Sleep(50);
  SensorSetup();
  PLHlperSetFrameRate(speed, true);
  // SensorSetup has reset the sensor, so the gain is sent again, provided there is a context to
  // take it from.
  if (PlContextBase* ctx = Context()) ExpoProcGain(ctx->params.expoGain, true);
}

BaseImpl* CreateCinder05100Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                  const ModelDescriptor* d) {
  return CreateModel<CCinder05100Rezpix>(deviceId, settings, d);
}
