// Loads a module the way a host does, then unloads it.
// Usage: loadhost <module path>
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: loadhost <module>\n");
    return 2;
  }
  HMODULE module = LoadLibraryW(argv[1]);
  if (!module) {
    std::fprintf(stderr, "LoadLibrary failed: %lu\n", GetLastError());
    return 1;
  }
  std::printf("loaded\n");
  FreeLibrary(module);
  return 0;
}
