/*
 * Drives a sensor and a camera FPGA with frame memory, which must agree on the window size.
 * SensorStart resets the sensor, loads its tables, sets the full window of the current index and
 * starts the stream; StartSensor and SwitchStill both go through it. SetSensorWindow writes the
 * window to both chips and keeps its size and line base, from which SetLineLength derives the
 * frame size and line length. The exposure is counted in lines of that length, so a new window or
 * speed needs the exposure written again. expoMutex guards these shared values.
 */
#include "device/models/CGavelanV5.h"

#include <algorithm>

#include "device/QuillonImpl.h"
#include "device/UsbProtocol.h"

namespace {

constexpr uint8_t FPGA_WRITE_REQ = 0x0D;
constexpr uint8_t VENREQ_STREAM_PATH = 0x22;
constexpr uint16_t FPGA_READY_WORD = 0xFFFF;
constexpr uint16_t READY_WORD = 0x521A;
constexpr uint16_t FPGA_VERSION = 0xFEFF;
constexpr uint16_t FPGA_MODE = 0x2000;
constexpr uint16_t FPGA_WIDTH = 0xA200;  // then height 0xA400, 0xA600, 0xA800
constexpr uint16_t FPGA_FLUSH = 0xB200;
constexpr uint16_t FPGA_BUFFERED = 0xB600;
constexpr uint16_t FPGA_FRAME_SIZE = 0x5A00;  // 0x5A00, 0x5C00, 0x5E00
constexpr uint16_t SENSOR_RESET = 0x0103;
constexpr uint16_t SENSOR_HOLD = 0x0104;
constexpr uint16_t SENSOR_STREAM = 0x301A;
constexpr uint16_t SENSOR_LINE_LENGTH = 0x300C;
constexpr uint16_t SENSOR_FRAME_LENGTH = 0x300A;
constexpr uint16_t SENSOR_SHUTTER = 0x3012;
constexpr uint16_t SENSOR_READ_MODE = 0x3040;
constexpr uint16_t SENSOR_GAIN = 0x305E;
constexpr int READY_TRIES = 30;
constexpr LONG ROI_GRID = 16;
constexpr LONG MIN_WIDTH = 368, MIN_HEIGHT = 304;

constexpr RegPair kClockTable[] = {{0x0300, 5},   {0x0302, 1},      {0x0304, 0x303}, {0x0306, 0x785D},
                                   {0x0308, 0x0A}, {0x030A, 1},     {REGPAIR_SLEEP, 10}};
// The sensor set-up (283 rows); the rows between the known first and last
// ones are the real sensor's values and are not known here.
constexpr RegPair kSetUpHead[] = {
    {0x3042, 0}, {0x3044, 0x4580}, {0x30EE, 0x1136}, {0x3120, 1}, {0x3F2C, 0x442E}};
constexpr RegPair kSetUpTail[] = {{0x0112, 0xA0A}, {0x31AE, 0x202},  {0x3016, 0x101},
                                  {0x3040, 0x41},  {0x317A, 0x416E}, {0x3F3C, 3}};
constexpr RegTable<283> kSetUpTable = PaddedTable<283>(kSetUpHead, kSetUpTail);

// Window register rules by index: offsets, end margins, size margins, the
// frame length's margin, the read mode and the line base.
struct WindowRule {
  uint16_t factor, endMargin, sizeMargin, frameMargin, readMode, lineBase;
};
// Index 0 has no fixed line base, since SetSensorWindow derives it from the width: 2592 + 3288 =
// 5880.
constexpr WindowRule kWindows[3] = {{1, 11, 8, 148, 0x4041, 0},
                                    {2, 9, 4, 74, 0x40C3, 3000},
                                    {4, 13, 4, 44, 0x41C7, 1636}};
constexpr uint16_t kModes[3] = {2, 0, 1};

}  // namespace

const ResolutionEntry CGavelanV5::kResolutions[3] = {
    {2592, 1944, 1, 1}, {1296, 972, 2, 1}, {648, 486, 4, 1}};

const ModelHelperValues CGavelanV5::kHelperValues = {
    2,
    0,
    {457, 256, 403},
    {1.921999, -0.668022, -0.253977, -0.37377, 1.725966, -0.352196, 0.06825, -1.004341,
     1.936091},
    100,
    1000,
    100,
    50,
    2000000,
    70000};

// Packs two factors as d * 128 + c. Up to 200 percent d stays 64 and c grows from 0 to 16; above
// that c stays 16 and d grows. So 100 gives 8192, 150 gives 8200, 200 gives 8208 and 300 gives 96
// * 128 + 16 = 12304. The gain must be at least 100, as a negative float has no defined conversion
// to unsigned.
uint16_t GavelanV5GainCode(uint16_t g) {
  const float x = g / 100.0f;
  uint32_t d = 64, c = 16;
  if (g > 200)
    d = static_cast<uint32_t>(x * 32);
  else if (g < 200)
    c = static_cast<uint32_t>((x - 1) * 16.666666f);
  return static_cast<uint16_t>(d * 128 + c);
}

CGavelanV5::CGavelanV5(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d)
    : CmosModel(deviceId, settings, d) {}

HRESULT CGavelanV5::FpgaWrite(uint16_t address, uint16_t value) {
  // Read once, so that address and value are combined with the same mask.
  const uint16_t m = Mask();
  return VenRegWrite(FPGA_WRITE_REQ, address ^ m, value ^ m);
}

HRESULT CGavelanV5::PLHlperSysInit() {
  // The open runs just while hrUsb is E_UNEXPECTED; another value, a failure included, is returned
  // as it is without a new attempt.
  if (hrUsb != E_UNEXPECTED) return hrUsb;
  hrUsb = bOpenUSB(false, false);
  return hrUsb;
}

// The flush register stays 1 around the vendor request and its 30 ms wait, then returns to 0. A
// full run sleeps at least 32 ms, which is why SetSensorWindow calls it with expoMutex already
// released.
HRESULT CGavelanV5::DdrFlush() {
  HRESULT hr = FpgaWrite(FPGA_FLUSH, 1);
  if (FAILED(hr)) return hr;
  Sleep(1);
  hr = VenRegWrite(VENREQ_DDR_FLUSH, 0, 0);
  if (FAILED(hr)) return hr;
  Sleep(30);
  hr = FpgaWrite(FPGA_FLUSH, 0);
  if (FAILED(hr)) return hr;
  Sleep(1);
  return S_OK;
}

// The register counts the other way round: 1 means buffered, 0 means realtime.
HRESULT CGavelanV5::DdrRealtime(bool on) { return FpgaWrite(FPGA_BUFFERED, on ? 0 : 1); }

void CGavelanV5::SetLineLength(uint16_t level) {
  FpgaWrite(FPGA_BUFFERED, ddrRealtime ? 0 : 1);
  // Frame size in units of 8 bytes, sent as bits 0 to 4, 5 to 20 and 21 up. The full window gives
  // 1944 * 324 = 629856, written as 0, 19683 and 0.
  const uint32_t f = uint32_t(windowHeight) * (windowWidth / 8u);
  FpgaWrite(FPGA_FRAME_SIZE, static_cast<uint16_t>(f & 0x1F));
  FpgaWrite(FPGA_FRAME_SIZE + 0x200, static_cast<uint16_t>(f >> 5));
  FpgaWrite(FPGA_FRAME_SIZE + 0x400, static_cast<uint16_t>(f >> 21));
  const uint32_t factor = level == 0 ? 44 : level == 1 ? 28 : 22;
  // A base of 5880 gives 25872 at level 0, 16464 at level 1 and 12936 above. This also replaces a
  // line that WriteWideShutter had lengthened.
  lineLength = static_cast<uint16_t>(std::min<uint32_t>(lineBase * factor / 10, 0xFFFF));
  bWriteCmosReg(SENSOR_LINE_LENGTH, lineLength);
}

HRESULT WriteWideShutter(CCmos& sensor, uint16_t& lineLength, uint32_t t) {
  const double exact = double(t) * 191.325 / lineLength;
  // Clamped first, because converting a double beyond 32 bits to uint32_t is undefined. Otherwise
  // the fraction is cut: 10000 microseconds at line length 12936 are 147.9, so 147 rows.
  uint32_t rows = exact >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(exact);
  uint32_t line = lineLength;
  LengthenLine(rows, line);
  if (line != lineLength) {
    // Handed back to the caller, so later exposures are counted in the longer line until
    // SetLineLength sets it anew.
    lineLength = static_cast<uint16_t>(line);
    sensor.bWriteCmosReg(SENSOR_LINE_LENGTH, lineLength);
  }
  return sensor.bWriteCmosReg(SENSOR_SHUTTER, static_cast<uint16_t>(rows));
}

// The speed is not needed here, as lineLength already reflects it.
HRESULT CGavelanV5::SetShutter(uint32_t t, uint16_t) { return WriteWideShutter(*this, lineLength, t); }

HRESULT CGavelanV5::WriteGain(uint16_t g) { return bWriteCmosReg(SENSOR_GAIN, GavelanV5GainCode(g)); }

void CGavelanV5::SetSensorWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
  const uint8_t index = std::min<uint8_t>(Index(), 2);
  const WindowRule& r = kWindows[index];
  const uint16_t k = r.factor;
  {
    std::lock_guard<std::mutex> lock(expoMutex);
    windowWidth = w;
    windowHeight = h;
    lineBase = index == 0 ? static_cast<uint16_t>(w + 3288) : r.lineBase;
    uint16_t readMode = r.readMode;
    // Bit 11 is clear in both base modes, so the addition just sets it: 0x40C3 becomes 0x48C3 when
    // skip is off.
    if (index != 0 && !skip) readMode += 0x0800;
    // The hold register is set first and cleared last, so further window registers belong between
    // the two. Starts and ends are inclusive sensor positions: at full size columns 4 to 2603 are
    // 2600, the same as w + 8.
    WriteAll({{SENSOR_HOLD, 0x0100},
              {0x0344, static_cast<uint16_t>(k * x + 4)},
              {0x0348, static_cast<uint16_t>(k * x + k * w + r.endMargin)},
              {0x0346, static_cast<uint16_t>(k * y + 4)},
              {0x034A, static_cast<uint16_t>(k * y + k * h + r.endMargin)},
              {0x034C, static_cast<uint16_t>(w + r.sizeMargin)},
              {0x034E, static_cast<uint16_t>(h + r.sizeMargin)},
              {SENSOR_READ_MODE, readMode},
              {SENSOR_FRAME_LENGTH, static_cast<uint16_t>(h + r.frameMargin)},
              {SENSOR_HOLD, 0}});
    // This w / 4 and the w / 8 in SetLineLength leave no remainder for the full widths (648 / 8 =
    // 81) or for windows on the 16-pixel grid.
    FpgaWrite(FPGA_WIDTH, w / 4);
    FpgaWrite(FPGA_WIDTH + 0x200, h);
    FpgaWrite(FPGA_WIDTH + 0x400, 0);
    FpgaWrite(FPGA_WIDTH + 0x600, 0);
  }
  PLHlperSetFrameRate(speed, true);
  DdrFlush();
}

// Edges on a 16-pixel grid inside the resolution; a small window grows to
// 368 x 304 towards the side with more room.
void CGavelanV5::AlignRoi(RECT* out, const RECT& in) {
  const ResolutionEntry& res = kResolutions[std::min<uint8_t>(Index(), 2)];
  AlignGrownRoi(out, in, ROI_GRID, ROI_GRID, LONG(res.width), LONG(res.height), MIN_WIDTH, MIN_HEIGHT);
}

HRESULT CGavelanV5::SetSensorRoi(const RECT& roi) {
  // A rectangle of zeros stands for the whole resolution; taken literally it would give a window
  // of no size.
  if (!roi.left && !roi.top && !roi.right && !roi.bottom) {
    const ResolutionEntry& r = kResolutions[std::min<uint8_t>(Index(), 2)];
    SetSensorWindow(static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height), 0, 0);
    return S_OK;
  }
  SetSensorWindow(static_cast<uint16_t>(roi.right - roi.left),
                  static_cast<uint16_t>(roi.bottom - roi.top), static_cast<uint16_t>(roi.left),
                  static_cast<uint16_t>(roi.top));
  return S_OK;
}

HRESULT CGavelanV5::PLHlperSetSkip(bool on) { return SkipThroughRoi(on); }

HRESULT CGavelanV5::SensorStart() {
  // Waits for the ready word, sleeping 30 ms after each miss, about 900 ms at most. The start goes
  // on after the last try too.
  for (int i = 0; i < READY_TRIES; ++i) {
    uint16_t word = 0;
    if (SUCCEEDED(bReadFPGA(FPGA_READY_WORD, &word)) && word == READY_WORD) break;
    Sleep(30);
  }
  bReadFPGA(FPGA_VERSION, &fpgaVersion);
  bWriteCmosReg(SENSOR_RESET, 1);
  Sleep(100);
  HRESULT hr = bWriteCmosTable(kClockTable, TableWords(kClockTable));
  if (FAILED(hr)) return hr;
  hr = bWriteCmosTable(kSetUpTable.data(), TableWords(kSetUpTable));
  if (FAILED(hr)) return hr;
  VenCmd(VENREQ_STREAM_PATH, 0, 1);
  DdrFlush();
  const uint8_t index = std::min<uint8_t>(Index(), 2);
  const ResolutionEntry& r = kResolutions[index];
  // A start sets the full window, so an earlier region of interest does not survive it.
  SetSensorWindow(static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height), 0, 0);
  FpgaWrite(FPGA_MODE, kModes[index]);
  Sleep(30);
  bWriteCmosReg(SENSOR_STREAM, 2);
  Sleep(10);
  return bWriteCmosReg(SENSOR_STREAM, 0x214);
}

int32_t CGavelanV5::StartSensor(uint8_t) { return SensorStart(); }

// Stopping by reset works because StartSensor sets the sensor up from its reset again.
void CGavelanV5::StopSensor() {
  bWriteCmosReg(SENSOR_RESET, 1);
  Sleep(100);
}

// A switch to another index starts the sensor again in it.
void CGavelanV5::SwitchStill(uint8_t index, bool) {
  if (index == Index()) return;
  // Must come before SensorStart, which takes the window and FPGA mode from Index().
  PLHlperBase::resolutionIndex = index;
  bSysInit(4);
  SensorStart();
  // The reset in SensorStart precedes this, and neither its tables' visible rows nor the window
  // write the gain register, so the gain is applied again when there is a context.
  if (PlContextBase* ctx = Context()) ExpoProcGain(ctx->params.expoGain, true);
  bSysInit(3);
}

BaseImpl* CreateGavelanV5(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d) {
  return CreateModel<CGavelanV5>(deviceId, settings, d);
}
