/*
 * Holds a DirectShow filter's stopped, paused or running state and carries each change to the
 * connected pins that the derived class reports through GetPinCount and GetPin. Run on a stopped
 * filter goes through Pause first, so pins see Active before Run. The same pins are offered to the
 * graph through EnumPins and FindPin. JoinFilterGraph records the graph and its event sink, and
 * NotifyEvent sends events to that sink.
 */
#include "platform/strmbase/BaseFilter.h"

#include <control.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "platform/strmbase/BasePin.h"
#include "platform/strmbase/EnumPins.h"
#include "platform/strmbase/Registration.h"

CBaseFilter::CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(name, outer), lock_(lock), clsid_(clsid) {}

// The clock is the one interface held with a reference here; the graph and sink pointers are plain
// and must not be released.
CBaseFilter::~CBaseFilter() {
  if (clock_) clock_->Release();
}

HRESULT STDMETHODCALLTYPE CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IBaseFilter)) return GetInterface(static_cast<IBaseFilter*>(this), out);
  if (IsEqualIID(iid, IID_IMediaFilter)) {
    return GetInterface(static_cast<IMediaFilter*>(this), out);
  }
  if (IsEqualIID(iid, IID_IPersist)) return GetInterface(static_cast<IPersist*>(this), out);
  if (IsEqualIID(iid, IID_IAMovieSetup)) {
    return GetInterface(static_cast<IAMovieSetup*>(this), out);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

// One failing pin does not end the loop: the remaining pins are still deactivated, the filter
// still becomes stopped, and the first failure is returned.
HRESULT STDMETHODCALLTYPE CBaseFilter::Stop() {
  CAutoLock lock(lock_);
  HRESULT result = S_OK;
  if (state_ != State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Inactive();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
  }
  state_ = State_Stopped;
  return result;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Pause() {
  CAutoLock lock(lock_);
  if (state_ == State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Active();
      // The rollback covers pins before i only. If pin 2 fails, pins 0 and 1 get Inactive, so an
      // Active that fails must undo its own partial work.
      if (FAILED(hr)) {
        // The pins started so far stop again: the filter stays stopped.
        for (int j = 0; j < i; ++j) {
          CBasePin* started = GetPin(j);
          if (started && started->IsConnected()) started->Inactive();
        }
        return hr;
      }
    }
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(lock_);
  // Stored before Pause, so a pin's Active can already read the new time through StartTime().
  start_ = start;
  if (state_ == State_Stopped) {
    // Pause takes lock_ again on this thread, so the lock has to be re-entrant.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (state_ != State_Running) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Run(start);
      if (FAILED(hr)) return hr;
    }
  }
  state_ = State_Running;
  return S_OK;
}

// The timeout goes unused because Stop, Pause and Run change the state within the call and leave
// no transition pending.
HRESULT STDMETHODCALLTYPE CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(lock_);
  // AddRef comes before Release so that setting the current clock again cannot drop its last
  // reference in between.
  if (clock) clock->AddRef();
  if (clock_) clock_->Release();
  clock_ = clock;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock lock(lock_);
  *clock = clock_;
  // The caller owns this reference. With no clock set, the result is null and still S_OK.
  if (clock_) clock_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  *pins = nullptr;
  auto* e = new (std::nothrow) CEnumPins(this, 0);
  if (!e) return E_OUTOFMEMORY;
  return GetInterface(static_cast<IEnumPins*>(e), reinterpret_cast<void**>(pins));
}

HRESULT STDMETHODCALLTYPE CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  CAutoLock lock(lock_);
  for (int i = 0, n = GetPinCount(); i < n; ++i) {
    CBasePin* p = GetPin(i);
    // The match is exact and case-sensitive. CBasePin::QueryId hands out the same name, so an id
    // obtained there finds its pin here.
    if (!p || p->Name() != id) continue;
    return GetInterface(static_cast<IPin*>(p), reinterpret_cast<void**>(pin));
  }
  return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  // Leaves room for the terminator: MAX_FILTER_NAME is 128, so a 200-character name is cut to 127.
  const size_t n = name_.size() < MAX_FILTER_NAME - 1 ? name_.size() : MAX_FILTER_NAME - 1;
  std::wmemcpy(info->achName, name_.c_str(), n);
  info->achName[n] = L'\0';
  info->pGraph = graph_;
  // The caller receives a counted graph pointer and must release it, although the filter itself
  // holds none.
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock lock(lock_);
  // A null graph means leaving: both pointers end up null, and NotifyEvent then returns E_NOTIMPL.
  graph_ = graph;
  sink_ = nullptr;
  if (graph) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
      // The graph outlives its filters' membership: keep no reference.
      sink_ = sink;
      sink->Release();
    }
  }
  name_ = name ? name : L"";
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CBaseFilter::Register() {
  const AMOVIESETUP_FILTER* setup = GetSetupData();
  // S_FALSE is a success code: a filter without setup data has nothing to register, which is not
  // an error.
  if (!setup) return S_FALSE;
  return RegisterFilterSetup(*setup, true);
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Unregister() {
  const AMOVIESETUP_FILTER* setup = GetSetupData();
  if (!setup) return S_FALSE;
  return RegisterFilterSetup(*setup, false);
}

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = sink_;
  if (!sink) return E_NOTIMPL;
  return sink->Notify(code, param1, param2);
}
