// Pixel memory of back buffers, spare stills and the single data buffer:
// 256-byte aligned and zero-filled when made.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

constexpr size_t IMAGE_BUFFER_ALIGN = 256;

// Null when memory is short or the size does not fit the address space.
inline uint8_t* AllocImageBuffer(uint64_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX) return nullptr;
  void* p = ::operator new(size_t(bytes), std::align_val_t{IMAGE_BUFFER_ALIGN}, std::nothrow);
  if (p) std::memset(p, 0, size_t(bytes));
  return static_cast<uint8_t*>(p);
}

inline void FreeImageBuffer(uint8_t* p) {
  if (p) ::operator delete(p, std::align_val_t{IMAGE_BUFFER_ALIGN});
}

// Bytes of a bottom-up image of w x h pixels at bits per pixel, rows padded
// to four bytes.
inline uint64_t DibBytes(uint32_t bits, uint32_t w, uint32_t h) {
  return uint64_t((bits * uint64_t(w) + 31) / 32) * 4 * h;
}
