// Vendor control requests and the register-access builders over them.
#include <cstring>
#include <vector>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "device/SessionMask.h"
#include "device/UsbOsApi.h"

namespace {

// The last error, or a stand-in when a failing call left none.
DWORD LastErrorOr(DWORD fallback) {
  // Call it straight after the failing call, before another system call can overwrite the error.
  // The fallback must be non-zero, because callers take 0 as success.
  const DWORD err = GetLastError();
  return err ? err : fallback;
}

// wLength in a setup packet has 16 bits; 0x10000 would be cut to 0 there.
constexpr uint32_t MAX_CONTROL_LENGTH = 0xFFFF;

}  // namespace

// I/O control calls on the overlapped device handle carry an OVERLAPPED
// with an event of their own and wait for it.
DWORD CUsb::KernelIoctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                        DWORD* returned) {
  *returned = 0;
  // A manual-reset event for each call keeps requests that overlap on the same handle from waking
  // each other's wait.
  OwnedEvent done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return LastErrorOr(ERROR_OUTOFMEMORY);
  OVERLAPPED ov = {};
  ov.hEvent = done.get();
  const UsbOsApi& os = UsbOs();
  // The byte count pointer is null because the count is taken from GetOverlappedResult below.
  BOOL ok = os.DeviceIoControl(deviceHandle, code, const_cast<void*>(in), inSize, out, outSize,
                               nullptr, &ov);
  // ERROR_IO_PENDING only means the request is still running. A call that finishes at once also
  // goes on to GetOverlappedResult, which supplies the count.
  if (!ok && GetLastError() != ERROR_IO_PENDING) return LastErrorOr(ERROR_GEN_FAILURE);
  // TRUE waits without a time limit. ov lives on this stack frame and the driver writes to it, so
  // the function must not return while the request is pending.
  if (!os.GetOverlappedResult(deviceHandle, &ov, returned, TRUE)) {
    return LastErrorOr(ERROR_GEN_FAILURE);
  }
  return ERROR_SUCCESS;
}

// The other request helpers end up here, and it picks the driver path. A null buffer is accepted
// only with length 0. transferred is written only on success, and a short transfer counts as
// success, so callers that need a full answer must check the count.
HRESULT CUsb::VenReq(const VenReqSetup& setup, void* buffer, uint32_t length,
                     uint32_t* transferred) {
  if (!IsOpen()) return E_UNEXPECTED;
  if (length > MAX_CONTROL_LENGTH || (length && !buffer)) return E_INVALIDARG;
  const bool in = setup.direction != 0;
  if (LogDeviceOn()) {
    // The log shows wIndex before wValue, the reverse of their order in VenReqSetup.
    LogMessage("%s(%s): 0x%02x, 0x%04hx, 0x%04hx", "VenReq", in ? "IN" : "OUT",
               unsigned(setup.bRequest), setup.wIndex, setup.wValue);
  }
  DWORD got = 0;
  DWORD err = 0;
  if (kernelDriver) {
    // The fields are set by position and must follow the order in KernelVenReq. Any non-zero
    // direction is reduced to 1. The data buffer travels as the output buffer in both directions,
    // so for OUT it holds the payload.
    const KernelVenReq k = {static_cast<uint8_t>(in ? 1 : 0), KERNEL_REQUEST_VENDOR, 0,
                            setup.bRequest, 0, setup.wValue, setup.wIndex};
    err = KernelIoctl(IOCTL_QUILLON_VENDOR_REQUEST, &k, sizeof k, buffer, length, &got);
  } else {
    if (!winUsbHandle) return E_UNEXPECTED;
    const WINUSB_SETUP_PACKET packet = {in ? VENDOR_REQUEST_IN : VENDOR_REQUEST_OUT, setup.bRequest,
                                        setup.wValue, setup.wIndex,
                                        static_cast<USHORT>(length)};
    const UsbOsApi& os = UsbOs();
    ULONG n = 0;
    // With a null OVERLAPPED the call returns only when the transfer is over, so n is final.
    BOOL ok = os.WinUsb_ControlTransfer(winUsbHandle, packet, static_cast<PUCHAR>(buffer), length,
                                        &n, nullptr);
    err = ok ? 0 : LastErrorOr(ERROR_GEN_FAILURE);
    // A read-only caller buffer: send the data again from a writable copy.
    // Never for IN requests, whose answer would be lost.
    if (!ok && err == ERROR_NOACCESS && buffer && !in) {
      // At least one byte is allocated so that data() is not null for a zero length; the packet
      // still carries the real length.
      std::vector<uint8_t> copy(length ? length : 1);
      memcpy(copy.data(), buffer, length);
      n = 0;
      ok = os.WinUsb_ControlTransfer(winUsbHandle, packet, copy.data(), length, &n, nullptr);
      err = ok ? 0 : LastErrorOr(ERROR_GEN_FAILURE);
    }
    got = n;
  }
  if (LogDeviceOn()) {
    LogMessage("%s: 0x%02x, err = %u", "VenReq", unsigned(setup.bRequest), unsigned(err));
  } else if (err && LogErrorOn()) {
    LogMessage("%s: err = %u", "VenReq", static_cast<unsigned>(err));
  }
  if (err) return HRESULT_FROM_WIN32(err);
  if (transferred) *transferred = got;
  return S_OK;
}

// Takes wIndex before wValue, while VenReqSetup holds wValue first, hence the swap in the
// initialiser.
HRESULT CUsb::VenCmd(uint8_t bRequest, uint16_t wIndex, uint16_t wValue) {
  return VenReq({0, bRequest, wValue, wIndex}, nullptr, 0, nullptr);
}

// Below revision 0x100, for example 0x00FF, the write is an IN request that fetches one status
// byte; the value still travels in wValue. The byte is not examined, so only a failed transfer is
// reported.
HRESULT CUsb::VenRegWrite(uint8_t bRequest, uint16_t wIndex, uint16_t wValue) {
  if (revision >= REVISION_OUT_FORM) return VenCmd(bRequest, wIndex, wValue);
  uint8_t status = 0;
  return VenReq({1, bRequest, wValue, wIndex}, &status, 1, nullptr);
}

// The mask goes in wValue and the masked address in wIndex: with mask 0x1234, address 0x0200 is
// sent as 0x1034, and XOR with wValue gives it back. The request is sent twice and only the second
// answer is used.
HRESULT CUsb::bReadReg(uint16_t address, uint16_t* value) {
  const uint16_t m = Mask();
  uint8_t answer[2] = {};
  const VenReqSetup setup = {1, VENREQ_REG_READ, m, static_cast<uint16_t>(address ^ m)};
  HRESULT hr = VenReq(setup, answer, sizeof answer, nullptr);
  if (FAILED(hr)) return hr;
  Sleep(1);
  // Clears the first answer so none of its bytes can pass for part of the second.
  answer[0] = answer[1] = 0;
  uint32_t got = 0;
  hr = VenReq(setup, answer, sizeof answer, &got);
  if (FAILED(hr)) return hr;
  if (got < sizeof answer) return E_FAIL;  // a short answer holds no value
  // The high byte comes first: 0x12, 0x34 gives 0x1234.
  if (value) *value = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
  return S_OK;
}

// Address and value are XORed with the same mask, which, unlike in bReadReg, is not sent along.
HRESULT CUsb::bWriteReg(uint16_t address, uint16_t value) {
  const uint16_t m = Mask();
  return VenRegWrite(VENREQ_REG_WRITE, address ^ m, value ^ m);
}

HRESULT CUsb::bWriteBitDepthReg(uint16_t value) { return bWriteReg(0x0200, value); }

HRESULT CUsb::bWriteRegTable(const RegPair* table, uint32_t words) {
  return WalkTable(table, words, [this](RegPair p) { return bWriteReg(p.address, p.value); });
}

HRESULT CUsb::bWriteSensorTable(const RegPair* table, uint32_t words) {
  // The mask is read once for the whole table, whereas bWriteRegTable gets it anew for each entry
  // through bWriteReg.
  const uint16_t m = Mask();
  return WalkTable(table, words, [this, m](RegPair p) {
    return VenRegWrite(VENREQ_SENSOR_WRITE, p.address ^ m, p.value ^ m);
  });
}

HRESULT CUsb::bWriteSensor8Table(const RegPair* table, uint32_t words) {
  return WalkTable(table, words, [this](RegPair p) {
    // The address's high byte selects the register and its low byte joins the 8-bit value. Address
    // 0x3012 with value 0x45 becomes a write of 0x1245 to 0x1030; the upper byte of the value is
    // dropped.
    const uint16_t page = static_cast<uint16_t>(0x1000 | p.address >> 8);
    return bWriteReg(page, static_cast<uint16_t>((p.address & 0xFF) << 8 | (p.value & 0xFF)));
  });
}

// Writes one value to two registers, chosen by the low and high bytes of reg: 0x0312 goes to
// 0x1012, then 0x1103. If the first write fails, the second is not sent.
HRESULT CUsb::bWriteDualReg(uint16_t reg, uint16_t value) {
  const HRESULT hr = bWriteReg(static_cast<uint16_t>(0x1000 | (reg & 0xFF)), value);
  if (FAILED(hr)) return hr;
  return bWriteReg(static_cast<uint16_t>(0x1100 | reg >> 8), value);
}

HRESULT CUsb::bWriteDualTable(const RegPair* table, uint32_t words) {
  return WalkTable(table, words, [this](RegPair p) { return bWriteDualReg(p.address, p.value); });
}

// The same masking as bWriteReg, with the request code chosen by the caller.
HRESULT CUsb::bWriteCmosReg(uint8_t request, uint16_t address, uint16_t value) {
  const uint16_t m = Mask();
  return VenRegWrite(request, address ^ m, value ^ m);
}

HRESULT CUsb::bWriteCmosTable(uint8_t request, const RegPair* table, uint32_t words) {
  return WalkTable(table, words,
                   [this, request](RegPair p) { return bWriteCmosReg(request, p.address, p.value); });
}

// The address goes out unmasked here, unlike in bWriteCmosReg. Three bytes are requested, but two
// are enough and the third is ignored.
HRESULT CUsb::bGetCmosReg(uint8_t request, uint16_t address, uint16_t* value) {
  uint8_t answer[3] = {};
  uint32_t got = 0;
  const HRESULT hr = VenReq({1, request, 0, address}, answer, sizeof answer, &got);
  if (FAILED(hr)) return hr;
  if (got < 2) return E_FAIL;  // the value is in the first two bytes
  if (value) *value = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
  return S_OK;
}

// Packs a 12-bit register and a 28-bit value into five bytes, lowest bits first; higher bits are
// dropped. Register 0x123 with value 0x4567 gives 23 71 56 04 00 in hex, before the key is
// applied.
HRESULT CUsb::bWriteCcdReg(uint16_t reg, uint32_t value) {
  const uint8_t key = CcdKey(sessionWord);
  uint8_t data[5] = {
      static_cast<uint8_t>(reg & 0xFF),
      static_cast<uint8_t>((reg >> 8 & 0x0F) | (value & 0x0F) << 4),
      static_cast<uint8_t>(value >> 4),
      static_cast<uint8_t>(value >> 12),
      static_cast<uint8_t>(value >> 20),
  };
  // The same key byte covers all five bytes, so it must be applied after packing.
  for (uint8_t& b : data) b ^= key;
  return VenReq({0, VENREQ_CCD_WRITE, 0, 0}, data, sizeof data, nullptr);
}

// byteLength counts bytes, not pairs, and VenReq limits it to 0xFFFF. The pairs go out unmasked,
// just as they lie in memory, so a REGPAIR_SLEEP entry is sent like any other and causes no wait
// here.
HRESULT CUsb::bWriteRegBulk(uint32_t byteLength, const RegPair* pairs) {
  if (byteLength && !pairs) return E_POINTER;
  if (LogDeviceOn()) {
    for (uint32_t i = 0; i < byteLength / sizeof(RegPair); ++i) {
      LogMessage("%s: 0x%04x, 0x%04x", "bWriteRegBulk", pairs[i].address, pairs[i].value);
    }
  }
  return VenReq({0, VENREQ_REG_BULK, 0, 0}, const_cast<RegPair*>(pairs), byteLength, nullptr);
}

HRESULT CUsb::bReadFPGA(uint16_t reg, uint16_t* value) {
  uint8_t answer[4] = {};
  const HRESULT hr = VenReq({1, VENREQ_FPGA_READ, 0, reg}, answer, sizeof answer, nullptr);
  if (FAILED(hr)) return hr;
  // The transfer count is not needed: answer starts zeroed, so a reply too short to reach byte 2
  // leaves 0 there and fails this test.
  if (answer[2] != FPGA_READ_OK) {
    if (LogErrorOn()) LogMessage("%s: err, 0x%02x", "bReadFPGA", unsigned(answer[0]));
    return E_FAIL;
  }
  if (value) *value = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
  return S_OK;
}

// The status byte is passed on without being judged, so S_OK only means that both bytes arrived.
// Either output pointer may be null.
HRESULT CUsb::bReadSonyI2C(uint16_t reg, uint8_t* value, uint8_t* status) {
  uint8_t answer[2] = {};
  uint32_t got = 0;
  const HRESULT hr = VenReq({1, VENREQ_SONY_I2C_STATUS, 0, reg}, answer, sizeof answer, &got);
  if (FAILED(hr)) return hr;
  if (got < sizeof answer) return E_FAIL;  // no status byte
  if (value) *value = answer[0];
  if (status) *status = answer[1];
  return S_OK;
}

// The array parameter is really a pointer, so the size 16 is written out instead of using sizeof.
// A shorter answer is terminated where it ends: 5 bytes put the zero at index 5. An empty one is a
// failure.
HRESULT CUsb::VenVersion(uint8_t request, char version[16]) {
  if (!version) return E_POINTER;
  uint32_t got = 0;
  const HRESULT hr = VenReq({1, request, 0, 0}, version, 16, &got);
  if (FAILED(hr)) return hr;
  if (got == 0) return E_FAIL;
  if (got < 16) version[got] = '\0';
  return S_OK;
}

HRESULT CUsb::GetFwVersion(char version[16]) { return VenVersion(VENREQ_FWVER, version); }

HRESULT CUsb::GetHwVersion(char version[16]) { return VenVersion(VENREQ_HWVER, version); }

HRESULT CUsb::DeviceReset() { return VenCmd(VENREQ_DEVICE_RESET, 0, 0); }

// Does nothing on the WinUSB path or when closed. The outcome of the reset is not reported to the
// caller.
void CUsb::ResetPort() {
  if (!kernelDriver || !IsOpen()) return;
  if (LogInfoOn()) LogMessage("%s", "ResetPort");
  DWORD got = 0;
  KernelIoctl(IOCTL_QUILLON_RESET_PORT, nullptr, 0, nullptr, 0, &got);
}
