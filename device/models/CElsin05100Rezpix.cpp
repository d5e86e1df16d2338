/*
 * Opens the USB link once, keeping the result in hrUsb for later calls, then plays the start table
 * into the sensor and has ProgramReadout set the readout, which is reached only if the table went
 * through.
 */
#include "device/models/CElsin05100Rezpix.h"

#include <algorithm>

#include "device/QuillonImpl.h"

const CmosClock CElsin05100Rezpix::kClocks[7][3] = {
    {{24, 24, 12}, {28, 24, 14}, {28, 24, 14}}, {{28, 24, 14}, {30, 24, 15}, {30, 24, 15}},
    {{16, 12, 16}, {20, 12, 20}, {22, 12, 22}}, {{18, 12, 18}, {22, 12, 22}, {24, 12, 24}},
    {{21, 12, 21}, {24, 12, 24}, {26, 12, 26}}, {{24, 12, 24}, {28, 12, 28}, {30, 12, 30}},
    {{20, 8, 30}, {28, 8, 42}, {30, 8, 45}}};

const double CElsin05100Rezpix::kMatrix6510[9] = {2.05365,   -1.15287, 0.0992214,
                                                  -0.420908, 1.83723,  -0.41632,
                                                  -0.180996, -1.2638,  2.4448};

HRESULT CElsin05100Rezpix::PLHlperSysInit() {
  if (hrUsb != E_UNEXPECTED) return hrUsb;
  hrUsb = bOpenUSB(true, true);
  return hrUsb;
}

HRESULT CElsin05100Rezpix::SensorSetup() {
  HRESULT hr = S_OK;
  for (const RegPair& step : kStartTable) {
    // Such a row is a pause in milliseconds, not a register write.
    if (step.address == REGPAIR_SLEEP) {
      Sleep(step.value);
      continue;
    }
    hr = bWriteCmosReg(step.address, step.value);
    if (FAILED(hr)) return hr;
  }
  return hr;
}

int32_t CElsin05100Rezpix::StartSensor(uint8_t) {
  const HRESULT hr = SensorSetup();
  if (FAILED(hr)) return hr;
  ProgramReadout();
  // Copied after the set-up, so a failed start leaves colorMatrix as it was.
  if (pid == 0x6510) std::copy_n(kMatrix6510, 9, colorMatrix);
  return S_OK;
}

BaseImpl* CreateElsin05100Rezpix(const wchar_t* deviceId, Implcfg* settings,
                                 const ModelDescriptor* d) {
  return CreateModel<CElsin05100Rezpix>(deviceId, settings, d);
}
