/*
 * Reads and writes the per-user auto-exposure defaults as DWORD values, with the sub-key as a
 * parameter; the plain functions pass AE_REGISTRY_KEY on. Limits are applied on reading alone, so
 * a value written out of range is stored as it is and brought into range when it is next read.
 */
#include "pipeline/control/AeRegistry.h"

#include <algorithm>

#include "pipeline/control/RegistryKey.h"

namespace {

uint32_t ReadOr(const RegistryKey& key, const wchar_t* name, uint32_t def) {
  return key.ReadDword(name).value_or(def);
}

}  // namespace

bool ReadAeRegistryAt(const wchar_t* subKey, uint8_t& policy, uint8_t& threshold, uint32_t& time,
                      uint16_t& gain) {
  const RegistryKey key = RegistryKey::OpenForRead(HKEY_CURRENT_USER, subKey);
  if (!key) return false;
  // Each value is limited while still 32 bits wide: a stored AeThreshold of 260 becomes 15, where
  // narrowing first would give 4 and pass the range check. AePolicy is unsigned and needs no lower
  // bound.
  policy = static_cast<uint8_t>(std::min<uint32_t>(ReadOr(key, L"AePolicy", 1), 3));
  threshold = static_cast<uint8_t>(std::clamp<uint32_t>(ReadOr(key, L"AeThreshold", 5), 2, 15));
  time = std::clamp<uint32_t>(ReadOr(key, L"AeTime", AE_DEFAULT_MAX_TIME), 10000, 5000000);
  gain = static_cast<uint16_t>(std::clamp<uint32_t>(ReadOr(key, L"AeAgain", AE_DEFAULT_MAX_GAIN), 100, 5000));
  return true;
}

void WriteAeValueAt(const wchar_t* subKey, const wchar_t* name, uint32_t value) {
  const RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, subKey);
  if (key) key.WriteDword(name, value);
}

bool ReadAeRegistry(uint8_t& policy, uint8_t& threshold, uint32_t& time, uint16_t& gain) {
  return ReadAeRegistryAt(AE_REGISTRY_KEY, policy, threshold, time, gain);
}

void WriteAePolicy(uint8_t policy) { WriteAeValueAt(AE_REGISTRY_KEY, L"AePolicy", policy); }

void WriteAeThreshold(uint8_t threshold) { WriteAeValueAt(AE_REGISTRY_KEY, L"AeThreshold", threshold); }

void WriteAeTimeGain(uint32_t time, uint16_t gain) {
  WriteAeValueAt(AE_REGISTRY_KEY, L"AeTime", time);
  WriteAeValueAt(AE_REGISTRY_KEY, L"AeAgain", gain);
}
