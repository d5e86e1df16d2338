// A plain C client of the camera's interfaces: calls slots by their vtable
// index with the __stdcall convention, as a host written in C does.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Calls slot `slot` of the interface `iface` with `count` 32-bit stack
// words (the object pointer goes first) and returns EAX. *stackDelta is
// how far the stack pointer ended from where it started: 0 when the
// callee removed exactly its arguments, as __stdcall requires.
uint32_t RawCall(void* iface, unsigned slot, const uint32_t* args, unsigned count,
                 int32_t* stackDelta);

// QueryInterface through slot 0.
int32_t RawQueryInterface(void* iface, const void* iid, void** out);

// AddRef / Release through slots 1 and 2.
uint32_t RawAddRef(void* iface);
uint32_t RawRelease(void* iface);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstring>

// The vtable slot of a virtual member (Itanium ABI: 1 + byte offset).
template <class Member>
unsigned SlotOf(Member member) {
  struct {
    intptr_t ptr;
    intptr_t adjust;
  } raw;
  static_assert(sizeof(raw) == sizeof(member));
  std::memcpy(&raw, &member, sizeof(raw));
  return static_cast<unsigned>((raw.ptr - 1) / sizeof(void*));
}
#endif
