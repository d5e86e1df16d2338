// The module's COM server exports: class objects, unloading, and the
// registration of every class with the two filters as video capture
// sources.
#include <strmif.h>
#include <uuids.h>

#include "dshow/ClassIds.h"
#include "dshow/FactoryTable.h"
#include "platform/strmbase/ClassFactory.h"
#include "platform/strmbase/Registration.h"

namespace {

// Both filters as capture sources: never picked by automatic graph
// building, one RGB24 output pin of the capture category.
HRESULT RegisterCaptureSources(bool doRegister) {
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  const REGPINTYPES type = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};
  REGFILTERPINS2 pin{};
  pin.dwFlags = REG_PINFLAG_B_OUTPUT;
  pin.cInstances = 1;
  pin.nMediaTypes = 1;
  pin.lpMediaType = &type;
  pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
  REGFILTER2 data{};
  data.dwVersion = 2;
  data.dwMerit = MERIT_DO_NOT_USE;
  data.cPins2 = 1;
  data.rgPins2 = &pin;
  // Each filter is tried; the first failure is the answer.
  HRESULT first = S_OK;
  for (int i = 0; i < 2; ++i) {
    const CFactoryTemplate& row = ModuleClasses.rows[i];
    hr = doRegister
             ? mapper->RegisterFilter(*row.clsid, row.name, nullptr,
                                      &CLSID_VideoInputDeviceCategory, row.name, &data)
             : mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, row.name, *row.clsid);
    if (!doRegister && hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = S_OK;
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  mapper->Release();
  return first;
}

// COM for the time of a registration call.
HRESULT RegisterModule(bool doRegister) {
  HRESULT hr = RegisterServerTable(ModuleClasses, doRegister);
  if (FAILED(hr)) return hr;
  const HRESULT com = CoInitialize(nullptr);
  hr = RegisterCaptureSources(doRegister);
  if (SUCCEEDED(com)) CoUninitialize();
  return hr;
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return GetClassObjectFromTable(ModuleClasses, clsid, iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return CanUnloadServer(); }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return RegisterModule(true); }

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return RegisterModule(false); }
