// CBaseFilter: IBaseFilter over a set of pins that a derived class
// supplies. State changes run under the filter's lock: Pause activates
// each connected pin, Stop deactivates them, Run passes the start time on.
// The filter graph owns the filter; the filter keeps plain pointers to the
// graph and its event sink.
#pragma once
#include <strmif.h>
#include <vfwmsgs.h>

#include <string>

#include "platform/ThreadAnnotations.h"
#include "platform/strmbase/CritSec.h"
#include "platform/strmbase/FactoryTemplate.h"
#include "platform/strmbase/Unknown.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
 public:
  // The lock is the filter's state lock and outlives the filter.
  CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;
  // IAMovieSetup: the filter mapper entry of GetSetupData().
  HRESULT STDMETHODCALLTYPE Register() override;
  HRESULT STDMETHODCALLTYPE Unregister() override;

  virtual int GetPinCount() = 0;
  // Null past the end; no reference is taken.
  virtual CBasePin* GetPin(int index) = 0;
  virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

  // Sends an event to the graph; E_NOTIMPL outside a graph.
  HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);

  CCritSec* StateLock() const { return lock_; }
  FILTER_STATE State() const { return state_; }
  bool IsStopped() const { return state_ == State_Stopped; }
  bool IsActive() const { return state_ != State_Stopped; }
  IFilterGraph* Graph() const { return graph_; }
  REFERENCE_TIME StartTime() const { return start_; }
  // Changes whenever the pin set changes, so enumerators see it.
  LONG PinVersion() const { return pinVersion_; }
  void IncrementPinVersion() { InterlockedIncrement(&pinVersion_); }

 protected:
  // The filter's state lock, shared with its pins: guards the filter's
  // state and clock and the pins' connection state. A source stream's
  // Active and Inactive hold it while they wait for the stream's worker,
  // so the worker thread never takes it.
  CCritSec* const lock_;
  FILTER_STATE state_ NEBRYX_GUARDED_BY(*lock_) = State_Stopped;

 private:
  CLSID clsid_;
  IReferenceClock* clock_ NEBRYX_GUARDED_BY(*lock_) = nullptr;  // referenced
  REFERENCE_TIME start_ = 0;
  IFilterGraph* graph_ = nullptr;    // not referenced: the graph owns us
  IMediaEventSink* sink_ = nullptr;  // not referenced, as the graph
  std::wstring name_;
  volatile LONG pinVersion_ = 1;
};
