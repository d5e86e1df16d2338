// How the simulated calls complete an OVERLAPPED record: status in
// Internal, byte count in InternalHigh, then the event, as the system does.
#pragma once
#include <windows.h>

constexpr ULONG_PTR SIM_PENDING = 0x103;
constexpr ULONG_PTR SIM_ERROR_BIT = 0xC0000000;

inline void SimStartOverlapped(LPOVERLAPPED ov) {
  ov->Internal = SIM_PENDING;
  ov->InternalHigh = 0;
  if (ov->hEvent) ResetEvent(ov->hEvent);
}

inline void SimCompleteOverlapped(LPOVERLAPPED ov, DWORD err, DWORD bytes) {
  ov->InternalHigh = bytes;
  ov->Internal = err ? (SIM_ERROR_BIT | err) : 0;
  if (ov->hEvent) SetEvent(ov->hEvent);
}
