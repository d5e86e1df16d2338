// Configuration-area bytes as the settings store's EEPROM back end reads
// them: the block header, its bzip2 body and the INI text inside. A text
// that unpacks packs into a block that unpacks to it again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pipeline/control/CfbzBlock.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzzcheck;
  const std::optional<CfbzHeader> h = ReadCfbzHeader(data, size);
  if (!h) return 0;
  Require(h->compressedSize > 0 && h->compressedSize < CFBZ_SIZE_LIMIT, "compressed size within the limit");
  Require(h->plainSize > 0 && h->plainSize < CFBZ_SIZE_LIMIT, "plain size within the limit");
  if (size < CFBZ_HEADER_SIZE + h->compressedSize) return 0;
  const std::string text = UnpackCfbzText(*h, data + CFBZ_HEADER_SIZE, h->compressedSize);
  if (text.empty()) return 0;
  Require(text.size() == h->plainSize, "an unpacked text has the plain size");
  Tree tree;
  try {
    ReadSettingsText(text, SettingsFormat::Ini, tree);
    RequireRoundTrip(tree, SettingsFormat::Ini, true);
  } catch (const boost::property_tree::ptree_error&) {
  }
  const std::optional<std::vector<uint8_t>> block = PackCfbzBlock(text);
  if (!block) return 0;
  const std::optional<CfbzHeader> again = ReadCfbzHeader(block->data(), block->size());
  Require(again && again->plainSize == text.size(), "a packed block reads as a block");
  Require(UnpackCfbzText(*again, block->data() + CFBZ_HEADER_SIZE, again->compressedSize) == text,
          "a packed block unpacks to its text");
  return 0;
}
