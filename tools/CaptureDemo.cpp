// The capture demo: plugs a simulated camera of the first model, opens it
// through enumeration like a host, starts it as the DirectShow filter does
// (no callbacks), pulls frames as the preview pin does (bottom-up RGB24),
// writes some as BMP files and prints the frame rate, the frames lost and
// the CPU time per frame.
//
// capture_demo <output folder> [frames]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/BaseImpl.h"
#include "core/InitDll.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "core/OpenCamera.h"
#include "pipeline/PlCodes.h"
#include "sim/SimBus.h"
#include "sim/SimSony.h"

namespace {

bool WriteBmp(const std::wstring& path, const uint8_t* rows, int32_t w, int32_t h) {
  const uint32_t stride = DibStride(w, 3, 8);
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof(info);
  info.biWidth = w;
  info.biHeight = h;  // bottom-up, as the pull writes it
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = stride * uint32_t(h);
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + info.biSizeImage;
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  const bool ok = fwrite(&file, sizeof(file), 1, f) == 1 && fwrite(&info, sizeof(info), 1, f) == 1 &&
                  fwrite(rows, 1, info.biSizeImage, f) == info.biSizeImage;
  return fclose(f) == 0 && ok;
}

uint64_t CpuTime100ns() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto v = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return v(kernel) + v(user);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: capture_demo <output folder> [frames]\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  const int frames = argc > 2 ? _wtoi(argv[2]) : 60;

  setvbuf(stdout, nullptr, _IONBF, 0);
  // What loading the module does: switches, tables, the global lock.
  InitDll();
  if (_wgetenv(L"NEBRYX_DEMO_TRACE")) {
    LogFile = stdout;
    LogFlags |= LOG_DEBUG | LOG_ERROR;
  }
  SimInstall();
  SimDeviceConfig config;
  config.pid = 0x3723;  // the first model
  SimDevice& device = SimBus::Get().Plug(config);
  SimSony sensor(device, SimSonyModel::Arvo02300);

  HRESULT hr = E_FAIL;
  BaseImpl* camera = OpenByIndex(0, &hr);
  if (!camera) {
    fprintf(stderr, "no camera opened: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 1;
  }
  const ResolutionEntry& size = camera->resolutions[camera->previewIndex];
  device.bulk.Configure({size.width, size.height, 1, 4});
  device.bulk.SetStreaming(true);
  printf("camera: %ls, %u x %u\n", camera->descriptor->name, size.width, size.height);

  hr = camera->start(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, FALSE);
  if (FAILED(hr)) {
    fprintf(stderr, "start failed: 0x%08lx\n", static_cast<unsigned long>(hr));
    camera->close();
    return 1;
  }
  std::vector<uint8_t> image(size_t(DibStride(size.width, 3, 8)) * size.height);
  const DWORD begin = GetTickCount();
  const uint64_t cpuBegin = CpuTime100ns();
  int pulled = 0, written = 0;
  while (pulled < frames && GetTickCount() - begin < 30000) {
    uint64_t stamp = 0;
    const HRESULT r = camera->PullFrontFrame(image.data(), uint32_t(image.size()), nullptr, &stamp);
    if (r == E_FAIL) break;
    if (r != S_OK) continue;
    ++pulled;
    if (pulled % 20 == 1) {
      const std::wstring path = folder + L"\\frame" + std::to_wstring(pulled) + L".bmp";
      if (WriteBmp(path, image.data(), int32_t(size.width), int32_t(size.height))) ++written;
    }
  }
  const DWORD ms = GetTickCount() - begin;
  const uint64_t cpu = CpuTime100ns() - cpuBegin;
  const uint32_t read = camera->statOk;
  camera->close();

  printf("frames pulled: %d in %lu ms, %.1f frames per second\n", pulled,
         static_cast<unsigned long>(ms), ms ? pulled * 1000.0 / ms : 0.0);
  printf("frames read: %u, lost (read but not pulled): %d\n", read, int(read) - pulled);
  printf("CPU per frame: %.1f ms\n", pulled ? cpu / 10000.0 / pulled : 0.0);
  printf("pictures written: %d, in %ls\n", written, folder.c_str());
  return pulled > 0 ? 0 : 1;
}
