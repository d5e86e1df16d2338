#include "kernels/DemosaicBilinear.h"

#include "kernels/DemosaicArgs.h"
#include "kernels/DemosaicBorder.h"

namespace {

// One image row of the interior. Along the row the colour sites hold
// channel c; the rows above and below hold channel o at the columns of the
// green sites. Green sites average with their upper-left green.
template <typename T, int Spp, bool GreenFirst>
void BilinearRow(const T* up, const T* mid, const T* dn, T* out, int32_t cells, uint8_t c,
                 uint8_t o) {
  for (int32_t x = 2, end = 2 + 2 * cells; x < end; x += 2) {
    const int32_t g = GreenFirst ? x : x + 1;
    const int32_t k = GreenFirst ? x + 1 : x;
    T* pg = out + size_t(g) * Spp;
    pg[1] = T((unsigned(mid[g]) + up[g - 1]) >> 1);
    pg[c] = T((unsigned(mid[g - 1]) + mid[g + 1]) >> 1);
    pg[o] = T((unsigned(up[g]) + dn[g]) >> 1);
    T* pk = out + size_t(k) * Spp;
    pk[c] = mid[k];
    pk[1] = T((unsigned(up[k]) + dn[k] + mid[k - 1] + mid[k + 1]) >> 2);
    pk[o] = T((unsigned(up[k - 1]) + up[k + 1] + dn[k - 1] + dn[k + 1]) >> 2);
  }
}

template <typename T, int Spp>
void BilinearInterior(const BayerCell& cell, int32_t width, int32_t height, const T* source,
                      const DibView<T>& target) {
  if (width <= 4) return;  // (width - 5) / 2 + 1 would still give one cell
  const int32_t cells = (width - 5) / 2 + 1;
  for (int32_t y = 2; y < height - 2; y += 2) {
    for (int32_t r = y; r < y + 2; ++r) {
      const uint8_t* row = cell.channel[r & 1];
      const uint8_t* other = cell.channel[(r + 1) & 1];
      const bool greenFirst = row[0] == 1;
      const uint8_t c = greenFirst ? row[1] : row[0];
      const uint8_t o = greenFirst ? other[0] : other[1];
      const T* mid = source + size_t(r) * width;
      auto* rowFn = greenFirst ? BilinearRow<T, Spp, true> : BilinearRow<T, Spp, false>;
      rowFn(mid - width, mid, mid + width, target.Row(r), cells, c, o);
    }
  }
}

template <typename T>
void BilinearMember(int32_t bayerIndex, const uint8_t* bayerChannel, int32_t width, int32_t height,
                    const T* source, T* target, uint8_t depth, uint8_t samplesPerPixel,
                    uint8_t upsideDown) {
  const auto cell =
      CheckDemosaicArgs(bayerIndex, bayerChannel, width, height, source, target, samplesPerPixel);
  if (!cell) return;
  DemosaicBilinearRows(*cell, width, height, source,
                       MakeDibView<T>(target, width, height, samplesPerPixel, upsideDown),
                       SampleMax<T>(depth));
}

}  // namespace

template <typename T>
void DemosaicBilinearRows(const BayerCell& cell, int32_t width, int32_t height, const T* source,
                          const DibView<T>& target, T max) {
  DemosaicBorder(cell, source, width, height, 2, max, target);
  if (target.samplesPerPixel == 4)
    BilinearInterior<T, 4>(cell, width, height, source, target);
  else if (target.samplesPerPixel == 3)
    BilinearInterior<T, 3>(cell, width, height, source, target);
}

template void DemosaicBilinearRows<uint8_t>(const BayerCell&, int32_t, int32_t, const uint8_t*,
                                            const DibView<uint8_t>&, uint8_t);
template void DemosaicBilinearRows<uint16_t>(const BayerCell&, int32_t, int32_t, const uint16_t*,
                                             const DibView<uint16_t>&, uint16_t);

void DemosaicBilinearByteBgr(int32_t bayerIndex, const uint8_t* bayerChannel, int32_t width,
                             int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                             uint8_t samplesPerPixel, uint8_t upsideDown) {
  BilinearMember(bayerIndex, bayerChannel, width, height, source, target, depth, samplesPerPixel,
                 upsideDown);
}

void DemosaicBilinearByteRgb(int32_t bayerIndex, const uint8_t* bayerChannel, int32_t width,
                             int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                             uint8_t samplesPerPixel, uint8_t upsideDown) {
  BilinearMember(bayerIndex, bayerChannel, width, height, source, target, depth, samplesPerPixel,
                 upsideDown);
}

void DemosaicBilinearUshortBgr(int32_t bayerIndex, const uint8_t* bayerChannel, int32_t width,
                               int32_t height, const uint16_t* source, uint16_t* target,
                               uint8_t depth, uint8_t samplesPerPixel, uint8_t upsideDown) {
  BilinearMember(bayerIndex, bayerChannel, width, height, source, target, depth, samplesPerPixel,
                 upsideDown);
}

void DemosaicBilinearUshortRgb(int32_t bayerIndex, const uint8_t* bayerChannel, int32_t width,
                               int32_t height, const uint16_t* source, uint16_t* target,
                               uint8_t depth, uint8_t samplesPerPixel, uint8_t upsideDown) {
  BilinearMember(bayerIndex, bayerChannel, width, height, source, target, depth, samplesPerPixel,
                 upsideDown);
}
