// Setters of the on-camera image processor: switches, Bayer pattern,
// colour matrix, white-balance gains, gamma memory and measuring windows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "device/FpgaRegisters.h"

namespace {

// Keeps the low 16 bits, so a negative coordinate wraps: -4 becomes 65532.
uint16_t Word(int32_t v) { return static_cast<uint16_t>(v); }

void LogSwitch(const char* name, bool on) {
  if (LogInfoOn()) LogMessage("%s = %s", name, TrueFalse(on));
}

void LogSetting(const char* name, int32_t value) {
  if (LogInfoOn()) LogMessage("%s = %d", name, value);
}

// Element x 1023 truncated toward zero, held at the s16 range.
int16_t MatrixRegister(double element) {
  // 1.0 becomes 1023 and -0.5 becomes -511, since -511.5 is cut toward zero.
  const double v = std::trunc(element * ISP_MATRIX_ONE);
  // std::clamp would let a NaN through, and converting that to an integer is undefined, so it
  // becomes 0 first.
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

void LogGammaTable(const uint16_t* t, uint32_t n) {
  // Eight entries go on a line. Table sizes are powers of two, so only tables of fewer than eight
  // entries, depth 0 to 2, log nothing here.
  for (uint32_t i = 0; i + 8 <= n; i += 8) {
    LogMessage(
        "%s: [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, "
        "[%u] = %hu",
        "IspSetGamma", i, t[i], i + 1, t[i + 1], i + 2, t[i + 2], i + 3, t[i + 3], i + 4, t[i + 4],
        i + 5, t[i + 5], i + 6, t[i + 6], i + 7, t[i + 7]);
  }
}

}  // namespace

HRESULT CUsb::IspEn() {
  LogSwitch("IspEn", true);
  return bWriteReg(REG_ISP_ENABLE, 1);
}

// Like IspEn this can only switch on, while the matrix and white-balance switches also write 0.
HRESULT CUsb::IspEnGamma() {
  LogSwitch("IspEnGamma", true);
  return bWriteReg(REG_ISP_GAMMA_ON, 1);
}

HRESULT CUsb::IspEnMatrix(bool on) {
  LogSwitch("IspEnMatrix", on);
  return bWriteReg(REG_ISP_MATRIX_ON, on ? 1 : 0);
}

HRESULT CUsb::IspEnWB(bool on) {
  LogSwitch("IspEnWB", on);
  return bWriteReg(REG_ISP_WB_ON, on ? 1 : 0);
}

HRESULT CUsb::IspSetBayer(int32_t pattern) {
  LogSetting("IspSetBayer", pattern);
  return bWriteReg(REG_ISP_BAYER, static_cast<uint16_t>(pattern));
}

HRESULT CUsb::IspSetDebayer(int32_t setting) {
  LogSetting("IspSetDebayer", setting);
  return bWriteReg(REG_ISP_DEBAYER, static_cast<uint16_t>(setting));
}

// The first failing write ends the upload.
HRESULT CUsb::IspSetMatrix(const double m[9]) {
  if (!m) return E_POINTER;
  int16_t r[9];
  // All nine elements are converted before the first write, so the log can show the exact register
  // values beside the input.
  for (int i = 0; i < 9; ++i) r[i] = MatrixRegister(m[i]);
  if (LogDeviceOn()) {
    LogMessage("%s: %f, %f, %f, %f, %f, %f, %f, %f, %f", "IspSetMatrix", m[0], m[1], m[2], m[3],
               m[4], m[5], m[6], m[7], m[8]);
    LogMessage("%s: %hd, %hd, %hd, %hd, %hd, %hd, %hd, %hd, %hd", "IspSetMatrix", r[0], r[1], r[2],
               r[3], r[4], r[5], r[6], r[7], r[8]);
  } else if (LogInfoOn()) {
    LogMessage("%s", "IspSetMatrix");
  }
  for (int i = 0; i < 9; ++i) {
    // Element i goes to 0x6000 + 0x200 * i, the last to 0x7000. After a failure the later elements
    // are not sent, so the camera may hold a mix of the new and the previous matrix.
    const HRESULT hr = bWriteReg(static_cast<uint16_t>(REG_ISP_MATRIX + REG_ISP_STEP * i),
                                 static_cast<uint16_t>(r[i]));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// All three gains are written whatever fails; the last write's result.
HRESULT CUsb::IspSetWB(const int32_t gains[3]) {
  if (!gains) return E_POINTER;
  if (LogDeviceOn()) {
    LogMessage("%s: %d, %d, %d", "IspSetWB", gains[0], gains[1], gains[2]);
  } else if (LogInfoOn()) {
    LogMessage("%s", "IspSetWB");
  }
  HRESULT hr = S_OK;
  for (int i = 0; i < 3; ++i) {
    // The gains go to 0xD400, 0xD600 and 0xD800, unscaled and cut to their low 16 bits.
    hr = bWriteReg(static_cast<uint16_t>(REG_ISP_WB + REG_ISP_STEP * i),
                   static_cast<uint16_t>(gains[i]));
  }
  return hr;
}

// Blocks of 1024 entries; the last block of a table shorter than one block
// is padded with zeros, so nothing past the table is read.
HRESULT CUsb::IspSetGamma(const uint16_t* table, uint32_t depth) {
  if (!table) return E_POINTER;
  // Checked before the shift below. At depth 16 the last block starts at entry 64512 and its
  // wIndex is 0xA000, which still fits in 16 bits.
  if (depth > GAMMA_MAX_DEPTH) return E_INVALIDARG;
  const uint32_t n = 1u << depth;
  if (LogInfoOn()) LogMessage("%s: bitdepth = %u, n = %u", "IspSetGamma", depth, n);
  // The full table is logged only when the info and the LUT flags are both on.
  if (LogInfoOn() && LogLutOn()) LogGammaTable(table, n);
  // Declared outside the loop because block may point into it until the request has been made.
  std::vector<uint16_t> padded;
  for (uint32_t first = 0; first < n; first += GAMMA_BLOCK_ENTRIES) {
    const uint16_t* block = table + first;
    // n is a power of two, so this holds only for depths below 10, where the whole table is one
    // short block.
    if (n - first < GAMMA_BLOCK_ENTRIES) {
      padded.assign(GAMMA_BLOCK_ENTRIES, 0);
      memcpy(padded.data(), block, (n - first) * sizeof(uint16_t));
      block = padded.data();
    }
    // wIndex advances by half the entry count: depth 12 sends four blocks, at 0x2200, 0x2400,
    // 0x2600 and 0x2800.
    const VenReqSetup setup = {0, VENREQ_GAMMA, 0,
                               static_cast<uint16_t>(GAMMA_WINDEX_BASE + first / 2)};
    const HRESULT hr = VenReq(setup, const_cast<uint16_t*>(block),
                              GAMMA_BLOCK_ENTRIES * sizeof(uint16_t), nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The window {x, width, y, height} as x / 4, y, width / 4, height from
// base on: in one plain bulk request from ISP version 51, else as four
// scrambled writes.
HRESULT CUsb::WriteIspRect(uint16_t base, const uint16_t window[4]) {
  // The input pairs each position with its size, but the registers take both positions first,
  // hence the swapped middle indices. x 64, width 640, y 48, height 480 become 16, 48, 160, 480.
  // The divisions round down, so an x of 10 becomes 2.
  const uint16_t v[4] = {static_cast<uint16_t>(window[0] / 4), window[2],
                         static_cast<uint16_t>(window[1] / 4), window[3]};
  RegPair pairs[4];
  for (int i = 0; i < 4; ++i) {
    pairs[i] = {static_cast<uint16_t>(base + REG_ISP_RECT_STEP * i), v[i]};
  }
  // An ispVersion of 0, which the open in IspCameraModel stores when the version request fails,
  // takes the single writes below.
  if (ispVersion > 50) return bWriteRegBulk(sizeof pairs, pairs);
  for (const RegPair& p : pairs) {
    const HRESULT hr = bWriteReg(p.address, p.value);
    // Stopping here leaves the registers already written with their new values, so the window can
    // be partly updated.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CUsb::IspSetAWBRect(int32_t x, int32_t width, int32_t y, int32_t height) {
  const uint16_t w[4] = {Word(x), Word(width), Word(y), Word(height)};
  if (LogErrorOn()) LogMessage("%s = %hu, %hu, %hu, %hu", "IspSetAWBRect", w[0], w[1], w[2], w[3]);
  return WriteIspRect(REG_ISP_AWB_RECT, w);
}

HRESULT CUsb::IspSetAERect(int32_t x, int32_t width, int32_t y, int32_t height) {
  const uint16_t w[4] = {Word(x), Word(width), Word(y), Word(height)};
  if (LogInfoOn()) LogMessage("%s: %hu, %hu, %hu, %hu", "IspSetAERect", w[0], w[1], w[2], w[3]);
  return WriteIspRect(REG_ISP_AE_RECT, w);
}

// True from ISP version 56 on. It only reports the capability: IspSetABBRect does not consult it.
bool CUsb::bIspHasAbbRect() { return ispVersion > 55; }

// Black balance: the camera has no registers for it; the calls are logged.
HRESULT CUsb::IspEnBB(bool on) {
  LogSwitch("IspEnBB", on);
  return S_OK;
}

HRESULT CUsb::IspSetBB(const uint16_t offsets[3]) {
  // A null pointer is refused even when logging is off and the offsets would not be read.
  if (!offsets) return E_POINTER;
  if (LogInfoOn()) LogMessage("%s: %hu, %hu, %hu", "IspSetBB", offsets[0], offsets[1], offsets[2]);
  return S_OK;
}

HRESULT CUsb::IspSetABBRect(int32_t x, int32_t width, int32_t y, int32_t height) {
  if (LogInfoOn()) {
    // Logged as the same 16-bit words that the other two window setters send.
    LogMessage("%s: %hu, %hu, %hu, %hu", "IspSetABBRect", Word(x), Word(width), Word(y),
               Word(height));
  }
  return S_OK;
}
