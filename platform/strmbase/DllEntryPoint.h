// The DirectShow base classes' DLL entry routine: the module's DllMain calls
// it last for every reason.
#pragma once
#include <windows.h>

// The module instance, as the base classes keep it.
extern HINSTANCE g_hInst;

BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved);
