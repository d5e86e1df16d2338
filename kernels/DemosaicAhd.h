// AHD demosaic: every interior pixel is estimated along its row and along
// its column; both estimates go to YCbCr, and each pixel takes the one whose
// 3 x 3 neighbourhood holds more neighbours within its luminance and chroma
// tolerances (the row estimate on a tie). A median pass over colour
// differences, in place and in raster order, then refines the interior. The
// outer two rows and columns come from the border pass, and the work images
// hold that pass's pixels on their frame, so nothing read is left undefined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kernels {

// Which channel number red has in the output pixel.
enum ChannelOrder : uint8_t { OrderBgr, OrderRgb };

// Bytes of the work area of a width x height frame of T samples.
template <class T>
size_t AhdWorkBytes(int32_t width, int32_t height);

// The work area of the AHD kernels of one pipeline context: made at the
// first frame for the context's largest frame and kept for later frames.
class AhdWork {
 public:
  // An area for a width x height frame, made for at least maxWidth x
  // maxHeight when the present one is too small; null when memory is short.
  template <class T>
  uint8_t* Reserve(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight);
  size_t Bytes() const { return bytes_; }

 private:
  std::unique_ptr<uint8_t[]> block_;
  size_t bytes_ = 0;
};

// What the AHD kernels take of the pipeline context.
struct AhdContext {
  AhdWork* work;
  uint8_t depth;  // processing bit depth
  int32_t maxWidth;
  int32_t maxHeight;
};

// The kernel on a work area of at least AhdWorkBytes<T>(width, height) bytes.
template <class T>
void DemosaicAhd(uint8_t* work, uint8_t depth, ChannelOrder order, int32_t bayerIndex,
                 const uint8_t* table, int32_t width, int32_t height, const T* source, T* target,
                 uint8_t spp, uint8_t upsideDown);

// The kernel on the context's work area. False, with the target untouched,
// when no work area could be made.
template <class T>
bool DemosaicAhd(const AhdContext& ctx, ChannelOrder order, int32_t bayerIndex,
                 const uint8_t* table, int32_t width, int32_t height, const T* source, T* target,
                 uint8_t spp, uint8_t upsideDown);

// BT.601 studio-range YCbCr of one pixel, scaled to the depth, each result
// clamped to 0..max and truncated.
template <class T>
void RgbToYcbcr(int32_t red, int32_t green, int32_t blue, T* y, T* cb, T* cr, uint8_t depth);

}  // namespace kernels

void RgbToYcbcrByte(int32_t red, int32_t green, int32_t blue, uint8_t* y, uint8_t* cb, uint8_t* cr,
                    uint8_t depth);
void RgbToYcbcrUshort(int32_t red, int32_t green, int32_t blue, uint16_t* y, uint16_t* cb,
                      uint16_t* cr, uint8_t depth);

bool DemosaicAhdByteBgr(const kernels::AhdContext& ctx, int32_t bayerIndex, const uint8_t* table,
                        int32_t width, int32_t height, const uint8_t* source, uint8_t* target,
                        uint8_t spp, uint8_t upsideDown);
bool DemosaicAhdByteRgb(const kernels::AhdContext& ctx, int32_t bayerIndex, const uint8_t* table,
                        int32_t width, int32_t height, const uint8_t* source, uint8_t* target,
                        uint8_t spp, uint8_t upsideDown);
bool DemosaicAhdUshortBgr(const kernels::AhdContext& ctx, int32_t bayerIndex, const uint8_t* table,
                          int32_t width, int32_t height, const uint16_t* source, uint16_t* target,
                          uint8_t spp, uint8_t upsideDown);
bool DemosaicAhdUshortRgb(const kernels::AhdContext& ctx, int32_t bayerIndex, const uint8_t* table,
                          int32_t width, int32_t height, const uint16_t* source, uint16_t* target,
                          uint8_t spp, uint8_t upsideDown);
