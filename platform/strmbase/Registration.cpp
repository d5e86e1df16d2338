/*
 * Writes and removes the registry and filter mapper entries for a table of COM classes.
 * RegisterServerTable finds the module's path, opens a COM scope and goes through the rows; for
 * each it handles the class key and, where a row has set-up data, the filter entry through
 * RegisterFilterSetup. Registering writes the class key first, and unregistering removes it last.
 * The path depends on g_hInst, which the DLL entry routine must have set for a DLL to register
 * itself.
 */
#include "platform/strmbase/Registration.h"

#include <objbase.h>
#include <shlwapi.h>
#include <strmif.h>
#include <uuids.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/strmbase/DllEntryPoint.h"

namespace {

std::wstring ClsidKey(REFCLSID clsid) {
  // A GUID in braces takes 38 characters, 39 with the terminator, so 40 is enough.
  wchar_t text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return std::wstring(L"CLSID\\") + text;
}

HRESULT SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  // The size is in bytes and includes the terminator: "Both" is (4 + 1) * 2 = 10. A null name sets
  // the key's default value.
  const LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  return HRESULT_FROM_WIN32(rc);
}

HRESULT WriteClassKey(const CFactoryTemplate& row, const std::wstring& module) {
  HKEY clsidKey = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, ClsidKey(*row.clsid).c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &clsidKey, nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  HRESULT hr = SetString(clsidKey, nullptr, row.name);
  HKEY server = nullptr;
  if (SUCCEEDED(hr)) {
    rc = RegCreateKeyExW(clsidKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server,
                         nullptr);
    hr = HRESULT_FROM_WIN32(rc);
  }
  if (SUCCEEDED(hr)) hr = SetString(server, nullptr, module);
  if (SUCCEEDED(hr)) hr = SetString(server, L"ThreadingModel", L"Both");
  // The server key stays null when an earlier step failed, while the class key is open on every
  // path that gets here.
  if (server) RegCloseKey(server);
  RegCloseKey(clsidKey);
  return hr;
}

HRESULT DeleteClassKey(REFCLSID clsid) {
  // Deletes the key with its subkeys, so InprocServer32 goes too. A key that is already gone
  // counts as success.
  const DWORD rc = SHDeleteKeyW(HKEY_CLASSES_ROOT, ClsidKey(clsid).c_str());
  if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
  return HRESULT_FROM_WIN32(rc);
}

// COM for the time of a registration call.
class ComScope {
 public:
  ComScope() : hr_(CoInitialize(nullptr)) {}
  ~ComScope() {
    // S_FALSE, for a thread already initialised, is a success too and needs its own
    // CoUninitialize; a refused call, as on a thread in another apartment mode, must not be
    // balanced.
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

}  // namespace

bool ModulePath(wchar_t* path, DWORD size) {
  const DWORD n = GetModuleFileNameW(g_hInst, path, size);
  // A truncated path returns the full buffer size: with size 260, a result of 260 is a failure and
  // 259 the longest path accepted.
  return n != 0 && n < size;
}

HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER& setup, bool doRegister) {
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  if (!doRegister) {
    hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup.clsid);
    mapper->Release();
    // Nothing left to remove is what unregistering asks for.
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
  }
  // The pin records point into these inner vectors, so they must live until RegisterFilter
  // returns. The outer vector has its final size from the start, and each data() is taken only
  // after its inner vector is filled.
  std::vector<std::vector<REGPINTYPES>> types(setup.pinCount);
  std::vector<REGFILTERPINS> pins(setup.pinCount);
  for (UINT i = 0; i < setup.pinCount; ++i) {
    const AMOVIESETUP_PIN& p = setup.pins[i];
    for (UINT t = 0; t < p.mediaTypeCount; ++t) {
      types[i].push_back({p.mediaTypes[t].majorType, p.mediaTypes[t].subType});
    }
    pins[i] = {const_cast<LPWSTR>(p.name),
               p.rendered,
               p.output,
               p.zero,
               p.many,
               p.connectsToFilter,
               const_cast<LPWSTR>(p.connectsToPin),
               p.mediaTypeCount,
               types[i].data()};
  }
  REGFILTER2 data{};
  // Version 1 selects the REGFILTERPINS form of the pin list, the one filled in above.
  data.dwVersion = 1;
  data.dwMerit = setup.merit;
  data.cPins = setup.pinCount;
  data.rgPins = pins.data();
  hr = mapper->RegisterFilter(*setup.clsid, setup.name, nullptr, &CLSID_LegacyAmFilterCategory,
                              nullptr, &data);
  mapper->Release();
  return hr;
}

HRESULT RegisterServerTable(const FactoryTable& table, bool doRegister) {
  wchar_t module[MAX_PATH] = {};
  if (doRegister && !ModulePath(module, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());
  ComScope com;
  HRESULT first = S_OK;
  for (int i = 0; i < table.count; ++i) {
    const CFactoryTemplate& row = table.rows[i];
    if (doRegister) {
      HRESULT hr = WriteClassKey(row, module);
      if (SUCCEEDED(hr) && row.setup) hr = RegisterFilterSetup(*row.setup, true);
      if (FAILED(hr)) return hr;
      continue;
    }
    // The class key is deleted even when the mapper entry could not be removed; only the first
    // failure is kept for the return value.
    HRESULT hr = row.setup ? RegisterFilterSetup(*row.setup, false) : S_OK;
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    hr = DeleteClassKey(*row.clsid);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}
