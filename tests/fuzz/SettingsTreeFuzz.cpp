// Trees built as the store's setters build them, from keys of any bytes and
// the values the setters write (decimal numbers and blobs): each one the
// setters take round-trips through INI and JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pipeline/control/DecimalText.h"
#include "pipeline/control/HexBlob.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// Input: records of [kind][key length][key][payload]; the payload is four
// bytes for a number, a length and the bytes for a blob.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool more() const { return p_ < end_; }
  uint8_t Byte() { return more() ? *p_++ : 0; }
  std::string Bytes(size_t n) {
    n = std::min<size_t>(n, static_cast<size_t>(end_ - p_));
    std::string out(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return out;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzzcheck;
  Reader in(data, size);
  Tree tree;
  while (in.more()) {
    const uint8_t kind = in.Byte();
    const std::string key = in.Bytes(in.Byte());
    std::string value;
    if (kind % 2 == 0) {
      const std::string b = in.Bytes(4);
      uint32_t v = 0;
      for (const char c : b) v = v << 8 | static_cast<uint8_t>(c);
      value = kind % 4 == 0 ? DecimalText(v) : DecimalText(static_cast<int32_t>(v));
    } else {
      const std::string bytes = in.Bytes(in.Byte());
      value = BlobToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    const bool taken = PutSetting(tree, key, value);
    Require(taken == IsSettingsName(key), "the setters take exactly the settings names");
  }
  RequireRoundTrip(tree, SettingsFormat::Ini, true);
  RequireRoundTrip(tree, SettingsFormat::Json, true);
  return 0;
}
