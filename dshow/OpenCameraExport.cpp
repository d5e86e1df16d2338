// The export that opens a camera as a DirectShow filter without COM
// creation.
#include <windows.h>

#include "dshow/Camera.h"

// The filter of camera index (0..127) with one reference, or null when it
// cannot be created.
extern "C" IUnknown* WINAPI DshowOpenCamera(uint32_t index) {
  // 128 and above would be taken for an outer object.
  if (index >= 128) return nullptr;
  HRESULT hr = S_OK;
  CCamera* filter = CCamera::Create(index, &hr);
  if (!filter) return nullptr;
  if (FAILED(hr)) {
    delete filter;
    return nullptr;
  }
  filter->AddRef();
  IUnknown* unknown = nullptr;
  if (FAILED(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)))) {
    unknown = nullptr;
  }
  filter->Release();
  return unknown;
}
