/*
 * Packs settings text into a bzip2 block with a small header and turns such a block back into
 * text. Reading takes two steps: ReadCfbzHeader checks the magic and both sizes, then
 * UnpackCfbzText sizes its buffer from that header. PackCfbzBlock applies the same size limits, so
 * a block it returns passes the header check.
 */
#include "pipeline/control/CfbzBlock.h"

#include <bzlib.h>

#include <cstring>

namespace {

constexpr uint8_t kMagic[4] = {'C', 'F', 'B', 'Z'};
constexpr int kBlockSize = 9;
constexpr int kWorkFactor = 30;

uint32_t LoadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void StoreU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool SizeAccepted(uint32_t size) { return size > 0 && size < CFBZ_SIZE_LIMIT; }

}  // namespace

std::optional<CfbzHeader> ReadCfbzHeader(const uint8_t* bytes, size_t length) {
  // The length test comes first, because the compare and both loads read the first 12 bytes.
  if (length < CFBZ_HEADER_SIZE || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return std::nullopt;
  const CfbzHeader h{LoadU32(bytes + 4), LoadU32(bytes + 8)};
  if (!SizeAccepted(h.compressedSize) || !SizeAccepted(h.plainSize)) return std::nullopt;
  return h;
}

// data starts behind the header; bytes beyond compressedSize are ignored.
std::string UnpackCfbzText(const CfbzHeader& header, const uint8_t* data, size_t length) {
  if (length < header.compressedSize) return {};
  std::string text(header.plainSize, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written. Longer output fails the
  // call itself, shorter output fails the comparison after it.
  unsigned int produced = header.plainSize;
  const int rc = BZ2_bzBuffToBuffDecompress(text.data(), &produced,
                                            reinterpret_cast<char*>(const_cast<uint8_t*>(data)),
                                            header.compressedSize, 0, 0);
  if (rc != BZ_OK || produced != header.plainSize) return {};
  return text;
}

std::optional<std::vector<uint8_t>> PackCfbzBlock(std::string_view text) {
  if (text.empty() || text.size() >= CFBZ_SIZE_LIMIT) return std::nullopt;
  // Leaves room for text that grows when compressed: 1000 bytes get 2124.
  const size_t room = text.size() * 11 / 10 + 1024;
  std::vector<uint8_t> block(CFBZ_HEADER_SIZE + room);
  unsigned int compressed = static_cast<unsigned int>(room);
  const int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(block.data() + CFBZ_HEADER_SIZE),
                                          &compressed, const_cast<char*>(text.data()),
                                          static_cast<unsigned int>(text.size()), kBlockSize, 0,
                                          kWorkFactor);
  // Text just under the limit can pack to 65536 bytes or more, which fits the buffer but not the
  // header's limits.
  if (rc != BZ_OK || !SizeAccepted(compressed)) return std::nullopt;
  std::memcpy(block.data(), kMagic, sizeof kMagic);
  StoreU32(block.data() + 4, compressed);
  StoreU32(block.data() + 8, static_cast<uint32_t>(text.size()));
  block.resize(CFBZ_HEADER_SIZE + compressed);
  return block;
}
