/*
 * Simulates the USB read side of a camera: overlapped reads are queued and later completed with
 * generated frame data, posted reports or errors. Bulk-pipe reads wait for the worker thread,
 * which serves them one at a time once streaming, triggers and pacing allow; reads on other pipes
 * wait for a report. Aborted and cancelled reads move to a third queue, sorted by time, and end
 * after a short delay. One mutex guards the queues and the frame state, and the worker sleeps on a
 * condition variable until a change or a due time wakes it.
 */
#include "sim/SimBulk.h"

#include <algorithm>
#include <cstring>

#include "sim/SimOverlapped.h"

namespace {

constexpr uint32_t MAX_PACKET = 512;
constexpr uint8_t EXTRA_BYTE = 0xEE;
constexpr auto END_DELAY = std::chrono::milliseconds(3);

}  // namespace

// Sample 10 of row 2 in frame 1 is 10 + 14 + 13 = 37. The sum wraps at the sample width.
uint16_t SimPatternValue(uint32_t x, uint32_t y, uint32_t n, uint32_t bytesPerPixel) {
  const uint32_t v = x + 7 * y + 13 * n;
  return static_cast<uint16_t>(bytesPerPixel == 1 ? v & 0xFF : v & 0xFFFF);
}

namespace {

// Rising sample values to copy rows from: a row of the pattern is a run of
// consecutive values.
constexpr uint32_t RAMP_SPAN = 0x10000;  // the widest row, in samples

const uint8_t* Ramp8() {
  static const std::vector<uint8_t> ramp = [] {
    // A row may start at any of 256 values and run for RAMP_SPAN samples, so the table holds both
    // lengths.
    std::vector<uint8_t> r(256 + RAMP_SPAN);
    for (size_t k = 0; k < r.size(); ++k) r[k] = static_cast<uint8_t>(k);
    return r;
  }();
  return ramp.data();
}

const uint8_t* Ramp16() {
  static const std::vector<uint8_t> ramp = [] {
    std::vector<uint8_t> r(2 * (0x10000 + RAMP_SPAN));
    for (size_t k = 0; k < r.size() / 2; ++k) {
      r[2 * k] = static_cast<uint8_t>(k);
      r[2 * k + 1] = static_cast<uint8_t>(k >> 8);
    }
    return r;
  }();
  return ramp.data();
}

}  // namespace

uint8_t SimTrailerByte(const SimFrameFormat& f, uint32_t n, uint32_t at) {
  // Unstamped, or too short for a stamp, the trailer repeats the four bytes of the frame number,
  // lowest first.
  if (!f.stamped || f.trailerBytes < 12) return static_cast<uint8_t>(n >> 8 * (at % 4));
  // A stamped trailer ends with 8 bytes of ticks and 4 of frame number, both lowest byte first.
  // With 16 trailer bytes, 0 to 3 are zero, 4 to 11 hold (n + 1) x ticksPerFrame and 12 to 15 hold
  // n.
  const uint32_t fromEnd = f.trailerBytes - at;
  if (fromEnd <= 4) return static_cast<uint8_t>(n >> 8 * (4 - fromEnd));
  if (fromEnd <= 12) return static_cast<uint8_t>((uint64_t(n) + 1) * f.ticksPerFrame >> 8 * (12 - fromEnd));
  return 0;
}

// Maps a sent row to its image row when fields go out one after another. With height 8, 2 fields
// and firstField 1, rows 0 to 3 map to 1, 3, 5, 7 and rows 4 to 7 to 0, 2, 4, 6.
uint32_t SimImageRow(const SimFrameFormat& f, uint32_t s) {
  const uint32_t lines = f.fields > 1 ? f.height / f.fields : 0;
  if (lines == 0) return s;
  return f.fields * (s % lines) + (f.firstField + s / lines) % f.fields;
}

void SimPatternFill(const SimFrameFormat& f, uint32_t n, uint32_t offset, uint8_t* out,
                    uint32_t length) {
  const uint32_t image = f.ImageBytes();
  const uint32_t rowBytes = f.width * f.bytesPerPixel;
  uint32_t o = offset;
  const uint32_t end = offset + length;
  while (o < end && o < image) {
    const uint32_t row = o / rowBytes;
    const uint32_t y = SimImageRow(f, row);
    const uint32_t inRow = o % rowBytes;
    const uint32_t stop = std::min(end, (row + 1) * rowBytes);
    if (f.bytesPerPixel == 1) {
      const uint8_t v = static_cast<uint8_t>(SimPatternValue(inRow, y, n, 1));
      memcpy(out, Ramp8() + v, stop - o);
    } else {
      // Byte o of the row starts at byte 2v + (o odd) of the ramp.
      const uint16_t v = SimPatternValue(inRow / 2, y, n, 2);
      memcpy(out, Ramp16() + 2 * v + inRow % 2, stop - o);
    }
    out += stop - o;
    o = stop;
  }
  for (; o < end && o < f.FrameBytes(); ++o) *out++ = SimTrailerByte(f, n, o - image);
  for (; o < end; ++o) *out++ = EXTRA_BYTE;
}

// The thread starts inside the initializer list, so thread_ must be declared after every member
// that Run uses.
SimBulk::SimBulk(SimJournal& journal, std::atomic<bool>& plugged, std::atomic<uint8_t>& linkLost)
    : journal_(journal), plugged_(plugged), linkLost_(linkLost), thread_([this] { Run(); }) {}

SimBulk::~SimBulk() {
  {
    // Every outstanding read is completed, or its waiter could wait forever. The lock is released
    // before the join because Run needs it to see stop_ and leave.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    for (Read& r : bulk_) SimCompleteOverlapped(r.ov, ERROR_OPERATION_ABORTED, 0);
    for (Read& r : others_) SimCompleteOverlapped(r.ov, ERROR_OPERATION_ABORTED, 0);
    for (Ending& e : ending_) SimCompleteOverlapped(e.read.ov, e.error, 0);
  }
  cv_.notify_all();
  thread_.join();
}

void SimBulk::EndLater(const Read& r, DWORD error, Clock::duration delay) {
  const Ending e = {r, error, Clock::now() + delay};
  // Kept in the order they end.
  auto at = std::upper_bound(ending_.begin(), ending_.end(), e.due,
                             [](Clock::time_point due, const Ending& x) { return due < x.due; });
  // upper_bound puts a read behind others due at the same time, so equal times end in arrival
  // order.
  ending_.insert(at, e);
  cv_.notify_all();
}

void SimBulk::FailPending(std::deque<Read>& q, DWORD error) {
  for (Read& r : q) EndLater(r, error, END_DELAY);
  q.clear();
}

// Ends the reads whose time has come; true when some are still to end.
bool SimBulk::EndDue(Clock::time_point* wake) {
  const Clock::time_point now = Clock::now();
  while (!ending_.empty() && ending_.front().due <= now) {
    SimCompleteOverlapped(ending_.front().read.ov, ending_.front().error, 0);
    ending_.pop_front();
  }
  if (ending_.empty()) return false;
  *wake = ending_.front().due;
  return true;
}

// An accepted read returns ERROR_IO_PENDING even when it has already completed; its outcome
// reaches the caller through ov alone.
DWORD SimBulk::StartRead(uint8_t pipe, HANDLE handle, uint8_t* buffer, uint32_t length,
                         LPOVERLAPPED ov) {
  if (!ov) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(mutex_);
  const bool rawIo = std::find(rawIoPipes_.begin(), rawIoPipes_.end(), pipe) != rawIoPipes_.end();
  if (rawIo && length % MAX_PACKET) {
    journal_.Add(SimFormat("reject read of %u bytes on raw pipe 0x%02X", length, pipe));
    return ERROR_INVALID_PARAMETER;
  }
  SimStartOverlapped(ov);
  if (!plugged_) {
    SimCompleteOverlapped(ov, ERROR_GEN_FAILURE, 0);
    return ERROR_IO_PENDING;
  }
  const Read r = {pipe, handle, buffer, length, ov};
  if (pipe != bulkPipe_ && FailPipeRead(pipe, ov)) return ERROR_IO_PENDING;
  if (pipe != bulkPipe_) {
    others_.push_back(r);
    // A report that came first completes the read at once.
    for (auto it = reports_.begin(); it != reports_.end(); ++it) {
      if (it->first != pipe) continue;
      FeedLocked(pipe);
      break;
    }
    return ERROR_IO_PENDING;
  }
  bulk_.push_back(r);
  cv_.notify_all();
  return ERROR_IO_PENDING;
}

void SimBulk::Abort(uint8_t pipe) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& q = pipe == bulkPipe_ ? bulk_ : others_;
  const Clock::duration delay =
      abortDelayMs_ ? Clock::duration(std::chrono::milliseconds(abortDelayMs_)) : END_DELAY;
  for (auto it = q.begin(); it != q.end();) {
    if (it->pipe != pipe) {
      ++it;
      continue;
    }
    // Moved out of the queue at once, so no data can reach an aborted read while its end is
    // delayed.
    EndLater(*it, ERROR_OPERATION_ABORTED, delay);
    it = q.erase(it);
  }
  journal_.Add(SimFormat("aborted pipe 0x%02X", pipe));
}

void SimBulk::Reset(uint8_t pipe) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Abort leaves a half-sent frame open; the reset drops it, and the next bulk read served begins
  // a new frame.
  if (pipe == bulkPipe_ && inFrame_) {
    inFrame_ = false;
    journal_.Add(SimFormat("frame %u dropped by reset", frameNumber_));
  }
}

bool SimBulk::Cancel(HANDLE handle, LPOVERLAPPED ov) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool found = false;
  for (auto* q : {&bulk_, &others_}) {
    for (auto it = q->begin(); it != q->end();) {
      // A null ov matches every read of the handle. Reads already waiting in ending_ are not
      // found.
      if (it->handle != handle || (ov && it->ov != ov)) {
        ++it;
        continue;
      }
      EndLater(*it, ERROR_OPERATION_ABORTED, END_DELAY);
      it = q->erase(it);
      found = true;
    }
  }
  return found;
}

void SimBulk::Feed(uint8_t pipe) {
  std::lock_guard<std::mutex> lock(mutex_);
  FeedLocked(pipe);
}

// Completes the oldest read waiting on the pipe with the pipe's oldest report. A report longer
// than the read loses its tail, a missing report gives 0 bytes, and without a read the report
// stays queued.
void SimBulk::FeedLocked(uint8_t pipe) {
  for (auto it = others_.begin(); it != others_.end(); ++it) {
    if (it->pipe != pipe) continue;
    uint32_t n = 0;
    for (auto r = reports_.begin(); r != reports_.end(); ++r) {
      if (r->first != pipe) continue;
      n = std::min<uint32_t>(it->length, static_cast<uint32_t>(r->second.size()));
      memcpy(it->buffer, r->second.data(), n);
      reports_.erase(r);
      break;
    }
    SimCompleteOverlapped(it->ov, 0, n);
    others_.erase(it);
    return;
  }
}

void SimBulk::PostReport(uint8_t pipe, const std::vector<uint8_t>& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  reports_.emplace_back(pipe, report);
  FeedLocked(pipe);
}

void SimBulk::FailAll(DWORD error) {
  std::lock_guard<std::mutex> lock(mutex_);
  FailPending(bulk_, error);
  FailPending(others_, error);
}

void SimBulk::Configure(const SimFrameFormat& format, uint8_t bulkPipe) {
  std::lock_guard<std::mutex> lock(mutex_);
  format_ = format;
  bulkPipe_ = bulkPipe;
  inFrame_ = false;
}

void SimBulk::SetScene(const SimScene& scene) {
  std::lock_guard<std::mutex> lock(mutex_);
  scene_.Set(scene);
}

void SimBulk::SetStreaming(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A frame open at a stop keeps its position and goes on when streaming resumes, unless Reset or
  // Configure drops it.
  streaming_ = on;
  nextFrame_ = Clock::now();
  cv_.notify_all();
}

void SimBulk::SetPacing(DWORD frameIntervalMs, bool triggered) {
  std::lock_guard<std::mutex> lock(mutex_);
  intervalMs_ = frameIntervalMs;
  triggered_ = triggered;
  nextFrame_ = Clock::now();
  cv_.notify_all();
}

void SimBulk::Trigger(int frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  triggers_ += frames;
  cv_.notify_all();
}

void SimBulk::AddFault(const SimBulkFault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  // served_ is raised before faults are matched, so a fault.read of 1 means the next bulk read:
  // with 10 served it is stored as 11.
  faults_.emplace_back(served_ + fault.read, fault);
}

void SimBulk::SetAbortDelay(DWORD ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  abortDelayMs_ = ms;
}

void SimBulk::FailPipe(uint8_t pipe, DWORD error, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A pipe has at most one fault: a new one replaces it, a count of 0 removes it, and a negative
  // count lasts until cleared.
  std::erase_if(pipeFaults_, [pipe](const PipeFault& f) { return f.pipe == pipe; });
  if (count) pipeFaults_.push_back({pipe, error, count});
}

bool SimBulk::FailPipeRead(uint8_t pipe, LPOVERLAPPED ov) {
  for (auto it = pipeFaults_.begin(); it != pipeFaults_.end(); ++it) {
    if (it->pipe != pipe) continue;
    journal_.Add(SimFormat("read on pipe 0x%02X fails %lu", pipe, it->error));
    SimCompleteOverlapped(ov, it->error, 0);
    if (it->count > 0 && --it->count == 0) pipeFaults_.erase(it);
    return true;
  }
  return false;
}

void SimBulk::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
  pipeFaults_.clear();
}

void SimBulk::SetBridgeEnds(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  bridgeEnds_ = on;
}

void SimBulk::SetRawIo(uint8_t pipe, bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(rawIoPipes_, pipe);
  if (on) rawIoPipes_.push_back(pipe);
}

uint8_t SimBulk::BulkPipe() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bulkPipe_;
}

int SimBulk::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(bulk_.size() + others_.size() + ending_.size());
}

uint32_t SimBulk::FramesStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return framesStarted_;
}

// Tells whether the front bulk read can be served now. When it cannot, wake holds the time to try
// again, or the epoch when only a notification can change the answer.
bool SimBulk::Ready(Clock::time_point* wake) {
  *wake = {};
  if (bulk_.empty() || !streaming_ || !plugged_) return false;
  const Clock::time_point now = Clock::now();
  if (now < silentUntil_) {
    *wake = silentUntil_;
    return false;
  }
  // A frame under way needs no trigger and no pacing; both apply only to its first transfer.
  if (inFrame_) return true;
  if (triggered_) return triggers_ > 0;
  if (intervalMs_ && now < nextFrame_) {
    *wake = nextFrame_;
    return false;
  }
  return true;
}

void SimBulk::StartFrame() {
  if (triggered_) --triggers_;
  if (intervalMs_) {
    // A late frame does not cause a burst: with a 33 ms interval and nextFrame_ at 100, a start at
    // 110 schedules 133, but a start at 200 schedules 200 and not 133.
    nextFrame_ = std::max(nextFrame_ + std::chrono::milliseconds(intervalMs_), Clock::now());
  }
  inFrame_ = true;
  frameNumber_ = framesStarted_++;
  offset_ = 0;
  frameLength_ = format_.FrameBytes();
  // A frame of whole 512-byte packets has no short packet to mark its end, so an empty transfer
  // follows: 1024 bytes need one, 1000 do not.
  endTransfer_ = frameLength_ % MAX_PACKET == 0;
}

void SimBulk::ServeOne() {
  Read r = bulk_.front();
  bulk_.pop_front();
  ++served_;
  uint32_t shortBytes = UINT32_MAX;
  for (auto it = faults_.begin(); it != faults_.end();) {
    if (it->first != served_) {
      ++it;
      continue;
    }
    const SimBulkFault f = it->second;
    it = faults_.erase(it);
    switch (f.kind) {
      case SimBulkFault::Error:
        journal_.Add(SimFormat("bulk read %llu fails %lu", served_, f.error));
        // A count of 3 is requeued as 2 and then 1, failing three reads in a row; a negative count
        // is never used up.
        if (f.count < 0 || f.count > 1) {  // the next read fails too
          SimBulkFault next = f;
          if (next.count > 0) --next.count;
          faults_.emplace_back(served_ + 1, next);
        }
        SimCompleteOverlapped(r.ov, f.error, 0);
        return;
      case SimBulkFault::Silence:
        journal_.Add(SimFormat("bulk silent %lu ms", f.ms));
        silentUntil_ = Clock::now() + std::chrono::milliseconds(f.ms);
        bulk_.push_front(r);
        // The read goes back to the front and keeps its number. Its fault is already erased, so
        // the same one will not silence it again.
        --served_;
        return;
      case SimBulkFault::Unplug:
        journal_.Add("bulk unplug");
        plugged_ = false;
        linkLost_ = 1;
        SimCompleteOverlapped(r.ov, ERROR_GEN_FAILURE, 0);
        FailPending(bulk_, ERROR_GEN_FAILURE);
        FailPending(others_, ERROR_GEN_FAILURE);
        return;
      case SimBulkFault::Short:
        shortBytes = f.bytes;
        break;
      case SimBulkFault::Extra:
        // StartFrame sets frameLength_ and endTransfer_, so the frame must be open before the
        // fault changes them.
        if (!inFrame_) StartFrame();
        frameLength_ += f.bytes;
        endTransfer_ = frameLength_ % MAX_PACKET == 0;
        break;
      case SimBulkFault::MissingEnd:
        if (!inFrame_) StartFrame();
        endTransfer_ = false;
        break;
      case SimBulkFault::CutEnd:
        if (!inFrame_) StartFrame();
        cutEnd_ = f.bytes;
        break;
    }
  }
  if (!inFrame_) StartFrame();
  const uint32_t remaining = frameLength_ - offset_;
  if (remaining == 0) {  // the empty transfer after a frame of whole packets
    inFrame_ = false;
    SimCompleteOverlapped(r.ov, 0, 0);
    return;
  }
  uint32_t n = std::min(r.length, remaining);
  const bool cut = shortBytes < n;
  if (cut) n = shortBytes;
  if (!cut && bridgeEnds_ && n == remaining) {
    if (cutEnd_ && cutEnd_ < n) {
      journal_.Add(SimFormat("frame %u last transfer cut by %u", frameNumber_, cutEnd_));
      n -= cutEnd_;
      cutEnd_ = 0;
      endTransfer_ = true;
    } else {
      // In bridge mode the last transfer decides this anew. For a read of 0x8000, a last part of
      // 0x4000 closes the frame at once, while 0x2000 leaves an empty transfer for the next read.
      endTransfer_ = n == r.length || n % 0x4000 != 0;
    }
  }
  scene_.Fill(format_, frameNumber_, offset_, r.buffer, n);
  offset_ += n;
  // Outside bridge mode a transfer shorter than its read also ends the frame: a 1024-byte frame
  // closes at once in a read of 2048, but a read of 1024 leaves it open for the empty transfer.
  if (cut) {
    journal_.Add(SimFormat("frame %u cut at %u", frameNumber_, offset_));
    inFrame_ = false;
  } else if (bridgeEnds_ ? offset_ == frameLength_ && !endTransfer_
                         : n < r.length || (offset_ == frameLength_ && !endTransfer_)) {
    inFrame_ = false;
  }
  SimCompleteOverlapped(r.ov, 0, n);
}

void SimBulk::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    Clock::time_point wake;
    Clock::time_point endWake;
    const bool ending = EndDue(&endWake);
    if (Ready(&wake)) {
      ServeOne();
      continue;
    }
    // Sleeps until the earlier of the two times; the epoch stands for none.
    if (ending && (wake == Clock::time_point{} || endWake < wake)) wake = endWake;
    if (wake == Clock::time_point{}) {
      cv_.wait(lock);
    } else {
      cv_.wait_until(lock, wake);
    }
  }
}
