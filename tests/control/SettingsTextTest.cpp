/*
 * Checks the text forms of settings values: decimal numbers through DecimalTo and DecimalText, and
 * byte blobs through HexToBlob and BlobToHex. Tables list accepted and refused texts, and the blob
 * tests also go from bytes to text and back. A refused number makes DecimalTo return false, while
 * a refused blob text decodes to no bytes, just as an empty one does.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/control/DecimalText.h"
#include "pipeline/control/HexBlob.h"

namespace {

// Widens each result to long long, so one table can hold the values of all four types; nullopt
// stands for a refusal.
template <typename T>
std::optional<long long> Convert(const char* text) {
  T v{};
  if (!DecimalTo(text, v)) return std::nullopt;
  return static_cast<long long>(v);
}

TEST(DecimalText, ConversionTable) {
  struct Case {
    const char* text;
    std::optional<long long> u8, u16, u32, i32;
  };
  const std::nullopt_t no = std::nullopt;
  // A negative number wraps into an unsigned type if its width can hold it: -128 gives 128 in 8
  // bits, -129 is refused. In the other direction 4294966996 is 2^32 - 300 and reads as -300 in
  // int32_t. Leading zeros do not count towards overflow.
  const Case cases[] = {
      {"0", 0, 0, 0, 0},
      {"007", 7, 7, 7, 7},
      {"+5", 5, 5, 5, 5},
      {"255", 255, 255, 255, 255},
      {"256", no, 256, 256, 256},
      {"-1", 255, 65535, 0xFFFFFFFFll, -1},
      {"-128", 128, 65408, 0xFFFFFF80ll, -128},
      {"-129", no, 65407, 0xFFFFFF7Fll, -129},
      {"70000", no, no, 70000, 70000},
      {"-300", no, 65236, 0xFFFFFED4ll, -300},
      {"4294967295", no, no, 0xFFFFFFFFll, -1},
      {"4294966996", no, no, 4294966996ll, -300},
      {"4294967296", no, no, no, no},
      {"-2147483648", no, no, 0x80000000ll, -2147483647ll - 1},
      {"-2147483649", no, no, no, no},
      {"99999999999999999999999", no, no, no, no},
      {"00000000000000000000001", 1, 1, 1, 1},
      {"", no, no, no, no},
      {"-", no, no, no, no},
      {"+-1", no, no, no, no},
      {"1.5", no, no, no, no},
      {"7abc", no, no, no, no},
      {" 7", no, no, no, no},
      {"7 ", no, no, no, no},
      {"0x10", no, no, no, no},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Convert<uint8_t>(c.text), c.u8);
    EXPECT_EQ(Convert<uint16_t>(c.text), c.u16);
    EXPECT_EQ(Convert<uint32_t>(c.text), c.u32);
    EXPECT_EQ(Convert<int32_t>(c.text), c.i32);
  }
}

TEST(DecimalText, EightBitValuesAreNumbers) {
  // Written as a character, 65 would come out as "A".
  EXPECT_EQ(DecimalText(uint8_t{65}), "65");
  EXPECT_EQ(DecimalText(int32_t{-300}), "-300");
  EXPECT_EQ(DecimalText(uint32_t{0xFFFFFFFF}), "4294967295");
}

TEST(HexBlob, DecodeTable) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  };
  // One lower-case x may lead, digits may be of either case, and their number must be even. A
  // single bad digit discards the whole text.
  const Case cases[] = {
      {"x", {}},
      {"", {}},
      {"x0", {}},
      {"xZZ", {}},
      {"x0g", {}},
      {"X01", {}},
      {"X0", {}},
      {"x0102", {1, 2}},
      {"xABcd", {0xAB, 0xCD}},
      {"12", {0x12}},
      {"123", {}},
      {"xx12", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexToBlob(c.text), c.bytes);
  }
}

TEST(HexBlob, EveryByteRoundTripsInLowerCase) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  const std::string text = BlobToHex(all.data(), all.size());
  EXPECT_EQ(text.substr(0, 7), "x000102");
  EXPECT_EQ(text.substr(text.size() - 4), "feff");
  EXPECT_EQ(HexToBlob(text), all);
  EXPECT_EQ(BlobToHex(nullptr, 0), "x");
}

TEST(HexBlob, LargeTextDecodes) {
  // 2^20 digits make 2^19 bytes, each from a pair "aa".
  const std::string text = "x" + std::string(1 << 20, 'a');
  const std::vector<uint8_t> bytes = HexToBlob(text);
  ASSERT_EQ(bytes.size(), size_t{1} << 19);
  EXPECT_EQ(bytes.front(), 0xAA);
  EXPECT_EQ(bytes.back(), 0xAA);
}

}  // namespace
