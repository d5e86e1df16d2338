// Fixtures of the settings-store tests: a configuration area in memory and
// registry keys that are removed afterwards.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/control/CfgAreaAccess.h"
#include "pipeline/control/PresetFile.h"
#include "tests/support/GuardedBytes.h"

namespace controltest {

// The camera's whole 16-bit configuration area, name block included. The
// camera object adds 192 to non-negative addresses; device addresses wrap.
class MemoryCfgArea : public CfgAreaAccess {
 public:
  MemoryCfgArea() : bytes(0x10000) {
    for (uint32_t i = 0; i < CFG_AREA_NAME_BLOCK_SIZE; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  }

  HRESULT ReadEEPROM(int32_t address, uint8_t* buffer, uint32_t length) override {
    ++reads;
    if (failReads) return E_FAIL;
    const uint32_t n = std::min(length, readLimit);
    for (uint32_t i = 0; i < n; ++i) buffer[i] = bytes[(Device(address) + i) & 0xFFFF];
    return static_cast<HRESULT>(n);
  }

  HRESULT WriteEEPROM(int32_t address, const uint8_t* buffer, uint32_t length) override {
    ++writes;
    if (failWrites) return E_FAIL;
    const uint32_t n = std::min(length, writeLimit);
    for (uint32_t i = 0; i < n; ++i) bytes[(Device(address) + i) & 0xFFFF] = buffer[i];
    return static_cast<HRESULT>(n);
  }

  // Bytes at an address as the store sees it.
  uint8_t* at(uint32_t address) { return bytes.data() + CFG_AREA_NAME_BLOCK_SIZE + address; }

  std::vector<uint8_t> bytes;
  bool failReads = false;
  bool failWrites = false;
  uint32_t readLimit = 0xFFFFFFFF;  // most bytes one read answers
  uint32_t writeLimit = 0xFFFFFFFF;  // most bytes one write takes
  int reads = 0;
  int writes = 0;

 private:
  static uint32_t Device(int32_t address) {
    return static_cast<uint32_t>(address >= 0 ? address + int32_t{CFG_AREA_NAME_BLOCK_SIZE} : address);
  }
};

// A model name no other test uses; its registry key is deleted when the
// guard ends.
class ModelKeyGuard {
 public:
  ModelKeyGuard() {
    static LONG counter = 0;
    model = L"NebryxTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(InterlockedIncrement(&counter));
    subKey = L"Software\\VARDENT\\dshow\\" + model;
  }
  ~ModelKeyGuard() { RegDeleteTreeW(HKEY_CURRENT_USER, subKey.c_str()); }
  ModelKeyGuard(const ModelKeyGuard&) = delete;
  ModelKeyGuard& operator=(const ModelKeyGuard&) = delete;

  bool SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) const {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return false;
    const LONG rc = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  }
  bool SetDword(const wchar_t* name, uint32_t v) const { return SetRaw(name, REG_DWORD, &v, sizeof v); }
  bool Delete(const wchar_t* name) const {
    return RegDeleteKeyValueW(HKEY_CURRENT_USER, subKey.c_str(), name) == ERROR_SUCCESS;
  }

  // Type and bytes of a value; type 0 when missing.
  std::pair<DWORD, std::vector<uint8_t>> Query(const wchar_t* name) const {
    DWORD type = 0, size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                     nullptr, &size) != ERROR_SUCCESS)
      return {0, {}};
    std::vector<uint8_t> bytes(size);
    RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                 bytes.data(), &size);
    bytes.resize(size);
    return {type, bytes};
  }

  std::wstring model;
  std::wstring subKey;
};

using ::GuardedBytes;

// ParsePresets over a copy of the image that ends at an inaccessible page.
inline int32_t ParsePresetsGuarded(const std::vector<uint8_t>& image, const wchar_t* identity,
                                   std::vector<PresetRecord>& table) {
  const GuardedBytes guarded(image);
  return ParsePresets(guarded.data(), image.size(), identity, table);
}

}  // namespace controltest
