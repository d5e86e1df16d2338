/*
 * Brings up the sensor and the camera FPGA and keeps window, speed and exposure in step.
 * PLHlperSysInit waits for the ready word; SensorStart then waits for the sensor, reads its option
 * bit and runs SetUpSensor, which a still switch runs as well. The window write stores
 * windowHeight and asks for the speed again, the speed sets lineLength, and SetShutter works from
 * both, so window and speed come before the shutter. expoMutex guards these values, and methods
 * that lock it themselves must be called without it.
 */
#include "device/models/CDorne18000Rezpix.h"

#include <algorithm>
#include <cmath>

#include "device/QuillonImpl.h"
#include "device/SonyCmosModel.h"

namespace {

constexpr int32_t LINK_LOST = -3;
constexpr uint16_t DORNE_READY_WORD = 0x1820;
constexpr uint16_t SENSOR_READY_VALUE = 0x50;
constexpr DWORD OPEN_POLL_MS = 100;
constexpr DWORD SENSOR_LIMIT_MS = 1000;
constexpr uint16_t SENSOR_STANDBY = 0x0100;
constexpr uint16_t SENSOR_RESET = 0x0103;
constexpr uint16_t SENSOR_HOLD = 0x0104;
constexpr uint16_t SENSOR_FRAME_LENGTH = 0x0340;
constexpr uint16_t SENSOR_LINE_LENGTH = 0x0342;
constexpr uint16_t SENSOR_LINE_LENGTH_EXPO = 0x300C;
constexpr uint16_t SENSOR_SHUTTER = 0x3012;
constexpr uint16_t SENSOR_STREAM = 0x301A;
constexpr uint16_t SENSOR_READ_MODE = 0x3040;
constexpr uint16_t SENSOR_GAIN = 0x305E;
constexpr uint16_t SENSOR_OPTION = 0x3064;
constexpr uint16_t SENSOR_TEMPERATURE = 0x30B2;
constexpr uint16_t SENSOR_TEMP_CONTROL = 0x30B4;
constexpr uint16_t FPGA_DEPTH = 0x0200;
constexpr uint16_t FPGA_MODE = 0x2000;
constexpr uint16_t FPGA_WIDTH = 0xA200;  // then height 0xA400, 0xA600, 0xA800
constexpr LONG MIN_WIDTH = 360, MIN_HEIGHT = 320;

constexpr RegPair kSensorTable[13] = {
    {0x0100, 0},      {0x31BE, 0x0B},   {0x31AE, 0x304},  {0x31C6, 0x8002}, {0x31C0, 0x6DB},
    {0x0112, 0xC0C},  {0x3F3C, 1},      {0x3ED2, 0x449D}, {0x31E0, 0x741},  {0x31E6, 0x1000},
    {0x3EDE, 0x40E0}, {0x30B4, 1},      {0x30B4, 0x11}};

// Line lengths by level (rows) and index: USB 3, then USB 2 with high depth
// and without.
struct DorneLines {
  uint32_t usb3[3], usb2High[3], usb2[3];
};
constexpr DorneLines kLines[4] = {
    {{19200, 16000, 12800}, {65000, 40000, 20000}, {40000, 20000, 10000}},
    {{10800, 8000, 8400}, {60000, 36000, 18000}, {30000, 18000, 9000}},
    {{7200, 5200, 6000}, {50000, 28000, 14000}, {25000, 14000, 7000}},
    {{7000, 4000, 4800}, {40000, 20000, 10000}, {20000, 10000, 5000}}};

// Read mode of each index: binning b and flags.
constexpr uint16_t kBinning[3] = {1, 3, 7};

}  // namespace

const ResolutionEntry CDorne18000Rezpix::kResolutions[3] = {
    {4912, 3684, 1, 1}, {2456, 1842, 2, 1}, {1228, 922, 4, 1}};

const ModelHelperValues CDorne18000Rezpix::kHelperValues = {
    3,
    0,
    {392, 256, 438},
    {1.191714, -0.237004, 0.04529, -0.451213, 1.499421, -0.048208, -0.160369, -0.515478,
     1.675847},
    100,
    500,
    100,
    100,
    2000000,
    10000};

// The gain is scaled to d, halved for an index other than 0, and d picks one of four bands with a
// coarse code and a divisor. The low 7 bits hold the coarse code, the bits above them 64 * d /
// divisor. A gain of 100 at index 0 gives d = 140, coarse 9 and 8960 / 100 = 89, so 89 * 128 + 9 =
// 11401. The result fits 16 bits while d is below 3200.
uint16_t Dorne18000GainCode(uint16_t g, uint8_t index) {
  uint32_t d = uint32_t(g) * 11 / 10 + 30;
  if (index != 0) d /= 2;
  uint32_t coarse = 122, divisor = 400;
  if (d < 200) {
    coarse = 9;
    divisor = 100;
  } else if (d < 300) {
    coarse = 10;
    divisor = 200;
  } else if (d < 400) {
    coarse = 14;
    divisor = 300;
  }
  return static_cast<uint16_t>((64 * d / divisor) * 128 + coarse);
}

CDorne18000Rezpix::CDorne18000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                     const ModelDescriptor* d)
    : CmosModel(deviceId, settings, d) {}

HRESULT CDorne18000Rezpix::PLHlperSysInit() {
  // E_UNEXPECTED marks a device not tried yet; after the first try its result, good or bad, is
  // returned without opening again.
  if (hrUsb != E_UNEXPECTED) return hrUsb;
  HRESULT hr = bOpenUSB(false, false);
  if (FAILED(hr)) return hrUsb = hr;
  ResetPort();
  Sleep(50);
  bSysInit(3);
  Sleep(30);
  const bool updating = Helper().settings && Helper().settings->updateFirmware;
  const DWORD start = GetTickCount();
  for (;;) {
    uint16_t word = 0;
    hr = bReadReg(REG_READY_WORD, &word);
    // During a firmware update one read ends the wait whatever it returns, so a device without the
    // ready word still opens.
    if (updating || (SUCCEEDED(hr) && word == DORNE_READY_WORD)) break;
    if (GetTickCount() - start > SONY_READY_LIMIT_MS) return hrUsb = SONY_NOT_READY;
    Sleep(OPEN_POLL_MS);
  }
  uint8_t isp = 0;
  if (FAILED(VenReq({1, VENREQ_ISP_VERSION, 0, 0}, &isp, 1, nullptr))) isp = 0;
  ispVersion = isp;
  return hrUsb = S_OK;
}

HRESULT CDorne18000Rezpix::SetPllDefaults() {
  static constexpr RegPair kPll[] = {{0x0306, 0x64}, {0x0302, 1},   {0x0300, 6}, {0x030A, 1},
                                     {0x0308, 0x0C}, {SENSOR_HOLD, 0}, {REGPAIR_SLEEP, 30}};
  // The hold set here is released by the SENSOR_HOLD row of kPll, so 0x0304 and the table's values
  // fall under one hold. USB 2 gets 24 instead of 6, four times as much, which the factor 0.25 in
  // SetShutter matches.
  WriteAll({{SENSOR_STANDBY, 0},
            {SENSOR_HOLD, 0x0100},
            {0x0304, static_cast<uint16_t>(Usb3() ? 6 : 24)}});
  return bWriteCmosTable(kPll, TableWords(kPll));
}

uint32_t CDorne18000Rezpix::LineLengthOf(uint16_t level) const {
  const uint8_t index = Index();
  if (level > 3 || index > 2) return 9000;
  const bool high = HighDepthActive();
  const DorneLines& row = kLines[level];
  uint32_t line = row.usb3[index];
  // 5400 replaces the table's 7000 and has to come before the doubling below: with the option bit
  // 0 the line becomes 10800.
  if (Usb3() && level == 3 && index == 0 && !high) line = 5400;
  if (!Usb3()) line = high ? row.usb2High[index] : row.usb2[index];
  if (Usb3() && !sensorOptionBit) line *= 2;
  return line;
}

// lineLength is the speed's own length, lineLengthWritten the one last sent. Both are set here, so
// SetShutter sees no difference until a long exposure stretches the line. The largest length from
// the table is 65000, below the 16-bit limit.
void CDorne18000Rezpix::SetLineLength(uint16_t level) {
  const uint32_t line = LineLengthOf(level);
  WriteAll({{SENSOR_HOLD, 0x0100},
            {SENSOR_LINE_LENGTH, static_cast<uint16_t>(std::min<uint32_t>(line, 0xFFFF))},
            {SENSOR_HOLD, 0}});
  lineLength = lineLengthWritten = line;
}

// Rows too many for 16 bits lengthen the line instead.
HRESULT CDorne18000Rezpix::SetShutter(uint32_t t, uint16_t) {
  bWriteCmosReg(SENSOR_FRAME_LENGTH, static_cast<uint16_t>(windowHeight + 100));
  double c = sensorOptionBit ? 267 : 534;
  if (!Usb3()) c *= 0.25;
  // On USB 3 with the option bit set and a line of 5400, 1000 us give 1000 * 267 / 5400 + 0.5 = 49
  // rows. With the bit clear both the constant and the line double, so the count stays the same. A
  // line length of 0 gives 0 rows instead of a division by zero.
  const double exact = lineLength ? double(t) * c / lineLength + 0.5 : 0;
  uint32_t rows = exact >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(exact);
  uint32_t line = lineLength;
  LengthenLine(rows, line);
  // Comparing with the last length sent also restores the normal line when a shorter exposure
  // follows a stretched one.
  if (line != lineLengthWritten) {
    bWriteCmosReg(SENSOR_LINE_LENGTH_EXPO, static_cast<uint16_t>(line));
    lineLengthWritten = line;
  }
  return bWriteCmosReg(SENSOR_SHUTTER, static_cast<uint16_t>(rows));
}

HRESULT CDorne18000Rezpix::WriteGain(uint16_t g) {
  bWriteCmosReg(SENSOR_HOLD, 0x0100);
  bWriteCmosReg(SENSOR_GAIN, Dorne18000GainCode(g, Index()));
  return bWriteCmosReg(SENSOR_HOLD, 0);
}

// Temperature in tenths of a degree, signed below about 0 degrees.
HRESULT CDorne18000Rezpix::GetTemperature(int16_t* tenths) {
  HRESULT hr = bWriteCmosReg(SENSOR_TEMP_CONTROL, 0x11);
  if (FAILED(hr)) return hr;
  uint16_t raw = 0;
  hr = bGetCmosReg(SENSOR_TEMPERATURE, &raw);
  if (FAILED(hr)) return hr;
  // A raw value of 363 gives 31.08 / 1.2261 * 10 = 253, or 25.3 degrees; 320 gives -97, cut
  // towards zero.
  if (tenths) *tenths = static_cast<int16_t>(std::trunc((raw - 331.92) / 1.2261 * 10));
  return S_OK;
}

// The factor 0x41 puts the binning value at bit 0 and again at bit 6. Index 1 gives 0x4000 |
// 0x2000 | 0x0800 | 0xC3 = 0x68C3, or 0x60C3 with skip on. The index must be 0 to 2, the size of
// kBinning.
void CDorne18000Rezpix::WriteReadMode() {
  const uint8_t index = Index();
  uint16_t mode = 0x4000;
  if (index > 0) mode |= 0x2000 | (skip ? 0 : 0x0800);
  bWriteCmosReg(SENSOR_READ_MODE, static_cast<uint16_t>(mode | kBinning[index] * 0x41));
}

void CDorne18000Rezpix::SetSensorMode() {
  const uint8_t index = Index();
  if (index > 2) return;
  bWriteReg(FPGA_MODE, index);
  const ResolutionEntry& r = kResolutions[index];
  // Called before expoMutex is taken: SetSensorWindow locks it itself, and a second lock on the
  // same thread would hang.
  SetSensorWindow(static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height), 0, 0);
  std::lock_guard<std::mutex> lock(expoMutex);
  WriteReadMode();
}

// The arguments are in pixels of the current resolution, and k (1, 2 or 4) scales them to sensor
// positions. The sensor puts out 4 columns and 8 rows more than asked, while the FPGA gets the
// plain height and a quarter of the width. At index 1, x = 0 and w = 2456 give an end column of 2
// * 2460 - 3 = 4917.
void CDorne18000Rezpix::SetSensorWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
  const uint16_t k = static_cast<uint16_t>(1u << std::min<uint8_t>(Index(), 2));
  {
    std::lock_guard<std::mutex> lock(expoMutex);
    windowHeight = h;
    WriteAll({{SENSOR_HOLD, 0x0100},
              {0x0344, static_cast<uint16_t>(k * x)},
              {0x0348, static_cast<uint16_t>(k * x + k * (w + 4) - (2 * k - 1))},
              {0x0346, static_cast<uint16_t>(k * y)},
              {0x034A, static_cast<uint16_t>(k * y + k * (h + 8) - (2 * k - 1))},
              {0x034C, static_cast<uint16_t>(w + 4)},
              {0x034E, static_cast<uint16_t>(h + 8)}});
    bWriteReg(FPGA_WIDTH, w / 4);
    bWriteReg(FPGA_WIDTH + 0x200, h);
    bWriteReg(FPGA_WIDTH + 0x400, 0);
    bWriteReg(FPGA_WIDTH + 0x600, 2);
    bWriteCmosReg(SENSOR_HOLD, 0);
  }
  PLHlperSetFrameRate(speed, true);
}

void CDorne18000Rezpix::AlignRoi(RECT* out, const RECT& in) {
  const ResolutionEntry& res = kResolutions[std::min<uint8_t>(Index(), 2)];
  AlignGrownRoi(out, in, 4, 2, LONG(res.width), LONG(res.height), MIN_WIDTH, MIN_HEIGHT);
}

// The sensor's columns run mirrored.
HRESULT CDorne18000Rezpix::SetSensorRoi(const RECT& roi) {
  const ResolutionEntry& res = kResolutions[std::min<uint8_t>(Index(), 2)];
  RECT r = roi;
  if (!r.left && !r.top && !r.right && !r.bottom) r = {0, 0, LONG(res.width), LONG(res.height)};
  // The start column counts from the right edge: right = 1100 at width 4912 starts at 3812.
  SetSensorWindow(static_cast<uint16_t>(r.right - r.left), static_cast<uint16_t>(r.bottom - r.top),
                  static_cast<uint16_t>(LONG(res.width) - r.right), static_cast<uint16_t>(r.top));
  return S_OK;
}

void CDorne18000Rezpix::PLHlperSetHighDepth(bool) {
  if (!IsOpen()) return;
  bWriteReg(FPGA_DEPTH, HighDepthActive() ? 1 : 0);
  PLHlperSetFrameRate(speed, true);
}

HRESULT CDorne18000Rezpix::PLHlperSetSkip(bool on) {
  if (uint32_t(on) == skip) return S_OK;
  skip = on;
  if (!IsOpen() || Index() == 0) return S_OK;
  SelectDefectList();
  std::lock_guard<std::mutex> lock(expoMutex);
  bWriteReg(FPGA_MODE, Index());
  WriteReadMode();
  return S_OK;
}

// The pixels (two bytes a sample at high depth) and the trailer; a still
// reads twice and keeps the second frame.
int CDorne18000Rezpix::PLHlperGrabFrame(FrontBufferNode* frame, int32_t width, int32_t height,
                                        const RECT* roi, HANDLE cancel, int video) {
  if (!frame || !frame->data || width <= 0 || height <= 0) return GRAB_FAILED;
  frame->trailerLength = kTrailerBytes;
  uint64_t pixels = uint64_t(width) * uint64_t(height);
  if (roi) {
    if (roi->right < roi->left || roi->bottom < roi->top) return GRAB_FAILED;
    pixels = uint64_t(roi->right - roi->left) * uint64_t(roi->bottom - roi->top);
  }
  const uint64_t total = pixels * PixelFormatBytes(frame->pixelFormat) +
                         kTrailerBytes;
  if (total > stillBufferSize) return GRAB_FAILED;
  int result = GRAB_FAILED;
  // Both reads of a still fill the same buffer, so the second frame overwrites the first; a failed
  // first read ends the loop.
  for (int n = 0; n < (video ? 1 : 2); ++n) {
    result = UsbGrabFrame(frame->data, cancel, kReadBufferBytes, static_cast<uint32_t>(total),
                          GrabTimeout(), 0, nullptr);
    if (result != GRAB_FRAME) break;
  }
  return result;
}

HRESULT CDorne18000Rezpix::SetUpSensor() {
  HRESULT hr = SetPllDefaults();
  if (FAILED(hr)) return hr;
  hr = bWriteReg(FPGA_DEPTH, HighDepthActive() ? 1 : 0);
  if (FAILED(hr)) return hr;
  hr = bWriteCmosTable(kSensorTable, TableWords(kSensorTable));
  if (FAILED(hr)) return hr;
  // Runs before the lock below because it takes expoMutex itself. It also sets window and speed,
  // so that SetShutter has its frame height and line length for the first 1000 us. The stream
  // register gets 0x1E as the last step.
  SetSensorMode();
  {
    std::lock_guard<std::mutex> lock(expoMutex);
    hr = bWriteCmosReg(SENSOR_STREAM, 0x10);
    if (SUCCEEDED(hr)) hr = bWriteCmosReg(0x301E, 0);
    if (FAILED(hr)) return hr;
    SetShutter(1000, speed);
  }
  Sleep(10);
  return bWriteCmosReg(SENSOR_STREAM, 0x1E);
}

HRESULT CDorne18000Rezpix::SensorStart() {
  const DWORD start = GetTickCount();
  for (;;) {
    Sleep(OPEN_POLL_MS);
    uint16_t value = 0;
    if (SUCCEEDED(bGetCmosReg(0, &value)) && value == SENSOR_READY_VALUE) break;
    if (GetTickCount() - start > SENSOR_LIMIT_MS) return SONY_NOT_READY;
  }
  uint16_t option = 0;
  bGetCmosReg(SENSOR_OPTION, &option);
  sensorOptionBit = (option >> 13) & 1;
  HRESULT hr = SetUpSensor();
  if (FAILED(hr)) return hr;
  Sleep(Usb3() ? 300 : 800);
  hr = bWriteReg(0xF200, 1);
  if (LogInfoOn()) LogMessage("%s = %s", "IspEn", "true");
  if (SUCCEEDED(hr)) hr = bWriteReg(0xFA00, 1);
  if (LogInfoOn()) LogMessage("%s = %s", "IspEnGamma", "true");
  if (SUCCEEDED(hr)) hr = bWriteReg(0xF400, 4);
  if (LogInfoOn()) LogMessage("%s = %d", "IspSetBayer", 4);
  if (SUCCEEDED(hr)) hr = IspSetDebayer(4);
  return hr;
}

int32_t CDorne18000Rezpix::StartSensor(uint8_t) { return SensorStart(); }

void CDorne18000Rezpix::StopSensor() {
  bWriteCmosReg(SENSOR_STANDBY, 0);
  Sleep(20);
  bSysInit(0);
  Sleep(10);
}

// Both ways set the sensor up again for the new index.
void CDorne18000Rezpix::SwitchStill(uint8_t index, bool) {
  // Stored first because window, line length and gain code are worked out from the index. The
  // set-up after the reset leaves a 1000 us shutter, so the context's exposure and gain are
  // written again at the end.
  PLHlperBase::resolutionIndex = index;
  Sleep(10);
  bWriteCmosReg(SENSOR_RESET, 0x0100);
  Sleep(30);
  SetUpSensor();
  ExpoProcTime(true);
  if (PlContextBase* ctx = Context()) ExpoProcGain(ctx->params.expoGain, true);
  Sleep(200);
}

void CDorne18000Rezpix::OnNotify(int32_t code) {
  if (code != LINK_LOST || !IsOpen()) return;
  ResetPort();
  Sleep(50);
  if (FAILED(SensorStart())) return;
  PLHlperSetFrameRate(speed, true);
  if (PlContextBase* ctx = Context()) ExpoProcGain(ctx->params.expoGain, true);
}

BaseImpl* CreateDorne18000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d) {
  return CreateModel<CDorne18000Rezpix>(deviceId, settings, d);
}
