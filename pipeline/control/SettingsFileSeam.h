// The write call of the settings file writer. Tests replace it with one
// that fails part-way; the store always uses WriteFile.
#pragma once
#include <windows.h>

namespace settingsfile_internal {
using WriteFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
extern WriteFn writeFile;
}  // namespace settingsfile_internal
