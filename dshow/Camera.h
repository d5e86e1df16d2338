// The source filters "Nebryx" (CCamera) and "Nebryx(RGB)" (CCamrgb): one
// camera object each, opened at creation and closed with the filter, and
// the preview and still pins over it. The pins' media-type operations
// live here; each pin passes its still flag.
//
// The filter passes the camera's interface family through to the camera
// object (bodies made from the method tables), and serves the DirectShow
// camera-control interfaces and the still trigger over it.
//
// Threads: creation, destruction, the page list and the media-type calls
// run on host threads. BuildMediaType and the pins' DecideBufferSize take
// the state lock; StreamLock guards StartedPins and the camera's start
// and stop by the pin threads; it is never held while a frame is awaited.
// StreamTime and LastTick belong to the preview pin's thread (and to the
// start under StreamLock). The pass-through takes no lock: the camera
// object locks for itself. CurrentCamera is read and written on the
// host's thread without a lock.
#pragma once
#include <strmif.h>

#include <cstdint>
#include <string>

#include "core/IQuillon.h"
#include "dshow/CameraControl.h"
#include "dshow/QuillonMethodTable.h"
#include "dshow/VideoControl.h"
#include "dshow/VideoProcAmp.h"
#include "platform/ThreadAnnotations.h"
#include "platform/strmbase/MediaType.h"
#include "platform/strmbase/Source.h"

class BaseImpl;
class CCameraPin;
class CPushPinVexa;
class CStillPinVexa;

class CCamera : public CSource,
                public IQuillon,
                public IQuillonInternal,
                public IQuillonStillImage,
                public IQuillonSerialNumber,
                public IQuillonVersion,
                public ISpecifyPropertyPages,
                public IAMFilterMiscFlags,
                public IAMVideoControlImpl<CCamera>,
                public IAMVideoProcAmpImpl<IQuillon>,
                public IVideoProcAmpImpl<CCamera>,
                public IQuillonPreset,
                public ICameraControlImpl<CCamera>,
                public IQuillonST4,
                public IAMCameraControlImpl<CCamera>,
                public IQuillonIndex,
                public IQuillonInternalInternal {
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

  // The camera's interface family, passed through.
#define NEBRYX_DECLARE_METHOD(iface, result, name, params, args, mark) \
  result STDMETHODCALLTYPE name params override;
  NEBRYX_FILTER_QUILLON_METHODS(NEBRYX_DECLARE_METHOD)
#undef NEBRYX_DECLARE_METHOD

  // The still pin's IPin only: S_OK and one still; E_FAIL for any other
  // pin and without a still pin.
  HRESULT Trigger(IPin* pin) override;

  // On a pin's thread: the first pin to start starts the camera, the last
  // to stop stops it. False when the camera did not start.
  bool StartStream();
  void StopStream();
  // The preview sample's times for a frame time stamp (µs, 0 for none).
  void StampSample(uint64_t timestamp, REFERENCE_TIME* start, REFERENCE_TIME* end);
  HANDLE StillTriggerEvent() const { return stillTriggerEvent_; }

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
  IQuillon* Quillon() const;
  // The camera's interface I; null without a camera or when it has none.
  template <class I>
  I* Reach(REFIID iid) const;
  // Holds both pin threads between two samples around a camera call that
  // changes the frame format, and lets them go on.
  void PausePins();
  void ResumePins();

  const bool openPlain_;
  CPushPinVexa* previewPin_ = nullptr;  // owned
  CStillPinVexa* stillPin_ = nullptr;   // owned
  uint32_t cameraIndex_ = 0;
  BaseImpl* camera_ = nullptr;  // owned; ended by its close
  // Guards startedPins_ and the camera's start and stop by the pin
  // threads; nothing else is taken while it is held, and no frame is
  // awaited under it.
  CCritSec streamLock_;
  int32_t startedPins_ NEBRYX_GUARDED_BY(streamLock_) = 0;
  bool previewFormatFixed_ = false;
  bool stillFormatFixed_ = false;
  // The preview pin's thread's (and the start's, under streamLock_).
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

// The preview sample's times in 100-ns units for a frame time stamp in µs:
// from the stream time (or the stamp, at first) to the stamp; without a
// stamp (0) the stream time grows by the tick count's progress since the
// last frame, at most 15 s.
void SampleTimes(uint64_t timestamp, uint32_t now, int64_t* streamTime, uint32_t* lastTick,
                 REFERENCE_TIME* start, REFERENCE_TIME* end);

// S_OK for RGB24 video with a complete VIDEOINFOHEADER or VIDEOINFOHEADER2
// of 24-bit BI_RGB; E_INVALIDARG otherwise; E_POINTER for null.
HRESULT CheckRgb24Type(const AM_MEDIA_TYPE* type);
// The bitmap header inside a video format block; null for other types.
const BITMAPINFOHEADER* GetBitmapInfoHeader(const AM_MEDIA_TYPE* type);
