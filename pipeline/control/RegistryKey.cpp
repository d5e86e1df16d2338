/*
 * Wraps the Win32 registry calls in a move-only owner of one key handle. Opening or creating
 * yields an object with a null handle on failure, and the status code is dropped there. Reads and
 * writes pass the held handle on and reduce the status to an optional, a byte vector or a bool.
 */
#include "pipeline/control/RegistryKey.h"

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  // Without this test a self-move would close the handle and lose it.
  if (this != &other) {
    Close();
    key_ = other.key_;
    // Leaves the source empty, so the two destructors do not close one handle twice.
    other.key_ = nullptr;
  }
  return *this;
}

void RegistryKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

RegistryKey RegistryKey::Create(HKEY root, const wchar_t* subKey) {
  HKEY key = nullptr;
  const LONG rc = RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return RegistryKey(rc == ERROR_SUCCESS ? key : nullptr);
}

RegistryKey RegistryKey::OpenForRead(HKEY root, const wchar_t* subKey) {
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExW(root, subKey, 0, KEY_READ, &key);
  return RegistryKey(rc == ERROR_SUCCESS ? key : nullptr);
}

std::optional<uint32_t> RegistryKey::ReadDword(const wchar_t* name) const {
  DWORD type = 0, data = 0, size = sizeof(data);
  const LONG rc = RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  // A stored REG_DWORD may be shorter than 4 bytes and still read successfully, so the size is
  // checked as well.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(data)) return std::nullopt;
  return data;
}

std::vector<uint8_t> RegistryKey::ReadBytes(const wchar_t* name) const {
  // The value may change between the two calls: ask again while it grows.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    if (RegQueryValueExW(key_, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
      return {};
    std::vector<uint8_t> bytes(size);
    const LONG rc = RegQueryValueExW(key_, name, nullptr, nullptr, bytes.data(), &size);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) return {};
    // The value may have shrunk since the size query: 12 bytes announced and 8 read leave 8.
    bytes.resize(size);
    return bytes;
  }
  // A value that outgrew its buffer four times in a row looks the same as a missing one.
  return {};
}

bool RegistryKey::WriteDword(const wchar_t* name, uint32_t value) const {
  const DWORD data = value;
  return RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof(data)) == ERROR_SUCCESS;
}

bool RegistryKey::WriteBinary(const wchar_t* name, const uint8_t* bytes, size_t length) const {
  return RegSetValueExW(key_, name, 0, REG_BINARY, length ? bytes : nullptr,
                        static_cast<DWORD>(length)) == ERROR_SUCCESS;
}
