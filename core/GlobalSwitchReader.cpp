/*
 * Turns DWORD values under one registry key into the process-wide switch record and flag word.
 * ReadGlobalSwitches opens the key and hands it to ReadGlobalSwitchesFrom, which wraps it in a
 * query callback; ApplyGlobalSwitches then does the deciding and knows nothing of the registry, so
 * any other source of values can drive it. A value that is missing or malformed leaves its target
 * as it was.
 */
#include "core/GlobalSwitchReader.h"

#include <algorithm>

#include "core/LogFlags.h"

namespace {

// Level 2 does not include level 1's error bit, nor level 3 the debug bit: the levels select sets
// and are not cumulative.
uint32_t LogLevelBits(uint32_t level) {
  switch (level) {
    case 1: return LOG_ERROR;
    case 2: return LOG_DEBUG | LOG_DEVICE;
    case 3: return LOG_VERBOSE | LOG_DEVICE;
    default: return 0;
  }
}

// The five ISP and pipeline switches: only 0 acts, 1 keeps the default.
void ApplyOffSwitch(const SwitchQuery& query, const wchar_t* name, uint8_t& target) {
  uint32_t v = 0;
  if (query(name, v) && v == 0) target = 0;
}

}  // namespace

void ApplyGlobalSwitches(const SwitchQuery& query, GlobalSwitches& s, uint32_t& logFlags) {
  // One variable serves all the queries: it is read only after a query returned true, so a value
  // left by an earlier switch never leaks into a later one.
  uint32_t v = 0;
  // A plain 1 does nothing here; only the exact confirmation value turns the feature off and
  // clears its enable bit.
  if (query(L"DisableSIMD", v) && v == SWITCH_CONFIRMATION) {
    s.DisableSIMD = true;
    logFlags &= ~ENABLE_SIMD;
  }
  if (query(L"DisableIPP", v) && v == SWITCH_CONFIRMATION) {
    s.DisableIPP = true;
    logFlags &= ~ENABLE_IPP;
  }
  if (query(L"CpuPolicy", v)) s.CpuPolicy = std::min<uint32_t>(v, 2);
  if (query(L"LogLut", v) && v != 0) {
    s.LogLut = true;
    logFlags |= LOG_LUT;
  }
  if (query(L"DisableDefect", v) && v != 0) s.DisableDefect = true;
  if (query(L"LogLevel", v)) {
    s.LogLevel = std::min<uint32_t>(v, 3);
    // Bits are only added, so level 0 does not silence logging that logFlags already had on.
    logFlags |= LogLevelBits(s.LogLevel);
  }
  if (query(L"SlowGrab", v)) s.SlowGrab = static_cast<int32_t>(v);
  // Out-of-range counts are pulled to the nearest limit rather than ignored: 0 becomes 2 and 5000
  // becomes 1024.
  if (query(L"FrontEnd", v)) s.FrontEnd = std::clamp<uint32_t>(v, 2, 1024);
  if (query(L"BackEnd", v)) s.BackEnd = std::clamp<uint32_t>(v, 2, 1024);
  if (query(L"RealTime", v)) s.RealTime = std::min<uint32_t>(v, 2);
  ApplyOffSwitch(query, L"IspGamma", s.IspGamma);
  ApplyOffSwitch(query, L"IspMatrix", s.IspMatrix);
  ApplyOffSwitch(query, L"IspWB", s.IspWB);
  ApplyOffSwitch(query, L"PipelineMatrix", s.PipelineMatrix);
  ApplyOffSwitch(query, L"PipelineWB", s.PipelineWB);
}

void ReadGlobalSwitchesFrom(HKEY key, GlobalSwitches& switches, uint32_t& logFlags) {
  const SwitchQuery query = [key](const wchar_t* name, uint32_t& value) {
    // size goes in as the capacity and comes back as the stored length, so a longer value fails
    // the call and a shorter one fails the size test below.
    DWORD type = 0, data = 0, size = sizeof(data);
    const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(data)) return false;
    value = data;
    return true;
  };
  ApplyGlobalSwitches(query, switches, logFlags);
}

void ReadGlobalSwitches() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  ReadGlobalSwitchesFrom(key, Switches, LogFlags);
  RegCloseKey(key);
}
