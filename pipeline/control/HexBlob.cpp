/*
 * Turns bytes into hex text and back, one byte per digit pair; the two directions share no state,
 * and the decoder reports bad text by its empty result alone.
 */
#include "pipeline/control/HexBlob.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string BlobToHex(const uint8_t* bytes, size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(1 + 2 * length);
  text.push_back('x');
  for (size_t i = 0; i < length; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

std::vector<uint8_t> HexToBlob(std::string_view text) {
  if (!text.empty() && text.front() == 'x') text.remove_prefix(1);
  // Half a byte cannot be decoded: "x0af" leaves three digits and gives nothing, while "x0aff"
  // gives 0x0a and 0xff.
  if (text.size() % 2 != 0) return {};
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return {};
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}
