// Pulls of processed images from the ready queues into the caller's
// buffer, converting between the stored output format and the bits the
// caller asks for, and the hand-over of back buffers themselves.
//
// Threads: the caller's thread against the fill thread; every queue access
// is under the back mutex, and every record given back signals the back
// condition variable, so a fill thread waiting for a free record wakes.
#include <algorithm>
#include <cstring>

#include "core/BaseImpl.h"
#include "core/ImageBuffer.h"
#include "pipeline/PlCodes.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// Bits of output formats 0..5 and the bytes of one stored pixel.
constexpr uint32_t kFormatBits[6] = {24, 48, 32, 8, 16, 64};
constexpr uint32_t kFormatPixelBytes[6] = {3, 6, 4, 1, 2, 8};

bool BitsFit(uint32_t bits, uint32_t format) {
  switch (bits) {
    case 8:
    case 24:
    case 32:
      return format == 0 || format == 2 || format == 3;
    case 16:
      return format == 4 || format == 1 || format == 5;
    case 48:
    case 64:
      return format == 1 || format == 5 || format == 4;
    default:
      return false;
  }
}

// One pixel of the stored format into the asked bits; samples are bytes
// (8-bit formats) or 16-bit words (16-bit formats), copied in place.
void ConvertPixel(const uint8_t* src, uint8_t* dst, uint32_t format, uint32_t bits) {
  const bool wide = format == 1 || format == 4 || format == 5;
  const uint32_t sample = wide ? 2 : 1;
  const uint32_t srcSamples = kFormatPixelBytes[format] / sample;
  const uint32_t dstSamples = bits / 8 / sample;
  const bool grey = srcSamples == 1;
  for (uint32_t i = 0; i < dstSamples; ++i) {
    if (i == 3 && dstSamples == 4 && srcSamples != 4) {
      // A fourth sample the source lacks: zero for colour, untouched for grey
      // and for three-sample 16-bit sources.
      if (!grey && !wide) dst[3] = 0;
      continue;
    }
    const uint32_t from = grey ? 0 : std::min(i, srcSamples - 1);
    std::memcpy(dst + i * sample, src + from * sample, sample);
  }
}

}  // namespace

namespace {

bool Holds(const std::vector<uint8_t*>& list, const uint8_t* p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}

}  // namespace

// Each buffer goes back to its owner: the caller keeps its own, a spare
// returns to the spare stack, a back buffer of this start to the free
// queue; one made for an earlier start is freed.
void BaseImpl::GiveBackRecord(BackendBuffer& record) {
  if (!record.buffer || record.still == STILL_CALLER) return;
  if (Holds(spareBuffers, record.buffer)) {
    spareStill.push_back(record.buffer);
    return;
  }
  if (!Holds(poolBuffers, record.buffer)) {
    FreeImageBuffer(record.buffer);
    return;
  }
  freeQueue.push_back(record);
  backCondition.notify_all();
}

HRESULT BaseImpl::PullReady(std::deque<BackendBuffer>& queue, bool still, void* buffer,
                            uint32_t bits, int32_t pitch, FrameInfoEx* info) {
  const bool raw = settings && settings->rawOutput.load() != 0;
  const uint32_t format = helper ? helper->outputFormat : 0;
  if (!buffer) {
    std::lock_guard<std::mutex> lock(backMutex);
    if (queue.empty()) return E_PENDING;
    if (info) *info = queue.front().info;
    return S_OK;
  }
  if (!raw) {
    if (format > 5) return E_INVALIDARG;
    if (bits == 0) bits = kFormatBits[format];
    if (!BitsFit(bits, format)) return E_INVALIDARG;
  }
  BackendBuffer record = {};
  {
    std::lock_guard<std::mutex> lock(backMutex);
    if (queue.empty()) return E_PENDING;
    record = queue.front();
    queue.pop_front();
  }
  const HRESULT hr = CopyRecord(record, raw, format, bits, pitch, static_cast<uint8_t*>(buffer), info);
  std::lock_guard<std::mutex> lock(backMutex);
  GiveBackRecord(record);
  return hr;
}

// Row pitch compared signed: 0 and -1 are the two defaults, any other
// value must hold a packed row.
HRESULT BaseImpl::CopyRecord(const BackendBuffer& record, bool raw, uint32_t format, uint32_t bits,
                             int32_t pitch, uint8_t* out, FrameInfoEx* info) {
  const uint32_t w = record.info.width, h = record.info.height;
  if (!record.buffer || w == 0 || h == 0) return E_PENDING;
  if (info) *info = record.info;
  const uint8_t* src = record.buffer;
  if (raw) {
    const size_t row = size_t(w) * PixelFormatBytes(record.pixelFormat);
    size_t p = row;
    if (pitch != 0 && pitch != -1) {
      if (pitch < 0 || size_t(pitch) < row) return E_OUTOFMEMORY;
      p = size_t(pitch);
    }
    for (uint32_t y = 0; y < h; ++y) std::memcpy(out + p * y, src + row * y, row);
    return S_OK;
  }
  const size_t packed = size_t(w) * (bits / 8);
  size_t p = pitch == -1 || bits == 32 || bits == 64 ? packed : DibStride(w, bits / 8, 8);
  if (pitch != 0 && pitch != -1) {
    if (pitch < 0 || size_t(pitch) < packed) return E_OUTOFMEMORY;
    p = size_t(pitch);
  }
  const uint32_t srcPixel = kFormatPixelBytes[format];
  const size_t srcRow = DibStride(w, srcPixel, 8);
  if (bits == kFormatBits[format]) {
    if (p == srcRow) {
      std::memcpy(out, src, srcRow * h);
      return S_OK;
    }
    for (uint32_t y = 0; y < h; ++y) std::memcpy(out + p * y, src + srcRow * y, packed);
    return S_OK;
  }
  const uint32_t dstPixel = bits / 8;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      ConvertPixel(src + srcRow * y + size_t(x) * srcPixel, out + p * y + size_t(x) * dstPixel,
                   format, bits);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::PullPreviewFrameEx(void* buffer, uint32_t bits, int32_t pitch,
                                                       FrameInfoEx* info) {
  return PullReady(readyPreview, false, buffer, bits, pitch, info);
}

HRESULT STDMETHODCALLTYPE BaseImpl::PullStillFrameEx(void* buffer, uint32_t bits, int32_t pitch,
                                                     FrameInfoEx* info) {
  return PullReady(readyStill, true, buffer, bits, pitch, info);
}

namespace {

template <class Pull>
HRESULT PullShort(Pull pull, FrameInfo* info) {
  FrameInfoEx ex = {};
  const HRESULT hr = pull(info ? &ex : nullptr);
  if (info && hr >= 0) *info = FrameInfo{ex.width, ex.height, ex.flag, ex.seq, ex.timestamp};
  return hr;
}

}  // namespace

HRESULT STDMETHODCALLTYPE BaseImpl::PullPreviewFrame(void* buffer, uint32_t bits, int32_t pitch,
                                                     FrameInfo* info) {
  return PullShort([&](FrameInfoEx* ex) { return PullPreviewFrameEx(buffer, bits, pitch, ex); },
                   info);
}

HRESULT STDMETHODCALLTYPE BaseImpl::PullStillFrame(void* buffer, uint32_t bits, int32_t pitch,
                                                   FrameInfo* info) {
  return PullShort([&](FrameInfoEx* ex) { return PullStillFrameEx(buffer, bits, pitch, ex); },
                   info);
}

void BaseImpl::TakeReady(std::deque<BackendBuffer>& queue, BackendBuffer* out) {
  if (!out) return;
  *out = BackendBuffer{};
  std::lock_guard<std::mutex> lock(backMutex);
  if (queue.empty()) return;
  *out = queue.front();
  queue.pop_front();
}

void STDMETHODCALLTYPE BaseImpl::TakePreviewBuffer(BackendBuffer* out) { TakeReady(readyPreview, out); }
void STDMETHODCALLTYPE BaseImpl::TakeStillBuffer(BackendBuffer* out) { TakeReady(readyStill, out); }

void STDMETHODCALLTYPE BaseImpl::ReturnBuffer(BackendBuffer* record) {
  if (!record) return;
  {
    std::lock_guard<std::mutex> lock(backMutex);
    GiveBackRecord(*record);
  }
  *record = BackendBuffer{};
}

// The caller's own buffer is never freed here.
void STDMETHODCALLTYPE BaseImpl::FreeBuffer(BackendBuffer* record) {
  if (!record) return;
  if (record->buffer && record->still != STILL_CALLER) {
    {
      std::lock_guard<std::mutex> lock(backMutex);
      std::erase(poolBuffers, record->buffer);
      std::erase(spareBuffers, record->buffer);
    }
    FreeImageBuffer(record->buffer);
  }
  *record = BackendBuffer{};
}
