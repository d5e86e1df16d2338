// What process attach sets up in the module, for test programs that link
// the libraries directly and never run InitDll: the global lock, so code
// that serialises on it (camera start and stop) works in any test.
#include "core/ProcessState.h"

namespace {
const bool kGlobalLock = (InitializeCriticalSection(&nebryx::GlobalLock), true);
}  // namespace
