// The module's entry point. Nothing here starts a thread, opens a device or
// creates a COM object: the loader lock is held.
#include <windows.h>

#include "core/CameraExports.h"
#include "core/InitDll.h"
#include "core/St4Exports.h"
#include "core/StaticInit.h"
#include "platform/strmbase/DllEntryPoint.h"

// The module carries its static initialisers whether or not other code
// reads their data yet.
[[gnu::used]] static const void* const kStaticInit = &StaticInitAnchor;
// The exports live in the folder libraries; these references bring them in.
[[gnu::used]] static const void* const kExports[] = {
    reinterpret_cast<const void*>(&DshowEnumCamera), reinterpret_cast<const void*>(&AscomST4Connect),
    reinterpret_cast<const void*>(&AscomST4PlusGuide),
    reinterpret_cast<const void*>(&AscomST4PlusGuideState)};

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) ProcessAttach(instance);
  if (reason == DLL_PROCESS_DETACH) ProcessDetach(reserved != nullptr);
  return DllEntryPoint(instance, reason, reserved);
}
