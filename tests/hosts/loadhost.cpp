// Loads a module the way a host does, optionally calls one of its exports
// that takes no argument and answers an int, then unloads it.
// Usage: loadhost <module path> [export name]
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: loadhost <module> [export]\n");
    return 2;
  }
  HMODULE module = LoadLibraryW(argv[1]);
  if (!module) {
    std::fprintf(stderr, "LoadLibrary failed: %lu\n", GetLastError());
    return 1;
  }
  std::printf("loaded\n");
  if (argc > 2) {
    char name[256];
    std::snprintf(name, sizeof name, "%ls", argv[2]);
    using Export = int(WINAPI*)();
    auto call = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!call) {
      std::fprintf(stderr, "no export %s\n", name);
      FreeLibrary(module);
      return 1;
    }
    std::printf("%s = %d\n", name, call());
  }
  FreeLibrary(module);
  return 0;
}
