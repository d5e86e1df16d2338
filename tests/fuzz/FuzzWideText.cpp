// The C library's wide string calls for the 16-bit wchar_t of the preset
// target (the host's own take 32-bit units).
#include <cstddef>

extern "C" {

size_t wcslen(const wchar_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

int wmemcmp(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

wchar_t* wmemcpy(wchar_t* d, const wchar_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
  return d;
}

wchar_t* wmemmove(wchar_t* d, const wchar_t* s, size_t n) {
  if (d < s)
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  else
    for (size_t i = n; i > 0; --i) d[i - 1] = s[i - 1];
  return d;
}

const wchar_t* wmemchr(const wchar_t* s, wchar_t c, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] == c) return s + i;
  return nullptr;
}

wchar_t* wmemset(wchar_t* d, wchar_t c, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = c;
  return d;
}

}  // extern "C"
