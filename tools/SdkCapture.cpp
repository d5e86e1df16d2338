// The capture demo as an SDK caller runs it: opens the first camera through
// enumeration, starts it in pull mode (an event callback, no data
// callback) and pulls its frames three ways in turn: RAW at the camera's
// highest depth and at 8 bits (the mosaic as the camera sends it), and
// processed RGB24. The first and last frame of each run are written as
// BMP files, RAW ones as 8-bit grey pictures of the mosaic (samples of a
// higher depth shifted down to 8 bits); each run prints its frames per
// second, the frames lost (missing from the camera's frame numbers between
// the first and the last frame pulled) and the CPU time per frame. It links the camera core but not
// the simulator: it runs behind the relay driver (scripts/sim-relay), as scripts/run does.
//
// sdk_capture <output folder> [frames]
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/BaseImpl.h"
#include "core/CameraEvent.h"
#include "core/CameraOption.h"
#include "core/EventHandle.h"
#include "core/InitDll.h"
#include "core/OpenCamera.h"
#include "tools/BmpFile.h"
#include "tools/ProcessCpu.h"

namespace {

// What the event callback tells the pulling thread.
struct Events {
  EventHandle ready;  // auto-reset
  std::atomic<uint32_t> error{0};
};

void __stdcall OnEvent(uint32_t code, uint32_t context) {
  auto* events = reinterpret_cast<Events*>(uintptr_t(context));
  if (code >= EVENT_GRAB_ERROR && code <= EVENT_NOFRAME_TIMEOUT) events->error = code;
  if (code == EVENT_IMAGE || events->error) SetEvent(events->ready.get());
}

struct RunSpec {
  const wchar_t* label;
  bool raw;
  bool highDepth;
};

struct RunResult {
  int pulled = 0;
  uint32_t read = 0;     // frames the camera object took in
  bool numbered = true;  // every pulled frame had the camera's number
  uint32_t skipped = 0;  // numbers missing between pulled frames
  uint32_t lastSequence = 0;
  double seconds = 0;
  double cpuMs = 0;
  int pictures = 0;

  void Count(const FrameInfoEx& info) {
    if (!(info.flag & FRAMEINFO_FLAG_SEQ)) numbered = false;
    if (numbered && pulled > 0) skipped += info.seq - lastSequence - 1;
    lastSequence = info.seq;
    ++pulled;
  }
  // By the camera's frame numbers where it gives them, so frames it sent
  // that never reached a buffer count too; else those read but not pulled.
  int Lost() const { return numbered ? int(skipped) : int(read) - pulled; }
};

// The four letters of a format code.
std::string Letters(uint32_t fourCc) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char(fourCc >> (8 * i));
  return s;
}

// Samples of one colour each (a colour mosaic or grey), which a grey
// picture shows as they are.
bool IsMosaic(uint32_t fourCc) {
  const std::string s = Letters(fourCc);
  return s == "RGGB" || s == "GRBG" || s == "GBRG" || s == "BGGR" || s == "YYYY";
}

std::wstring RunName(const RunSpec& spec, uint32_t bits) {
  return spec.raw ? L"raw" + std::to_wstring(bits) : L"rgb24";
}

bool WritePicture(const std::wstring& path, const RunSpec& spec, uint32_t bits,
                  const std::vector<uint8_t>& image, const FrameInfoEx& info) {
  if (!spec.raw) {
    return WriteRgb24Bmp(path, image.data(), image.size(), int32_t(info.width),
                         int32_t(info.height));
  }
  const uint32_t sampleBytes = bits > 8 ? 2 : 1;
  return WriteGreyBmp(path, image.data(), info.width, info.height, sampleBytes, bits - 8);
}

// One start, frames pulls and one stop in the run's mode.
HRESULT PullRun(QuillonImplBase* camera, const RunSpec& spec, const std::wstring& folder,
                int frames, RunResult* result) {
  HRESULT hr = camera->put_Option(RAW, spec.raw ? 1 : 0);
  if (SUCCEEDED(hr) && camera->get_MaxBitDepth() > 8)
    hr = camera->put_Option(BITDEPTH, spec.highDepth ? 1 : 0);
  if (FAILED(hr)) return hr;
  uint32_t fourCc = 0, bits = 8;
  if (FAILED(hr = camera->get_RawFormat(&fourCc, &bits))) return hr;
  if (spec.raw && (!IsMosaic(fourCc) || bits < 8 || bits > 16)) {
    printf("%ls: the RAW format %s (%u bits) has no grey picture\n", spec.label,
           Letters(fourCc).c_str(), bits);
    return E_NOTIMPL;
  }
  uint32_t w = 0, h = 0;
  if (FAILED(hr = camera->get_FinalSize(&w, &h))) return hr;
  const std::wstring name = RunName(spec, bits);
  std::vector<uint8_t> image(size_t(w) * h * 4);
  Events events;
  if (!events.ready.create(false)) return HRESULT_FROM_WIN32(GetLastError());
  hr = camera->start(nullptr, nullptr, nullptr, nullptr, nullptr, 0, OnEvent,
                     uint32_t(uintptr_t(&events)), nullptr, 0, FALSE);
  if (FAILED(hr)) return hr;
  // Timed from the first frame: the start-up is not a frame's work.
  DWORD first = 0, last = 0;
  double cpuFirst = 0, cpuLast = 0;
  const DWORD begin = GetTickCount();
  FrameInfoEx info = {};
  while (result->pulled < frames && !events.error && GetTickCount() - begin < 15000) {
    WaitForSingleObject(events.ready.get(), 1000);
    while (result->pulled < frames &&
           camera->PullPreviewFrameEx(image.data(), spec.raw ? 0 : 24, spec.raw ? -1 : 0, &info) ==
               S_OK) {
      last = GetTickCount();
      cpuLast = ProcessCpuMs();
      result->Count(info);
      if (result->pulled == 1) {
        first = last;
        cpuFirst = cpuLast;
      }
      if (result->pulled != 1 && result->pulled != frames) continue;
      const std::wstring path =
          folder + L"\\sdk-" + name + L"-" + std::to_wstring(result->pulled) + L".bmp";
      if (WritePicture(path, spec, bits, image, info)) {
        ++result->pictures;
        printf("  %ls: %ux%u, %ls\n", name.c_str(), info.width, info.height, path.c_str());
      }
    }
  }
  uint32_t window = 0, ms = 0;
  camera->get_FrameRateStats(&window, &ms, &result->read);
  camera->stop();
  result->seconds = (last - first) / 1000.0;
  result->cpuMs = cpuLast - cpuFirst;
  if (events.error)
    printf("  %ls: stream ended with event 0x%02x\n", name.c_str(), events.error.load());
  if (spec.raw)
    printf("  %ls: %s mosaic, %u bits a sample\n", name.c_str(), Letters(fourCc).c_str(), bits);
  printf("%ls: %d frames pulled, %.2f frames per second, %d lost, %.1f ms CPU per frame\n",
         name.c_str(), result->pulled,
         result->seconds > 0 ? (result->pulled - 1) / result->seconds : 0.0, result->Lost(),
         result->pulled > 1 ? result->cpuMs / (result->pulled - 1) : 0.0);
  return result->pulled > 0 ? S_OK : E_FAIL;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: sdk_capture <output folder> [frames]\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  const int frames = argc > 2 && _wtoi(argv[2]) > 1 ? _wtoi(argv[2]) : 30;
  setvbuf(stdout, nullptr, _IONBF, 0);
  // What loading the module does: switches, tables, the global lock.
  InitDll();
  HRESULT hr = E_FAIL;
  BaseImpl* opened = OpenByIndex(0, &hr);
  if (!opened) {
    fprintf(stderr, "sdk_capture: no camera opened: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 1;
  }
  QuillonImplBase* camera = opened;
  printf("camera: %ls, highest depth %u bits\n", camera->get_Model()->name,
         camera->get_MaxBitDepth());
  // The camera's stored settings (the pixel format among them) are written
  // at each stop: the last run leaves the defaults behind.
  const RunSpec runs[] = {
      {L"raw at the highest depth", true, true}, {L"raw", true, false}, {L"rgb24", false, false}};
  int failures = 0;
  for (const RunSpec& spec : runs) {
    if (spec.highDepth && camera->get_MaxBitDepth() <= 8) continue;
    RunResult result;
    hr = PullRun(camera, spec, folder, frames, &result);
    if (FAILED(hr)) {
      printf("%ls run failed: 0x%08lx\n", spec.label, static_cast<unsigned long>(hr));
      ++failures;
    }
  }
  camera->close();
  return failures ? 1 : 0;
}
