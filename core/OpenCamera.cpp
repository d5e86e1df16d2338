/*
 * Turns a device id string into a camera object. OpenInternal logs the request and turns memory
 * exceptions into a result code, while Open splits off the options, finds the model by product id
 * and calls its factory. OpenByIndex takes the first enumerated device and goes through the same
 * path.
 */
#include "core/OpenCamera.h"

#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/DeviceList.h"
#include "core/ModelRegistry.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "pipeline/control/Implcfg.h"

namespace {

// The product id a device id names; false for neither form or a zero id.
bool ProductOf(const std::wstring& id, uint16_t* pid) {
  if (id.empty()) return false;
  if (id[0] == L'\\') {
    uint16_t vid = 0;
    return CUsb::ParseUsbPath(id.c_str(), &vid, pid);
  }
  unsigned index = 0;
  unsigned short p = 0;
  // The index must parse but is not used: "0-3723" gives product id 0x3723.
  if (swscanf(id.c_str(), L"%u-%04hx", &index, &p) != 2 || p == 0) return false;
  *pid = p;
  return true;
}

BaseImpl* Open(const wchar_t* text, HRESULT& hr) {
  hr = E_INVALIDARG;
  if (!text || !*text) return nullptr;
  std::wstring id = text;
  std::wstring params = L"wb=temptint;ae=true";
  // A leading mark replaces the default parameters and is removed before the id is parsed.
  if (id[0] == L'$' || id[0] == L'@') {
    params = id[0] == L'$' ? L"wb=rgb;ae=false" : L"wb=rgb;ae=true";
    id.erase(0, 1);
  }
  const size_t options = id.find(L';');
  if (options != std::wstring::npos) {
    // The tail keeps its semicolon, so it joins on directly: "@0-3723;x=1" gives id "0-3723" and
    // parameters "wb=rgb;ae=true;x=1".
    params += id.substr(options);
    id.resize(options);
    if (LogInfoOn())
      LogMessage("%s: id = %ls, param = %ls", "OpenInternal", id.c_str(), params.c_str());
  }

  uint16_t pid = 0;
  if (!ProductOf(id, &pid)) return nullptr;
  const int slot = FindModelByPid(pid);
  if (slot == NO_MODEL) return nullptr;
  const ModelRegistryEntry& model = ModelSlot(static_cast<uint32_t>(slot));
  if (!model.factory) {
    if (LogErrorOn()) LogMessage("%s: no model class, pid = 0x%04hx", "OpenInternal", pid);
    hr = E_NOTIMPL;
    return nullptr;
  }

  // Set ahead of the call, so a factory that returns null is reported as out of memory.
  hr = E_OUTOFMEMORY;
  auto store = std::make_unique<Implcfg>(model.descriptor->name, params.c_str());
  // The factory owns the store from here, also when it fails.
  BaseImpl* camera = model.factory(id.c_str(), store.release(), model.descriptor);
  if (camera) hr = S_OK;
  return camera;
}

}  // namespace

BaseImpl* OpenInternal(const wchar_t* id, HRESULT* result) {
  if (LogInfoOn()) LogMessage("%s: %ls", "OpenInternal", id ? id : L"");
  HRESULT hr = E_OUTOFMEMORY;
  BaseImpl* camera = nullptr;
  try {
    camera = Open(id, hr);
  } catch (const std::bad_alloc&) {
    // Needed because Open may already have set E_INVALIDARG when an allocation throws.
    hr = E_OUTOFMEMORY;
  }
  if (result) *result = hr;
  return camera;
}

BaseImpl* OpenByIndex(wchar_t option, HRESULT* result) {
  try {
    std::vector<DeviceListEntry> list(DEVICE_LIST_MAX);
    if (EnumDevices(list.data()) == 0) {
      if (result) *result = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
      return nullptr;
    }
    std::wstring id = list[0].id;
    // A zero option adds nothing; '$' or '@' becomes the leading mark that Open looks for.
    if (option) id.insert(id.begin(), option);
    return OpenInternal(id.c_str(), result);
  } catch (const std::bad_alloc&) {
    if (result) *result = E_OUTOFMEMORY;
    return nullptr;
  }
}
