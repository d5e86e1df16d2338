// Runs the module's process attach inside this program and prints the
// values it decided, so tests can start it under chosen file names.
#include <windows.h>

#include <cstdio>

#include "core/InitDll.h"
#include "core/ProcessFlags.h"

int main() {
  ProcessAttach(GetModuleHandleW(nullptr));
  std::printf("HostCompatMode=%u\n", HostCompatMode);
  std::printf("ScreenDpiX=%d\n", ScreenDpiX);
  ProcessDetach(false);
  return 0;
}
