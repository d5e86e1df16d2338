#include "device/CSonyCmos.h"

#include "device/FpgaRegisters.h"

// Latch (two writes of 0, 1 ms each), then read; -1 on any failure.
int32_t CSonyCmos::ReadLatchedWord() {
  if (!latchMode) {
    for (int i = 0; i < 2; ++i) {
      if (FAILED(bWriteReg(REG_LATCH, 0))) return -1;
      Sleep(1);
    }
  }
  uint16_t v = 0;
  if (FAILED(bReadReg(REG_LATCH, &v))) return -1;
  return v;
}

HRESULT CSonyCmos::SetLatchMode(uint8_t mode) {
  Sleep(20);
  latchMode = mode;
  const HRESULT hr = bWriteReg(REG_LATCH_MODE, mode);
  if (FAILED(hr)) return hr;
  Sleep(100);
  return S_OK;
}
