/*
 * Drives a 3072 x 2048 sensor through SensorWrite and an FPGA with an ISP through bWriteReg.
 * SetUpSensor is the common core of StartSensor and SwitchStill: it takes the sensor from standby
 * through the tables, depth and mode to running. SetSensorMode picks the table for the index and
 * opens that size's full window through SetSensorWindow, which the ROI call uses as well. Window
 * sizes are kept under expoMutex, and SetShutter takes its base frame length from the full-size
 * one. The stream is turned off and on again after a set-up.
 */
#include "device/models/CBrisa06300Rezpix.h"

#include "device/LineLengthRow.h"
#include "device/QuillonImpl.h"
#include "device/models/SonyGainLaws.h"

namespace {

constexpr uint16_t SENSOR_START = 0x3000;
constexpr uint16_t SENSOR_HOLD = 0x3007;
constexpr uint16_t SENSOR_STANDBY = 0x3009;
constexpr uint16_t SENSOR_GAIN = 0x301F;     // 0x301F, 0x3020 bit 0
constexpr uint16_t SENSOR_SHUTTER = 0x3034;  // 0x3034..0x3036
constexpr uint16_t REG_LINE_LENGTH = 0x8000;
constexpr uint16_t REG_SHARPNESS = 0xBE00;

// Line lengths by speed 0..2, then the row for any other speed; USB 2
// doubles at high depth.
constexpr LineLengthRow kLineLengths[4] = {{960, 1200, 720, 5760, 1440},
                                         {720, 900, 480, 3880, 1000},
                                         {480, 600, 360, 2880, 720},
                                         {2000, 2000, 2000, 2000, 2000}};

// Sensor set-up (88 rows); the rows after the known ones are the real
// sensor's set-up values and are not known here.
constexpr RegPair kStartAHead[] = {{0x3011, 0}, {0x301B, 0}, {0x3037, 8}};
constexpr RegPair kStartATail[] = {{REGPAIR_SLEEP, 5}};
constexpr RegTable<88> kStartA = PaddedTable<88>(kStartAHead, kStartATail);
// The first row sets the hold register to 1. SetUpSensor writes 0 to it near its end, but
// SetShutter and WriteGain also release it whenever they run in between.
constexpr RegPair kStartB[] = {{SENSOR_HOLD, 1}, {0x3004, 1},    {0x3059, 0x12}, {0x3066, 6},
                               {0x301B, 0x1E},   {0x3015, 0},    {0x3016, 0}};
// kMode0 and kMode1 write the same five registers in the same order, so that a switch leaves no
// value of the other mode behind. A register added to one table belongs in the other too.
constexpr RegPair kMode0[] = {
    {REGPAIR_SLEEP, 10}, {0x300D, 2}, {0x300E, 0}, {0x3010, 0}, {0x3101, 0x30}, {0x300F, 1}};
constexpr RegPair kMode1[] = {
    {REGPAIR_SLEEP, 10}, {0x300D, 5}, {0x300E, 0x23}, {0x3010, 1}, {0x3101, 0x30}, {0x300F, 1}};

}  // namespace

const ResolutionEntry CBrisa06300Rezpix::kResolutions[2] = {{3072, 2048, 1, 1},
                                                            {1536, 1024, 2, 1}};

const ModelHelperValues CBrisa06300Rezpix::kHelperValues = {
    2,
    3,
    {516, 256, 418},
    {1.575507, -0.448450, -0.127056, -0.282863, 1.765960, -0.483097, 0.107493, -0.632901,
     1.525408},
    100,
    5000,
    100,
    244,
    15000000,
    10000};

CBrisa06300Rezpix::CBrisa06300Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                     const ModelDescriptor* d)
    : IspCameraModel(deviceId, settings, d) {}

HRESULT CBrisa06300Rezpix::SetLineLength(uint16_t level) {
  lineLength = kLineLengths[level < 3 ? level : 3].Pick(Usb3(), Index() == 0, HighDepthActive());
  return bWriteReg(REG_LINE_LENGTH, static_cast<uint16_t>(lineLength));
}

// Hold, shutter, release, then the frame length.
HRESULT CBrisa06300Rezpix::SetShutter(uint32_t t) {
  // At lineLength 480, 10000 us come to 642.9 lines, and the added 0.5 makes that 643.4 for
  // rounding to the nearest. A line length of 0 gives 0.
  const uint32_t lines = IspLines(lineLength ? t * 30.857 / lineLength + 0.5 : 0);
  // At full size the base follows the ROI: 2048 rows give 2128 lines and 1024 rows give 1104. At
  // index 1 it stays at 2200 whatever binnedWindow holds. Reading fullWindow requires the caller
  // to hold expoMutex.
  const uint32_t base = Index() == 1 ? 2200 : fullWindow.height + 80u;
  const ShutterTiming timing = ShutterFor(lines, base, 7, 8, 0xFFFFFFFF);
  SensorWrite(SENSOR_HOLD, 1);
  SensorWrite(SENSOR_SHUTTER, timing.shutter & 0xFF);
  SensorWrite(SENSOR_SHUTTER + 1, (timing.shutter >> 8) & 0xFF);
  SensorWrite(SENSOR_SHUTTER + 2, (timing.shutter >> 16) & 1);
  SensorWrite(SENSOR_HOLD, 0);
  WriteFrameLength(timing.frameLength);
  return S_OK;
}

HRESULT CBrisa06300Rezpix::WriteGain(uint16_t g) {
  const uint16_t code = Arvo06300GainCode(g);
  SensorWrite(SENSOR_HOLD, 1);
  SensorWrite(SENSOR_GAIN, code & 0xFF);
  // The code has nine bits, so just bit 8 goes into the second register. The hold around both
  // writes keeps the sensor from using a half-changed gain.
  SensorWrite(SENSOR_GAIN + 1, (code >> 8) & 1);
  return SensorWrite(SENSOR_HOLD, 0);
}

void CBrisa06300Rezpix::SetSensorWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  const uint16_t w = static_cast<uint16_t>(width);
  const uint16_t h = static_cast<uint16_t>(height);
  const uint16_t left = static_cast<uint16_t>(x);
  {
    std::lock_guard<std::mutex> lock(expoMutex);
    // At full size the sensor itself is cropped and the FPGA window starts at a fixed position. At
    // the binned size the sensor window is left alone and the ROI is cut out by the FPGA's
    // offsets.
    if (Index() == 0) {
      SensorWrite(0x31A5, 1);
      SensorWrite(0x31A4, 1);
      SensorWrite(0x319C, left & 0xFF);
      SensorWrite(0x319D, left >> 8);
      // Older ISPs count the full height's start from the top.
      const uint32_t v = (h == 2048 && ispVersion <= 49) ? y + 8 : 4088 - y;
      // Except for full height on ISP versions up to 49, the start is mirrored: y 0 becomes 4088
      // and y 512 becomes 3576. This is why SetSensorRoi can pass the top edge unchanged.
      SensorWrite(0x31A0, v & 0xFF);
      SensorWrite(0x31A1, (v >> 8) & 0xFF);
      // Sixteen extra columns and rows are read: a width of 3072 is written as 3088, or 0x0C10,
      // low byte first.
      SensorWrite(0x319E, (w + 16) & 0xFF);
      SensorWrite(0x319F, ((w + 16) >> 8) & 0xFF);
      SensorWrite(0x31A2, (h + 16) & 0xFF);
      SensorWrite(0x31A3, ((h + 16) >> 8) & 0xFF);
      WriteFpgaWindow(w / 8, h, 2, 24);
      fullWindow = {w, h};
    } else {
      // The FPGA counts columns in units of 8 and starts one unit in, so left 0 becomes 1 and left
      // 16 becomes 3; rows start at 20.
      WriteFpgaWindow(w / 8, h, static_cast<uint16_t>((left + 8) / 8),
                      static_cast<uint16_t>(y + 20));
      binnedWindow = {w, h};
    }
  }
  // The lock has ended here, as a std::mutex cannot be taken again by the thread that holds it.
  // The new height reaches the exposure through this call.
  PLHlperSetFrameRate(speed, true);
}

// A change of mode also drops the ROI, because it opens the full window of the new size. An index
// other than 0 or 1 leaves mode and window as they are.
void CBrisa06300Rezpix::SetSensorMode() {
  if (Index() == 1) {
    bWriteReg(REG_SENSOR_MODE, 1);
    bWriteSensorTable(kMode1, TableWords(kMode1));
    SetSensorWindow(1536, 1024, 0, 0);
  } else if (Index() == 0) {
    bWriteReg(REG_SENSOR_MODE, 0);
    bWriteSensorTable(kMode0, TableWords(kMode0));
    SetSensorWindow(3072, 2048, 0, 0);
  }
  PLHlperSetFrameRate(speed, true);
}

// Rows on a grid of 2, columns of 8, at least 360 x 320 at full size.
void CBrisa06300Rezpix::AlignRoi(RECT* out, const RECT& in) {
  const ResolutionEntry& size = kResolutions[Index() == 0 ? 0 : 1];
  AlignIspRoi(out, in, 2, {size.width, size.height, 360, 320}, Index() == 0);
}

HRESULT CBrisa06300Rezpix::SetSensorRoi(const RECT& roi) {
  RECT r = roi;
  const ResolutionEntry& size = kResolutions[Index() == 0 ? 0 : 1];
  if (!r.left && !r.top && !r.right && !r.bottom)
    r = {0, 0, LONG(size.width), LONG(size.height)};
  SetSensorWindow(r.right - r.left, r.bottom - r.top, r.left, r.top);
  return S_OK;
}

void CBrisa06300Rezpix::SetIspPattern() {
  const bool binned = Index() == 1;
  IspSetBayer(binned ? 2 : 4);
  IspSetDebayer(binned ? 4 : 2);
  // The later writes win: with the extended trailer both sizes end up with 4 and 2, and the values
  // chosen by binning hold just for the other FPGAs.
  if (ExtendedTrailer()) {
    IspSetBayer(4);
    IspSetDebayer(2);
  }
}

HRESULT CBrisa06300Rezpix::SetUpSensor(bool still) {
  SensorWrite(SENSOR_STANDBY, 1);
  Sleep(20);
  bWriteSensorTable(kStartA.data(), TableWords(kStartA));
  bWriteBitDepthReg(HighDepthActive() ? 1 : 0);
  const HRESULT hr = bWriteSensorTable(kStartB, TableWords(kStartB));
  // The start gives up here with the sensor still in standby. A still switch carries on, so that
  // streaming resumes, and gets the failure back at the end.
  if (FAILED(hr) && !still) return hr;
  SetSensorMode();
  if (still) {
    // Without a context there is no stored gain to apply, and the sensor keeps the one it has.
    if (PlContextBase* ctx = Context()) ExpoProcGain(ctx->params.expoGain, true);
  }
  SensorWrite(SENSOR_HOLD, 0);
  // The start register is set to 6 for 3 ms and then cleared, and the 25 ms after it pass before
  // StartSensor or SwitchStill turns the stream on.
  SensorWrite(SENSOR_START, 6);
  Sleep(3);
  SensorWrite(SENSOR_START, 0);
  Sleep(25);
  return hr;
}

int32_t CBrisa06300Rezpix::StartSensor(uint8_t) {
  Sleep(30);
  const HRESULT hr = SetUpSensor(false);
  if (FAILED(hr)) return hr;
  bWriteReg(REG_ISP_STREAM, 0);
  bWriteReg(REG_ISP_STREAM, ISP_STREAM_RUN);
  IspEn();
  IspEnGamma();
  SetIspPattern();
  if (ExtendedTrailer()) bWriteReg(REG_ISP_TRAILER, 1);
  // 1536 is 0x600, the version from which bIspHasUsm reports the unsharp mask.
  if (FpgaIn(1536, 4095)) bWriteReg(REG_SHARPNESS, 0x0E);
  return S_OK;
}

void CBrisa06300Rezpix::StopSensor() {
  bWriteReg(REG_ISP_STREAM, 0);
  bWriteReg(REG_ISP_STREAM, 0);
  SensorWrite(SENSOR_STANDBY, 1);
  Sleep(20);
}

// The ISP pattern first, then the sensor set-up again with the gain.
void CBrisa06300Rezpix::SwitchStill(uint8_t index, bool) {
  PLHlperBase::resolutionIndex = index;
  SetIspPattern();
  // Passing true in both directions means that a return to preview also applies the gain again and
  // is not stopped by a failed table.
  SetUpSensor(true);
  bWriteReg(REG_ISP_STREAM, 0);
  bWriteReg(REG_ISP_STREAM, ISP_STREAM_RUN);
}

BaseImpl* CreateBrisa06300Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d) {
  return CreateModel<CBrisa06300Rezpix>(deviceId, settings, d);
}
