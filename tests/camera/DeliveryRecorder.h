// What a start's data, buffer and event callbacks saw, for the tests of the
// fill thread and the still paths: one recorder per test program, cleared
// by each test.
#pragma once
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/CameraCallbacks.h"
#include "core/CameraEvent.h"

namespace deliveries {

// Collects what the callbacks below report, so that a test can look at it afterwards. OnEvent
// stores event codes; the Form functions store headers and frame data under the mutex, release it,
// and then call Image to count. The counters are atomic and change without the lock. The one
// object lives as long as the program, so a test calls ClearAll before it starts.
struct Seen {
  std::mutex mutex;
  std::vector<uint32_t> codes;
  // Filled together with codes under one lock, so the entry at an index names the thread that
  // delivered the code at the same index.
  std::vector<DWORD> codeThreads;
  std::atomic<int> images{0};
  std::atomic<int> stills{0};
  std::atomic<int> empties{0};  // calls without an image
  // Counts every image that comes once empties is above 0: one empty call followed by two images
  // gives 2.
  std::atomic<int> afterEmpty{0};
  BITMAPINFOHEADER header = {};
  FrameInfoEx info = {};
  std::vector<uint32_t> stillWidths;
  uint32_t fourCc = 0;
  uint32_t callerValue = 0xFFFFFFFF;
  void* rawCopy = nullptr;
  std::vector<uint8_t> image;

  // The counters are cleared one after another, so no callback should be running meanwhile.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    codes.clear();
    codeThreads.clear();
    images = stills = empties = afterEmpty = 0;
    header = {};
    info = {};
    stillWidths.clear();
    fourCc = 0;
    callerValue = 0xFFFFFFFF;
    rawCopy = nullptr;
    image.clear();
  }
  // Takes the mutex, which is not recursive, so the caller must not hold it.
  int Count(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
  }
  void Image(void* data, BOOL still, uint32_t width) {
    if (!data) {
      ++empties;
      return;
    }
    if (empties) ++afterEmpty;
    ++images;
    if (!still) return;
    ++stills;
    std::lock_guard<std::mutex> lock(mutex);
    stillWidths.push_back(width);
  }
};
inline Seen seen;
inline size_t copyBytes = 0;  // form 4 keeps this many bytes of the image

inline void __stdcall OnEvent(uint32_t code, uint32_t) {
  // These two codes are dropped here, so Count gives 0 for them however often they arrive.
  if (code == EVENT_EXPOSURE || code == EVENT_NOPACKET_TIMEOUT) return;
  std::lock_guard<std::mutex> lock(seen.mutex);
  seen.codes.push_back(code);
  seen.codeThreads.push_back(GetCurrentThreadId());
}
inline void __stdcall Form1(void* image, const BITMAPINFOHEADER* header, BOOL still, uint32_t) {
  if (header) {
    // The inner block ends the lock before Image, which locks the same mutex for a still and would
    // otherwise deadlock.
    std::lock_guard<std::mutex> lock(seen.mutex);
    seen.header = *header;
  }
  seen.Image(image, still, header ? uint32_t(header->biWidth) : 0);
}
inline void __stdcall Form3(void* image, const FrameInfoEx* info, BOOL still, uint32_t) {
  if (info) {
    std::lock_guard<std::mutex> lock(seen.mutex);
    seen.info = *info;
  }
  seen.Image(image, still, info ? info->width : 0);
}
inline void __stdcall Form4(void* image, const BITMAPINFOHEADER* header, BOOL still,
                            void* rawCopy, void*, const FrameInfoEx* info, uint32_t,
                            uint32_t fourCc, uint32_t callerValue, uint32_t) {
  // With an image, both header and info must be given, and the image must hold at least copyBytes
  // bytes.
  if (image) {
    std::lock_guard<std::mutex> lock(seen.mutex);
    seen.header = *header;
    seen.info = *info;
    seen.fourCc = fourCc;
    seen.callerValue = callerValue;
    seen.rawCopy = rawCopy;
    const uint8_t* p = static_cast<const uint8_t*>(image);
    seen.image.assign(p, p + copyBytes);
  }
  seen.Image(image, still, info ? info->width : 0);
}

// The buffer callback hands out one image and one raw-copy buffer (none
// when empty), and every skipEvery-th time no image.
inline std::vector<uint8_t> callbackImage, callbackRaw;
inline std::atomic<int> bufferAsks{0};
inline int skipEvery = 0;
inline void __stdcall Buffers(BOOL, void** image, void** rawCopy, void** extra, uint32_t) {
  // Each call takes its own number from the atomic counter. With skipEvery 3, calls 3, 6 and 9 get
  // no image; with 0 the modulo is not evaluated.
  const int n = ++bufferAsks;
  *image = skipEvery && n % skipEvery == 0 ? nullptr : callbackImage.data();
  *rawCopy = callbackRaw.empty() ? nullptr : callbackRaw.data();
  *extra = nullptr;
}

// callbackImage and callbackRaw keep their contents, so a test that depends on them sets them
// itself.
inline void ClearAll() {
  seen.Clear();
  copyBytes = 0;
  bufferAsks = 0;
  skipEvery = 0;
}

}  // namespace deliveries
