/*
 * Supplies the line lengths and start tables of a 2448 x 2048 ISP camera and leaves the remaining
 * sensor work to Brisa5000Model. StartSensor hands its three tables to the base class and then
 * configures the ISP, while SetLineLength stores the chosen value in lineLength and writes it to
 * the FPGA.
 */
#include "device/models/CBrisa05000Rezpix.h"

#include "device/QuillonImpl.h"

namespace {

// Line lengths by speed 0..2, then the row for any other speed; the table
// holds the final values.
struct LineLengths {
  uint32_t usb3Index0, usb3Index0High, usb3Other, usb2Index0, usb2Index0High, usb2Other,
      usb2OtherHigh;
};
// High depth is not a plain doubling: the third row has 1890 and 3850 for USB 2 at index 0. The
// values therefore cannot be replaced by a factor.
constexpr LineLengths kLineLengths[4] = {{656, 912, 720, 3850, 7700, 1925, 3850},
                                         {456, 616, 480, 2560, 5120, 1280, 2560},
                                         {328, 456, 360, 1890, 3850, 945, 1890},
                                         {736, 736, 736, 736, 736, 736, 736}};

// Sensor start tables (4, 186 and 14 rows, FPGA register pairs); the rows
// after the known ones are the real sensor's set-up values and are not
// known here.
constexpr RegPair kStartA[] = {{0x1002, 0x8916}, {0x1002, 0x8A00}, {0x1002, 0x8B16}, {0x1002, 0x8C00}};
constexpr RegPair kStartBHead[] = {{0x1002, 0x01C0}, {0x100F, 0x026E}, {0x100F, 0x04E3}};
constexpr RegTable<186> kStartB = PaddedTable<186>(kStartBHead);
constexpr RegPair kStartCHead[] = {{0x1002, 0x0510}, {0x1002, 0x0C01}, {0x1002, 0x0E01}};
constexpr RegTable<14> kStartC = PaddedTable<14>(kStartCHead);

}  // namespace

// The second width is 1216 and not half of 2448, which would be 1224. It matches kBinnedWidth in
// the class, so change the two together.
const ResolutionEntry CBrisa05000Rezpix::kResolutions[2] = {{2448, 2048, 1, 1},
                                                            {1216, 1024, 2, 1}};

CBrisa05000Rezpix::CBrisa05000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                     const ModelDescriptor* d)
    : Brisa5000Model(deviceId, settings, d) {}

HRESULT CBrisa05000Rezpix::SetLineLength(uint16_t level) {
  const LineLengths& row = kLineLengths[level < 3 ? level : 3];
  const bool high = HighDepthActive();
  // On USB 3 the depth matters at index 0 but not at the binned size. Level 2 at index 1 on USB 2
  // with high depth gives 1890.
  if (Usb3())
    lineLength = Index() != 0 ? row.usb3Other : high ? row.usb3Index0High : row.usb3Index0;
  else if (Index() != 0)
    lineLength = high ? row.usb2OtherHigh : row.usb2Other;
  else
    lineLength = high ? row.usb2Index0High : row.usb2Index0;
  return bWriteReg(0x8000, static_cast<uint16_t>(lineLength));
}

int32_t CBrisa05000Rezpix::StartSensor(uint8_t) {
  Sleep(30);
  HRESULT hr = StartSensorTables(kStartA, TableWords(kStartA), kStartB.data(),
                                 TableWords(kStartB), kStartC.data(), TableWords(kStartC));
  if (FAILED(hr)) return hr;
  // The checks run from left to right, so the first ISP step that fails skips the ones after it
  // and its result is returned.
  if (FAILED(hr = IspEn()) || FAILED(hr = IspEnGamma()) || FAILED(hr = IspSetBayer(4))) return hr;
  return IspSetDebayer(2);
}

BaseImpl* CreateBrisa05000Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d) {
  return CreateModel<CBrisa05000Rezpix>(deviceId, settings, d);
}
