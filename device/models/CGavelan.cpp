/*
 * Supplies what this camera adds to Cmos5100Model: its clock table, its USB open, and a start that
 * writes the start table and, if that succeeds, programs the readout.
 */
#include "device/models/CGavelan.h"

#include "device/QuillonImpl.h"

// In each entry the third number is 12 * first / second: 24 and 24 give 12, 16 and 4 give 48.
const CmosClock CGavelan::kClocks[7][3] = {
    {{24, 24, 12}, {28, 24, 14}, {28, 24, 14}}, {{28, 24, 14}, {30, 24, 15}, {30, 24, 15}},
    {{16, 12, 16}, {20, 12, 20}, {22, 12, 22}}, {{18, 6, 36}, {22, 6, 44}, {22, 6, 44}},
    {{20, 6, 40}, {26, 6, 52}, {26, 6, 52}},    {{22, 6, 44}, {30, 6, 60}, {30, 6, 60}},
    {{16, 4, 48}, {23, 4, 69}, {28, 4, 84}}};

HRESULT CGavelan::PLHlperSysInit() {
  if (hrUsb != E_UNEXPECTED) return hrUsb;
  hrUsb = bOpenUSB(true, false);
  return hrUsb;
}

int32_t CGavelan::StartSensor(uint8_t) {
  const HRESULT hr = bWriteCmosTable(kStartTable, TableWords(kStartTable));
  if (FAILED(hr)) return hr;
  return ProgramReadout();
}

BaseImpl* CreateGavelan(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d) {
  return CreateModel<CGavelan>(deviceId, settings, d);
}
