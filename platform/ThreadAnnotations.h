// Lock annotations. NEBRYX_GUARDED_BY(m) on a field names the mutex that
// must be held to read or write it, NEBRYX_REQUIRES(m) on a function the
// mutex its caller holds; the comment at the mutex says what else
// it guards and what may not be taken while it is held. Clang checks the
// annotations (-Wthread-safety, with a standard library whose mutexes are
// annotated, such as libc++'s); g++, which builds the module, ignores them.
#pragma once

#if defined(__clang__)
#define NEBRYX_GUARDED_BY(m) __attribute__((guarded_by(m)))
#define NEBRYX_REQUIRES(m) __attribute__((requires_capability(m)))
#else
#define NEBRYX_GUARDED_BY(m)
#define NEBRYX_REQUIRES(m)
#endif
