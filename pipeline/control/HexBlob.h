// Binary settings as tree text: "x" followed by two lower-case hex digits
// per byte, most significant nibble first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string BlobToHex(const uint8_t* bytes, size_t length);

// "x" and an even number of hex digits (either case) gives those bytes; a
// text without the "x" and of even length is decoded whole; anything else
// gives no bytes.
std::vector<uint8_t> HexToBlob(std::string_view text);
