// The six power-management functions of CPU policy 1, loaded from
// powrprof.dll at attach. Tests replace the table with a recording fake,
// since the real ones change the machine's power settings.
#pragma once
#include <windows.h>

struct PowerFunctions {
  using SetActiveScheme = DWORD(WINAPI*)(HKEY, const GUID*);
  using GetActiveScheme = DWORD(WINAPI*)(HKEY, GUID**);
  using WriteValueIndex = DWORD(WINAPI*)(HKEY, const GUID*, const GUID*, const GUID*, DWORD);
  using ReadValue = DWORD(WINAPI*)(HKEY, const GUID*, const GUID*, const GUID*, PULONG, LPBYTE,
                                   LPDWORD);

  SetActiveScheme PowerSetActiveScheme = nullptr;
  GetActiveScheme PowerGetActiveScheme = nullptr;
  WriteValueIndex PowerWriteACValueIndex = nullptr;
  WriteValueIndex PowerWriteDCValueIndex = nullptr;
  ReadValue PowerReadACValue = nullptr;
  ReadValue PowerReadDCValue = nullptr;

  bool Complete() const {
    return PowerSetActiveScheme && PowerGetActiveScheme && PowerWriteACValueIndex &&
           PowerWriteDCValueIndex && PowerReadACValue && PowerReadDCValue;
  }
};

extern PowerFunctions Power;

// Loads powrprof.dll (kept loaded for the life of the process) and fills
// Power; false when the library or any entry point is missing.
bool LoadPowerFunctions();
