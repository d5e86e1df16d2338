/*
 * Turns a Bayer mosaic into three-channel pixels by building two full-colour guesses and keeping,
 * per pixel, the one that varies less around it. The context overload of DemosaicAhd gets scratch
 * memory from AhdWork and hands it to the pointer overload, which has the border written into the
 * target and then runs the passes from AhdInterpolate to AhdMedian in a fixed order. AhdBuffers
 * carves that memory into the images through which the passes talk, and Frame carries the size,
 * sample limit and cell layout they share. Of these passes, only AhdSelect and AhdMedian write to
 * the target.
 */
#include "kernels/DemosaicAhd.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>
#include <utility>

#include "kernels/DemosaicBorder.h"
#include "kernels/KernelTypes.h"

namespace kernels {

namespace {

// Chroma tolerances exceed the sample range, so their map is wider.
template <class T>
using Wide = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;

// Per pixel: two estimates and their YCbCr images of three samples each, the
// luminance tolerance (T), the chroma tolerance (Wide) and two counts.
template <class T>
constexpr size_t kBytesPerPixel = 13 * sizeof(T) + sizeof(Wide<T>) + 2;

// Views into one block the caller owns, with the widest element type first so that each array is
// aligned without padding. The offsets must add up to kBytesPerPixel: 13 + 2 + 2 = 17 bytes a
// pixel for 8-bit samples, 26 + 4 + 2 = 32 for 16-bit ones. A new array needs a change in both
// places.
template <class T>
struct AhdBuffers {
  Wide<T>* epsC;
  T* estimate[2];  // horizontal, vertical
  T* ycc[2];
  T* epsL;
  uint8_t* count[2];

  AhdBuffers(uint8_t* work, size_t pixels) {
    epsC = reinterpret_cast<Wide<T>*>(work);
    T* p = reinterpret_cast<T*>(work + pixels * sizeof(Wide<T>));
    for (int m = 0; m < 2; ++m, p += 3 * pixels) estimate[m] = p;
    for (int m = 0; m < 2; ++m, p += 3 * pixels) ycc[m] = p;
    epsL = p;
    p += pixels;
    count[0] = reinterpret_cast<uint8_t*>(p);
    count[1] = count[0] + pixels;
  }
};

inline int32_t AbsDiff(int32_t p, int32_t q) { return p > q ? p - q : q - p; }

inline int32_t Clamp(int32_t v, int32_t max) { return v > max ? max : v < 0 ? 0 : v; }

struct Frame {
  int32_t width, height, max;
  CellSite sites[2][2];  // [y & 1][x & 1]
  const CellSite& At(int32_t x, int32_t y) const { return sites[y & 1][x & 1]; }
  // The green estimates reach two samples out, so an interior pixel keeps two pixels from each
  // edge; a side of four or fewer leaves none.
  bool Interior(int32_t x, int32_t y) const {
    return x >= 2 && x < width - 2 && y >= 2 && y < height - 2;
  }
};

// Both estimates: the frame holds the border pass's pixels; the interior
// greens along the row and the column, then the colours from each
// estimate's own greens.
template <class T>
void AhdInterpolate(const Frame& f, const T* source, const DibTarget<T>& out, uint8_t spp,
                    AhdBuffers<T>& buf) {
  const ptrdiff_t w = f.width;
  for (int32_t y = 0; y < f.height; ++y) {
    const T* row = out.Row(y);
    for (int32_t x = 0; x < f.width; ++x) {
      if (f.Interior(x, y)) continue;
      // Both estimates get the same border pixel, so later passes can read one pixel beyond the
      // interior in either image. This needs the border pass to have filled the target already.
      for (int m = 0; m < 2; ++m)
        for (int c = 0; c < 3; ++c) buf.estimate[m][3 * (y * w + x) + c] = row[size_t(x) * spp + c];
    }
  }
  for (int32_t y = 2; y < f.height - 2; ++y) {
    for (int32_t x = 2; x < f.width - 2; ++x) {
      const T* s = source + y * w + x;
      const auto P = [s, w](int dx, int dy) -> int32_t { return s[dy * w + dx]; };
      T* h = buf.estimate[0] + 3 * (y * w + x);
      T* v = buf.estimate[1] + 3 * (y * w + x);
      if (f.At(x, y).green) {
        h[1] = v[1] = s[0];
        continue;
      }
      // Mean of the two row neighbours plus a correction from the site's own colour. Each term is
      // truncated by itself: neighbours 101 and 103, centre 80 and outer samples 60 and 62 give 50
      // + 51 + 40 - 15 - 15 = 111. Steep edges can push the result below 0 or above max, hence the
      // clamp.
      h[1] = T(Clamp(P(-1, 0) / 2 + P(1, 0) / 2 + P(0, 0) / 2 - P(-2, 0) / 4 - P(2, 0) / 4, f.max));
      v[1] = T(Clamp(P(0, -1) / 2 + P(0, 1) / 2 + P(0, 0) / 2 - P(0, -2) / 4 - P(0, 2) / 4, f.max));
    }
  }
  // A separate sweep, because the colours read greens to the right and below, which must be final
  // for this estimate first.
  for (int m = 0; m < 2; ++m) {
    T* est = buf.estimate[m];
    for (int32_t y = 2; y < f.height - 2; ++y) {
      for (int32_t x = 2; x < f.width - 2; ++x) {
        const ptrdiff_t i = y * w + x;
        const T* s = source + i;
        const auto P = [s, w](int dx, int dy) -> int32_t { return s[dy * w + dx]; };
        const auto G = [est, i, w](int dx, int dy) -> int32_t {
          return est[3 * (i + dy * w + dx) + 1];
        };
        T* px = est + 3 * i;
        const CellSite& site = f.At(x, y);
        const int32_t g = px[1];
        if (site.green) {
          // Colour minus green varies less than colour, so the differences are averaged and added
          // to this pixel's green. Halves truncate toward zero: green 100 with neighbour
          // differences -10 and -15 gives 100 - 5 - 7 = 88.
          px[site.horizontal] =
              T(Clamp(g + (P(1, 0) - G(1, 0)) / 2 + (P(-1, 0) - G(-1, 0)) / 2, f.max));
          px[site.vertical] =
              T(Clamp(g + (P(0, 1) - G(0, 1)) / 2 + (P(0, -1) - G(0, -1)) / 2, f.max));
        } else {
          px[site.own] = s[0];
          // The opposite colour lies only on the four diagonals here; their differences are
          // quartered one by one, so up to four fractions are dropped.
          px[site.opposite] = T(Clamp(g + (P(-1, -1) - G(-1, -1)) / 4 + (P(1, -1) - G(1, -1)) / 4 +
                                          (P(-1, 1) - G(-1, 1)) / 4 + (P(1, 1) - G(1, 1)) / 4,
                                      f.max));
        }
      }
    }
  }
}

// YCbCr of both estimates at every pixel, frame included.
template <class T>
void AhdYcbcr(const Frame& f, ChannelOrder order, uint8_t depth, AhdBuffers<T>& buf) {
  const size_t pixels = size_t(f.width) * size_t(f.height);
  // Red and blue sit at channels 0 and 2 in either order, so 2 - red is always blue.
  const int red = order == OrderBgr ? 2 : 0;
  for (int m = 0; m < 2; ++m) {
    for (size_t i = 0; i < pixels; ++i) {
      const T* px = buf.estimate[m] + 3 * i;
      T* out = buf.ycc[m] + 3 * i;
      RgbToYcbcr<T>(px[red], px[1], px[2 - red], out, out + 1, out + 2, depth);
    }
  }
}

// Squared distance in the chroma plane. The sum needs 64 bits: two 16-bit differences of 65535
// give 8589672450.
template <class T>
inline int64_t Chroma(const T* n, const T* c) {
  const int64_t db = int64_t(n[1]) - c[1], dr = int64_t(n[2]) - c[2];
  return db * db + dr * dr;
}

// The luminance and chroma tolerances of every interior pixel.
template <class T>
void AhdEpsilon(const Frame& f, AhdBuffers<T>& buf) {
  const ptrdiff_t w = f.width;
  const T* hy = buf.ycc[0];
  const T* vy = buf.ycc[1];
  for (int32_t y = 2; y < f.height - 2; ++y) {
    for (int32_t x = 2; x < f.width - 2; ++x) {
      const ptrdiff_t i = y * w + x;
      const T* hc = hy + 3 * i;
      const T* vc = vy + 3 * i;
      const T* up = vy + 3 * (i - w);
      const T* down = vy + 3 * (i + w);
      const T* right = hy + 3 * (i + 1);
      const T* left = hy + 3 * (i - 1);
      // Each estimate is measured only along its own direction, the vertical one against up and
      // down, the horizontal one against left and right.
      const int32_t lv = std::max(AbsDiff(up[0], vc[0]), AbsDiff(down[0], vc[0]));
      const int32_t lh = std::max(AbsDiff(right[0], hc[0]), AbsDiff(left[0], hc[0]));
      // The smaller of the two worst steps becomes the shared tolerance: vertical steps 3 and 9
      // and horizontal steps 4 and 6 give min(9, 6) = 6. Both estimates are then judged by the
      // same limit.
      buf.epsL[i] = T(std::min(lv, lh));
      const int64_t cv = std::max(Chroma(up, vc), Chroma(down, vc));
      const int64_t ch = std::max(Chroma(right, hc), Chroma(left, hc));
      // The root is at most about 361 for 8-bit and 92682 for 16-bit samples, which T could not
      // hold. It is truncated, so a squared distance of 50 is stored as 7 and compared later as
      // 49.
      buf.epsC[i] = Wide<T>(std::sqrt(double(std::min(cv, ch))));
    }
  }
}

// Counts of the five positions within both tolerances, per estimate.
template <class T>
void AhdHomogeneity(const Frame& f, AhdBuffers<T>& buf) {
  const ptrdiff_t w = f.width;
  const size_t pixels = size_t(f.width) * size_t(f.height);
  const ptrdiff_t around[5] = {w, 1, 0, -1, -w};
  for (int m = 0; m < 2; ++m) {
    // AhdSelect sums counts one pixel beyond the interior, so the frame's entries must be zero
    // rather than leftovers from an earlier frame.
    std::fill_n(buf.count[m], pixels, uint8_t(0));
    const T* ycc = buf.ycc[m];
    for (int32_t y = 2; y < f.height - 2; ++y) {
      for (int32_t x = 2; x < f.width - 2; ++x) {
        const ptrdiff_t i = y * w + x;
        const int32_t epsL = buf.epsL[i];
        const int64_t epsC = buf.epsC[i];
        const T* c = ycc + 3 * i;
        uint8_t n = 0;
        for (ptrdiff_t d : around) {
          const T* p = ycc + 3 * (i + d);
          // Both tests must hold for a position to count. The centre differs from itself by 0 and
          // so passes, which keeps an interior count between 1 and 5.
          n += AbsDiff(p[0], c[0]) <= epsL && Chroma(p, c) <= epsC * epsC;
        }
        buf.count[m][i] = n;
      }
    }
  }
}

// Each interior pixel from the estimate of the larger 3 x 3 count sum.
template <class T>
void AhdSelect(const Frame& f, const DibTarget<T>& out, uint8_t spp, const AhdBuffers<T>& buf) {
  const ptrdiff_t w = f.width;
  for (int32_t y = 2; y < f.height - 2; ++y) {
    T* row = out.Row(y);
    for (int32_t x = 2; x < f.width - 2; ++x) {
      const ptrdiff_t i = y * w + x;
      int32_t sum[2] = {};
      for (int m = 0; m < 2; ++m)
        for (ptrdiff_t dy = -w; dy <= w; dy += w)
          for (ptrdiff_t dx = -1; dx <= 1; ++dx) sum[m] += buf.count[m][i + dy + dx];
      // A sum runs from 1 to 45, and a tie goes to the horizontal estimate.
      const T* px = buf.estimate[sum[0] >= sum[1] ? 0 : 1] + 3 * i;
      // Three samples are copied whatever spp is, so a fourth one keeps its value in the target.
      std::copy_n(px, 3, row + size_t(x) * spp);
    }
  }
}

// Insertion sort, suited to the four or eight values the median pass gives it.
template <size_t N>
inline void Sort(int32_t (&v)[N]) {
  for (size_t i = 1; i < N; ++i)
    for (size_t j = i; j > 0 && v[j] < v[j - 1]; --j) std::swap(v[j], v[j - 1]);
}

// Median of colour differences, in place over the interior in raster order.
template <class T>
void AhdMedian(const Frame& f, const DibTarget<T>& out, uint8_t spp) {
  for (int32_t y = 2; y < f.height - 2; ++y) {
    // The pass reads and writes the same rows, so the pixels above and to the left are already
    // refined while those to the right and below are not. Splitting or reordering the loops would
    // change the output.
    T* rows[3] = {out.Row(y - 1), out.Row(y), out.Row(y + 1)};
    for (int32_t x = 2; x < f.width - 2; ++x) {
      const auto At = [&](int dx, int dy) { return rows[dy + 1] + size_t(x + dx) * spp; };
      T* c = At(0, 0);
      const int32_t g = c[1];
      for (int colour : {0, 2}) {
        int32_t d[8];
        int k = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) d[k++] = int32_t(At(dx, dy)[colour]) - At(dx, dy)[1];
        // Eight neighbours have no single middle value, so the two central ones are averaged.
        // Sorted differences -12, -10, -8, -6, -4, 0, 2, 5 give (-6 - 4) / 2 = -5, and a green of
        // 100 gives a colour of 95.
        Sort(d);
        c[colour] = T(Clamp(g + (d[3] + d[4]) / 2, f.max));
      }
      // Green is refined after both colours, from the four direct neighbours and with the
      // difference reversed to green minus colour.
      const T* direct[4] = {At(0, -1), At(-1, 0), At(1, 0), At(0, 1)};
      int32_t m[2];
      for (int k = 0; k < 2; ++k) {
        int32_t d[4];
        for (int j = 0; j < 4; ++j) d[j] = int32_t(direct[j][1]) - direct[j][2 * k];
        Sort(d);
        m[k] = (d[1] + d[2]) / 2;
      }
      // Each refined colour predicts a green, and the two are averaged: 95 + 6 = 101 and 110 - 4 =
      // 106 give 103.
      c[1] = T(Clamp(((c[0] + m[0]) + (c[2] + m[1])) / 2, f.max));
    }
  }
}

}  // namespace

// Zero marks an empty frame and SIZE_MAX a size that size_t cannot hold; Reserve answers both with
// null. A 100 x 80 frame takes 136000 bytes for 8-bit samples and 256000 for 16-bit ones.
template <class T>
size_t AhdWorkBytes(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * kBytesPerPixel<T>;
  return bytes > SIZE_MAX ? SIZE_MAX : size_t(bytes);
}

template <class T>
uint8_t* AhdWork::Reserve(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight) {
  const size_t need = AhdWorkBytes<T>(width, height);
  if (need == 0 || need == SIZE_MAX) return nullptr;
  // Capacity is kept in bytes, so one block serves both sample types. Its old contents stay in it,
  // and the kernel must write each array before reading it.
  if (bytes_ >= need) return block_.get();
  // The old block goes first, so that two never exist at once; pointers from earlier calls become
  // invalid here. Clearing bytes_ as well keeps the object consistent if both attempts below fail.
  block_.reset();
  bytes_ = 0;
  // The largest frame first, so that no later frame allocates; else this one.
  for (size_t bytes :
       {AhdWorkBytes<T>(std::max(width, maxWidth), std::max(height, maxHeight)), need}) {
    if (bytes == SIZE_MAX) continue;
    block_.reset(new (std::nothrow) uint8_t[bytes]);
    if (block_) {
      bytes_ = bytes;
      break;
    }
  }
  return block_.get();
}

template <class T>
void RgbToYcbcr(int32_t red, int32_t green, int32_t blue, T* y, T* cb, T* cr, uint8_t depth) {
  const uint32_t max = MaxSample<T>(depth);
  // An integer factor scales the 8-bit offsets: a max of 255 gives 1, and 4095 gives 16, so black
  // becomes Y 256 and Cb and Cr 2048.
  const double l = double(max / 255);
  const double r = red, g = green, b = blue;
  // Results are truncated, so regrouping these terms can move a sample by one through
  // floating-point rounding.
  const double vy =
      0.2567882352941176 * r + 0.5041294117647058 * g + 0.09790588235294118 * b + 16 * l;
  const double vcb =
      0.4392156862745098 * b - (0.2909921568627451 * g + 0.1482235294117647 * r) + 128 * l;
  const double vcr =
      0.4392156862745098 * r - 0.36778823529411764 * g - 0.07142745098039215 * b + 128 * l;
  // The range test precedes the cast because converting an out-of-range double to an integer is
  // undefined.
  const auto store = [max](double v) { return T(v > double(max) ? max : v < 0 ? 0 : uint32_t(v)); };
  *y = store(vy);
  *cb = store(vcb);
  *cr = store(vcr);
}

template <class T>
void DemosaicAhd(uint8_t* work, uint8_t depth, ChannelOrder order, int32_t bayerIndex,
                 const uint8_t* table, int32_t width, int32_t height, const T* source, T* target,
                 uint8_t spp, uint8_t upsideDown) {
  Frame f{width, height, int32_t(MaxSample<T>(depth)), {}};
  // CellSites fills f.sites, which the interpolation depends on. An unusable layout ends the call
  // before anything is written.
  if (!KernelLayoutUsable(bayerIndex, spp) || !CellSites(table, bayerIndex, f.sites)) return;
  DemosaicBorder(bayerIndex, table, source, target, width, height, 2, depth, spp, upsideDown);
  // Without an interior the outer two rows and columns are the whole frame. A null work area also
  // stops here, with only the border done.
  if (width <= 4 || height <= 4 || !work) return;
  const DibTarget<T> out(target, width, height, spp, upsideDown);
  AhdBuffers<T> buf(work, size_t(width) * size_t(height));
  AhdInterpolate(f, source, out, spp, buf);
  AhdYcbcr(f, order, depth, buf);
  AhdEpsilon(f, buf);
  AhdHomogeneity(f, buf);
  AhdSelect(f, out, spp, buf);
  AhdMedian(f, out, spp);
}

template <class T>
bool DemosaicAhd(const AhdContext& ctx, ChannelOrder order, int32_t bayerIndex,
                 const uint8_t* table, int32_t width, int32_t height, const T* source, T* target,
                 uint8_t spp, uint8_t upsideDown) {
  uint8_t* work = nullptr;
  // Small frames need no scratch memory, so they succeed even when ctx.work is null.
  if (width > 4 && height > 4) {
    if (!ctx.work) return false;
    work = ctx.work->Reserve<T>(width, height, ctx.maxWidth, ctx.maxHeight);
    if (!work) return false;
  }
  // The leading pointer selects the void overload. It reports nothing back, so true says only that
  // memory was available, not that the layout was accepted.
  DemosaicAhd(work, ctx.depth, order, bayerIndex, table, width, height, source, target, spp,
              upsideDown);
  return true;
}

// The template bodies live in this file, so other files can link only the sample types
// instantiated here.
#define NEBRYX_AHD_INSTANCES(T)                                                                \
  template size_t AhdWorkBytes<T>(int32_t, int32_t);                                           \
  template uint8_t* AhdWork::Reserve<T>(int32_t, int32_t, int32_t, int32_t);                   \
  template void RgbToYcbcr(int32_t, int32_t, int32_t, T*, T*, T*, uint8_t);                    \
  template void DemosaicAhd(uint8_t*, uint8_t, ChannelOrder, int32_t, const uint8_t*, int32_t, \
                            int32_t, const T*, T*, uint8_t, uint8_t);                          \
  template bool DemosaicAhd(const AhdContext&, ChannelOrder, int32_t, const uint8_t*, int32_t, \
                            int32_t, const T*, T*, uint8_t, uint8_t);
NEBRYX_AHD_INSTANCES(uint8_t)
NEBRYX_AHD_INSTANCES(uint16_t)
#undef NEBRYX_AHD_INSTANCES

}  // namespace kernels

void RgbToYcbcrByte(int32_t red, int32_t green, int32_t blue, uint8_t* y, uint8_t* cb, uint8_t* cr,
                    uint8_t depth) {
  kernels::RgbToYcbcr(red, green, blue, y, cb, cr, depth);
}
void RgbToYcbcrUshort(int32_t red, int32_t green, int32_t blue, uint16_t* y, uint16_t* cb,
                      uint16_t* cr, uint8_t depth) {
  kernels::RgbToYcbcr(red, green, blue, y, cb, cr, depth);
}

// The order only tells AhdYcbcr which channel is red; where colours are stored follows from the
// table, so the two must agree.
bool DemosaicAhdByteBgr(const kernels::AhdContext& ctx, int32_t bayerIndex, const uint8_t* table,
                        int32_t width, int32_t height, const uint8_t* source, uint8_t* target,
                        uint8_t spp, uint8_t upsideDown) {
  return kernels::DemosaicAhd(ctx, kernels::OrderBgr, bayerIndex, table, width, height, source,
                              target, spp, upsideDown);
}
bool DemosaicAhdByteRgb(const kernels::AhdContext& ctx, int32_t bayerIndex, const uint8_t* table,
                        int32_t width, int32_t height, const uint8_t* source, uint8_t* target,
                        uint8_t spp, uint8_t upsideDown) {
  return kernels::DemosaicAhd(ctx, kernels::OrderRgb, bayerIndex, table, width, height, source,
                              target, spp, upsideDown);
}
bool DemosaicAhdUshortBgr(const kernels::AhdContext& ctx, int32_t bayerIndex, const uint8_t* table,
                          int32_t width, int32_t height, const uint16_t* source, uint16_t* target,
                          uint8_t spp, uint8_t upsideDown) {
  return kernels::DemosaicAhd(ctx, kernels::OrderBgr, bayerIndex, table, width, height, source,
                              target, spp, upsideDown);
}
bool DemosaicAhdUshortRgb(const kernels::AhdContext& ctx, int32_t bayerIndex, const uint8_t* table,
                          int32_t width, int32_t height, const uint16_t* source, uint16_t* target,
                          uint8_t spp, uint8_t upsideDown) {
  return kernels::DemosaicAhd(ctx, kernels::OrderRgb, bayerIndex, table, width, height, source,
                              target, spp, upsideDown);
}
