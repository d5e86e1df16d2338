// Owned, 256-byte aligned sample buffers of the pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

struct PlBufferFree {
  void operator()(void* p) const { ::operator delete (p, std::align_val_t{256}); }
};

template <class T>
using PlBuffer = std::unique_ptr<T[], PlBufferFree>;

// A zero-filled buffer of count elements, or null when memory is short.
template <class T>
PlBuffer<T> AllocPlBuffer(size_t count) {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  const size_t bytes = count * sizeof(T);
  void* p = ::operator new (bytes ? bytes : 1, std::align_val_t{256}, std::nothrow);
  if (p) std::memset(p, 0, bytes);
  return PlBuffer<T>(static_cast<T*>(p));
}
