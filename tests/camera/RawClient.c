#include "tests/camera/RawClient.h"

uint32_t RawCall(void* iface, unsigned slot, const uint32_t* args, unsigned count,
                 int32_t* stackDelta) {
  void** vtable = *(void***)iface;
  void* fn = vtable[slot];
  uint32_t result;
  int32_t delta;
  /* Push the words last first, then the object; after the call compare the
     stack pointer with the saved one and put it back either way. */
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "movl %[n], %%ecx\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%[args],%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "pushl %[self]\n\t"
      "call *%[fn]\n\t"
      "movl %%esp, %%edx\n\t"
      "subl %%esi, %%edx\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(result), "=d"(delta)
      : [n] "r"(count), [args] "r"(args), [self] "r"(iface), [fn] "r"(fn)
      : "ecx", "esi", "memory", "cc");
  if (stackDelta) *stackDelta = delta;
  return result;
}

int32_t RawQueryInterface(void* iface, const void* iid, void** out) {
  uint32_t args[2];
  args[0] = (uint32_t)(uintptr_t)iid;
  args[1] = (uint32_t)(uintptr_t)out;
  return (int32_t)RawCall(iface, 0, args, 2, 0);
}

uint32_t RawAddRef(void* iface) { return RawCall(iface, 1, 0, 0, 0); }

uint32_t RawRelease(void* iface) { return RawCall(iface, 2, 0, 0, 0); }
