// Hex and decimal texts of the settings tree: what reads as a value writes
// back as a text that reads as the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pipeline/control/DecimalText.h"
#include "pipeline/control/HexBlob.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

template <typename T>
void RoundTrip(std::string_view text) {
  T v{};
  if (!DecimalTo(text, v)) return;
  T back{};
  fuzzcheck::Require(DecimalTo(DecimalText(v), back) && back == v, "a decimal value reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzcheck::Require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<uint8_t> bytes = HexToBlob(text);
  Require(bytes.size() <= text.size() / 2, "a blob is at most half its text");
  if (!bytes.empty()) Require(HexToBlob(BlobToHex(bytes.data(), bytes.size())) == bytes, "a blob reads back");
  Require(HexToBlob(BlobToHex(data, size)) == std::vector<uint8_t>(data, data + size), "any bytes read back");
  int64_t v = 0;
  if (ParseDecimal(text, v)) Require(v >= -2147483648ll && v <= 4294967295ll, "a decimal within the range");
  RoundTrip<uint8_t>(text);
  RoundTrip<uint16_t>(text);
  RoundTrip<uint32_t>(text);
  RoundTrip<int16_t>(text);
  RoundTrip<int32_t>(text);
  return 0;
}
