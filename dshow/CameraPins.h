// The filter's output pins: "Preview" (CPushPinVexa, capture category,
// three buffers) and "~Still" (CStillPinVexa, still category, one buffer).
// Both offer RGB24 in a VIDEOINFOHEADER sized by the camera's resolutions;
// the media-type logic is the filter's, asked with the pin's still flag.
// The pins pass the camera's interface family and the camera controls on
// to their filter.
//
// Each pin's worker thread starts the camera (the first of the two) and
// stops it (the last), pulls frames into its samples and obeys the
// commands of its thread: CMD_PAUSE holds it between two samples until
// the next command. The camera's blocking calls are given the command
// event, so a command ends a wait for a frame or a trigger at once.
#pragma once
#include <strmif.h>

#include "dshow/CameraControl.h"
#include "dshow/ImplInterface.h"
#include "dshow/VideoProcAmp.h"
#include "platform/strmbase/SourceStream.h"

class CCamera;

class CCameraPin : public CSourceStream,
                   public IAMStreamConfig,
                   public IKsPropertySet,
                   public ISpecifyPropertyPages,
                   public CImplInterface<CCameraPin>,
                   public IAMVideoProcAmpImpl<IQuillon>,
                   public IVideoProcAmpImpl<CCameraPin>,
                   public ICameraControlImpl<CCameraPin>,
                   public IAMCameraControlImpl<CCameraPin> {
 public:
  CCameraPin(const wchar_t* objectName, HRESULT* result, CCamera* filter, const wchar_t* pinName,
             bool still);

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;

  // IAMStreamConfig
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;
  // IKsPropertySet: the pin category, read only.
  HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, void* instance, DWORD instanceSize,
                                void* data, DWORD dataSize) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, void* instance, DWORD instanceSize,
                                void* data, DWORD dataSize, DWORD* returned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;
  // IQualityControl: quality messages are not taken.
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
  // ISpecifyPropertyPages: one size page by the resolution count.
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

  bool IsStill() const { return still_; }
  // Where the camera interfaces go.
  CCamera* QuillonFilter() const { return Camera(); }
  // Holds the worker between two samples (hold) or lets it go on; does
  // nothing without a worker or when called on the worker itself.
  void HoldWorker(bool hold);

 protected:
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
  HRESULT DoBufferProcessingLoop() override;
  // Preview: the next frame with its times. Still: one still per trigger.
  // S_FALSE when no frame came (a command may be waiting).
  HRESULT FillBuffer(IMediaSample* sample) override;
  CCamera* Camera() const;

 private:
  HRESULT FillPreview(IMediaSample* sample);
  HRESULT FillStill(IMediaSample* sample);

  const bool still_;
};

class CPushPinVexa final : public CCameraPin {
 public:
  CPushPinVexa(HRESULT* result, CCamera* filter);
};

class CStillPinVexa final : public CCameraPin {
 public:
  CStillPinVexa(HRESULT* result, CCamera* filter);
};
