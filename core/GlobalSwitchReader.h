// Reading the global switches from the registry: REG_DWORD values directly
// under HKEY_LOCAL_MACHINE\SYSTEM, applied once during process attach.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>

#include "core/ProcessFlags.h"

// The value the confirmation switches must hold to act.
constexpr uint32_t SWITCH_CONFIRMATION = 0x5E17A3;

// One raw query: true with the data when the value exists, is REG_DWORD and
// is exactly four bytes long.
using SwitchQuery = std::function<bool(const wchar_t* name, uint32_t& value)>;

// Applies every switch in table order to `switches` and `logFlags`.
void ApplyGlobalSwitches(const SwitchQuery& query, GlobalSwitches& switches, uint32_t& logFlags);

// Reads the switches from an open registry key.
void ReadGlobalSwitchesFrom(HKEY key, GlobalSwitches& switches, uint32_t& logFlags);

// Reads HKEY_LOCAL_MACHINE\SYSTEM into Switches and LogFlags; every switch
// keeps its default when the key cannot be opened.
void ReadGlobalSwitches();
