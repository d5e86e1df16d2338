// The bulk and interrupt side of a simulated camera: pending reads per pipe,
// completed from the engine's own thread through their OVERLAPPED records,
// and the frame stream that fills them.
//
// Threads: the engine thread serves the bulk pipe; every other call comes
// from the seam under the bus lock. The engine's own mutex guards its
// state; it never takes the bus lock.
#pragma once
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ThreadAnnotations.h"
#include "sim/SimJournal.h"
#include "sim/SimScene.h"

// The frames' layout: width x height samples of 1 or 2 bytes (little
// endian), then a trailer holding the frame number; a stamped trailer is
// zero but for its last 12 bytes: a time count (u64, ticksPerFrame more
// each frame, starting at one frame's) and the frame number (u32).
struct SimFrameFormat {
  uint32_t width = 64;
  uint32_t height = 16;
  uint32_t bytesPerPixel = 1;
  uint32_t trailerBytes = 0;
  bool stamped = false;
  uint64_t ticksPerFrame = 0;
  // Interlaced: the rows go out field by field, firstField's first; row
  // line of field k is image row fields x line + k.
  uint32_t fields = 1;
  uint32_t firstField = 0;
  uint32_t ImageBytes() const { return width * height * bytesPerPixel; }
  uint32_t FrameBytes() const { return ImageBytes() + trailerBytes; }
};

// The image row the stream's row s carries.
uint32_t SimImageRow(const SimFrameFormat& f, uint32_t s);
// Sample (x, y) of frame n: (x + 7y + 13n), cut to the sample width.
uint16_t SimPatternValue(uint32_t x, uint32_t y, uint32_t n, uint32_t bytesPerPixel);
// Byte at of frame n's trailer.
uint8_t SimTrailerByte(const SimFrameFormat& f, uint32_t n, uint32_t at);
// length bytes of frame n from offset on.
void SimPatternFill(const SimFrameFormat& f, uint32_t n, uint32_t offset, uint8_t* out,
                    uint32_t length);

// A fault of the stream, hitting the read served as the read-th from when
// it was added (1 = the next one).
struct SimBulkFault {
  enum Kind {
    Error,       // the read fails with error, nothing consumed
    Short,       // the read gets at most bytes; the camera drops the rest of the frame
    Extra,       // the frame being sent grows by bytes
    MissingEnd,  // the frame being sent has no empty end transfer
    Silence,     // nothing completes for ms from this read on
    Unplug,      // the camera goes away: this and every pending read fail with 31
    // The frame being sent (or the next) has its last data transfer cut
    // by bytes; they come in the next transfer, then an empty one.
    CutEnd,
  };
  Kind kind = Error;
  int read = 1;
  DWORD error = ERROR_GEN_FAILURE;
  uint32_t bytes = 0;
  DWORD ms = 0;
  int count = 1;  // Error: consecutive reads that fail; -1 until ClearFaults
};

class SimBulk {
 public:
  SimBulk(SimJournal& journal, std::atomic<bool>& plugged, std::atomic<uint8_t>& linkLost);
  ~SimBulk();
  SimBulk(const SimBulk&) = delete;
  SimBulk& operator=(const SimBulk&) = delete;

  // Seam side. Returns ERROR_IO_PENDING once queued, else the error.
  DWORD StartRead(uint8_t pipe, HANDLE handle, uint8_t* buffer, uint32_t length,
                  LPOVERLAPPED ov);
  void Abort(uint8_t pipe);
  // Drops the rest of the frame being sent.
  void Reset(uint8_t pipe);
  // Cancels the handle's read on ov (every read of the handle when null).
  bool Cancel(HANDLE handle, LPOVERLAPPED ov);
  // Completes the oldest read waiting on pipe, with a queued report or none.
  void Feed(uint8_t pipe);
  void PostReport(uint8_t pipe, const std::vector<uint8_t>& report);
  // Fails every pending read with error (the camera was unplugged).
  void FailAll(DWORD error);

  // Test side.
  void Configure(const SimFrameFormat& format, uint8_t bulkPipe = 0x81);
  // What the frames show from the next transfer on; the test pattern until
  // set.
  void SetScene(const SimScene& scene);
  void SetStreaming(bool on);
  void SetPacing(DWORD frameIntervalMs, bool triggered);
  void Trigger(int frames = 1);
  void AddFault(const SimBulkFault& fault);
  // Reads aborted from now on end ms after the abort (0: at once).
  void SetAbortDelay(DWORD ms);
  // Reads on pipe, not the bulk pipe, end with error: the next count of
  // them, or every one until ClearFaults when count is -1.
  void FailPipe(uint8_t pipe, DWORD error, int count = -1);
  void ClearFaults();
  void SetRawIo(uint8_t pipe, bool on);
  // The bridge's frame ends: after the last data transfer of a frame an
  // empty one follows, unless that transfer was shorter than the read and
  // a multiple of 0x4000 bytes.
  void SetBridgeEnds(bool on);
  // The pipe the frames stream on (the kernel driver's bulk pipe).
  uint8_t BulkPipe() const;
  int Pending() const;
  uint32_t FramesStarted() const;

 private:
  struct Read {
    uint8_t pipe;
    HANDLE handle;
    uint8_t* buffer;
    uint32_t length;
    LPOVERLAPPED ov;
  };
  using Clock = std::chrono::steady_clock;
  void Run();
  bool Ready(Clock::time_point* wake);
  void ServeOne();
  void StartFrame();
  // Aborted and failed reads end a little later, from the engine thread,
  // as the system ends them: callers must wait for them.
  void FailPending(std::deque<Read>& q, DWORD error);
  void EndLater(const Read& r, DWORD error, Clock::duration delay);
  bool EndDue(Clock::time_point* wake);
  void FeedLocked(uint8_t pipe);
  // Ends a read on pipe with its fault's error; false when none is set.
  bool FailPipeRead(uint8_t pipe, LPOVERLAPPED ov);

  SimJournal& journal_;
  std::atomic<bool>& plugged_;
  std::atomic<uint8_t>& linkLost_;
  // Guards the engine's state below; the engine thread waits on cv_ for
  // reads and due frames. Only the journal's lock is taken while it is
  // held, never the bus lock.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ NEBRYX_GUARDED_BY(mutex_) = false;
  std::deque<Read> bulk_ NEBRYX_GUARDED_BY(mutex_);
  std::deque<Read> others_ NEBRYX_GUARDED_BY(mutex_);
  struct Ending {
    Read read;
    DWORD error;
    Clock::time_point due;
  };
  std::deque<Ending> ending_ NEBRYX_GUARDED_BY(mutex_);
  DWORD abortDelayMs_ = 0;
  std::deque<std::pair<uint8_t, std::vector<uint8_t>>> reports_;
  std::vector<std::pair<uint64_t, SimBulkFault>> faults_;
  struct PipeFault {
    uint8_t pipe;
    DWORD error;
    int count;
  };
  std::vector<PipeFault> pipeFaults_;
  std::vector<uint8_t> rawIoPipes_;

  SimFrameFormat format_;
  SimSceneFrames scene_;
  uint8_t bulkPipe_ = 0x81;
  bool streaming_ = false;
  DWORD intervalMs_ = 0;
  bool triggered_ = false;
  int triggers_ = 0;
  Clock::time_point nextFrame_ = {};
  Clock::time_point silentUntil_ = {};

  uint64_t served_ = 0;
  bool inFrame_ = false;
  uint32_t frameNumber_ = 0;
  uint32_t framesStarted_ = 0;
  uint32_t offset_ = 0;
  uint32_t frameLength_ = 0;
  bool endTransfer_ = false;  // an empty transfer follows the frame's last full one
  bool bridgeEnds_ = false;
  uint32_t cutEnd_ = 0;  // bytes the frame's last data transfer leaves for the next
  std::thread thread_;
};
