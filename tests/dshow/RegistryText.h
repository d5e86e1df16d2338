// Registry reads of the registration tests.
#pragma once
#include <objbase.h>
#include <windows.h>

#include <string>

namespace dshowtest {

inline std::wstring GuidText(REFGUID guid) {
  wchar_t t[40];
  StringFromGUID2(guid, t, 40);
  return t;
}

// A string value under HKEY_CLASSES_ROOT, or "<none>".
inline std::wstring ClassesString(const std::wstring& key, const wchar_t* name) {
  wchar_t buffer[MAX_PATH] = {};
  DWORD size = sizeof(buffer);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS) {
    return L"<none>";
  }
  return buffer;
}

}  // namespace dshowtest
