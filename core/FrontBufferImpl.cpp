/*
 * Moves raw-frame nodes round a cycle of two lists and decides which frames the rate limit lets
 * through. A node leaves the free list by TakeFree, enters the filled list by QueueFilled, is
 * taken out by one of the TakeFilled calls and comes back through Recycle. Nodes live in one fixed
 * array, so a move only relinks them. AllocateFrontBuffers has to run before TakeFree can return a
 * node. The limiter shares nothing with the lists: it keeps its own history under the rate mutex.
 */
#include "core/FrontBufferImpl.h"

#include <algorithm>
#include <new>

#include "core/LogFlags.h"
#include "core/ProcessFlags.h"
#include "core/TraceLog.h"
#include "pipeline/PlCodes.h"

namespace {

constexpr ModelFlags TWO_BYTE_CAPS =
    CAP_DEPTH10 | CAP_DEPTH12 | CAP_DEPTH14 | CAP_DEPTH16 | CAP_Y411 | CAP_VUYY | CAP_FORMAT10;
constexpr uint32_t SLOT_MS = 10;
constexpr uint32_t HISTORY_BITS = 64;

// Bits 0..count-1; a count of 64 or more is the whole word.
uint64_t LowBits(int64_t count) {
  if (count <= 0) return 0;
  // Shifting a 64-bit word by 64 or more is undefined, so the full mask is returned separately.
  if (count >= HISTORY_BITS) return ~uint64_t{0};
  return (uint64_t{1} << count) - 1;
}

int PopCount(uint64_t v) { return __builtin_popcountll(v); }

// For 1920 x 1080 this is 1920 * 1081 + 512 = 2076032 bytes.
uint32_t OneByteSize(const ResolutionEntry& r) { return r.width * (r.height + 1) + 512; }

}  // namespace

uint32_t FrontBufferSize(uint32_t size, ModelFlags flags, const ResolutionEntry& first,
                         const ResolutionEntry& preview, uint8_t rawPixelFormat) {
  const bool derived =
      size == OneByteSize(first) || ((flags & TWO_BYTE_CAPS) && size == 2 * OneByteSize(first));
  // A derived size is recomputed: a 640 x 480 preview at 2 bytes a pixel gets 2 * (640 * 481 +
  // 512) = 616704 bytes.
  if (!derived) return size;
  // The preview's frame at the bytes a pixel of the format it is read in.
  return std::max(PixelFormatBytes(rawPixelFormat), 1u) * OneByteSize(preview);
}

FrontBufferImpl::FrontBufferImpl() : frontEnd(static_cast<int32_t>(Switches.FrontEnd)) {
  // An empty list is a head linked to itself, which is what Empty tests, so both need Clear before
  // their first use.
  filledList.Clear();
  freeList.Clear();
  if (bufferFreeEvent.create(false)) SetEvent(bufferFreeEvent.get());
  frameFilledEvent.create(false);
}

FrontBufferImpl::~FrontBufferImpl() { fini_frontbuffer(); }

void FrontBufferImpl::SetFrameRate(uint32_t value) {
  std::lock_guard<std::mutex> lock(rateMutex);
  frameRate = value;
  // Whole slots, rounded down: 30 frames a second give 100 / 30 = 3 slots, a gap of 30 ms.
  period = value ? 100 / value : 0;
  lastSlot = 0;
  history = 0;
}

uint32_t FrontBufferImpl::FrameRateLimit() {
  std::lock_guard<std::mutex> lock(rateMutex);
  return frameRate;
}

void FrontBufferImpl::SetFrameRateBypass(bool on) {
  std::lock_guard<std::mutex> lock(rateMutex);
  bypass = on ? 1 : 0;
}

bool FrontBufferImpl::LimiterTest(bool force) {
  const uint32_t now = tick();
  std::lock_guard<std::mutex> lock(rateMutex);
  // A forced frame skips the limiter altogether, so it leaves no bit in the history and does not
  // delay the next frame.
  return force || FrameRateLimiter(now);
}

bool FrontBufferImpl::LimiterTestAndCount(bool force) {
  const uint32_t now = tick();
  // One lock covers verdict and count; a refused frame is not counted.
  std::lock_guard<std::mutex> lock(rateMutex);
  if (!force && !FrameRateLimiter(now)) return false;
  CountDeliveredLocked(now);
  return true;
}

// The history holds one bit per 10 ms slot, bit 0 the current slot. A
// frame passes when none passed in the last period slots; one slot early
// is forgiven when it is the only frame in the last 200/FRAMERATE - 3
// slots.
bool FrontBufferImpl::FrameRateLimiter(uint32_t now) {
  if (bypass || frameRate == 0) return true;
  const uint32_t slot = now / SLOT_MS;
  const uint32_t d = slot - lastSlot;
  lastSlot = slot;
  // All old bits would be shifted out by now, and a shift of 64 or more is undefined, so the
  // history starts afresh with this frame.
  if (d >= HISTORY_BITS) {
    history = 1;
    return true;
  }
  history <<= d;
  const int64_t p = period;
  if ((history & LowBits(p)) == 0) {
    history |= 1;
    return true;
  }
  // At rate 10 the period is 10 slots and last is 16. A frame 9 slots after the previous one finds
  // bits 0 to 8 clear and passes if bit 9 is the only one in bits 0 to 16; at 8 slots it is
  // refused here. From rate 41 up the second mask is too short to hold the early bit, so nothing
  // is forgiven.
  if (history & LowBits(p - 1)) return false;
  const int64_t last = int64_t{200} / frameRate - 4;  // negative: no slot
  if (PopCount(history & LowBits(last + 1)) != 1) return false;
  history |= 1;
  return true;
}

FrontBufferNode* FrontBufferImpl::TakeFilled() {
  std::lock_guard<std::mutex> lock(listMutex);
  return filledList.PopFront();
}

FrontBufferNode* FrontBufferImpl::TakeFilledDroppingOldest() {
  bool dropped = false;
  FrontBufferNode* node = nullptr;
  {
    std::lock_guard<std::mutex> lock(listMutex);
    // True with at least two nodes. Only one is dropped per call, so with three queued the second
    // is returned and the third stays.
    if (!filledList.Empty() && filledList.head.next->next != &filledList.head) {
      freeList.PushFront(filledList.PopFront());
      dropped = true;
    }
    node = filledList.PopFront();
  }
  if (dropped) SetEvent(bufferFreeEvent.get());
  return node;
}

void FrontBufferImpl::PutBackFilled(FrontBufferNode* node) {
  if (!node) return;
  {
    std::lock_guard<std::mutex> lock(listMutex);
    filledList.PushFront(node);
  }
  SetEvent(frameFilledEvent.get());
}

uint32_t FrontBufferImpl::RecycleFilled() {
  uint32_t count = 0;
  // TakeFilled and Recycle each lock the list mutex, which is not recursive, so it must not be
  // held around this loop.
  while (FrontBufferNode* node = TakeFilled()) {
    Recycle(node);
    ++count;
  }
  return count;
}

FrontBufferNode* FrontBufferImpl::TakeFree() {
  std::lock_guard<std::mutex> lock(listMutex);
  return freeList.PopFront();
}

void FrontBufferImpl::Recycle(FrontBufferNode* node) {
  if (!node) return;
  {
    std::lock_guard<std::mutex> lock(listMutex);
    // At the head, the buffer used last is the next one taken; at the tail, the buffers take
    // turns.
    if (frontEnd > 4)
      freeList.PushFront(node);
    else
      freeList.PushBack(node);
  }
  SetEvent(bufferFreeEvent.get());
}

void FrontBufferImpl::ReturnUnused(FrontBufferNode* node) {
  if (!node) return;
  std::lock_guard<std::mutex> lock(listMutex);
  freeList.PushFront(node);
}

void FrontBufferImpl::QueueFilled(FrontBufferNode* node, bool dropOlder) {
  const uint32_t now = tick();
  {
    // Counted before queueing, so a frame that is dropped later still counts as received.
    std::lock_guard<std::mutex> lock(rateMutex);
    CountReceivedLocked(now);
  }
  {
    std::lock_guard<std::mutex> lock(listMutex);
    // Oldest first, each to the head: the oldest ends deepest.
    if (dropOlder)
      while (FrontBufferNode* old = filledList.PopFront()) freeList.PushFront(old);
    filledList.PushBack(node);
  }
  SetEvent(frameFilledEvent.get());
}

int32_t FrontBufferImpl::FreeCount() {
  std::lock_guard<std::mutex> lock(listMutex);
  return freeList.Count();
}

int32_t FrontBufferImpl::FilledCount() {
  std::lock_guard<std::mutex> lock(listMutex);
  return filledList.Count();
}

int32_t FrontBufferImpl::AllocateFrontBuffers(uint32_t size) {
  // Must come before the lock, since it takes the same mutex itself.
  fini_frontbuffer();
  std::lock_guard<std::mutex> lock(listMutex);
  const int32_t count = frontEnd < 0 ? 0 : (frontEnd > MAX_NODES ? MAX_NODES : frontEnd);
  for (int32_t i = 0; i < count; ++i) {
    FrontBufferNode& n = nodes[i];
    n.pixelFormat = 12;
    n.buffer = static_cast<uint8_t*>(
        ::operator new(size ? size : 1, std::align_val_t{BUFFER_ALIGN}, std::nothrow));
    if (!n.buffer) {
      if (LogErrorOn())
        LogMessage("%s: failed to alloc front buffer, %d", "init_frontbuffer", static_cast<int>(i));
      break;
    }
    n.data = n.buffer;
    // Raised only after a successful allocation, so fini_frontbuffer frees exactly the buffers
    // made, also after an early break.
    allocated = i + 1;
    freeList.PushBack(&n);
  }
  return allocated;
}

// Only while no camera thread runs: every node's buffer goes, the nodes
// are zeroed and both lists emptied.
void FrontBufferImpl::fini_frontbuffer() {
  if (LogInfoOn()) LogMessage("%s: frontend = %d", "fini_frontbuffer", static_cast<int>(frontEnd));
  std::lock_guard<std::mutex> lock(listMutex);
  // Freed by index, not through the lists, so a node still held by a thread would lose its buffer
  // too. The alignment must match the one given to operator new. A second call finds allocated at
  // 0 and frees nothing.
  for (int32_t i = 0; i < allocated; ++i)
    ::operator delete(nodes[i].buffer, std::align_val_t{BUFFER_ALIGN});
  allocated = 0;
  for (FrontBufferNode& n : nodes) n = FrontBufferNode{};
  filledList.Clear();
  freeList.Clear();
}

void FrontBufferImpl::NodeList::Clear() { head.next = head.previous = &head; }

void FrontBufferImpl::NodeList::PushFront(FrontBufferNode* n) {
  n->previous = &head;
  n->next = head.next;
  head.next->previous = n;
  head.next = n;
}

void FrontBufferImpl::NodeList::PushBack(FrontBufferNode* n) {
  n->next = &head;
  n->previous = head.previous;
  head.previous->next = n;
  head.previous = n;
}

FrontBufferNode* FrontBufferImpl::NodeList::PopFront() {
  // Without this test the head itself would be unlinked.
  if (Empty()) return nullptr;
  FrontBufferNode* n = head.next;
  Unlink(n);
  return n;
}

int32_t FrontBufferImpl::NodeList::Count() const {
  int32_t count = 0;
  for (const FrontBufferNode* n = head.next; n != &head; n = n->next) ++count;
  return count;
}

// The node must be on a list: the sentinel guarantees both neighbours, while a node already
// unlinked has null links and would be dereferenced here.
void FrontBufferImpl::Unlink(FrontBufferNode* n) {
  n->previous->next = n->next;
  n->next->previous = n->previous;
  n->next = n->previous = nullptr;
}
