// Defaults of the bulk-transfer and configuration-area slots. The bulk
// frame reader brings the full block check of OnGrabPacket.
#include "device/CUsb.h"

uint32_t CUsb::GetGrabRetry() { return 1; }
uint8_t CUsb::EepromWriteReq() { return VENREQ_CFG_WRITE; }
uint8_t CUsb::EepromReadReq() { return VENREQ_CFG_READ; }

HRESULT CUsb::VenBlockWrite(const void* data, uint32_t length) {
  uint32_t got = 0;
  const HRESULT hr =
      VenReq({0, VENREQ_BLOCK_WRITE, 0, 0}, const_cast<void*>(data), length & 0xFFFF, &got);
  return FAILED(hr) ? hr : static_cast<HRESULT>(got);
}

HRESULT CUsb::VenBlockRead(void* data, uint32_t length) {
  uint32_t got = 0;
  const HRESULT hr = VenReq({1, VENREQ_BLOCK_READ, 0, 0}, data, length & 0xFFFF, &got);
  return FAILED(hr) ? hr : static_cast<HRESULT>(got);
}

bool CUsb::OnGrabPacket(GrabContext*, uint32_t, void*) { return false; }
