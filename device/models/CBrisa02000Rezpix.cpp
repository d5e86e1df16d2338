/*
 * Runs a 1920 x 1080 sensor through bank writes and the ISP in the FPGA through registers of its
 * own. StartSensor loads the set-up tables, opens the full window, starts the stream and then
 * configures the ISP. The start and the ROI call share SetSensorWindow, which stores windowHeight
 * under expoMutex and then sets the frame rate again, as SetShutter derives the frame length from
 * that height. SetShutter also divides by the lineLength that SetLineLength stored.
 */
#include "device/models/CBrisa02000Rezpix.h"

#include <cmath>

#include "device/QuillonImpl.h"

namespace {

constexpr uint16_t SENSOR_HOLD = 0x0201;
constexpr uint16_t SENSOR_STANDBY = 0x0203;
constexpr uint16_t SENSOR_GAIN = 0x0214;     // 0x0214 bits 0-7, 0x0215 bits 8-9
constexpr uint16_t SENSOR_SHUTTER = 0x0220;  // 0x0220..0x0222
constexpr uint16_t SENSOR_WINDOW = 0x0238;   // y, h, x, w pairs
constexpr uint16_t REG_LINE_LENGTH = 0x8000;
constexpr uint32_t WIDTH = 1920;
constexpr uint32_t HEIGHT = 1080;
constexpr LONG MIN_WIDTH = 400;
constexpr LONG MIN_HEIGHT = 304;

// Line lengths by speed 0..2, then the row for any other speed (8-bit,
// high depth); a USB 2 registration takes eight times, kept to 16 bits.
constexpr uint32_t kLineLengths[4][2] = {{520, 1040}, {360, 720}, {260, 520}, {1080, 1080}};

// Sensor set-up (14 rows, FPGA register pairs); the rows after the known
// ones are the real sensor's set-up values and are not known here.
constexpr RegPair kStartAHead[] = {
    {0x1002, 0x5C28}, {0x1002, 0x5D00}, {0x1002, 0x5E20}, {0x1002, 0x5F00}, {REGPAIR_SLEEP, 10}};
// A bank pair packs page, address and value: {0x1002, 0x5C28} writes 0x28 to sensor register
// 0x025C.
constexpr RegTable<14> kStartA = PaddedTable<14>(kStartAHead);
// Bank sensor 0x020A, 0x020B, 0x020E, 0x0200 <- 0, then 30 ms.
constexpr RegPair kStartB[] = {
    {0x1002, 0x0A00}, {0x1002, 0x0B00}, {0x1002, 0x0E00}, {0x1002, 0x0000}, {REGPAIR_SLEEP, 30}};

}  // namespace

const ResolutionEntry CBrisa02000Rezpix::kResolutions[1] = {{1920, 1080, 1, 1}};

const ModelHelperValues CBrisa02000Rezpix::kHelperValues = {
    2,
    3,
    {459, 256, 471},
    {1.520931, -0.335167, -0.185764, -0.368870, 1.803790, -0.434920, 0.132781, -0.675226,
     1.542445},
    100,
    5000,
    100,
    30,
    15000000,
    5000};

// One code step is a tenth of a decibel: 100 percent gives 200 x log10(1.15) = 12.1, so 12, and
// 200 percent gives 72. The percentage must be above 0, as the logarithm has no finite value
// there.
uint16_t Brisa02000GainCode(uint16_t percent) {
  return static_cast<uint16_t>(
      static_cast<int32_t>(std::trunc(200.0 * std::log10(percent * 0.0115))));
}

// The reading is the top 11 bits in two's complement, in steps of 0.125 degrees. Bytes 0x19 and
// 0x20 give 201, or 25.125 degrees, returned as 251; 0xFF and 0xE0 give 2047, which becomes -1 and
// returns -1 after truncation toward zero.
int16_t Brisa02000Temperature(uint8_t high, uint8_t low) {
  int32_t raw = (high << 8 | low) >> 5;
  if (raw >= 1024) raw -= 2048;
  return static_cast<int16_t>(std::trunc(raw * 0.125 * 10));
}

CBrisa02000Rezpix::CBrisa02000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                     const ModelDescriptor* d)
    : IspCameraModel(deviceId, settings, d) {}

// An answer shorter than two bytes counts as a failure, and *tenths is left untouched unless the
// call succeeds.
HRESULT CBrisa02000Rezpix::GetTemperature(int16_t* tenths) {
  if (!tenths) return E_POINTER;
  uint8_t answer[2] = {};
  uint32_t got = 0;
  if (FAILED(VenReq({1, VENREQ_TEMPERATURE, 0, 0}, answer, sizeof answer, &got)) ||
      got < sizeof answer)
    return E_FAIL;
  *tenths = Brisa02000Temperature(answer[0], answer[1]);
  return S_OK;
}

HRESULT CBrisa02000Rezpix::SetLineLength(uint16_t level) {
  const uint32_t value = kLineLengths[level < 3 ? level : 3][HighDepthActive() ? 1 : 0];
  lineLength = Usb3() ? value : (value * 8) & 0xFFFF;
  return bWriteReg(REG_LINE_LENGTH, static_cast<uint16_t>(lineLength));
}

// Hold, shutter, frame length, release.
HRESULT CBrisa02000Rezpix::SetShutter(uint32_t t) {
  // At lineLength 260, 10000 us come to 1426.6 lines, and the added 0.5 turns that into 1427.1 for
  // rounding to the nearest. A line length of 0 gives 0 instead of a division by zero.
  const uint32_t lines = IspLines(lineLength ? t * 37.092 / lineLength + 0.5 : 0);
  // windowHeight belongs to expoMutex, so the caller has to hold that lock. The full window gives
  // a base of 1120 lines, and a lower ROI gives a smaller one.
  const ShutterTiming timing = ShutterFor(lines, windowHeight + 40u, 7, 8, 0xFFFFFFFF);
  BankWrite(SENSOR_HOLD, 1);
  BankWrite(SENSOR_SHUTTER, static_cast<uint8_t>(timing.shutter));
  BankWrite(SENSOR_SHUTTER + 1, static_cast<uint8_t>(timing.shutter >> 8));
  BankWrite(SENSOR_SHUTTER + 2, (timing.shutter >> 16) & 1);
  WriteFrameLength(timing.frameLength);
  return BankWrite(SENSOR_HOLD, 0);
}

HRESULT CBrisa02000Rezpix::WriteGain(uint16_t g) {
  const uint16_t code = Brisa02000GainCode(g);
  BankWrite(SENSOR_HOLD, 1);
  BankWrite16(SENSOR_GAIN, code, 3);
  return BankWrite(SENSOR_HOLD, 0);
}

void CBrisa02000Rezpix::SetSensorWindow(uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
  {
    std::lock_guard<std::mutex> lock(expoMutex);
    windowHeight = static_cast<uint16_t>(h);
    // The sensor window is larger than the image: the full frame is written as y 8, h 1088, x 0, w
    // 1952, while the FPGA gets 240 units of 8 columns by 1080 rows.
    BankWrite16(SENSOR_WINDOW, y + 8, 7);
    BankWrite16(SENSOR_WINDOW + 2, h + 8, 7);
    BankWrite16(SENSOR_WINDOW + 4, x, 7);
    BankWrite16(SENSOR_WINDOW + 6, w + 32, 7);
    WriteFpgaWindow(static_cast<uint16_t>(w / 8), static_cast<uint16_t>(h), 2, 21);
  }
  // Called after the block has released expoMutex, since a std::mutex cannot be locked twice by
  // the same thread.
  PLHlperSetFrameRate(speed, true);
}

// Rows on a grid of 2, columns of 8, at least 400 x 304.
void CBrisa02000Rezpix::AlignRoi(RECT* out, const RECT& in) {
  AlignIspRoi(out, in, 2, {WIDTH, HEIGHT, MIN_WIDTH, MIN_HEIGHT});
}

HRESULT CBrisa02000Rezpix::SetSensorRoi(const RECT& roi) {
  RECT r = roi;
  // An all-zero rectangle stands for the full frame. The window counts y from the bottom, so a ROI
  // with top 100 and bottom 700 becomes height 600 at y 380.
  if (!r.left && !r.top && !r.right && !r.bottom) r = {0, 0, LONG(WIDTH), LONG(HEIGHT)};
  SetSensorWindow(r.right - r.left, r.bottom - r.top, r.left, HEIGHT - r.bottom);
  return S_OK;
}

int32_t CBrisa02000Rezpix::StartSensor(uint8_t) {
  Sleep(100);
  BankWrite(SENSOR_STANDBY, 0x01);
  Sleep(10);
  HRESULT hr = bWriteRegTable(kStartA.data(), TableWords(kStartA));
  if (FAILED(hr)) return hr;
  bWriteBitDepthReg(HighDepthActive() ? 1 : 0);
  // Each start goes back to the full window, so an earlier ROI has to be set again afterwards.
  SetSensorWindow(WIDTH, HEIGHT, 0, 0);
  hr = bWriteRegTable(kStartB, TableWords(kStartB));
  if (FAILED(hr)) return hr;
  bWriteReg(REG_ISP_STREAM, 0);
  hr = bWriteReg(REG_ISP_STREAM, ISP_STREAM_RUN);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = IspEn()) || FAILED(hr = IspEnGamma()) || FAILED(hr = IspSetBayer(8)) ||
      FAILED(hr = IspSetDebayer(2)))
    return hr;
  if (ExtendedTrailer()) bWriteReg(REG_ISP_TRAILER, 1);
  return S_OK;
}

// The stream is switched off before the sensor goes to standby, and the 10 ms let the standby
// write take effect before the caller goes on.
void CBrisa02000Rezpix::StopSensor() {
  bWriteReg(REG_ISP_STREAM, 0);
  bWriteReg(REG_ISP_STREAM, 0);
  BankWrite(SENSOR_STANDBY, 0x01);
  Sleep(10);
}

BaseImpl* CreateBrisa02000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d) {
  return CreateModel<CBrisa02000Rezpix>(deviceId, settings, d);
}
