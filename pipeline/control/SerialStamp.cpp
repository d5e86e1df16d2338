/*
 * Checks and makes the 32-byte stamp, whose parts sit at fixed offsets: letters at 0, six
 * two-digit time fields from 2, hex digits from 14 and the zero byte at 31. The maker joins the
 * UTC time with parts of a GUID, or of tick count, process and thread ids when no GUID can be had.
 */
#include "pipeline/control/SerialStamp.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

bool Upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool HexDigit(uint8_t c) { return Digit(c) || (c >= 'A' && c <= 'F'); }

// Two decimal digits within [lo, hi]; nothing but digits is taken.
bool Field(const uint8_t* p, unsigned lo, unsigned hi) {
  if (!Digit(p[0]) || !Digit(p[1])) return false;
  const unsigned v = (p[0] - '0') * 10u + (p[1] - '0');
  return v >= lo && v <= hi;
}

using CoCreateGuidFn = HRESULT(WINAPI*)(GUID*);

bool NewGuid(GUID* guid) {
  HMODULE ole = LoadLibraryW(L"ole32.dll");
  if (!ole) return false;
  auto create = reinterpret_cast<CoCreateGuidFn>(
      reinterpret_cast<void*>(GetProcAddress(ole, "CoCreateGuid")));
  const bool ok = create && SUCCEEDED(create(guid));
  // The function pointer is valid only while the library is loaded, so it is called before this
  // release.
  FreeLibrary(ole);
  return ok;
}

}  // namespace

bool IsValidSerialStamp(const uint8_t* s) {
  if (!Upper(s[0]) || !Upper(s[1])) return false;
  constexpr struct {
    unsigned lo, hi;
  } kDate[6] = {{11, 38}, {1, 12}, {1, 31}, {0, 23}, {0, 59}, {0, 59}};
  // Field i starts at 2 + 2 * i, so the seconds are at 12 and 13. Each range is tested on its own,
  // without relating the day to the month.
  for (int i = 0; i < 6; ++i)
    if (!Field(s + 2 + 2 * i, kDate[i].lo, kDate[i].hi)) return false;
  for (int i = 14; i < 31; ++i)
    if (!HexDigit(s[i])) return false;
  return s[31] == 0;
}

void MakeSerialStamp(char stamp[SERIAL_STAMP_SIZE]) {
  SYSTEMTIME t;
  GetSystemTime(&t);
  GUID g = {};
  if (!NewGuid(&g)) {
    g.Data1 = GetTickCount();
    g.Data2 = static_cast<uint16_t>(GetCurrentProcessId());
    g.Data3 = static_cast<uint16_t>(GetCurrentThreadId());
  }
  char text[64];
  // The widths add up to 31: 2 letters, 12 time digits, then 8 + 4 + 4 + 1 hex digits. The mask
  // keeps the last one to a single digit, 0xA7 giving 7.
  std::snprintf(text, sizeof text, "KX%02u%02u%02u%02u%02u%02u%08lX%04X%04X%1X", t.wYear % 100u,
                unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute),
                unsigned(t.wSecond), static_cast<unsigned long>(g.Data1), unsigned(g.Data2),
                unsigned(g.Data3), unsigned(g.Data4[0] & 0x0F));
  std::memset(stamp, 0, SERIAL_STAMP_SIZE);
  std::memcpy(stamp, text, SERIAL_STAMP_SIZE - 1);
}
