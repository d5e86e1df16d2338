// Bulk frame reading against the simulated camera at full speed, in MB/s,
// beside a plain memcpy of the same bytes. A Win32 program (run it under
// Wine): build/bin/bulk_read_bench.exe [frames]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/CUsb.h"
#include "sim/SimBus.h"

namespace {

// Compares two ways of reading frames from a simulated camera with a bare memory copy. For each
// path GrabRate resets the shared bus, plugs in a device, opens it through CUsb and times
// whole-frame grabs; CopyRate then moves as many bytes per frame. SimInstall has to come first in
// main, ahead of the bus work.
double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

double GrabRate(bool kernel, const SimFrameFormat& format, int frames) {
  SimBus::Get().Reset();
  SimDeviceConfig c;
  c.winUsb = !kernel;
  c.kernel = kernel;
  SimDevice& dev = SimBus::Get().Plug(c);
  dev.bulk.Configure(format);
  dev.bulk.SetStreaming(true);
  uint8_t resolution = 0;
  const std::wstring id = kernel ? dev.KernelId() : dev.WinUsbId();
  CUsb usb(&resolution, 0x80000, 1, nullptr, nullptr, id.c_str(), 4, 0);
  usb.hrUsb = usb.bOpenUSB(true, false);
  // Zero stands for failure here and in the grab loop; main turns it into a non-zero exit code.
  if (FAILED(usb.hrUsb)) return 0;
  std::vector<uint8_t> frame(format.FrameBytes());
  LARGE_INTEGER t0, t1;
  QueryPerformanceCounter(&t0);
  // One failed grab drops the whole measurement, so a rate covers exactly the requested number of
  // frames.
  for (int i = 0; i < frames; ++i) {
    if (usb.UsbGrabFrame(frame.data(), nullptr, 0x80000, format.FrameBytes(), 3000, 0, nullptr) !=
        GRAB_FRAME) {
      return 0;
    }
  }
  QueryPerformanceCounter(&t1);
  // The cast comes before the product, so bytes times frames can't overflow 32 bits. The megabytes
  // are decimal.
  return double(format.FrameBytes()) * frames / 1e6 / Seconds(t0, t1);
}

// Keeps the copies from being optimised away.
volatile uint8_t copySink;

double CopyRate(uint32_t bytes, int frames) {
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  LARGE_INTEGER t0, t1;
  QueryPerformanceCounter(&t0);
  for (int i = 0; i < frames; ++i) {
    // A changed source byte gives each pass something new to copy, and the modulo keeps the index
    // inside the buffer when there are more frames than bytes.
    from[i % bytes] = static_cast<uint8_t>(i);
    memcpy(to.data(), from.data(), bytes);
  }
  QueryPerformanceCounter(&t1);
  copySink = to[frames % bytes];
  return double(bytes) * frames / 1e6 / Seconds(t0, t1);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 50;
  SimInstall();
  const SimFrameFormat format = {4632, 3488, 2, 4};
  const double winUsb = GrabRate(false, format, frames);
  const double kernel = GrabRate(true, format, frames);
  const double copy = CopyRate(format.FrameBytes(), frames);
  printf("bulk read, %d frames of %u bytes\n", frames, format.FrameBytes());
  printf("  winusb path  %8.1f MB/s\n", winUsb);
  printf("  kernel path  %8.1f MB/s\n", kernel);
  printf("  memcpy       %8.1f MB/s\n", copy);
  SimBus::Get().Reset();
  UsbOsSetForTest(nullptr);
  return winUsb > 0 && kernel > 0 ? 0 : 1;
}
