// Pixel routines between the transport and the image pipeline. Plain C++
// over caller-owned buffers; frames are row-major without padding.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ModelDescriptor.h"
#include "core/YuvConversions.h"
#include "pipeline/PlCodes.h"


// Formats held in 16 bits: 1, 2, 3, 4 and 10.
bool IsHighDepthFormat(uint32_t format);

// Packs the crop rectangle (x, y, cropWidth x rows) to the start of the
// buffer, then moves `trailerLength` bytes found right after the full frame
// to just behind the packed rows. False, with nothing moved, when the
// rectangle does not lie inside the frame.
bool CropInPlace(uint8_t* buffer, uint32_t fullWidth, uint32_t fullHeight, uint32_t cropWidth,
                 uint32_t rows, uint32_t x, uint32_t y, uint32_t bytesPerPixel,
                 uint32_t trailerLength);

// Four-colour sensor mosaic to Bayer mosaic, 8-bit samples and 12-bit
// samples in 16 bits. Frames need at least 6 rows and 4 columns; smaller
// ones are not converted (false).
bool MosaicToBayer8(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height);
bool MosaicToBayer12(const uint16_t* source, uint16_t* destination, uint32_t width,
                     uint32_t height);


// The raw conversion of models with the four-colour mosaic formats: converts
// the frame through `work` and copies the result back over the frame. Only
// one-byte formats (8-bit form) and format 10 (12-bit form) are converted;
// false when nothing was converted.
bool ConvertMosaicFrame(uint8_t* frame, uint8_t* work, size_t workBytes, uint32_t width,
                        uint32_t height, uint32_t format, ModelFlags flags);
