// Default bodies of the transport's overridable operations, and the small
// bodies the model families share: frame memory, reload, sequencer,
// heartbeat, hardware events and sensor temperature.
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "device/FpgaRegisters.h"

// What a model lacks.
HRESULT CUsb::bTrigger(uint16_t) { return E_NOTIMPL; }
// The getters in this group return without touching their out pointer, so a caller has to test the
// HRESULT before it reads the value.
HRESULT CUsb::GetTemperature(int16_t*) { return E_NOTIMPL; }
HRESULT CUsb::Reserved7() { return E_NOTIMPL; }
HRESULT CUsb::SetBandwidth(uint8_t, uint8_t) { return E_NOTIMPL; }
HRESULT CUsb::GetFpgaVersion(uint16_t*) { return E_NOTIMPL; }
HRESULT CUsb::SetFocusPos(int32_t) { return E_NOTIMPL; }
HRESULT CUsb::SetAfZone(int32_t) { return E_NOTIMPL; }
HRESULT CUsb::GetFocusPos(int32_t*) { return E_NOTIMPL; }
HRESULT CUsb::GetAfZone(int32_t*) { return E_NOTIMPL; }
HRESULT CUsb::GetAfValue(int32_t*) { return E_NOTIMPL; }
HRESULT CUsb::SetAfMode(int32_t) { return E_NOTIMPL; }
HRESULT CUsb::GetAfMode(int32_t*) { return E_NOTIMPL; }
HRESULT CUsb::SetSequencerOnOff(bool) { return E_NOTIMPL; }
HRESULT CUsb::SetSequencerExpoTime(uint32_t, uint32_t) { return E_NOTIMPL; }
HRESULT CUsb::SetSequencerExpoGain(uint32_t, uint32_t) { return E_NOTIMPL; }
HRESULT CUsb::IspSetDenoise(uint8_t) { return E_NOTIMPL; }
HRESULT CUsb::SetAePercent(uint8_t) { return E_NOTIMPL; }
HRESULT CUsb::IspSetUsm(int32_t, int32_t, int32_t) { return E_NOTIMPL; }
HRESULT CUsb::GetOptionId57(int32_t*) { return E_NOTIMPL; }
HRESULT CUsb::SetGlobalResetMode(int32_t) { return E_NOTIMPL; }
HRESULT CUsb::GetGlobalResetMode(int32_t*) { return E_NOTIMPL; }
HRESULT CUsb::Reserved73() { return E_NOTIMPL; }
HRESULT CUsb::Reserved74() { return E_NOTIMPL; }

// Nothing to do.
void CUsb::OnTriggerMode() {}
void CUsb::OnNotify(int32_t) {}
void CUsb::OnStart() {}
void CUsb::OnRoiChange() {}
// Succeeds instead of answering E_NOTIMPL, so a model that writes no sensor window does not look
// like a failed call.
HRESULT CUsb::SetSensorRoi(const RECT&) { return S_OK; }
void CUsb::AdjustLevelRangeRoi(const RECT&, uint32_t[2]) {}

// Constants.
uint8_t CUsb::GetAuxByte() { return auxByte; }
bool CUsb::bIspNoGammaTable() { return false; }
int32_t CUsb::GetResFrameRate(uint32_t) { return 1; }
// The default maximum of 0 lies below the default minimum of 1, so the pair describes an empty
// range until a model overrides it.
int32_t CUsb::GetPreciseFrameRateMax() { return 0; }
int32_t CUsb::GetPreciseFrameRateMin() { return 1; }
int32_t CUsb::ReadLatchedWord() { return -1; }
uint16_t CUsb::CheckFocusPos() { return 0; }
bool CUsb::bHasReload() { return false; }
bool CUsb::bHasSequencer() { return false; }
bool CUsb::bHasExtraFeature() { return false; }
bool CUsb::bIspHasUsm() { return false; }
bool CUsb::bIspHasDenoise() { return false; }
bool CUsb::bHasAePercent() { return false; }
int32_t CUsb::GetLevelRangeAlign() { return 4; }

// The flush command goes out while REG_DDR_FLUSH holds 1, and each step runs only if the one
// before it succeeded. The sleeps add up to a nominal 32 ms, all spent on the calling thread.
HRESULT CUsb::DdrFlush() {
  if (LogInfoOn()) LogMessage("%s", "DdrFlush");
  HRESULT hr = bWriteReg(REG_DDR_FLUSH, 1);
  if (FAILED(hr)) return hr;
  Sleep(1);
  hr = VenRegWrite(VENREQ_DDR_FLUSH, 0, 0);
  if (FAILED(hr)) return hr;
  Sleep(30);
  hr = bWriteReg(REG_DDR_FLUSH, 0);
  if (FAILED(hr)) return hr;
  Sleep(1);
  return S_OK;
}

HRESULT CUsb::DdrRealtime(bool on) {
  if (LogInfoOn()) LogMessage("%s: %s", "DdrRealtime", TrueFalse(on));
  return bWriteReg(REG_DDR_REALTIME, on ? 1 : 0);
}

// In a trigger mode the reload register is pulsed, else only cleared.
HRESULT CUsb::Reload(int32_t) {
  // A reload in trigger mode leaves the register at 1, so it has to go back to 0 first or the next
  // 1 would change nothing.
  const HRESULT hr = bWriteReg(REG_RELOAD, 0);
  if (FAILED(hr) || !triggerMode) return hr;
  return bWriteReg(REG_RELOAD, 1);
}

// The register holds n - 1; no entry at all cannot be written.
HRESULT CUsb::SetSequencerNumber(uint32_t n) {
  // 0 would wrap to 0xFFFF in the subtraction, and 0x10000 is the largest count whose n - 1 still
  // fits the register: 1 is stored as 0, 0x10000 as 0xFFFF.
  if (n == 0 || n > 0x10000) return E_INVALIDARG;
  return bWriteReg(REG_SEQUENCER_NUMBER, static_cast<uint16_t>(n - 1));
}

HRESULT CUsb::GetSequencerNumber(uint16_t* n) {
  if (!n) return E_POINTER;
  uint16_t v = 0;
  const HRESULT hr = bReadReg(REG_SEQUENCER_NUMBER_READ, &v);
  if (FAILED(hr)) return hr;
  *n = static_cast<uint16_t>(v + 1);
  return S_OK;
}

// Only bit 0 counts: a reading of 3 gives 1, a reading of 2 gives 0.
HRESULT CUsb::GetSequencerOnOff(uint8_t* on) {
  if (!on) return E_POINTER;
  uint16_t v = 0;
  const HRESULT hr = bReadReg(REG_SEQUENCER_ONOFF_READ, &v);
  if (FAILED(hr)) return hr;
  *on = static_cast<uint8_t>(v & 1);
  return S_OK;
}

// The camera answers with two bytes, high byte first: 0x03, 0xE8 is 1000. On failure *ms keeps its
// old value.
HRESULT CUsb::GetHeartbeat(int32_t* ms) {
  if (!ms) return E_POINTER;
  uint8_t answer[2] = {};
  uint32_t got = 0;
  const HRESULT hr = VenReq({1, VENREQ_HEARTBEAT_GET, 0, 0}, answer, sizeof answer, &got);
  if (FAILED(hr)) return hr;
  // A single byte would leave the low half at its initial 0 and pass for a valid interval.
  if (got != sizeof answer) return E_FAIL;
  *ms = answer[0] << 8 | answer[1];
  return S_OK;
}

HRESULT CUsb::SetHeartbeat(uint16_t ms) { return VenCmd(VENREQ_HEARTBEAT_SET, 0, ms); }

// The result travels in the HRESULT itself: 1 for a nonzero answer, else 0. These equal S_FALSE
// and S_OK, so SUCCEEDED holds for both and the caller has to compare the value.
HRESULT CUsb::GetEventHardware(uint16_t type) {
  uint8_t answer = 0;
  uint32_t got = 0;
  const VenReqSetup setup = {1, VENREQ_EVENT_GET, 0, static_cast<uint16_t>(type ^ Mask())};
  const HRESULT hr = VenReq(setup, &answer, 1, &got);
  if (FAILED(hr)) return hr;
  if (got != 1) return E_FAIL;
  return answer ? 1 : 0;
}

HRESULT CUsb::SetEventHardware(uint16_t type, uint32_t value) {
  if (type < EVENT_TYPE_FIRST || type > EVENT_TYPE_LAST) return E_INVALIDARG;
  // One Mask() result serves both words, so type and value carry the same mask. Only the low byte
  // of the value is kept: 0x1FF counts as 0xFF.
  const uint16_t m = Mask();
  return VenCmd(VENREQ_EVENT_SET, type ^ m, static_cast<uint16_t>((value & 0xFF) ^ m));
}

// Directions 0..3 pulse; 4 with no time stops a running pulse.
HRESULT CUsb::ST4PlusGuide(uint32_t direction, uint32_t ms) {
  const bool stop = direction == 4 && ms == 0;
  // The quotient by 30 has to fit 16 bits, which limits a pulse to 1966079 ms. Direction 4 with a
  // nonzero time is refused.
  if ((direction > 3 && !stop) || ms / 30 > 0xFFFF) return E_INVALIDARG;
  // Each direction has its own request code, counted up from VENREQ_ST4_GUIDE. The time is sent as
  // remainder and quotient of 30: 1000 ms becomes 10 and 33, and a stop sends 0 and 0.
  return VenCmd(static_cast<uint8_t>(VENREQ_ST4_GUIDE + direction), static_cast<uint16_t>(ms % 30),
                static_cast<uint16_t>(ms / 30));
}

// 1 while a pulse runs; a failed read counts as none.
uint32_t CUsb::St4State() {
  uint8_t running = 0;
  uint32_t got = 0;
  if (FAILED(VenReq({1, VENREQ_ST4_STATE, 0, 0}, &running, 1, &got)) || got != 1) return 0;
  return running ? 1 : 0;
}

HRESULT CUsb::bReadFpgaVersion(uint16_t* version) { return bReadReg(REG_FPGA_VERSION, version); }

// Tenths of a degree, truncated toward zero; readings beyond the i16 range
// are held at its ends.
HRESULT CUsb::ReadSensorTemp(int16_t* tenths, uint16_t firstAddress, uint16_t firstValue,
                             uint16_t secondAddress, uint16_t secondValue, uint16_t lowAddress,
                             uint16_t highAddress) {
  if (!tenths) return E_POINTER;
  // Both writes come before the reads, in the order first, second. Any failure on the way returns
  // with *tenths untouched.
  HRESULT hr = bWriteReg(firstAddress, firstValue);
  if (FAILED(hr)) return hr;
  hr = bWriteReg(secondAddress, secondValue);
  if (FAILED(hr)) return hr;
  uint16_t low = 0, high = 0;
  hr = bReadReg(lowAddress, &low);
  if (FAILED(hr)) return hr;
  hr = bReadReg(highAddress, &high);
  if (FAILED(hr)) return hr;
  // Each register contributes only its low byte: high 0x02 and low 0xBC give 700.
  const int raw = (high & 0xFF) << 8 | (low & 0xFF);
  // The scale falls as raw rises: 700 gives 246.312 - 212.8 = 33.512 degrees, stored as 335.
  const double t = std::trunc((246.312 - raw * 0.304) * 10);
  // Only the lower end needs holding: raw 0 gives the maximum, 2463, while raw 65535 would give
  // -196763. The limit applies before the cast, since converting an out-of-range double to int16_t
  // is undefined.
  constexpr double lowest = std::numeric_limits<int16_t>::min();
  *tenths = static_cast<int16_t>(t < lowest ? lowest : t);
  return S_OK;
}
