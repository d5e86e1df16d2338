// The capture demo as a user's host runs it: a DirectShow capture graph
// built with the capture graph builder over the "Nebryx" video input
// source (found through the system device enumerator, so the module must
// be registered), a sample grabber and a null renderer on the preview pin
// and on the still pin. It streams for a while, triggers a still, writes
// the last preview frame and the still as BMP files and prints the frame
// rate, the frames lost and the CPU time per frame. Nothing of the module
// is linked in.
//
// capture_graph <output folder> [seconds]
#include <dshow.h>
// clang-format off
#include <initguid.h>
#include <qedit.h>
// clang-format on

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/IQuillon.h"
#include "tools/BmpFile.h"
#include "tools/ProcessCpu.h"

namespace {

// Declared by qedit.h, defined by no import library.
const CLSID kSampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
const CLSID kNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
  void** Out() { return reinterpret_cast<void**>(&p); }
};

// Keeps the last buffer it is given and counts them.
class Grab final : public ISampleGrabberCB {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISampleGrabberCB)) {
      *out = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE* data, LONG size) override {
    std::lock_guard<std::mutex> guard(lock);
    last.assign(data, data + size);
    ++frames;
    return S_OK;
  }
  std::atomic<int> frames{0};
  std::mutex lock;  // guards last
  std::vector<BYTE> last;
};

// A grabber for RGB24 with a null renderer behind it, in the graph.
struct Branch {
  Grab grab;  // first: the grabber releases it as it goes
  Com<IBaseFilter> grabberFilter;
  Com<ISampleGrabber> grabber;
  Com<IBaseFilter> renderer;
  HRESULT Add(IGraphBuilder* graph, const wchar_t* name) {
    HRESULT hr = CoCreateInstance(kSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  grabberFilter.Out());
    if (SUCCEEDED(hr)) {
      hr = CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            renderer.Out());
    }
    if (SUCCEEDED(hr)) hr = grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.Out());
    if (FAILED(hr)) return hr;
    AM_MEDIA_TYPE type = {};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    grabber->SetMediaType(&type);
    grabber->SetOneShot(FALSE);
    grabber->SetBufferSamples(FALSE);
    grabber->SetCallback(&grab, 1);
    hr = graph->AddFilter(grabberFilter.p, (std::wstring(name) + L" grabber").c_str());
    if (SUCCEEDED(hr)) hr = graph->AddFilter(renderer.p, (std::wstring(name) + L" renderer").c_str());
    return hr;
  }
  // The connected frame size, or false.
  bool Size(LONG* w, LONG* h) {
    AM_MEDIA_TYPE type = {};
    if (FAILED(grabber->GetConnectedMediaType(&type))) return false;
    const bool ok = type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER);
    if (ok) {
      const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
      *w = info->bmiHeader.biWidth;
      *h = info->bmiHeader.biHeight;
    }
    CoTaskMemFree(type.pbFormat);
    if (type.pUnk) type.pUnk->Release();
    return ok;
  }
};

// The video input source with this friendly name, bound to its filter.
HRESULT FindSource(const wchar_t* name, IBaseFilter** out) {
  Com<ICreateDevEnum> devices;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, devices.Out());
  if (FAILED(hr)) return hr;
  Com<IEnumMoniker> monikers;
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) {
    return VFW_E_NOT_FOUND;
  }
  IMoniker* m = nullptr;
  hr = VFW_E_NOT_FOUND;
  while (hr == VFW_E_NOT_FOUND && monikers->Next(1, &m, nullptr) == S_OK) {
    Com<IPropertyBag> bag;
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.Out())) &&
        SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR &&
        wcscmp(v.bstrVal, name) == 0) {
      hr = m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(out));
    }
    VariantClear(&v);
    m->Release();
  }
  return hr;
}

int Fail(const char* what, HRESULT hr) {
  fprintf(stderr, "capture_graph: %s failed: 0x%08lx\n", what, static_cast<unsigned long>(hr));
  return 1;
}

// Prints the graph's events. An abort may come from either pin, so the
// graph runs on; the frame count shows whether the preview still streams.
void DrainEvents(IMediaEvent* events) {
  long code;
  LONG_PTR p1, p2;
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    if (code == EC_ERRORABORT) {
      printf("graph event: EC_ERRORABORT 0x%08lx\n", static_cast<unsigned long>(p1));
    } else if (code == EC_COMPLETE) {
      printf("graph event: EC_COMPLETE\n");
    }
    events->FreeEventParams(code, p1, p2);
  }
}

// The frames the camera read since the graph ran that did not reach the
// preview grabber, through the filter's camera interface; -1 without it.
int FramesLost(IBaseFilter* source, int grabbed) {
  IQuillon* camera = nullptr;
  if (FAILED(source->QueryInterface(IID_IQuillon, reinterpret_cast<void**>(&camera)))) return -1;
  uint32_t window = 0, ms = 0, total = 0;
  const HRESULT hr = camera->get_FrameRateStats(&window, &ms, &total);
  camera->Release();
  if (FAILED(hr)) return -1;
  return int(total) > grabbed ? int(total) - grabbed : 0;
}

int Run(const std::wstring& folder, DWORD seconds) {
  // Before the graph: it lets the grabbers go, which release their callbacks.
  Branch preview, still;
  Com<IBaseFilter> source;
  HRESULT hr = FindSource(L"Nebryx", &source);
  if (FAILED(hr)) return Fail("finding the \"Nebryx\" video input source", hr);
  Com<IGraphBuilder> graph;
  Com<ICaptureGraphBuilder2> builder;
  hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                        graph.Out());
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                          IID_ICaptureGraphBuilder2, builder.Out());
  }
  if (SUCCEEDED(hr)) hr = builder->SetFiltergraph(graph.p);
  if (SUCCEEDED(hr)) hr = graph->AddFilter(source.p, L"Nebryx");
  if (FAILED(hr)) return Fail("building the graph", hr);
  if (FAILED(hr = preview.Add(graph.p, L"preview")) || FAILED(hr = still.Add(graph.p, L"still"))) {
    return Fail("adding the sample grabbers", hr);
  }
  hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.p,
                             preview.grabberFilter.p, preview.renderer.p);
  if (FAILED(hr)) return Fail("connecting the preview pin", hr);
  const bool hasStill = SUCCEEDED(builder->RenderStream(&PIN_CATEGORY_STILL, &MEDIATYPE_Video,
                                                        source.p, still.grabberFilter.p,
                                                        still.renderer.p));
  // Samples go through as the camera makes them, not held for a clock.
  Com<IMediaFilter> media;
  if (SUCCEEDED(graph->QueryInterface(IID_IMediaFilter, media.Out()))) media->SetSyncSource(nullptr);
  Com<IMediaControl> control;
  Com<IMediaEvent> events;
  graph->QueryInterface(IID_IMediaControl, control.Out());
  graph->QueryInterface(IID_IMediaEvent, events.Out());
  if (!control || !events) return Fail("the graph's control", E_NOINTERFACE);

  if (FAILED(hr = control->Run())) return Fail("running the graph", hr);
  // The rate is measured after the first second.
  Sleep(1000);
  DrainEvents(events.p);
  const int framesAtStart = preview.grab.frames;
  const DWORD measureStart = GetTickCount();
  const double cpuStart = ProcessCpuMs();
  if (hasStill) {
    Com<IAMVideoControl> video;
    IPin* pin = nullptr;
    if (SUCCEEDED(source->QueryInterface(IID_IAMVideoControl, video.Out())) &&
        SUCCEEDED(builder->FindPin(source.p, PINDIR_OUTPUT, &PIN_CATEGORY_STILL, nullptr, FALSE,
                                   0, &pin))) {
      hr = video->SetMode(pin, VideoControlFlag_Trigger);
      printf("still triggered: 0x%08lx\n", static_cast<unsigned long>(hr));
      pin->Release();
    }
  }
  while (GetTickCount() - measureStart < seconds * 1000) {
    Sleep(100);
    DrainEvents(events.p);
  }
  const DWORD elapsed = GetTickCount() - measureStart;
  const double cpu = ProcessCpuMs() - cpuStart;
  const int frames = preview.grab.frames - framesAtStart;
  const int lost = FramesLost(source.p, preview.grab.frames);
  control->Stop();
  DrainEvents(events.p);

  printf("preview: %d frames in %.1f s, %.2f frames per second, %d lost, %.1f ms CPU per frame\n",
         frames, elapsed / 1000.0, elapsed ? frames * 1000.0 / elapsed : 0.0, lost,
         frames ? cpu / frames : 0.0);
  LONG w = 0, h = 0;
  int result = 0;
  {
    std::lock_guard<std::mutex> guard(preview.grab.lock);
    const std::wstring path = folder + L"\\preview.bmp";
    const std::vector<BYTE>& last = preview.grab.last;
    if (preview.Size(&w, &h) && WriteRgb24Bmp(path, last.data(), last.size(), w, h)) {
      printf("preview image: %ldx%ld, %ls\n", w, h, path.c_str());
    } else {
      printf("no preview image\n");
      result = 1;
    }
  }
  std::lock_guard<std::mutex> guard(still.grab.lock);
  const std::wstring path = folder + L"\\still.bmp";
  if (!hasStill) {
    printf("no still pin\n");
  } else if (still.grab.frames && still.Size(&w, &h) &&
             WriteRgb24Bmp(path, still.grab.last.data(), still.grab.last.size(), w, h)) {
    printf("still image: %ldx%ld, %ls\n", w, h, path.c_str());
  } else {
    printf("no still image came\n");
  }
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: capture_graph <output folder> [seconds]\n");
    return 2;
  }
  const DWORD seconds = argc > 2 ? static_cast<DWORD>(wcstoul(argv[2], nullptr, 10)) : 3;
  if (FAILED(CoInitialize(nullptr))) return 1;
  const int result = Run(argv[1], seconds ? seconds : 3);
  CoUninitialize();
  return result;
}
