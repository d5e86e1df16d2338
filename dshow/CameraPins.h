// The filter's output pins: "Preview" (CPushPinVexa, capture category,
// three buffers) and "~Still" (CStillPinVexa, still category, one buffer).
// Both offer RGB24 in a VIDEOINFOHEADER sized by the camera's resolutions;
// the media-type logic is the filter's, asked with the pin's still flag.
#pragma once
#include <strmif.h>

#include "platform/strmbase/SourceStream.h"

class CCamera;

class CCameraPin : public CSourceStream,
                   public IAMStreamConfig,
                   public IKsPropertySet,
                   public ISpecifyPropertyPages {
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

 protected:
  // Samples are not filled yet: the stream ends with the failure.
  HRESULT FillBuffer(IMediaSample* sample) override;
  CCamera* Camera() const;

 private:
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
