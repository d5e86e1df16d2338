// The source filters "Nebryx" (CCamera) and "Nebryx(RGB)" (CCamrgb): one
// camera object each, opened at creation and closed with the filter, and
// the preview and still pins over it. The pins' media-type operations
// live here; each pin passes its still flag.
//
// Threads: creation, destruction, the page list and the media-type calls
// run on host threads. BuildMediaType and the pins' DecideBufferSize take
// the state lock; StreamLock guards StartedPins and the camera's start
// and stop by the pin threads. CurrentCamera is read and written on the
// host's thread without a lock.
#pragma once
#include <strmif.h>

#include <cstdint>
#include <string>

#include "platform/strmbase/MediaType.h"
#include "platform/strmbase/Source.h"

class BaseImpl;
class CCameraPin;
class CPushPinVexa;
class CStillPinVexa;

class CCamera : public CSource, public ISpecifyPropertyPages, public IAMFilterMiscFlags {
 public:
  // The factory's creation function: the outer object, or null for camera 0.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  // value below 128: a camera index; otherwise the aggregating outer
  // object. The filter comes with a count of 0; with a failure in result
  // it is half-built and to be deleted. A singleton host gets the current
  // filter back.
  static CCamera* Create(uintptr_t value, HRESULT* result);
  ~CCamera() override;

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
  // VFW_S_CANT_CUE while paused.
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  ULONG STDMETHODCALLTYPE GetMiscFlags() override;
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

  // Media types of the pins (still: the still pin asks).
  HRESULT BuildMediaType(int index, CMediaType* type, bool currentSize);
  HRESULT GetMediaType(int position, CMediaType* type, bool still);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type, bool still);
  HRESULT SelectMediaType(const AM_MEDIA_TYPE* type, bool still);
  HRESULT SetFormat(const AM_MEDIA_TYPE* type, bool still, bool connected);
  HRESULT GetFormat(AM_MEDIA_TYPE** type, bool still);
  HRESULT GetNumberOfCapabilities(int* count, int* size);
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps);
  // The camera's current output size (its region of interest).
  HRESULT CurrentSize(int32_t* width, int32_t* height);

  BaseImpl* Camera() const { return camera_; }
  // The camera's still resolutions; 0 when it answers no still interface.
  uint32_t StillSizeCount();
  bool OpenPlain() const { return openPlain_; }
  CPushPinVexa* PreviewPin() const { return previewPin_; }
  CStillPinVexa* StillPin() const { return stillPin_; }
  uint32_t CameraIndex() const { return cameraIndex_; }
  const std::string& ModelNameText() const { return modelNameText_; }

 protected:
  CCamera(const wchar_t* name, IUnknown* outer, REFCLSID clsid, bool openPlain);

 private:
  template <class Filter>
  friend CCamera* CreateFilter(uintptr_t value, HRESULT* result);
  explicit CCamera(IUnknown* outer);
  void Init(uintptr_t value, HRESULT* result);

  const bool openPlain_;
  CPushPinVexa* previewPin_ = nullptr;  // owned
  CStillPinVexa* stillPin_ = nullptr;   // owned
  uint32_t cameraIndex_ = 0;
  BaseImpl* camera_ = nullptr;  // owned; ended by its close
  int32_t startedPins_ = 0;     // guarded by streamLock_
  CCritSec streamLock_;
  bool previewFormatFixed_ = false;
  bool stillFormatFixed_ = false;
  int64_t streamTime_ = 0;
  uint32_t lastTick_ = 0;
  HANDLE stillTriggerEvent_;  // auto-reset
  std::string modelNameText_;
};

// CCamera with white balance by gains, unless the host asks for
// compatibility; a class of its own for its identifier and name.
class CCamrgb final : public CCamera {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  static CCamera* Create(uintptr_t value, HRESULT* result);

 private:
  template <class Filter>
  friend CCamera* CreateFilter(uintptr_t value, HRESULT* result);
  explicit CCamrgb(IUnknown* outer);
};

// The last filter whose creation opened a camera; cleared by its
// destructor. No reference is held.
extern CCamera* CurrentCamera;

// True when a module of a host that shares one filter is loaded.
bool SingletonHostLoaded();

// S_OK for RGB24 video with a complete VIDEOINFOHEADER or VIDEOINFOHEADER2
// of 24-bit BI_RGB; E_INVALIDARG otherwise; E_POINTER for null.
HRESULT CheckRgb24Type(const AM_MEDIA_TYPE* type);
// The bitmap header inside a video format block; null for other types.
const BITMAPINFOHEADER* GetBitmapInfoHeader(const AM_MEDIA_TYPE* type);
