// An owned registry key handle, closed on destruction.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

class RegistryKey {
 public:
  RegistryKey() = default;
  explicit RegistryKey(HKEY key) : key_(key) {}
  ~RegistryKey() { Close(); }
  RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Creates or opens a non-volatile key with all access; empty on failure.
  static RegistryKey Create(HKEY root, const wchar_t* subKey);
  // Opens an existing key for reading; empty on failure.
  static RegistryKey OpenForRead(HKEY root, const wchar_t* subKey);

  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

  // A REG_DWORD of exactly 4 bytes, else nothing.
  std::optional<uint32_t> ReadDword(const wchar_t* name) const;
  // The value's bytes whatever its type; empty when missing or empty.
  std::vector<uint8_t> ReadBytes(const wchar_t* name) const;
  bool WriteDword(const wchar_t* name, uint32_t value) const;
  bool WriteBinary(const wchar_t* name, const uint8_t* bytes, size_t length) const;

 private:
  void Close();
  HKEY key_ = nullptr;
};
