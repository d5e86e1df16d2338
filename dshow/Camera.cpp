/*
 * Creates the DirectShow source filters, opens their camera, and answers interface, state and
 * property-page queries. The creation functions of both classes end in one template, which either
 * hands back the shared filter or constructs a new one and runs Init; Init opens the camera first
 * and then builds the pins over it. An Init that fails part-way still leaves an object whose
 * destructor releases whatever was reached. CurrentCamera is an uncounted pointer, set after a
 * successful Init and cleared by the destructor.
 */
#include "dshow/Camera.h"

#include <cwchar>
#include <new>
#include <vector>

#include "core/BaseImpl.h"
#include "core/DeviceList.h"
#include "core/OpenCamera.h"
#include "core/ProcessFlags.h"
#include "core/TraceLog.h"
#include "dshow/CameraPins.h"
#include "dshow/ClassIds.h"

CCamera* CurrentCamera = nullptr;

namespace {

// Hosts that share one filter among all their creations.
const wchar_t* const kSingletonHosts[] = {L"FireCapture.exe", L"halcon.dll", L"SharpCap.exe"};

// Splits one integer into two meanings: below this it is a camera index, from here on the address
// of an outer object.
constexpr uintptr_t kIndexLimit = 128;
// ERROR_NO_SUCH_DEVICE, which these headers lack.
constexpr DWORD kNoSuchDevice = 433;

}  // namespace

bool SingletonHostLoaded() {
  for (const wchar_t* name : kSingletonHosts) {
    // Looks only at modules already loaded in this process, so a name can be the host's executable
    // or a DLL it uses.
    if (GetModuleHandleW(name)) return true;
  }
  return false;
}

// Filter decides only what a new object is: a shared filter comes back whichever class created it
// and whatever index is asked for.
template <class Filter>
CCamera* CreateFilter(uintptr_t value, HRESULT* result) {
  if (result) *result = S_OK;
  // An aggregating creation never shares the filter: its owner differs.
  if (CurrentCamera && value < kIndexLimit && SingletonHostLoaded()) return CurrentCamera;
  IUnknown* outer = value < kIndexLimit ? nullptr : reinterpret_cast<IUnknown*>(value);
  CCamera* filter = new (std::nothrow) Filter(outer);
  if (!filter) {
    if (result) *result = E_OUTOFMEMORY;
    return nullptr;
  }
  HRESULT hr = S_OK;
  filter->Init(value, &hr);
  if (result) *result = hr;
  // Only a filter with its camera becomes the current one, and never an
  // aggregated one: it is not the object a later creation may hand out.
  if (SUCCEEDED(hr) && filter->camera_ && !outer) CurrentCamera = filter;
  // Also returned when Init failed, so the caller must look at result and delete the filter on
  // failure.
  return filter;
}

CCamera::CCamera(const wchar_t* name, IUnknown* outer, REFCLSID clsid, bool openPlain)
    : CSource(name, outer, clsid),
      openPlain_(openPlain),
      stillTriggerEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  SetQuillon(static_cast<IQuillon*>(this));
}

// In compatibility mode this class takes the identifier of CCamera and its plain opening, which
// also selects the temperature and tint page in GetPages.
CCamrgb::CCamrgb(IUnknown* outer)
    : CCamera(L"Nebryx(RGB)", outer, HostCompatMode ? CLSID_Camera : CLSID_Camrgb,
              HostCompatMode != 0) {}

CCamera::CCamera(IUnknown* outer) : CCamera(L"Nebryx", outer, CLSID_Camera, true) {}

CCamera* CCamera::Create(uintptr_t value, HRESULT* result) {
  return CreateFilter<CCamera>(value, result);
}
CCamera* CCamrgb::Create(uintptr_t value, HRESULT* result) {
  return CreateFilter<CCamrgb>(value, result);
}
CUnknown* CCamera::CreateInstance(IUnknown* outer, HRESULT* result) {
  return Create(reinterpret_cast<uintptr_t>(outer), result);
}
CUnknown* CCamrgb::CreateInstance(IUnknown* outer, HRESULT* result) {
  return Create(reinterpret_cast<uintptr_t>(outer), result);
}

void CCamera::Init(uintptr_t value, HRESULT* result) {
  startedPins_ = 0;
  // An aggregated creation carries no index, so cameraIndex_ keeps its 0 and the first listed
  // camera is opened.
  if (value < kIndexLimit) cameraIndex_ = static_cast<uint32_t>(value);
  std::vector<DeviceListEntry> list;
  // The allocation may throw, and no exception may cross the COM boundary, so it becomes a failure
  // code.
  try {
    list.resize(DEVICE_LIST_MAX);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return;
  }
  const uint32_t count = EnumCameraDevices(list.data());
  if (count != 0 && cameraIndex_ < count) {
    const DeviceListEntry& entry = list[cameraIndex_];
    wchar_t open[256];
    // The @ prefix marks the opening that is not plain; the precision cuts the identifier at 63
    // characters, which keeps the string well inside the buffer.
    swprintf(open, 256, L"%ls%.63ls;registry=", openPlain_ ? L"" : L"@", entry.id);
    if (LogInfoOn()) ApiTrace("Quillon_Open", "%ls", open);
    camera_ = OpenInternal(open);
    if (camera_ && entry.model) {
      char name[1024];
      snprintf(name, sizeof name, "%ls", entry.model->name);
      modelNameText_ = name;
    }
  }
  // Reached with no device, an index past the list or a refused opening; the pins then stay null.
  if (!camera_) {
    *result = HRESULT_FROM_WIN32(kNoSuchDevice);
    return;
  }
  if (LogInfoOn()) ApiTrace("Quillon_put_VignetEnable", "%p, %d", static_cast<void*>(camera_), 0);
  camera_->put_VignetEnable(FALSE);

  HRESULT pinResult = S_OK;
  previewPin_ = new (std::nothrow) CPushPinVexa(&pinResult, this);
  const uint32_t stills = get_StillSizeCount();
  // The still pin is optional: it exists only when the camera reports at least one still size, and
  // StillPin() is null otherwise.
  if (stills >= 1) stillPin_ = new (std::nothrow) CStillPinVexa(&pinResult, this);
  if (!previewPin_ || (stills >= 1 && !stillPin_)) *result = E_OUTOFMEMORY;
  // A failure reported by a pin's constructor takes precedence over the out-of-memory code set
  // above.
  if (FAILED(pinResult)) *result = pinResult;
}

CCamera::~CCamera() {
  // The pins go first, while the camera and the trigger event they work with still exist.
  delete previewPin_;
  delete stillPin_;
  if (camera_) {
    if (LogInfoOn()) ApiTrace("Quillon_Close", "%p", static_cast<void*>(camera_));
    // The camera object is ended by its own close, not by delete.
    camera_->close();
  }
  if (CurrentCamera == this) CurrentCamera = nullptr;
  if (stillTriggerEvent_) CloseHandle(stillTriggerEvent_);
}

HRESULT STDMETHODCALLTYPE CCamera::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // Each cast yields the address of that interface's own base within the object. Going through the
  // named interface is required, as a direct cast to IUnknown would be ambiguous with so many
  // bases.
  const struct {
    const IID& iid;
    IUnknown* face;
  } faces[] = {
      {IID_IQuillon, static_cast<IQuillon*>(this)},
      {IID_IQuillonStillImage, static_cast<IQuillonStillImage*>(this)},
      {IID_IQuillonInternal, static_cast<IQuillonInternal*>(this)},
      {IID_IQuillonSerialNumber, static_cast<IQuillonSerialNumber*>(this)},
      {IID_ISpecifyPropertyPages, static_cast<ISpecifyPropertyPages*>(this)},
      {IID_IAMFilterMiscFlags, static_cast<IAMFilterMiscFlags*>(this)},
      {IID_IAMVideoControl, static_cast<IAMVideoControl*>(this)},
      {IID_IAMVideoProcAmp, static_cast<IAMVideoProcAmp*>(this)},
      {IID_IVideoProcAmp, static_cast<IVideoProcAmp*>(this)},
      {IID_IQuillonPreset, static_cast<IQuillonPreset*>(this)},
      {IID_ICameraControl, static_cast<ICameraControl*>(this)},
      {IID_IAMCameraControl, static_cast<IAMCameraControl*>(this)},
      {IID_IQuillonVersion, static_cast<IQuillonVersion*>(this)},
      {IID_IQuillonST4, static_cast<IQuillonST4*>(this)},
      {IID_IQuillonIndex, static_cast<IQuillonIndex*>(this)},
      {IID_IQuillonInternalInternal, static_cast<IQuillonInternalInternal*>(this)},
  };
  for (const auto& f : faces) {
    if (IsEqualIID(iid, f.iid)) return GetInterface(f.face, out);
  }
  return CSource::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CCamera::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  // This is a success code: it tells the graph not to wait for a sample from a paused source. The
  // timeout is ignored because the state is reported at once.
  return state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

ULONG STDMETHODCALLTYPE CCamera::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

HRESULT STDMETHODCALLTYPE CCamera::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  if (!camera_) return E_UNEXPECTED;
  const bool colour = camera_->IsMonochrome() != S_OK;
  BOOL skipValue = FALSE;
  // Only whether the call succeeds counts here; the current skip setting is discarded.
  const bool skip = camera_->get_Skip(&skipValue) == S_OK;
  const uint32_t depth = camera_->get_MaxBitDepth();
  // Probes with null pointers: any answer other than E_NOTIMPL, even another error, counts as
  // having the feature.
  const bool cooling =
      camera_->get_TEC(nullptr) != E_NOTIMPL || camera_->get_Fan(nullptr) != E_NOTIMPL;
  int32_t cgValue = 0;
  const bool cg = SUCCEEDED(camera_->get_Option(25, &cgValue));

  const bool deep = depth > 8;
  // Eight is the exact maximum: exposure, region, colour, histogram, cooling, CG, one
  // miscellaneous page and presets. A further page needs a larger array.
  CLSID list[8];
  ULONG n = 0;
  list[n++] = CLSID_ExposurePropertyPage;
  list[n++] = CLSID_RoiPropertyPage;
  if (colour) list[n++] = openPlain_ ? CLSID_ColorTemptintPropertyPage : CLSID_ColorRgbPropertyPage;
  list[n++] = CLSID_HistogramPropertyPage;
  if (cooling) list[n++] = CLSID_CoolingPropertyPage;
  if (cg) list[n++] = CLSID_CgPropertyPage;
  // Exactly one miscellaneous page is added. A monochrome camera gets the Misc2 variant even if it
  // can skip; more than 8 bits selects the bit-depth form.
  if (colour && skip) {
    list[n++] = deep ? CLSID_Misc5BitDepthPropertyPage : CLSID_Misc5PropertyPage;
  } else if (colour) {
    list[n++] = deep ? CLSID_Misc4BitDepthPropertyPage : CLSID_Misc4PropertyPage;
  } else {
    list[n++] = deep ? CLSID_Misc2BitDepthPropertyPage : CLSID_Misc2PropertyPage;
  }
  list[n++] = CLSID_PresetPropertyPage;

  // The caller frees the array with CoTaskMemFree, so it must come from the COM allocator.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(n * sizeof(GUID)));
  if (!pages->pElems) {
    // A zero count keeps a caller from walking the null array.
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  for (ULONG i = 0; i < n; ++i) pages->pElems[i] = list[i];
  pages->cElems = n;
  return S_OK;
}
