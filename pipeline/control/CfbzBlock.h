// The settings block kept in the camera's configuration area: "CFBZ",
// u32 compressed length C, u32 plain length P (little-endian), then C bytes
// of bzip2 data holding the P bytes of the settings' INI text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t CFBZ_HEADER_SIZE = 12;
// A reader takes 0 < C < CFBZ_SIZE_LIMIT and 0 < P < CFBZ_SIZE_LIMIT.
constexpr uint32_t CFBZ_SIZE_LIMIT = 65536;

struct CfbzHeader {
  uint32_t compressedSize = 0;
  uint32_t plainSize = 0;
};

// The header when the magic matches and both sizes are inside the limits.
std::optional<CfbzHeader> ReadCfbzHeader(const uint8_t* bytes, size_t length);

// The P bytes of text, or an empty text when the data does not decompress
// to exactly P bytes.
std::string UnpackCfbzText(const CfbzHeader& header, const uint8_t* data, size_t length);

// The whole block; nothing when the text is empty, compression fails, or
// the block would be one that ReadCfbzHeader refuses.
std::optional<std::vector<uint8_t>> PackCfbzBlock(std::string_view text);
