/*
 * Sets a process-wide compatibility flag when the executable's file name matches one of two known
 * hosts.
 */
#include "core/HostCompat.h"

#include <windows.h>

#include <shlwapi.h>

#include <cwchar>

#include "core/ProcessFlags.h"

bool IsCompatHostName(const wchar_t* fileName) {
  return _wcsicmp(fileName, L"NIMax.exe") == 0 || _wcsicmp(fileName, L"CameraValidator.exe") == 0;
}

void DetectHostCompatMode() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path that fills the buffer was cut short, so the flag keeps its earlier value.
  if (n == 0 || n >= MAX_PATH) return;
  PathStripPathW(path);
  HostCompatMode = IsCompatHostName(path) ? 1 : 0;
}
