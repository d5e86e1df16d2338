// CBasePin: IPin and IQualityControl shared by the pins of a filter. A pin
// counts references with its filter; it lives as long as the filter does.
// Connection state is guarded by the filter's state lock.
#pragma once
#include <strmif.h>
#include <vfwmsgs.h>

#include <string>

#include "platform/strmbase/CritSec.h"
#include "platform/strmbase/MediaType.h"
#include "platform/strmbase/Unknown.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
           const wchar_t* pinName, PIN_DIRECTION direction);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override;
  // IQualityControl
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

  // Media-type negotiation: S_OK accepts the type.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  // The type at a position; VFW_S_NO_MORE_ITEMS past the last one.
  virtual HRESULT GetMediaType(int position, CMediaType* type);
  // Stores the agreed type.
  virtual HRESULT SetMediaType(const CMediaType* type);
  // The peer is of a kind this pin can talk to.
  virtual HRESULT CheckConnect(IPin* peer);
  // Connected: the last step (allocator negotiation for an output pin).
  virtual HRESULT CompleteConnect(IPin* receiver);
  // Undoes CheckConnect and CompleteConnect.
  virtual HRESULT BreakConnect();
  // Streaming starts (filter paused from stopped) and ends (stopped).
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

  bool IsConnected() const { return connected_ != nullptr; }
  IPin* GetConnected() const { return connected_; }
  const CMediaType& CurrentMediaType() const { return mediaType_; }
  const std::wstring& Name() const { return pinName_; }
  CBaseFilter* Filter() const { return filter_; }
  // Changes when the types this pin offers change.
  LONG MediaTypeVersion() const { return typeVersion_; }
  void IncrementTypeVersion() { InterlockedIncrement(&typeVersion_); }

 protected:
  CBaseFilter* const filter_;
  CCritSec* const lock_;  // the filter's state lock (CBaseFilter)
  IPin* connected_ = nullptr;  // referenced
  CMediaType mediaType_;
  REFERENCE_TIME segmentStart_ = 0;
  REFERENCE_TIME segmentStop_ = 0;
  double segmentRate_ = 1.0;

 private:
  HRESULT AgreeMediaType(IPin* receiver, const CMediaType* partial);
  HRESULT TryTypes(IPin* receiver, const CMediaType* partial, IEnumMediaTypes* types);
  HRESULT AttemptConnection(IPin* receiver, const CMediaType* type);
  std::wstring pinName_;
  PIN_DIRECTION direction_;
  IQualityControl* qualitySink_ = nullptr;  // not referenced
  volatile LONG typeVersion_ = 1;
};
