/*
 * Connects the output pins to their filter and runs the worker loop that feeds them. Type
 * negotiation goes to the filter with the pin's still flag; the agreed type rests in mediaType_,
 * from which DecideBufferSize takes the buffer size and against which Active checks the camera
 * before streaming. On the worker, OnThreadCreate starts the stream, then each turn of the loop
 * answers a command or gets a buffer, has FillBuffer fill it from the camera and delivers it.
 * FillPreview and FillStill wait with RequestEvent at hand, and their S_FALSE leads back to the
 * command check.
 */
#include "dshow/CameraPins.h"

#include <evcode.h>
#include <uuids.h>

#include <cstdlib>
#include <cstring>

#include "core/BaseImpl.h"
#include "dshow/Camera.h"
#include "dshow/ClassIds.h"

namespace {

// The size page for n preview resolutions; null for none.
const CLSID* SizePage(uint32_t n, bool still, bool hasStills) {
  // With 2 sizes, both pins get Size22 if the camera has stills; without stills the preview pin
  // gets Size20. A single size gives the still pin no page, and counts such as 5 have none for
  // either pin.
  switch (n) {
    case 1:
      return still ? nullptr : &CLSID_Size10PropertyPage;
    case 2:
      return still || hasStills ? &CLSID_Size22PropertyPage : &CLSID_Size20PropertyPage;
    case 3:
      return still || hasStills ? &CLSID_Size33PropertyPage : &CLSID_Size30PropertyPage;
    case 4:
      return &CLSID_Size40PropertyPage;
    case 8:
      return &CLSID_Size88PropertyPage;
    default:
      return nullptr;
  }
}

}  // namespace

CCameraPin::CCameraPin(const wchar_t* objectName, HRESULT* result, CCamera* filter,
                       const wchar_t* pinName, bool still)
    : CSourceStream(objectName, result, filter, pinName), still_(still) {
  SetQuillon(static_cast<IQuillon*>(this));
}

CPushPinVexa::CPushPinVexa(HRESULT* result, CCamera* filter)
    : CCameraPin(L"NebryxPreview", result, filter, L"Preview", false) {}

// The filter graph manager does not render a pin on its own when the name starts with a tilde.
CStillPinVexa::CStillPinVexa(HRESULT* result, CCamera* filter)
    : CCameraPin(L"NebryxStill", result, filter, L"~Still", true) {}

// The cast holds because the constructors accept no filter but a CCamera.
CCamera* CCameraPin::Camera() const { return static_cast<CCamera*>(source_); }

// Each face is cast to its own base first, because with multiple inheritance the interfaces lie at
// different addresses. An IID outside the table is left to the base class.
HRESULT STDMETHODCALLTYPE CCameraPin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // No preset, process-flag, internal-internal or video-control interface.
  const struct {
    const IID& iid;
    IUnknown* face;
  } faces[] = {
      {IID_IAMStreamConfig, static_cast<IAMStreamConfig*>(this)},
      {IID_IKsPropertySet, static_cast<IKsPropertySet*>(this)},
      {IID_ISpecifyPropertyPages, static_cast<ISpecifyPropertyPages*>(this)},
      {IID_IQuillon, static_cast<IQuillon*>(this)},
      {IID_IQuillonStillImage, static_cast<IQuillonStillImage*>(this)},
      {IID_IQuillonInternal, static_cast<IQuillonInternal*>(this)},
      {IID_IQuillonSerialNumber, static_cast<IQuillonSerialNumber*>(this)},
      {IID_IAMVideoProcAmp, static_cast<IAMVideoProcAmp*>(this)},
      {IID_IVideoProcAmp, static_cast<IVideoProcAmp*>(this)},
      {IID_ICameraControl, static_cast<ICameraControl*>(this)},
      {IID_IAMCameraControl, static_cast<IAMCameraControl*>(this)},
      {IID_IQuillonVersion, static_cast<IQuillonVersion*>(this)},
      {IID_IQuillonST4, static_cast<IQuillonST4*>(this)},
      {IID_IQuillonIndex, static_cast<IQuillonIndex*>(this)},
  };
  for (const auto& f : faces) {
    if (IsEqualIID(iid, f.iid)) return GetInterface(f.face, out);
  }
  return CSourceStream::NonDelegatingQueryInterface(iid, out);
}

HRESULT CCameraPin::GetMediaType(int position, CMediaType* type) {
  return Camera()->GetMediaType(position, type, still_);
}

HRESULT CCameraPin::CheckMediaType(const CMediaType* type) {
  return Camera()->CheckMediaType(type, still_);
}

HRESULT CCameraPin::SetMediaType(const CMediaType* type) {
  // The filter goes first, so a type it refuses never reaches the base class.
  const HRESULT hr = Camera()->SelectMediaType(type, still_);
  if (FAILED(hr)) return hr;
  return CSourceStream::SetMediaType(type);
}

HRESULT CCameraPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  ALLOCATOR_PROPERTIES granted{};
  {
    CAutoLock lock(lock_);
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(&mediaType_);
    if (!bmi) return E_UNEXPECTED;
    // A buffer count asked for by the other side stands, while the buffer size is replaced by the
    // image size of the connected type.
    if (request->cBuffers == 0) request->cBuffers = still_ ? 1 : 3;
    request->cbBuffer = static_cast<long>(bmi->biSizeImage);
    const HRESULT hr = allocator->SetProperties(request, &granted);
    if (FAILED(hr)) return hr;
  }
  // SetProperties can succeed and still grant less than was asked; buffers too small for one image
  // are refused.
  return granted.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CCameraPin::Active() {
  // A resolution changed after connecting would stream frames that the
  // connected type mislabels: refuse to start, visibly.
  if (!still_ && IsConnected() && Camera()->Camera()) {
    int32_t width = 0, height = 0;
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(&mediaType_);
    const HRESULT hr = Camera()->CurrentSize(&width, &height);
    // A size that cannot be read or a missing header counts as a mismatch. Only the magnitude of
    // the height is compared, as in CheckMediaType.
    if (FAILED(hr) || !bmi || bmi->biWidth != width || std::labs(bmi->biHeight) != height) {
      Camera()->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
  }
  return CSourceStream::Active();
}

HRESULT CCameraPin::OnThreadCreate() { return Camera()->StartStream() ? S_OK : E_FAIL; }

HRESULT CCameraPin::OnThreadDestroy() {
  Camera()->StopStream();
  return S_OK;
}

void CCameraPin::HoldWorker(bool hold) {
  // A command waits for the worker's reply, so one sent from the worker itself would wait forever.
  if (OnWorkerThread()) return;
  CallWorkerPumping(hold ? CMD_PAUSE : CMD_RUN);
}

// Looks for a command before each sample. It returns S_FALSE for a stop, S_OK when the downstream
// side takes no more samples, and the error when filling fails.
HRESULT CCameraPin::DoBufferProcessingLoop() {
  for (;;) {
    DWORD command;
    if (CheckRequest(&command)) {
      switch (command) {
        case CMD_PAUSE:
          // Parked until the next command, which the next turn takes up.
          Reply(S_OK);
          WaitForSingleObject(RequestEvent(), INFINITE);
          break;
        case CMD_RUN:
          Reply(S_OK);
          break;
        case CMD_STOP:
          return S_FALSE;  // answered by the thread procedure
        default:
          // Unknown commands are answered too, or their sender would go on waiting.
          Reply(static_cast<DWORD>(E_UNEXPECTED));
          break;
      }
      continue;
    }
    IMediaSample* sample = nullptr;
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
      // Without a buffer, the short sleep keeps the loop from spinning, and the next turn looks
      // for a command first.
      Sleep(1);
      continue;
    }
    HRESULT hr = FillBuffer(sample);
    if (hr == S_OK) {
      hr = Deliver(sample);
      // Drops the worker's own reference. Every outcome of FillBuffer needs this, or the buffer
      // would not return to the allocator.
      sample->Release();
      if (hr != S_OK) return S_OK;
    } else if (hr == S_FALSE) {
      sample->Release();
      // The still pin's S_FALSE means a command is waiting.
      if (!still_) Sleep(1);
    } else {
      sample->Release();
      // Downstream filters get the end of the stream before the application hears of the error.
      DeliverEndOfStream();
      source_->NotifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
  }
}

HRESULT CCameraPin::FillBuffer(IMediaSample* sample) {
  return still_ ? FillStill(sample) : FillPreview(sample);
}

HRESULT CCameraPin::FillPreview(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  BaseImpl* camera = Camera()->Camera();
  if (!camera) return E_FAIL;
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long size = sample->GetSize();
  uint64_t timestamp = 0;
  hr = camera->PullFrontFrame(data, static_cast<uint32_t>(size), RequestEvent(), &timestamp);
  // S_FALSE and errors both go back to the loop, which tells them apart; the sample then has no
  // times set and is released undelivered.
  if (hr != S_OK) return hr;
  REFERENCE_TIME start = 0, end = 0;
  Camera()->StampSample(timestamp, &start, &end);
  sample->SetTime(&start, &end);
  sample->SetSyncPoint(TRUE);
  return S_OK;
}

HRESULT CCameraPin::FillStill(IMediaSample* sample) {
  BaseImpl* camera = Camera()->Camera();
  if (!camera) return E_FAIL;
  if (!sample) return E_POINTER;
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long size = sample->GetSize();
  // The command event stands first because WaitForMultipleObjects reports the lowest signalled
  // index: if a command and a trigger are both waiting, the command wins.
  HANDLE waits[2] = {RequestEvent(), Camera()->StillTriggerEvent()};
  switch (WaitForMultipleObjects(2, waits, FALSE, INFINITE)) {
    case WAIT_OBJECT_0:
      return S_FALSE;
    case WAIT_OBJECT_0 + 1:
      hr = camera->pullaxstill(data, static_cast<uint32_t>(size), RequestEvent());
      // Unlike a preview frame, a still is given no start and end time here.
      if (hr == S_OK) sample->SetSyncPoint(TRUE);
      return hr;
    default:
      return E_FAIL;
  }
}

HRESULT STDMETHODCALLTYPE CCameraPin::SetFormat(AM_MEDIA_TYPE* type) {
  // The connection state decides whether the filter may switch the size or only confirm the
  // present one.
  return Camera()->SetFormat(type, still_, IsConnected());
}

HRESULT STDMETHODCALLTYPE CCameraPin::GetFormat(AM_MEDIA_TYPE** type) {
  return Camera()->GetFormat(type, still_);
}

HRESULT STDMETHODCALLTYPE CCameraPin::GetNumberOfCapabilities(int* count, int* size) {
  return Camera()->GetNumberOfCapabilities(count, size);
}

HRESULT STDMETHODCALLTYPE CCameraPin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  return Camera()->GetStreamCaps(index, type, caps);
}

HRESULT STDMETHODCALLTYPE CCameraPin::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CCameraPin::Get(REFGUID set, DWORD id, void*, DWORD, void* data,
                                          DWORD dataSize, DWORD* returned) {
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  // Written before the data checks, so a caller can pass null data to learn the size, 16 bytes,
  // and one whose buffer is too small learns it as well.
  if (returned) *returned = sizeof(GUID);
  if (!data && !returned) return E_POINTER;
  if (!data) return S_OK;
  if (dataSize < sizeof(GUID)) return E_UNEXPECTED;
  const GUID& category = still_ ? PIN_CATEGORY_STILL : PIN_CATEGORY_CAPTURE;
  std::memcpy(data, &category, sizeof(GUID));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CCameraPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (support) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CCameraPin::Notify(IBaseFilter*, Quality) { return E_FAIL; }

HRESULT STDMETHODCALLTYPE CCameraPin::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  BaseImpl* camera = Camera()->Camera();
  const uint32_t n = camera ? camera->get_PreviewSizeCount() : 0;
  if (n < 1) return E_FAIL;
  // Emptied first, so the list is valid on every later return: a resolution count without a page
  // gives S_OK and no pages.
  pages->cElems = 0;
  pages->pElems = nullptr;
  const CLSID* page = SizePage(n, still_, Camera()->get_StillSizeCount() >= 1);
  if (!page) return S_OK;
  // The caller takes over the array and frees it with CoTaskMemFree.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->pElems[0] = *page;
  pages->cElems = 1;
  return S_OK;
}
