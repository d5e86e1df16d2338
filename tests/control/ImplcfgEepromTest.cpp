/*
 * Checks the CFBZ block, a 12-byte header followed by bzip2 data, and how a store keeps its
 * settings in one inside the camera's configuration area. MemoryCfgArea plays the camera, with
 * switches for failing or short transfers and counters that show whether a write was tried. The
 * order of calls matters: init loads the block and decides whether a later dump may write. A block
 * that was read but is damaged counts as no block and may be replaced, while one that could not be
 * read is held until a load succeeds.
 */
#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pipeline/control/CfbzBlock.h"
#include "pipeline/control/Implcfg.h"
#include "tests/control/ControlTestSupport.h"

namespace {

using controltest::MemoryCfgArea;

// The header numbers are unaligned little-endian values, so they are copied as bytes in the
// machine's own order.
void StoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// EXPECT is used because ASSERT needs a function that returns void. A failed pack therefore yields
// an empty block and the test goes on.
std::vector<uint8_t> Block(const std::string& text) {
  auto block = PackCfbzBlock(text);
  EXPECT_TRUE(block.has_value());
  return block.value_or(std::vector<uint8_t>{});
}

// Writes straight into the memory, so the area's write counter stays at 0 for the tests that check
// it.
void Place(MemoryCfgArea& area, uint32_t address, const std::vector<uint8_t>& block) {
  std::memcpy(area.at(address), block.data(), block.size());
}

TEST(CfbzBlock, LayoutOfAPackedBlock) {
  const std::string text = "A=5\nB=x0102\n";
  const std::vector<uint8_t> block = Block(text);
  // Stops here if the block has no data, because the copies below read from the header.
  ASSERT_GT(block.size(), CFBZ_HEADER_SIZE);
  EXPECT_EQ(std::memcmp(block.data(), "CFBZ", 4), 0);
  uint32_t c = 0, p = 0;
  std::memcpy(&c, block.data() + 4, 4);
  std::memcpy(&p, block.data() + 8, 4);
  // The first number counts the compressed data without the header, the second the text before
  // packing.
  EXPECT_EQ(c, block.size() - CFBZ_HEADER_SIZE);
  EXPECT_EQ(p, text.size());
  // Plain bzip2: another decoder reads it back.
  std::string plain(p, '\0');
  // On input n is the room in plain, on output the length produced.
  unsigned int n = p;
  ASSERT_EQ(BZ2_bzBuffToBuffDecompress(plain.data(), &n,
                                       reinterpret_cast<char*>(const_cast<uint8_t*>(block.data() + 12)),
                                       c, 0, 0),
            BZ_OK);
  EXPECT_EQ(plain, text);
  // The size limit is exclusive: a text of exactly CFBZ_SIZE_LIMIT is refused, one byte less is
  // packed.
  EXPECT_FALSE(PackCfbzBlock("").has_value());
  EXPECT_FALSE(PackCfbzBlock(std::string(CFBZ_SIZE_LIMIT, 'a')).has_value());
  EXPECT_TRUE(PackCfbzBlock(std::string(CFBZ_SIZE_LIMIT - 1, 'a')).has_value());
  // A text within the limit that bzip2 cannot shrink: its data would be
  // past the limit too.
  std::mt19937 random(7);
  std::string noise(CFBZ_SIZE_LIMIT - 1, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  EXPECT_FALSE(PackCfbzBlock(noise).has_value());
}

TEST(CfbzBlock, HeaderLimits) {
  struct Case {
    const char* magic;
    uint32_t c, p;
    size_t length;
    bool accepted;
  };
  // Both sizes must lie in 1 to 65535. The length says how many bytes are at hand, and 12 is
  // enough even for sizes of 65535, so the header can be judged before the data is read. The magic
  // must match in all four bytes and in case.
  const Case cases[] = {
      {"CFBZ", 1, 1, 12, true},
      {"CFBZ", 65535, 65535, 12, true},
      {"CFBZ", 0, 1, 12, false},
      {"CFBZ", 65536, 1, 12, false},
      {"CFBZ", 1, 0, 12, false},
      {"CFBZ", 1, 65536, 12, false},
      {"CFBZ", 1, 1, 11, false},
      {"cfbz", 1, 1, 12, false},
      {"CFB\0", 1, 1, 12, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.magic << " " << k.c << " " << k.p << " " << k.length);
    uint8_t header[12];
    std::memcpy(header, k.magic, 4);
    StoreU32(header + 4, k.c);
    StoreU32(header + 8, k.p);
    const std::optional<CfbzHeader> h = ReadCfbzHeader(header, k.length);
    ASSERT_EQ(h.has_value(), k.accepted);
    if (h) {
      EXPECT_EQ(h->compressedSize, k.c);
      EXPECT_EQ(h->plainSize, k.p);
    }
  }
}

TEST(ImplcfgEeprom, BlockLandsBehindTheNameBlock) {
  MemoryCfgArea area;
  const std::vector<uint8_t> nameBlock(area.bytes.begin(), area.bytes.begin() + 192);
  Implcfg store(L"NebryxTestModel", L"eeprom=100");
  store.init(&area);  // an empty area: no block, nothing read failed
  store.PutU32("A", 5);
  ASSERT_EQ(store.dump(&area), S_OK);
  // The store's address 100 is byte 292 of the area, since the 192 bytes of the name block come
  // first. Byte 291 must stay 0.
  EXPECT_EQ(std::memcmp(area.bytes.data() + 192 + 100, "CFBZ", 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(area.bytes.begin(), area.bytes.begin() + 192), nameBlock);
  EXPECT_EQ(area.bytes[192 + 99], 0);
}

struct CorruptCase {
  const char* label;
  std::function<void(std::vector<uint8_t>&)> damage;
};

// A damaged block reads as no block: defaults, and the next dump replaces it.
TEST(ImplcfgEeprom, DamagedBlocksReadAsNoBlock) {
  const std::string text = "A=5\n";
  const std::vector<uint8_t> good = Block(text);
  const uint32_t c = static_cast<uint32_t>(good.size() - CFBZ_HEADER_SIZE);
  const uint32_t p = static_cast<uint32_t>(text.size());
  // The text has 4 bytes, so P becomes 5 or 3 in the rows that shift it: the unpacked length must
  // match exactly, not merely fit. C one less cuts off the end of the stream. The garbage row
  // starts at byte 16 and so spares the header and the 4-byte bzip2 signature, which lets the
  // damage reach the decoder.
  const std::vector<CorruptCase> cases = {
      {"bad magic", [](auto& b) { b[3] = 'z'; }},
      {"C 0", [](auto& b) { StoreU32(b.data() + 4, 0); }},
      {"C 65536", [](auto& b) { StoreU32(b.data() + 4, 65536); }},
      {"C huge", [](auto& b) { StoreU32(b.data() + 4, 0xFFFFFFF0); }},
      {"P 0", [](auto& b) { StoreU32(b.data() + 8, 0); }},
      {"P 65536", [](auto& b) { StoreU32(b.data() + 8, 65536); }},
      {"P one more", [p](auto& b) { StoreU32(b.data() + 8, p + 1); }},
      {"P one less", [p](auto& b) { StoreU32(b.data() + 8, p - 1); }},
      {"C one less", [c](auto& b) { StoreU32(b.data() + 4, c - 1); }},
      {"garbage data", [](auto& b) { for (size_t i = 16; i < b.size(); ++i) b[i] ^= 0x5A; }},
      {"not bzip2", [](auto& b) { std::memset(b.data() + 12, 'Q', b.size() - 12); }},
  };
  for (const CorruptCase& k : cases) {
    SCOPED_TRACE(k.label);
    MemoryCfgArea area;
    std::vector<uint8_t> block = good;
    k.damage(block);
    Place(area, 0, block);
    Implcfg store(L"NebryxTestModel", L"eeprom");
    store.init(&area);
    // The default 9 differs from the 5 in the block, so a damaged block that was still accepted
    // would show.
    EXPECT_EQ(store.GetU32("A", 9, 0, 100), 9u);
    store.PutU32("B", 1);
    EXPECT_EQ(store.dump(&area), S_OK);
    Implcfg reread(L"NebryxTestModel", L"eeprom");
    reread.init(&area);
    EXPECT_EQ(reread.GetU32("B", 0, 0, 100), 1u);
  }
  // The undamaged block does load, so the defaults above come from the damage. An empty argument
  // means address 0.
  MemoryCfgArea area;
  Place(area, 0, good);
  Implcfg store(L"NebryxTestModel", L"eeprom=");
  store.init(&area);
  EXPECT_EQ(store.GetU32("A", 9, 0, 100), 5u);
}

TEST(ImplcfgEeprom, BadIniInsideAGoodBlockGivesAnEmptyTree) {
  for (const char* text : {"[open\nA=5\n", "A=1\nA=2\n"}) {
    SCOPED_TRACE(text);
    MemoryCfgArea area;
    Place(area, 0, Block(text));
    Implcfg store(L"NebryxTestModel", L"eeprom");
    store.PutU32("Before", 1);
    store.init(&area);
    // Nothing of a text that fails to parse is kept, neither the A=5 after the open bracket nor
    // one of the two duplicates. Before is gone as well, because the load replaces the tree
    // instead of merging into it.
    EXPECT_EQ(store.GetU32("A", 9, 0, 100), 9u);
    EXPECT_EQ(store.GetU32("Before", 9, 0, 100), 9u);
  }
}

// A block the camera did not give back (a failed read, or no load at all,
// as after a failed open) may hold the user's settings: no dump overwrites
// it until a read succeeds.
TEST(ImplcfgEeprom, FailedReadKeepsTheBlock) {
  struct Case {
    const char* label;
    bool loaded;
    bool failReads;
    uint32_t readLimit;
  };
  // A limit of 5 cuts the header itself. A limit of 12 lets the header through and cuts the data
  // behind it.
  const Case cases[] = {
      {"request fails", true, true, 0xFFFFFFFF},
      {"short header", true, false, 5},
      {"short body", true, false, 12},
      {"never loaded", false, false, 0xFFFFFFFF},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    MemoryCfgArea area;
    Place(area, 0, Block("A=5\n"));
    const std::vector<uint8_t> before = area.bytes;
    area.failReads = k.failReads;
    area.readLimit = k.readLimit;
    Implcfg store(L"NebryxTestModel", L"eeprom");
    if (k.loaded) store.init(&area);
    store.PutU32("B", 1);
    EXPECT_EQ(store.dump(&area), E_UNEXPECTED);
    // Asked twice, because a refused dump must not lift the hold.
    EXPECT_EQ(store.dump(&area), E_UNEXPECTED);
    EXPECT_EQ(area.writes, 0);
    EXPECT_EQ(area.bytes, before);
    // The next successful load lifts the hold.
    area.failReads = false;
    area.readLimit = 0xFFFFFFFF;
    store.init(&area);
    EXPECT_EQ(store.GetU32("A", 9, 0, 100), 5u);
    EXPECT_EQ(store.dump(&area), S_OK);
  }
}

TEST(ImplcfgEeprom, AddressesThatWrapAreRefused) {
  // 65344 + 192 is 65536, which wraps to device address 0, the name block. 65340 would wrap inside
  // the header. 65300 leaves 44 bytes, too few for this block. 4294967296 does not fit 32 bits,
  // and the first three texts are not unsigned whole numbers.
  const char* const addresses[] = {"-1", "abc", "1.5", "65344", "65340", "4294967296", "65300"};
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    MemoryCfgArea area;
    const std::vector<uint8_t> before = area.bytes;
    const std::wstring options = L"eeprom=" + std::wstring(address, address + std::strlen(address));
    Implcfg store(L"NebryxTestModel", options.c_str());
    store.init(&area);
    store.PutU32("A", 5);
    EXPECT_EQ(store.dump(&area), E_INVALIDARG);
    EXPECT_EQ(area.writes, 0);
    EXPECT_EQ(area.bytes, before);
  }
  // The last address a small block fits at.
  MemoryCfgArea area;
  // 65200 + 192 is 65392, which leaves 144 bytes before the area wraps.
  Implcfg store(L"NebryxTestModel", L"eeprom=65200");
  store.init(&area);
  store.PutU32("A", 5);
  EXPECT_EQ(store.dump(&area), S_OK);
}

TEST(ImplcfgEeprom, OversizedSettingsKeepTheOldBlock) {
  MemoryCfgArea area;
  Place(area, 0, Block("A=5\n"));
  const std::vector<uint8_t> before = area.bytes;
  Implcfg store(L"NebryxTestModel", L"eeprom");
  store.init(&area);
  // Each blob becomes an x and 960 hex digits, so 70 of them make more than 67000 characters, past
  // the 65535 a header can state. The raw 33600 bytes alone would have fitted.
  const std::vector<uint8_t> preset(480, 0x11);
  for (int i = 0; i < 70; ++i) store.PutBlob(("pgt" + std::to_string(i)).c_str(), preset.data(), preset.size());
  EXPECT_EQ(store.dump(&area), E_INVALIDARG);
  EXPECT_EQ(area.bytes, before);
  EXPECT_EQ(store.GetBlob("pgt69"), preset);  // the session keeps its settings
}

// A write the camera takes only in part leaves a block the reader refuses.
TEST(ImplcfgEeprom, WriteFailureIsReported) {
  // The stores below hold only A=5, so their dump produces a block of this same size.
  const uint32_t blockSize = static_cast<uint32_t>(Block("A=5\n").size());
  struct Case {
    const char* label;
    bool failWrites;
    uint32_t writeLimit;
  };
  const Case cases[] = {
      {"request fails", true, 0xFFFFFFFF},
      {"header only", false, 12},
      {"one byte short", false, blockSize - 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    MemoryCfgArea area;
    Implcfg store(L"NebryxTestModel", L"eeprom");
    store.init(&area);
    store.PutU32("A", 5);
    area.failWrites = k.failWrites;
    area.writeLimit = k.writeLimit;
    EXPECT_TRUE(FAILED(store.dump(&area)));
    // The block goes out in a single write, and a short or failed one is not repeated.
    EXPECT_EQ(area.writes, 1);
  }
  // The whole block: success, not the count of bytes written.
  MemoryCfgArea whole;
  Implcfg store(L"NebryxTestModel", L"eeprom");
  store.init(&whole);
  store.PutU32("A", 5);
  whole.writeLimit = blockSize;
  EXPECT_EQ(store.dump(&whole), S_OK);
  MemoryCfgArea area;
  Implcfg empty(L"NebryxTestModel", L"eeprom");
  empty.init(&area);
  EXPECT_EQ(empty.dump(&area), E_INVALIDARG);  // no settings: nothing to write
}

}  // namespace
