// Process-wide start-up, run once from DllMain at process attach.
#pragma once
#include <windows.h>

void InitDll();

// DllMain's process attach and detach, apart from the DirectShow entry
// routine. `processTerminating` is DllMain's reserved argument being set.
void ProcessAttach(HMODULE module);
void ProcessDetach(bool processTerminating);
