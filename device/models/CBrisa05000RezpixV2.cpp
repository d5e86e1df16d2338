#include "device/models/CBrisa05000RezpixV2.h"

#include "device/LineLengthRow.h"
#include "device/QuillonImpl.h"

namespace {

// Line lengths by speed 0..2, then the row for any other speed; USB 2
// doubles at high depth.
constexpr LineLengthRow kLineLengths[4] = {{1320, 1840, 1800, 7680, 3600},
                                         {920, 1200, 1220, 5200, 2400},
                                         {660, 920, 900, 3840, 1800},
                                         {660, 660, 660, 660, 660}};

// Sensor start tables (5, 198 and 9 rows, FPGA register pairs); the rows
// after the known ones are the real sensor's set-up values and are not
// known here.
constexpr RegPair kStartA[] = {
    {REGPAIR_SLEEP, 30}, {0x1002, 0x8916}, {0x1002, 0x8A00}, {0x1002, 0x8B16}, {0x1002, 0x8C00}};
constexpr RegPair kStartBHead[] = {{0x1002, 0x01D0}, {0x1002, 0x02AA}, {0x1002, 0x1028}};
constexpr RegTable<198> kStartB = PaddedTable<198>(kStartBHead);
constexpr RegPair kStartCHead[] = {
    {0x1002, 0x0E01}, {0x1002, 0x1900}, {0x1002, 0x9E08}, {0x1002, 0xA004}, {0x1004, 0x5400}};
constexpr RegTable<9> kStartC = PaddedTable<9>(kStartCHead);

}  // namespace

const ResolutionEntry CBrisa05000RezpixV2::kResolutions[2] = {{2448, 2048, 1, 1},
                                                              {1224, 1024, 2, 1}};

CBrisa05000RezpixV2::CBrisa05000RezpixV2(const wchar_t* deviceId, Implcfg* settings,
                                         const ModelDescriptor* d)
    : Brisa5000Model(deviceId, settings, d) {}

HRESULT CBrisa05000RezpixV2::SetLineLength(uint16_t level) {
  lineLength = kLineLengths[level < 3 ? level : 3].Pick(Usb3(), Index() == 0, HighDepthActive());
  return bWriteReg(0x8000, static_cast<uint16_t>(lineLength));
}

// Newer FPGAs take the ISP's other Bayer and demosaic settings with the
// extended trailer.
int32_t CBrisa05000RezpixV2::StartSensor(uint8_t) {
  const HRESULT hr = StartSensorTables(kStartA, TableWords(kStartA), kStartB.data(),
                                       TableWords(kStartB), kStartC.data(), TableWords(kStartC));
  if (FAILED(hr)) return hr;
  IspEn();
  IspEnGamma();
  if (ExtendedTrailer()) {
    IspSetBayer(2);
    IspSetDebayer(4);
    bWriteReg(REG_ISP_TRAILER, 1);
  } else {
    IspSetBayer(4);
    IspSetDebayer(2);
  }
  return S_OK;
}

BaseImpl* CreateBrisa05000RezpixV2(const wchar_t* deviceId, Implcfg* settings,
                                   const ModelDescriptor* d) {
  return CreateModel<CBrisa05000RezpixV2>(deviceId, settings, d);
}
