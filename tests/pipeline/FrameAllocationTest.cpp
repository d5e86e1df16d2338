// The colour video run allocates nothing per frame once its first frame
// has made its buffers: every stage switched on, with and without workers,
// in both context kinds. The program counts its own heap allocations (on
// every thread) for this.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "PipelineFixture.h"
#include "core/ProcessFlags.h"
#include "pipeline/PlWorkers.h"
#include "pipeline/Stages.h"

namespace {

// Atomic because worker threads allocate too. It is initialised at compile time, so it is ready
// for allocations made by other static objects before main.
std::atomic<long> allocations{0};

// Aligned blocks keep the block HeapAlloc returned just below themselves.
void* Allocate(size_t size, size_t align = 0) {
  // Counted before the request, so a failed allocation counts as well.
  ++allocations;
  // Room for the stored pointer plus the distance to the next aligned address.
  const size_t extra = align ? align + sizeof(void*) : 0;
  // Calling the heap directly keeps this function from re-entering operator new. A size of 0 asks
  // for one byte, since operator new must return a usable, distinct address.
  void* raw = HeapAlloc(GetProcessHeap(), 0, (size ? size : 1) + extra);
  if (!raw || !align) return raw;
  // Rounds up after leaving room for one pointer; align must be a power of two. With 8-byte
  // pointers, raw 0x1010 and align 32 give 0x1037 & ~0x1F = 0x1020, and the pointer goes to
  // 0x1018, still inside the block.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(align - 1);
  reinterpret_cast<void**>(start)[-1] = raw;
  return reinterpret_cast<void*>(start);
}

// The flag must match how the block was made: an aligned block holds its heap address just below
// itself, while for a plain one those bytes are not its own.
void Release(void* p, bool aligned = false) {
  if (!p) return;
  HeapFree(GetProcessHeap(), 0, aligned ? static_cast<void**>(p)[-1] : p);
}

// Keeps the contract of the throwing forms of operator new, which must not return null.
void* AllocateOrThrow(size_t size, size_t align = 0) {
  if (void* p = Allocate(size, align)) return p;
  throw std::bad_alloc();
}

}  // namespace

// These replace the global operators for the whole program. Each form has to be covered, or its
// allocations would go uncounted or be freed by the wrong heap.
void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// The language picks the align_val_t forms for over-aligned types, and the matching delete when
// they are freed.
void* operator new(size_t size, std::align_val_t a) { return AllocateOrThrow(size, size_t(a)); }
void* operator new[](size_t size, std::align_val_t a) { return AllocateOrThrow(size, size_t(a)); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, size_t(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, size_t(a));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// The size is not needed, because the heap knows its blocks.
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
// Called when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
// Passes true so that Release looks up the stored heap address.
void operator delete(void* p, std::align_val_t) noexcept { Release(p, true); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p, true); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p, true); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p, true); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(p, true);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(p, true);
}

namespace {

constexpr int32_t kW = 96;
constexpr int32_t kH = 64;

// Every stage of the run that does not end on its own after a frame.
void EveryStageOn(PlContextBase& c) {
  c.params.blackOffset[0] = 4;
  c.wbLutOn = 1;
  c.params.vignetEnable = 1;
  c.vignetDistance = AllocPlBuffer<int32_t>(size_t(c.width) * c.height);
  c.vignetGain = AllocPlBuffer<double>(VignetGainCount(c.width, c.height));
  c.histogramMode = 3;  // every frame
  SetIdleHistogramAndHook(c);
  c.params.levelLow[1] = 10;
  c.params.contrast = 5;
  c.params.hue = 20;
  c.params.optionFlags |= 50u << PL_OPT_USM_SHIFT;
  c.usmRadius = 2;
  c.aeRectShow = 1;
}

// The 16-bit overload takes one more pointer, so if constexpr must discard the call that does not
// fit the sample type.
template <class Ctx, class T>
void RunFrame(Ctx* ctx, std::vector<T>& frame, std::vector<uint8_t>& out) {
  if constexpr (sizeof(T) == 1)
    PL_ProcessVideo(ctx, frame.data(), out.data(), nullptr, 1, 0);
  else
    PL_ProcessVideo(ctx, frame.data(), out.data(), nullptr, nullptr, 1, 0);
}

// Allocations of frames 2 .. 6, after a flat and a dark field were captured.
template <class Ctx, class T>
long AllocationsAfterTheFirstFrame(Ctx* ctx) {
  std::vector<T> frame(size_t(kW) * kH);
  // Values run from 100 to 249 and so fit both sample types.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = T(100 + (i * 37) % 150);
  // Eight bytes per pixel leave room for four 16-bit samples.
  std::vector<uint8_t> out(size_t(kW) * kH * 8);
  PL_Start(ctx);
  EXPECT_EQ(PL_FfcOnce(ctx), PL_S_OK);
  EXPECT_EQ(PL_DfcOnce(ctx), PL_S_OK);
  // This frame completes both captures, so the fields exist before they are switched on.
  RunFrame(ctx, frame, out);
  EXPECT_EQ(PL_SetFfcStatus(ctx, 1), PL_S_OK);
  EXPECT_EQ(PL_SetDfcStatus(ctx, 1), PL_S_OK);
  EveryStageOn(*ctx);
  RunFrame(ctx, frame, out);  // the first frame with every stage
  // Read only after a frame with every stage, whose first-use buffers are allowed.
  const long before = allocations;
  for (int i = 0; i < 5; ++i) RunFrame(ctx, frame, out);
  const long made = allocations - before;
  // Without this check a zero could come from a run with the wrong number of workers.
  EXPECT_EQ(ctx->workers.workerCount, WorkerCountFor(ProcessorCount));
  PL_Stop(ctx);
  return made;
}

TEST(FrameAllocation, NoneAfterTheFirstFrame) {
  for (uint32_t processors : {1u, 4u, 8u}) {
    ScopedValue<uint32_t> cpus(ProcessorCount, processors);
    SCOPED_TRACE(testing::Message() << WorkerCountFor(processors) << " workers");
    {
      CreateBlock cb(kW, kH);
      ContextPtr ctx(PL_New(cb.info));
      ASSERT_TRUE(ctx);
      // The inner parentheses keep the macro from splitting its argument at the template comma.
      EXPECT_EQ((AllocationsAfterTheFirstFrame<PlContext, uint8_t>(ctx.get())), 0);
    }
    {
      CreateBlock cb(kW, kH);
      cb.formats[PixelFormatRaw16] = 1;
      Context16Ptr ctx(PL_New16(cb.info));
      ASSERT_TRUE(ctx);
      EXPECT_EQ((AllocationsAfterTheFirstFrame<PlContext16, uint16_t>(ctx.get())), 0);
    }
  }
}

}  // namespace
