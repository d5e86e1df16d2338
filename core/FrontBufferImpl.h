// The pool of raw-frame buffers of one camera and the frame-rate limiter.
// Nodes move between the free list and the filled list by relinking only;
// buffers are allocated by init_frontbuffer at each start and freed by
// fini_frontbuffer (stop and destruction), never while streaming.
//
// Threads: the grab thread takes free nodes and queues filled ones; the
// fill thread, the preview pin's thread and flush take filled nodes and
// recycle them. A node is in exactly one place: the free list, the filled
// list, or held by one thread (then both its links are null).
//
// Locks: the list mutex guards both lists; the rate mutex (CFrameRate)
// guards the counters and the limiter. The two are never held together,
// and neither while a frame is read, converted or delivered. The events
// are set after the mutex is released.
#pragma once
#include <windows.h>

#include <cstdint>
#include <mutex>

#include "core/EventHandle.h"
#include "core/FrameRate.h"
#include "core/FrontBufferNode.h"
#include "platform/ThreadAnnotations.h"
#include "core/ModelDescriptor.h"
#include "core/ResolutionEntry.h"

// Size of each front buffer at a start: when the frame-buffer size is one
// of the two sizes the models derive from their first resolution, the
// preview resolution's at the raw pixel format's bytes a pixel (1 to 3);
// any other size stays.
uint32_t FrontBufferSize(uint32_t frameBufferSize, ModelFlags flags, const ResolutionEntry& first,
                         const ResolutionEntry& preview, uint8_t rawPixelFormat);

class FrontBufferImpl : public CFrameRate {
 public:
  static constexpr int32_t MAX_NODES = 1024;
  static constexpr uint32_t BUFFER_ALIGN = 256;

  FrontBufferImpl();
  ~FrontBufferImpl();
  FrontBufferImpl(const FrontBufferImpl&) = delete;
  FrontBufferImpl& operator=(const FrontBufferImpl&) = delete;

  // Limiter settings (FRAMERATE option 0..63, the bypass slot).
  void SetFrameRate(uint32_t framesPerSecond);
  void SetFrameRateBypass(bool bypass);
  uint32_t FrameRateLimit();
  // The limiter's verdict for one frame; force passes it unseen. The
  // counting form also counts a passed frame as delivered.
  bool LimiterTest(bool force);
  bool LimiterTestAndCount(bool force);

  // List operations.
  FrontBufferNode* TakeFilled();  // the oldest filled node, or null
  // With more than one filled node, the oldest goes to the free head (then
  // the buffer-free event) and the next oldest is taken.
  FrontBufferNode* TakeFilledDroppingOldest();
  // A taken node back at the head of the filled list, then the
  // frame-filled event.
  void PutBackFilled(FrontBufferNode* node);
  // Every filled node recycled; returns how many.
  uint32_t RecycleFilled();
  FrontBufferNode* TakeFree();    // the head of the free list, or null
  // To the free list (head with more than 4 buffers, else tail), then
  // the buffer-free event.
  void Recycle(FrontBufferNode* node);
  // A node the grab thread read nothing into: head of the free list, no event.
  void ReturnUnused(FrontBufferNode* node);
  // Counts the frame as received and appends it to the filled list, first
  // moving every older filled node to the free head when dropOlder is set;
  // then the frame-filled event.
  void QueueFilled(FrontBufferNode* node, bool dropOlder);
  // Nodes on each list (for statistics and tests).
  int32_t FreeCount();
  int32_t FilledCount();

  // Empties both lists and gives each of the first FRONTEND nodes a buffer
  // of size bytes; stops at the first failed allocation. Returns the number
  // of nodes made.
  int32_t AllocateFrontBuffers(uint32_t size);
  void fini_frontbuffer();

  HANDLE BufferFreeEvent() const { return bufferFreeEvent.get(); }
  HANDLE FrameFilledEvent() const { return frameFilledEvent.get(); }
  FrontBufferNode* Node(int32_t i) { return &nodes[i]; }

  // FRONTEND: front buffers of the next start (2..1024), changed while stopped.
  int32_t frontEnd;

 private:
  // A list with a sentinel head: head.next is the first node, head.previous the last.
  struct NodeList {
    FrontBufferNode head;
    void Clear();
    bool Empty() const { return head.next == &head; }
    void PushFront(FrontBufferNode* n);
    void PushBack(FrontBufferNode* n);
    FrontBufferNode* PopFront();
    int32_t Count() const;
  };
  static void Unlink(FrontBufferNode* n);

  bool FrameRateLimiter(uint32_t now) NEBRYX_REQUIRES(rateMutex);

  // Limiter state, under the rate mutex.
  uint8_t bypass NEBRYX_GUARDED_BY(rateMutex) = 0;
  uint32_t frameRate NEBRYX_GUARDED_BY(rateMutex) = 0;
  uint32_t period NEBRYX_GUARDED_BY(rateMutex) = 0;  // 10 ms slots between frames
  uint32_t lastSlot NEBRYX_GUARDED_BY(rateMutex) = 0;
  uint64_t history NEBRYX_GUARDED_BY(rateMutex) = 0;  // bit n: a frame n slots before lastSlot

  // Guards both lists and the links of the nodes on them; taken for one
  // relink at a time, never with the rate mutex.
  std::mutex listMutex;
  NodeList filledList NEBRYX_GUARDED_BY(listMutex);
  NodeList freeList NEBRYX_GUARDED_BY(listMutex);
  int32_t allocated = 0;  // nodes with a buffer; changed only while no thread runs
  FrontBufferNode nodes[MAX_NODES] = {};
  EventHandle bufferFreeEvent;   // auto-reset, created signalled
  EventHandle frameFilledEvent;  // auto-reset
};
