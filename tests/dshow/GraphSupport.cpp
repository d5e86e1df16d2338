/*
 * Builds DirectShow graphs that lead a source's output pin through an RGB24 sample grabber into a
 * null renderer, and drives them for tests. Graph makes its chain when constructed and Connect
 * joins the source to it; ConnectSecond then adds a Branch with its own callback for another pin.
 * While the graph runs, GrabberCallback records each sample under its lock and then raises a count
 * that WaitFor polls. State changes run on a helper thread with a time limit, and Watchdog limits
 * a whole scope; passing either limit ends the process.
 */
#include "tests/dshow/GraphSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/strmbase/MediaType.h"

namespace dshowtest {

HRESULT STDMETHODCALLTYPE GrabberCallback::QueryInterface(REFIID iid, void** out) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISampleGrabberCB)) {
    *out = static_cast<ISampleGrabberCB*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE GrabberCallback::SampleCB(double, IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  {
    std::lock_guard<std::mutex> guard(lock);
    // -1 cannot be a byte's value, so it marks a sample without a data pointer.
    firstBytes.push_back(data ? data[0] : -1);
    sizes.push_back(sample->GetActualDataLength());
    REFERENCE_TIME start = -1, end = -1;
    // A sample without times is recorded as -1, -1, which keeps the lists the same length.
    if (FAILED(sample->GetTime(&start, &end))) start = end = -1;
    times.emplace_back(start, end);
    syncPoints.push_back(sample->IsSyncPoint() == S_OK);
    if (hold) {
      // The extra reference keeps the buffer from returning to its allocator until ReleaseHeld, so
      // a source can run short of buffers.
      sample->AddRef();
      held.push_back(sample);
    }
  }
  // Raised only after the records are stored, so when WaitFor(n) succeeds the entries of n samples
  // are there.
  ++samples;
  // SendMessageW blocks until the window's thread has handled the message. It is sent outside the
  // lock so that a handler may take the lock without a deadlock.
  if (HWND window = notify) SendMessageW(window, WM_APP, 0, 0);
  return S_OK;
}

bool GrabberCallback::WaitFor(int count, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (samples < count) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
    // 0x20, or 32 ms.
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(5);
  }
  return true;
}

void GrabberCallback::ReleaseHeld() {
  std::lock_guard<std::mutex> guard(lock);
  for (IMediaSample* s : held) s->Release();
  held.clear();
}

GrabberCallback::~GrabberCallback() { ReleaseHeld(); }

namespace {

// A grabber for RGB24 and a null renderer, added to the graph.
void AddGrabberChain(IGraphBuilder* graph, const std::wstring& name,
                     ComPtr<IBaseFilter>* grabberFilter, ComPtr<ISampleGrabber>* grabber,
                     ComPtr<IBaseFilter>* renderer, GrabberCallback* callback) {
  CoCreateInstance(CLSID_SampleGrabberFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(grabberFilter->GetAddressOf()));
  CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(renderer->GetAddressOf()));
  // Leaves the grabber unset and both filters out of the graph; ConnectSecond makes the same check
  // and turns it into E_FAIL.
  if (!*grabberFilter || !*renderer) return;
  grabberFilter->As(grabber);
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Video;
  type.subtype = MEDIASUBTYPE_RGB24;
  (*grabber)->SetMediaType(&type);
  (*grabber)->SetBufferSamples(FALSE);
  (*grabber)->SetOneShot(FALSE);
  (*grabber)->SetCallback(callback, 0);
  graph->AddFilter(grabberFilter->Get(), (name + L"Grabber").c_str());
  graph->AddFilter(renderer->Get(), (name + L"Renderer").c_str());
}

// Output pin -> grabber -> renderer.
HRESULT ConnectChain(IGraphBuilder* graph, IPin* output, IBaseFilter* grabberFilter,
                     IBaseFilter* renderer) {
  ComPtr<IPin> grabIn, grabOut, renderIn;
  grabIn = Adopt(FindPinOf(grabberFilter, PINDIR_INPUT));
  grabOut = Adopt(FindPinOf(grabberFilter, PINDIR_OUTPUT));
  renderIn = Adopt(FindPinOf(renderer, PINDIR_INPUT));
  // ConnectDirect puts no converter in between, so a pin that cannot deliver RGB24 itself fails
  // here.
  HRESULT hr = graph->ConnectDirect(output, grabIn.Get(), nullptr);
  if (FAILED(hr)) return hr;
  return graph->ConnectDirect(grabOut.Get(), renderIn.Get(), nullptr);
}

}  // namespace

Graph::Graph() {
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(graph.GetAddressOf()));
  if (!graph) return;
  graph.As(&control);
  AddGrabberChain(graph.Get(), L"", &grabberFilter, &grabber, &renderer, &callback);
  // Samples go through as fast as the source makes them.
  ComPtr<IMediaFilter> media;
  graph.As(&media);
  media->SetSyncSource(nullptr);
}

Branch::Branch(IGraphBuilder* graph, const wchar_t* name) {
  AddGrabberChain(graph, name, &grabberFilter, &grabber, &renderer, &callback);
}

HRESULT Graph::ConnectSecond(IPin* output) {
  second = std::make_unique<Branch>(graph.Get(), L"Second");
  if (!second->grabberFilter || !second->renderer) return E_FAIL;
  return ConnectChain(graph.Get(), output, second->grabberFilter.Get(), second->renderer.Get());
}

// The index counts from 0 among pins of the wanted direction only. The found pin keeps its
// reference, which the caller must release; the others are released here. Null means no such pin.
IPin* FindPinOf(IBaseFilter* filter, PIN_DIRECTION direction, int index) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin* pin = nullptr;
  IPin* found = nullptr;
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    // The index drops only on a matching direction. With pins in, out, out and index 1, the first
    // output lowers it to 0 and the second is taken.
    if (d == direction && index-- == 0) {
      found = pin;
    } else {
      pin->Release();
    }
  }
  pins->Release();
  return found;
}

HRESULT Graph::Connect(IBaseFilter* source, IPin* output) {
  // The source must be in the graph before the graph can connect its pin.
  HRESULT hr = graph->AddFilter(source, L"Source");
  if (FAILED(hr)) return hr;
  return ConnectChain(graph.Get(), output, grabberFilter.Get(), renderer.Get());
}

namespace {

struct Call {
  std::function<HRESULT()> fn;
  HRESULT result = E_FAIL;
};

DWORD WINAPI RunCall(void* p) {
  auto* call = static_cast<Call*>(p);
  call->result = call->fn();
  return 0;
}

// Flushes first because TerminateProcess skips normal exit cleanup. The endless loop keeps the
// noreturn promise, as the compiler may not know that the call ends the process.
[[noreturn]] void GiveUp(const char* what, DWORD timeoutMs) {
  std::fprintf(stderr, "%s did not return within %lu ms\n", what, timeoutMs);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  for (;;) Sleep(INFINITE);
}

// A state change that hangs would hang the whole test program.
HRESULT Watched(std::function<HRESULT()> fn, const char* what) {
  // The thread works on this stack object, so the function may return only after the thread has
  // ended; on a timeout GiveUp never returns.
  Call call{std::move(fn)};
  HANDLE thread = CreateThread(nullptr, 0, RunCall, &call, 0, nullptr);
  if (WaitForSingleObject(thread, 10000) != WAIT_OBJECT_0) GiveUp(what, 10000);
  CloseHandle(thread);
  return call.result;
}

}  // namespace

// The thread starts using the other members at once, so they must be declared before thread_ in
// the class, as that sets the order of initialization.
Watchdog::Watchdog(const char* what, DWORD timeoutMs)
    : what_(what),
      timeoutMs_(timeoutMs),
      done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      thread_(CreateThread(nullptr, 0, &Watchdog::Watch, this, 0, nullptr)) {}

Watchdog::~Watchdog() {
  // Wakes Watch before joining it. The handles are closed last because Watch waits on done_.
  SetEvent(done_);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  CloseHandle(done_);
}

DWORD WINAPI Watchdog::Watch(void* self) {
  auto* dog = static_cast<Watchdog*>(self);
  if (WaitForSingleObject(dog->done_, dog->timeoutMs_) != WAIT_OBJECT_0) {
    GiveUp(dog->what_, dog->timeoutMs_);
  }
  return 0;
}

HRESULT Graph::Run() {
  return Watched([this] { return control->Run(); }, "graph Run");
}
HRESULT Graph::Pause() {
  return Watched([this] { return control->Pause(); }, "graph Pause");
}
HRESULT Graph::Stop() {
  return Watched([this] { return control->Stop(); }, "graph Stop");
}

bool Graph::NextEvent(long* code, LONG_PTR* param1, DWORD timeoutMs) {
  ComPtr<IMediaEvent> events;
  if (FAILED(graph->QueryInterface(IID_IMediaEvent,
                                   reinterpret_cast<void**>(events.GetAddressOf())))) {
    return false;
  }
  LONG_PTR p2 = 0;
  if (FAILED(events->GetEvent(code, param1, &p2, timeoutMs))) return false;
  // Frees what the parameters may refer to, so the caller may use param1 as a number but not
  // follow it as a pointer.
  events->FreeEventParams(*code, *param1, p2);
  return true;
}

}  // namespace dshowtest
