// Wine's own DirectShow for graph tests: the filter graph with a sample
// grabber and a null renderer behind a source, a grabber callback that
// counts (and can hold) samples, and state changes under a watchdog.
#pragma once
#include <dshow.h>
#include <qedit.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ThreadAnnotations.h"

namespace dshowtest {

using Microsoft::WRL::ComPtr;

// Takes over a reference the caller already owns (the ComPtr::Attach of
// these headers adds one more).
template <class T>
ComPtr<T> Adopt(T* pointer) {
  ComPtr<T> p;
  *p.GetAddressOf() = pointer;
  return p;
}

inline constexpr CLSID CLSID_SampleGrabberFilter = {
    0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
inline constexpr CLSID CLSID_NullRendererFilter = {
    0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// Counts the samples the grabber sees; with hold set it keeps a reference
// on each, so the source runs out of free samples.
class GrabberCallback final : public ISampleGrabberCB {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, LONG) override { return S_OK; }

  bool WaitFor(int count, DWORD timeoutMs);
  void ReleaseHeld();
  ~GrabberCallback();

  std::atomic<int> samples{0};
  std::atomic<bool> hold{false};
  // When set, each sample is announced to this window with SendMessage,
  // which returns only once the window's thread takes messages.
  std::atomic<HWND> notify{nullptr};
  // Guards firstBytes, sizes, times, syncPoints and held; nothing else is
  // taken while it is held.
  std::mutex lock;
  std::vector<int> firstBytes NEBRYX_GUARDED_BY(lock);
  std::vector<long> sizes NEBRYX_GUARDED_BY(lock);
  // {-1, -1} for a sample without times.
  std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times NEBRYX_GUARDED_BY(lock);
  std::vector<bool> syncPoints NEBRYX_GUARDED_BY(lock);
  std::vector<IMediaSample*> held NEBRYX_GUARDED_BY(lock);
};

// A grabber for RGB24 with a null renderer behind it, in a graph.
struct Branch {
  explicit Branch(IGraphBuilder* graph, const wchar_t* name);
  // First, so that it outlives the grabber, which releases it as it goes.
  GrabberCallback callback;
  ComPtr<IBaseFilter> grabberFilter;
  ComPtr<ISampleGrabber> grabber;
  ComPtr<IBaseFilter> renderer;
};

// A graph with a grabber for RGB24 and a null renderer behind it.
struct Graph {
  Graph();
  // Adds the filter and connects its output pin to the grabber.
  HRESULT Connect(IBaseFilter* source, IPin* output);
  // Connects another output pin of the source (already added) to a second
  // grabber and renderer.
  HRESULT ConnectSecond(IPin* output);
  // The graph's state change on a helper thread; false (and the test
  // process ends) when it does not return in time.
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  // The next event of the graph with its first parameter.
  bool NextEvent(long* code, LONG_PTR* param1, DWORD timeoutMs);

  // Before the graph and the filters, so that they go after it: a grabber
  // releases its callback only when the graph lets the grabber go.
  GrabberCallback callback;
  std::unique_ptr<Branch> second;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IBaseFilter> grabberFilter;
  ComPtr<ISampleGrabber> grabber;
  ComPtr<IBaseFilter> renderer;
};

// Ends the test process when it is not destroyed within the time: for
// calls that must return on the thread that makes them.
class Watchdog {
 public:
  Watchdog(const char* what, DWORD timeoutMs);
  ~Watchdog();

 private:
  static DWORD WINAPI Watch(void* self);
  const char* what_;
  DWORD timeoutMs_;
  HANDLE done_;
  HANDLE thread_;
};

IPin* FindPinOf(IBaseFilter* filter, PIN_DIRECTION direction, int index = 0);

}  // namespace dshowtest
