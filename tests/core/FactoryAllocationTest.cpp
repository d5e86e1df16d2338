// The model factory when memory runs out: every allocation of a camera
// object's construction and first contact is made to fail in turn, and
// each failure must leave no allocation behind, the settings store handed
// in included. The program counts its own heap allocations for this.
#include <windows.h>

#include <gtest/gtest.h>

#include <new>

#include "core/BaseImpl.h"
#include "core/ModelRegistry.h"
#include "pipeline/control/Implcfg.h"

namespace {

long liveAllocations = 0;  // the test runs on one thread
long failCountdown = 0;    // 0: nothing fails; n: the nth allocation from now fails

void* Allocate(size_t size) {
  if (failCountdown > 0 && --failCountdown == 0) return nullptr;
  void* p = HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
  if (p) ++liveAllocations;
  return p;
}

void Release(void* p) {
  if (!p) return;
  --liveAllocations;
  HeapFree(GetProcessHeap(), 0, p);
}

}  // namespace

void* operator new(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

struct Attempt {
  bool built;
  bool failed;  // the allocation made to fail was reached
  long leaked;
};

// One factory call on a camera that is not attached, with the nth
// allocation failing (0: none). A built object is destroyed again.
Attempt BuildFailingAt(long n) {
  const ModelRegistryEntry& e = ModelSlot(0);
  const long before = liveAllocations;
  auto* store = new Implcfg(e.descriptor->name, L"wb=temptint;ae=true;eeprom=0");
  failCountdown = n;
  BaseImpl* camera = e.factory(L"0-3723", store, e.descriptor);
  const bool failed = n > 0 && failCountdown == 0;
  failCountdown = 0;
  if (camera) camera->Destroy();
  return {camera != nullptr, failed, liveAllocations - before};
}

TEST(FactoryAllocation, EveryFailedAllocationLeavesNothingBehind) {
  ASSERT_NE(ModelSlot(0).factory, nullptr);
  // First use fills what lives for the process.
  ASSERT_TRUE(BuildFailingAt(0).built);
  ASSERT_EQ(BuildFailingAt(0).leaked, 0);

  long refused = 0;
  for (long n = 1;; ++n) {
    const Attempt a = BuildFailingAt(n);
    if (!a.failed) break;
    EXPECT_EQ(a.leaked, 0) << "allocation " << n << (a.built ? ", object built" : ", no object");
    refused += !a.built;
    ASSERT_LT(n, 100000);
  }
  // The object itself is the first allocation; building its parts needs more.
  EXPECT_GT(refused, 1);
}

}  // namespace
