/*
 * Sends window, clock divider and blanking to the sensor in one go, and derives the shutter rows
 * from them. PLHlperSetFrameRate only stores the level and calls RequestWindow; SetSensorRoi later
 * writes the registers and keeps hBlank and lineWidth. LineLength builds on these two and
 * SetShutter on LineLength, so both fields must match the registers before an exposure is
 * computed. SwitchStill writes a readout of its own and sets the two fields itself.
 */
#include "device/models/CElsin03100Rezpix.h"

#include <algorithm>

#include "device/QuillonImpl.h"

namespace {

constexpr uint16_t SENSOR_DIVIDER = 0x0A;

constexpr RegPair kStartTable[11] = {
    {SENSOR_DIVIDER, 0x8000}, {CMOS_RESET, 1},       {REGPAIR_SLEEP, 10}, {CMOS_RESET, 0},
    {REGPAIR_SLEEP, 10},      {CMOS_ROW_START, 0x15}, {CMOS_COLUMN_START, 0x21},
    {0x20, 0},                {0x1E, 0x8040},        {0x4E, 0x30},        {0x49, 0}};

// Window offsets, binning and address mode by index.
struct Readout {
  uint16_t row, column, factor, mode;
};
constexpr Readout kReadouts[3] = {{20, 32, 1, 0}, {20, 32, 2, 0x11}, {22, 36, 3, 0x22}};

// Divider and blanking (horizontal, vertical at index 0, then at 1 and 2)
// by speed level.
struct SpeedBlanking {
  uint16_t divider, b0, v0, b12, v12;
};
// LineLength multiplies by 4, 2 or 1 for the levels with divider 0x8002, 0x8001 or 0x8000, so a
// changed divider needs that factor changed too.
constexpr SpeedBlanking kSpeeds[6] = {{0x8002, 899, 100, 349, 150}, {0x8001, 1299, 150, 449, 200},
                                      {0x8001, 899, 100, 349, 150}, {0x8000, 1299, 200, 549, 250},
                                      {0x8000, 1099, 150, 449, 200}, {0x8000, 899, 100, 349, 150}};

// The still readout of each index: window and mode at the quarter clock,
// then its blanking and width.
constexpr RegPair kStill0[7] = {{0x01, 0x14}, {0x02, 0x20}, {0x03, 0x5FF}, {0x04, 0x7FF},
                                {0x22, 0},    {0x23, 0},    {0x0A, 0x8002}};
constexpr RegPair kStill1[7] = {{0x01, 0x14}, {0x02, 0x20},  {0x03, 0x5FF}, {0x04, 0x7FF},
                                {0x22, 0x11}, {0x23, 0x11}, {0x0A, 0x8002}};
constexpr RegPair kStill2[7] = {{0x01, 0x16}, {0x02, 0x24},  {0x03, 0x5F9}, {0x04, 0x7F7},
                                {0x22, 0x22}, {0x23, 0x22}, {0x0A, 0x8002}};
struct StillReadout {
  const RegPair* table;
  uint16_t blank, vblank, width;
};
constexpr StillReadout kStills[3] = {
    {kStill0, 899, 100, 2048}, {kStill1, 349, 150, 1024}, {kStill2, 349, 150, 680}};

}  // namespace

const ResolutionEntry CElsin03100Rezpix::kResolutions[3] = {
    {2048, 1536, 1, 1}, {1024, 768, 2, 1}, {680, 510, 3, 1}};

const ModelHelperValues CElsin03100Rezpix::kHelperValues = {
    5,
    0,
    {115, 100, 122},
    {1.464067, -0.603282, 0.139215, -0.285173, 1.233113, 0.05206, -0.059892, -0.868386,
     1.928278},
    100,
    500,
    100,
    244,
    2000000,
    94000};

// The added 64 goes with the halving of v. A gain of 100 gives v = 15 and 0x10F, 500 gives v = 75
// and 0x100 + 64 + 37 = 0x165. Gains below 7 and a v above 127 get the same code as gain 100.
uint16_t Elsin03100GainCode(uint16_t g) {
  const uint32_t v = uint32_t(g) * 15 / 100;
  if (v >= 1 && v <= 63) return static_cast<uint16_t>(0x100 + v);
  if (v >= 64 && v <= 127) return static_cast<uint16_t>(0x100 + 64 + v / 2);
  return 0x100 + 15;
}

CElsin03100Rezpix::CElsin03100Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                     const ModelDescriptor* d)
    : CmosModel(deviceId, settings, d) {}

HRESULT CElsin03100Rezpix::PLHlperSysInit() {
  if (hrUsb != E_UNEXPECTED) return hrUsb;
  hrUsb = bOpenUSB(true, true);
  return hrUsb;
}

void CElsin03100Rezpix::RequestWindow() {
  // The caller must not hold CUsb::mutex, since it is locked here.
  std::lock_guard<std::mutex> lock(CUsb::mutex);
  roiPending = 1;
}

HRESULT CElsin03100Rezpix::PLHlperSetFrameRate(uint16_t level, bool force) {
  // With force set, the window is requested even at an unchanged level; no register is written
  // here.
  if (!force && level == speed) return S_OK;
  speed = level;
  RequestWindow();
  return S_OK;
}

// Adds blanking, width and a fixed part for the index, with a minimum that takes over for narrow
// windows. Index 0 at level 5 and full width gives 899 + 2048 + 369 = 3316 clocks, about 69 us a
// row at 48 MHz; level 0 makes it 13264.
uint32_t CElsin03100Rezpix::LineLength(uint16_t level) const {
  const uint32_t s = uint32_t(hBlank) + lineWidth;
  uint32_t line = 0;
  switch (Index()) {
    case 0: line = std::max(s + 369, 647u); break;
    case 1: line = std::max(s + 695, 1305u); break;
    case 2: line = std::max(s + 1013, 1947u); break;
    default: return 0;
  }
  if (level == 0) return line * 4;
  if (level <= 2) return line * 2;
  return line;
}

// 16 bits of rows at 48 MHz, at most 0xFFFF.
HRESULT CElsin03100Rezpix::SetShutter(uint32_t t, uint16_t level) {
  const uint32_t rows = std::min<uint32_t>(CmosShutterRows(t, 48, LineLength(level)), 0xFFFF);
  return bWriteCmosReg(CMOS_SHUTTER, static_cast<uint16_t>(rows));
}

HRESULT CElsin03100Rezpix::WriteGain(uint16_t g) {
  const uint16_t code = Elsin03100GainCode(g);
  for (uint16_t reg = CMOS_GAIN_GREEN1; reg < CMOS_GAIN_GREEN1 + 3; ++reg)
    bWriteCmosReg(reg, code);
  return bWriteCmosReg(CMOS_GAIN_GREEN1 + 3, code);
}

void CElsin03100Rezpix::AlignRoi(RECT* out, const RECT& in) {
  static constexpr LONG kGrid[3] = {1, 2, 6};
  const uint8_t index = std::min<uint8_t>(Index(), 2);
  AlignCmosRoi(out, in, kGrid[index], LONG(kResolutions[index].width),
               LONG(kResolutions[index].height));
}

// The window of the ROI (all zero: the whole resolution), then divider and
// blanking of the speed level; the exposure follows.
HRESULT CElsin03100Rezpix::SetSensorRoi(const RECT& roi) {
  const uint8_t index = Index();
  {
    std::lock_guard<std::mutex> lock(expoMutex);
    RECT r = roi;
    if (index <= 2 && !r.left && !r.top && !r.right && !r.bottom)
      r = {0, 0, LONG(kResolutions[index].width), LONG(kResolutions[index].height)};
    const uint16_t w = static_cast<uint16_t>(r.right - r.left);
    const uint16_t h = static_cast<uint16_t>(r.bottom - r.top);
    if (index <= 2) {
      const Readout& o = kReadouts[index];
      // Offsets and sizes are scaled by the binning factor, and the size registers take the size
      // minus 1: index 2 at full width gives 3 * 680 - 1 = 2039, the 0x7F7 of kStill2.
      WriteAll({{CMOS_ROW_START, static_cast<uint16_t>(o.factor * r.top + o.row)},
                {CMOS_COLUMN_START, static_cast<uint16_t>(o.factor * r.left + o.column)},
                {CMOS_ROWS, static_cast<uint16_t>(o.factor * h - 1)},
                {CMOS_COLUMNS, static_cast<uint16_t>(o.factor * w - 1)},
                {CMOS_ROW_MODE, o.mode},
                {CMOS_COLUMN_MODE, o.mode}});
      const SpeedBlanking& s = kSpeeds[std::min<uint16_t>(speed, 5)];
      const uint16_t blank = index == 0 ? s.b0 : s.b12;
      WriteAll({{SENSOR_DIVIDER, s.divider},
                {CMOS_HBLANK, blank},
                {CMOS_VBLANK, index == 0 ? s.v0 : s.v12}});
      hBlank = blank;
    }
    lineWidth = w;
  }
  // New blanking and width change the line length, so the rows for the same time are computed
  // again, after the block has released expoMutex.
  ExpoProcTime(true);
  return S_OK;
}

int32_t CElsin03100Rezpix::StartSensor(uint8_t index) {
  const HRESULT hr = bWriteCmosTable(kStartTable, TableWords(kStartTable));
  if (FAILED(hr)) return hr;
  const ResolutionEntry& r = kResolutions[std::min<uint8_t>(index, 2)];
  ApplyRoi(r.width, r.height);
  return S_OK;
}

// Leaves the reset on; kStartTable clears it at the next start.
void CElsin03100Rezpix::StopSensor() { bWriteCmosReg(CMOS_RESET, 1); }

// To still: the still readout of the index at the quarter clock and the
// context's exposure at speed 0; back: the next frame writes the window
// of the stored speed.
void CElsin03100Rezpix::SwitchStill(uint8_t index, bool still) {
  PLHlperBase::resolutionIndex = index;
  Sleep(10);
  if (!still || index > 2) {
    RequestWindow();
    Sleep(20);
    return;
  }
  const StillReadout& s = kStills[index];
  {
    std::lock_guard<std::mutex> lock(expoMutex);
    // The length counts words, two for each of the seven pairs.
    bWriteCmosTable(s.table, 14);
    WriteAll({{CMOS_HBLANK, s.blank}, {CMOS_VBLANK, s.vblank}});
    // Both fields are set before StillShutter, which needs the line length of the still readout;
    // the divider 0x8002 in the tables is that of level 0.
    hBlank = s.blank;
    lineWidth = s.width;
  }
  Sleep(5);
  StillShutter();
  // Comes last so that the restarted frame uses the new readout and shutter.
  bWriteCmosReg(CMOS_RESTART, 1);
  Sleep(20);
}

BaseImpl* CreateElsin03100Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d) {
  return CreateModel<CElsin03100Rezpix>(deviceId, settings, d);
}
