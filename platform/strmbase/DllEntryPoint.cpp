/*
 * Keeps the instance handle from process attach for the base layer to use.
 */
#include "platform/strmbase/DllEntryPoint.h"

HINSTANCE g_hInst = nullptr;

BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) g_hInst = instance;
  return TRUE;
}
