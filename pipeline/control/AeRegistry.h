// The auto-exposure defaults kept once per user for every camera: policy,
// threshold, longest automatic time and highest automatic gain. Read and
// written directly each time, never cached.
#pragma once
#include <cstdint>

// The defaults of the automatic limits: longest time (microseconds) and
// highest gain (percent).
constexpr uint32_t AE_DEFAULT_MAX_TIME = 350000;
constexpr uint16_t AE_DEFAULT_MAX_GAIN = 500;

// Under HKEY_CURRENT_USER.
constexpr const wchar_t* AE_REGISTRY_KEY = L"Software\\VARDENT\\dshow";

// False, with the outputs untouched, when the key does not open; else
// every output filled (a value that is not a 4-byte REG_DWORD takes its
// default) and clamped.
bool ReadAeRegistry(uint8_t& policy, uint8_t& threshold, uint32_t& time, uint16_t& gain);
// Write as passed, unclamped; nothing happens when the key cannot be made.
void WriteAePolicy(uint8_t policy);
void WriteAeThreshold(uint8_t threshold);
void WriteAeTimeGain(uint32_t time, uint16_t gain);

// The same under another sub-key of HKEY_CURRENT_USER.
bool ReadAeRegistryAt(const wchar_t* subKey, uint8_t& policy, uint8_t& threshold, uint32_t& time,
                      uint16_t& gain);
void WriteAeValueAt(const wchar_t* subKey, const wchar_t* name, uint32_t value);
