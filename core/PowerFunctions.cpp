/*
 * Looks up the powrprof.dll entry points in a local table and copies it to the shared one only
 * when all six are found.
 */
#include "core/PowerFunctions.h"

PowerFunctions Power;

namespace {

template <typename Fn>
void Resolve(HMODULE lib, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

}  // namespace

bool LoadPowerFunctions() {
  HMODULE lib = LoadLibraryW(L"powrprof.dll");
  if (!lib) return false;
  PowerFunctions f;
  Resolve(lib, "PowerSetActiveScheme", f.PowerSetActiveScheme);
  Resolve(lib, "PowerGetActiveScheme", f.PowerGetActiveScheme);
  Resolve(lib, "PowerWriteACValueIndex", f.PowerWriteACValueIndex);
  Resolve(lib, "PowerWriteDCValueIndex", f.PowerWriteDCValueIndex);
  Resolve(lib, "PowerReadACValue", f.PowerReadACValue);
  Resolve(lib, "PowerReadDCValue", f.PowerReadDCValue);
  // Returning here leaves Power as it was, so callers never meet a half-filled table.
  if (!f.Complete()) return false;
  Power = f;
  return true;
}
