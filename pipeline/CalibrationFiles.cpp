// Dark-field and flat-field files: a 25-byte header (16-byte magic, u32
// width, u32 height, u8 depth), then one plane of values for raw frames or
// red, green and blue planes for RGB frames, rows top to bottom,
// little-endian. Dark values have the context's sample width, flat-field
// gains are u32 (4096 = 1).
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "pipeline/Calibration.h"
#include "pipeline/Pipeline.h"

namespace {

constexpr uint8_t kDarkMagic[16] = {0x6C, 0x6A, 0x0A, 0xF6, 0x15, 0x51, 0xA8, 0x4E,
                                    0x9D, 0xB0, 0x30, 0x1F, 0x74, 0xBE, 0xBE, 0x7F};
constexpr uint8_t kFlatMagic[16] = {0x16, 0x97, 0x9B, 0x49, 0x41, 0xA2, 0xE8, 0x4E,
                                    0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5, 0x17};
constexpr size_t kHeaderBytes = 25;

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileClose>;

File Open(const wchar_t* path, const wchar_t* mode) {
  return File(path ? _wfopen(path, mode) : nullptr);
}

// The calibration data of one side of a context: where its planes live,
// what they hold and the frame size they belong to.
struct CalibrationData {
  const uint8_t* magic;
  size_t valueBytes;
  uint8_t& ready;
  int32_t& width;
  int32_t& height;
  // The planes present (raw first, else the three RGB planes); null when
  // the data is incomplete.
  std::vector<uint8_t*> planes;
};

template <class Ctx>
CalibrationData DarkData(Ctx& c) {
  CalibrationData d{kDarkMagic, sizeof(typename Ctx::Sample), c.dfcReady, c.darkWidth, c.darkHeight,
                    {}};
  if constexpr (std::is_same_v<Ctx, PlContext>) {
    if (!c.darkFrame && c.darkFrameRgb[0] && c.darkFrameRgb[1] && c.darkFrameRgb[2])
      for (auto& p : c.darkFrameRgb) d.planes.push_back(p.get());
  }
  if (c.darkFrame) d.planes = {reinterpret_cast<uint8_t*>(c.darkFrame.get())};
  return d;
}

CalibrationData FlatData(PlContextBase& c) {
  CalibrationData d{kFlatMagic, sizeof(uint32_t), c.ffcReady, c.ffcGainWidth, c.ffcGainHeight, {}};
  if (c.ffcGain)
    d.planes = {reinterpret_cast<uint8_t*>(c.ffcGain.get())};
  else if (c.ffcGainRgb[0] && c.ffcGainRgb[1] && c.ffcGainRgb[2])
    for (auto& p : c.ffcGainRgb) d.planes.push_back(reinterpret_cast<uint8_t*>(p.get()));
  return d;
}

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Called with the side's mutex held.
PlResult Export(const PlContextBase& ctx, const CalibrationData& d, int32_t w, int32_t h,
                const wchar_t* path) {
  if (!d.ready || d.planes.empty()) return PL_E_UNEXPECTED;
  // The data belongs to one frame size; written as another it would be garbage.
  if (w <= 0 || h <= 0 || w != d.width || h != d.height) return PL_E_INVALIDARG;
  File f = Open(path, L"wb");
  if (!f) return PL_E_INVALIDARG;
  uint8_t header[kHeaderBytes];
  std::memcpy(header, d.magic, 16);
  PutU32(header + 16, uint32_t(w));
  PutU32(header + 20, uint32_t(h));
  header[24] = ctx.depth;
  const size_t planeBytes = size_t(w) * size_t(h) * d.valueBytes;
  size_t written = std::fwrite(header, 1, kHeaderBytes, f.get());
  for (const uint8_t* p : d.planes) written += std::fwrite(p, 1, planeBytes, f.get());
  const bool closed = std::fclose(f.release()) == 0;
  return closed && written == kHeaderBytes + planeBytes * d.planes.size() ? PL_S_OK : PL_E_FAIL;
}

// Reads a whole file into scratch and installs it only when every check and
// every read succeeded, so a bad file leaves the calibration in use as it is.
// allocate(planes) makes the target planes (full processing size) when
// absent and returns them, or an empty list when memory is short. Called
// with the side's mutex held.
template <class Allocate>
PlResult Import(const PlContextBase& ctx, CalibrationData d, size_t planes, int32_t w, int32_t h,
                const wchar_t* path, Allocate allocate) {
  File f = Open(path, L"rb");
  if (!f) return PL_E_INVALIDARG;
  uint8_t header[kHeaderBytes];
  if (std::fread(header, 1, kHeaderBytes, f.get()) != kHeaderBytes) return PL_E_INVALIDARG;
  if (std::memcmp(header, d.magic, 16) != 0) return PL_E_INVALIDARG;
  if (GetU32(header + 16) != uint32_t(w) || GetU32(header + 20) != uint32_t(h) ||
      header[24] != ctx.depth)
    return PL_E_INVALIDARG;
  // The buffers hold the processing size.
  if (w <= 0 || h <= 0 || w > ctx.width || h > ctx.height) return PL_E_INVALIDARG;
  const size_t planeBytes = size_t(w) * size_t(h) * d.valueBytes;
  std::vector<uint8_t> scratch;
  try {
    scratch.resize(planeBytes * planes);
  } catch (const std::bad_alloc&) {
    return PL_E_OUTOFMEMORY;
  }
  if (std::fread(scratch.data(), 1, scratch.size(), f.get()) != scratch.size())
    return PL_E_INVALIDARG;
  const std::vector<uint8_t*> targets = allocate(planes);
  if (targets.size() != planes) return PL_E_OUTOFMEMORY;
  for (size_t i = 0; i < planes; ++i)
    std::memcpy(targets[i], scratch.data() + i * planeBytes, planeBytes);
  d.width = w;
  d.height = h;
  if (d.ready) return PL_S_FALSE;
  d.ready = 1;
  return PL_S_OK;
}

// Frames that the pipeline handles as RGB carry three planes.
size_t ImportPlanes(const PlContextBase& ctx) {
  const bool rgbRun =
      ctx.colour && (ctx.pixelFormat == PixelFormatVuyy || ctx.pixelFormat == PixelFormatUyvy);
  return rgbRun ? 3 : 1;
}

template <class T>
uint8_t* Ensure(PlBuffer<T>& plane, size_t count) {
  if (!plane) plane = AllocPlBuffer<T>(count);
  return reinterpret_cast<uint8_t*>(plane.get());
}

template <class T, size_t N>
std::vector<uint8_t*> EnsurePlanes(PlBuffer<T>& single, PlBuffer<T> (&rgb)[N], size_t planes,
                                   size_t count) {
  std::vector<uint8_t*> out;
  if (planes == 1) {
    if (uint8_t* p = Ensure(single, count)) out.push_back(p);
    return out;
  }
  for (auto& p : rgb)
    if (uint8_t* q = Ensure(p, count)) out.push_back(q);
  return out;
}

template <class Ctx>
PlResult DfcExport(int32_t w, int32_t h, Ctx* ctx, const wchar_t* path) {
  if (!ctx) return PL_E_UNEXPECTED;
  std::lock_guard lock(*ctx->dfcMutex);
  return Export(*ctx, DarkData(*ctx), w, h, path);
}

// An import under the side's mutex; the done callback follows a first load,
// with the mutex released. data() names the side's data under the mutex.
template <class Data, class Allocate>
PlResult LockedImport(PlContextBase& ctx, const Calibration& cal, Data data, int32_t w, int32_t h,
                      const wchar_t* path, Allocate allocate) {
  PlResult result;
  {
    std::lock_guard lock(cal.mutex);
    if (ctx.pixelFormat >= PixelFormatCount) return PL_E_UNEXPECTED;
    result = Import(ctx, data(), ImportPlanes(ctx), w, h, path, allocate);
  }
  if (result == PL_S_OK) ReportCalibrationDone(ctx, cal);
  return result;
}

template <class Ctx>
PlResult DfcImport(Ctx* ctx, const wchar_t* path, int32_t w, int32_t h) {
  if (!ctx) return PL_E_UNEXPECTED;
  const size_t full = size_t(ctx->width) * size_t(ctx->height);
  return LockedImport(
      *ctx, DarkField(*ctx), [ctx] { return DarkData(*ctx); }, w, h, path,
      [ctx, full](size_t planes) {
        if constexpr (std::is_same_v<Ctx, PlContext>) {
          return EnsurePlanes(ctx->darkFrame, ctx->darkFrameRgb, planes, full);
        } else {
          std::vector<uint8_t*> out;
          if (uint8_t* p = Ensure(ctx->darkFrame, full)) out.push_back(p);
          return out;
        }
      });
}

}  // namespace

PlResult PL_DfcExport(int32_t w, int32_t h, PlContext* ctx, const wchar_t* path) {
  return DfcExport(w, h, ctx, path);
}

PlResult PL_DfcExport(int32_t w, int32_t h, PlContext16* ctx, const wchar_t* path) {
  return DfcExport(w, h, ctx, path);
}

PlResult PL_DfcImport(PlContext* ctx, const wchar_t* path, int32_t w, int32_t h) {
  return DfcImport(ctx, path, w, h);
}

PlResult PL_DfcImport(PlContext16* ctx, const wchar_t* path, int32_t w, int32_t h) {
  return DfcImport(ctx, path, w, h);
}

PlResult PL_FfcExport(int32_t w, int32_t h, PlContextBase* ctx, const wchar_t* path) {
  if (!ctx) return PL_E_UNEXPECTED;
  std::lock_guard lock(*ctx->ffcMutex);
  return Export(*ctx, FlatData(*ctx), w, h, path);
}

PlResult PL_FfcImport(PlContextBase* ctx, const wchar_t* path, int32_t w, int32_t h) {
  if (!ctx) return PL_E_UNEXPECTED;
  const size_t full = size_t(ctx->width) * size_t(ctx->height);
  return LockedImport(
      *ctx, FlatField(*ctx), [ctx] { return FlatData(*ctx); }, w, h, path,
      [ctx, full](size_t planes) {
        return EnsurePlanes(ctx->ffcGain, ctx->ffcGainRgb, planes, full);
      });
}
