// The binning dispatch of the camera core: a raw frame binned in place by
// the factor and mode of the BINNING option, over the binning kernels.
#include "core/SoftwareBinning.h"

#include "kernels/Binning.h"
#include "pipeline/PlCodes.h"

namespace {

using kernels::Bin;
using kernels::BinMode;

// Only the two exact bytes select a sum; any other value, 0x41 or 0x80 for instance, averages.
BinMode ModeOf(uint8_t mode) {
  if (mode == 0x00) return BinMode::SatSum;
  if (mode == 0x40) return BinMode::Sum;
  return BinMode::Average;
}

// The kernel takes factor and mode as template arguments, so this switch and the one in BinAs turn
// run-time values into one of 21 instantiations per sample type.
template <uint32_t N, class T>
void BinBy(T* p, uint32_t w, uint32_t h, BinMode mode, uint8_t bits, uint8_t bayer) {
  switch (mode) {
    case BinMode::SatSum:
      Bin<N, BinMode::SatSum>(p, w, h, bits, bayer);
      break;
    case BinMode::Sum:
      Bin<N, BinMode::Sum>(p, w, h, bits, bayer);
      break;
    case BinMode::Average:
      Bin<N, BinMode::Average>(p, w, h, bits, bayer);
      break;
  }
}

template <class T>
void BinAs(T* p, uint32_t w, uint32_t h, uint32_t factor, BinMode mode, uint8_t bits,
           uint8_t bayer) {
  switch (factor) {
    case 2:
      return BinBy<2>(p, w, h, mode, bits, bayer);
    case 3:
      return BinBy<3>(p, w, h, mode, bits, bayer);
    case 4:
      return BinBy<4>(p, w, h, mode, bits, bayer);
    case 5:
      return BinBy<5>(p, w, h, mode, bits, bayer);
    case 6:
      return BinBy<6>(p, w, h, mode, bits, bayer);
    case 7:
      return BinBy<7>(p, w, h, mode, bits, bayer);
    case 8:
      return BinBy<8>(p, w, h, mode, bits, bayer);
    // Leaves the frame untouched. The accepted range must match SoftwareBinnedSize, or
    // PrepareRawFrame would report a size the buffer does not have.
    default:
      return;
  }
}

}  // namespace

void SoftwareBinning(void* buffer, uint32_t width, uint32_t height, uint32_t factor, uint8_t mode,
                     uint32_t bits, bool bayer) {
  if (!buffer) return;
  const BinMode m = ModeOf(mode);
  const uint8_t depth = static_cast<uint8_t>(bits);
  // Decides the sample width: 8 bits or fewer are read as bytes, while 10 or 12 bits are read as
  // 16-bit words.
  if (bits > 8)
    BinAs(static_cast<uint16_t*>(buffer), width, height, factor, m, depth, bayer ? 1 : 0);
  else
    BinAs(static_cast<uint8_t*>(buffer), width, height, factor, m, depth, bayer ? 1 : 0);
}

// Works on one side at a time, so callers apply it to width and height separately. Factors 0, 1
// and 9 return the size unchanged, as BinAs does nothing for them.
uint32_t SoftwareBinnedSize(uint32_t size, uint32_t factor) {
  return factor >= 2 && factor <= 8 ? kernels::BinnedSize(size, factor) : size;
}

bool SoftwareBinnable(uint32_t pixelFormat) {
  // A new format with one sample per pixel has to be listed here, since unlisted ones are refused.
  switch (pixelFormat) {
    case PixelFormatRaw8:
    case PixelFormatRaw10:
    case PixelFormatRaw12:
    case PixelFormatRaw14:
    case PixelFormatRaw16:
    case PixelFormatSensor9:
    case PixelFormatSensor10:
      return true;
    default:
      return false;
  }
}
