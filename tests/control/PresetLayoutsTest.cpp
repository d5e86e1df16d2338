// Images of the older layouts, built here from their published tags, sizes
// and field offsets, and what each record becomes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pipeline/control/PresetFile.h"
#include "tests/control/ControlTestSupport.h"

namespace {

using Image = std::vector<uint8_t>;
constexpr auto Parse = controltest::ParsePresetsGuarded;

// One row per old layout. OldRecord and OldImage use the tag and record size to build input;
// Converted uses the rest to work out the expected record.
struct OldVersion {
  int version;
  uint8_t tag[16];
  size_t recordSize;
  size_t paramsBytes;  // of the parameter block kept; 0: the whole record is kept
  // Old offsets of the camera settings, -1 where the version has none: speed,
  // skip, light frequency, fan, cooler on, binning, black level (u16), cooler
  // target, trigger time, video time, AE maximum time, AE maximum gain (u32),
  // denoise.
  int at[13];
};

// Where the 13 settings sit in the current 480-byte record, in the same order as OldVersion::at.
// Index 7, the cooler target, moves from 384 in version 3 to 424 here.
constexpr int kNewOffset[13] = {416, 417, 418, 419, 420, 421, 422, 424, 428, 432, 436, 440, 449};
// Bytes to copy for each setting, by the same index.
constexpr int kWidth[13] = {1, 1, 1, 1, 1, 1, 2, 4, 4, 4, 4, 4, 1};
constexpr int no = -1;

// Row i holds version i + 1. The parameter block follows the 256-byte name, so in versions 1 to 10
// the speed comes right behind it: 256 + 112 = 368 in version 1, 256 + 160 = 416 in version 9.
// Versions 11 to 13 leave the offsets empty, as Converted returns before reading them.
const OldVersion kVersions[] = {
    {1, {0x5e, 0x00, 0xdf, 0x46, 0x10, 0x5a, 0x6d, 0x49, 0xa8, 0xdb, 0x3d, 0x6e, 0xdc, 0x00, 0x74, 0x2d}, 376, 112,
     {368, 369, 370, no, no, no, no, no, no, no, no, no, no}},
    {2, {0x6a, 0xfc, 0x10, 0xb5, 0x35, 0xd2, 0xe2, 0x45, 0x85, 0xe4, 0xe5, 0xe5, 0xeb, 0x39, 0x7f, 0x15}, 384, 120,
     {376, 377, 378, no, no, no, no, no, no, no, no, no, no}},
    {3, {0x26, 0x26, 0xea, 0xf3, 0xa5, 0x2c, 0x00, 0x41, 0x88, 0xb4, 0x05, 0x33, 0x9a, 0xca, 0x7d, 0x57}, 392, 120,
     {376, 377, 378, 379, 380, no, no, 384, no, no, no, no, no}},
    {4, {0x31, 0xff, 0xa4, 0xda, 0x3f, 0xf6, 0xd8, 0x4b, 0x80, 0x3f, 0x0a, 0xdd, 0xb3, 0x09, 0x14, 0x16}, 400, 120,
     {376, 377, 378, 379, 380, no, no, 384, 388, 392, no, no, no}},
    {5, {0x03, 0x86, 0xa7, 0x33, 0x01, 0x4f, 0x53, 0x47, 0x8c, 0xff, 0x79, 0x82, 0xb7, 0x93, 0xb1, 0xaf}, 400, 120,
     {376, 377, 378, 379, 380, no, 382, 384, 388, 392, no, no, no}},
    {6, {0xc5, 0xf5, 0x7d, 0x7b, 0xf3, 0xd0, 0x55, 0x4e, 0xbb, 0x74, 0xb8, 0xad, 0x97, 0xee, 0xb2, 0x88}, 416, 136,
     {392, 393, 394, 395, 396, no, 398, 400, 404, 408, no, no, no}},
    {7, {0xcd, 0xa8, 0x84, 0xae, 0x7a, 0x51, 0x12, 0x40, 0x85, 0x12, 0x80, 0xe7, 0xca, 0xa4, 0x32, 0x25}, 432, 144,
     {400, 401, 402, 403, 404, 405, 406, 408, 412, 416, 420, 424, no}},
    {8, {0x2a, 0xec, 0x8d, 0x95, 0x7c, 0x2d, 0x85, 0x4d, 0xb4, 0xb5, 0xb7, 0x01, 0xcb, 0xc1, 0x45, 0x5d}, 440, 152,
     {408, 409, 410, 411, 412, 413, 414, 416, 420, 424, 428, 432, no}},
    {9, {0x38, 0xeb, 0xad, 0xff, 0xa4, 0x63, 0x38, 0x4d, 0x89, 0x14, 0x1d, 0xbd, 0x46, 0x9d, 0x32, 0xcb}, 448, 160,
     {416, 417, 418, 419, 420, 421, 422, 424, 428, 432, 436, 440, no}},
    {10, {0x4d, 0x12, 0x21, 0xe9, 0x59, 0xdb, 0xf4, 0x4b, 0x80, 0x73, 0x3b, 0x83, 0x45, 0xaf, 0x01, 0x56}, 456, 160,
     {416, 417, 418, 419, 420, 421, 422, 424, 428, 432, 436, 440, 449}},
    {11, {0xbf, 0x4f, 0x5e, 0x47, 0x1b, 0x29, 0x1c, 0x45, 0x8a, 0xf3, 0xbc, 0x4f, 0x26, 0xad, 0xaf, 0xa8}, 456, 0, {}},
    {12, {0xb8, 0x06, 0x42, 0xc6, 0xe1, 0x1d, 0x4e, 0x4b, 0x9a, 0x24, 0x28, 0xd5, 0xf7, 0x35, 0xc0, 0x4b}, 464, 0, {}},
    {13, {0x17, 0xb9, 0x2e, 0xe6, 0x4c, 0x50, 0x6f, 0x4a, 0xb9, 0x23, 0xc1, 0x22, 0x6c, 0xcd, 0x06, 0x58}, 464, 0, {}},
};

const wchar_t kModel[PRESET_IDENTITY_UNITS] = L"VARDENT_CAMERA";

// Has to follow every edit that should get past the CRC check; the last 4 bytes are overwritten,
// the rest is covered.
void Reseal(Image& image) {
  const uint32_t crc = PresetCrc32(image.data(), image.size() - 4);
  std::memcpy(image.data() + image.size() - 4, &crc, 4);
}

// A record whose every byte tells where it came from; the name is "P<i>".
Image OldRecord(const OldVersion& v, size_t index) {
  Image r(v.recordSize);
  // The step of 7 is odd, so any 256 bytes in a row all differ and a setting taken from a
  // neighbouring offset shows up. In record 0, offsets 368, 369 and 370 hold 19, 26 and 33.
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 7 + index * 13 + 3);
  // The name is two UTF-16 units, low byte first, with zeros behind. From index 10 on, the second
  // unit is a character past '9', still not zero.
  std::memset(r.data(), 0, 256);
  r[0] = 'P';
  r[2] = static_cast<uint8_t>('0' + index);
  return r;
}

// An old header is 80 bytes, with a name field of 32 units against 64 in the current layout. With
// the CRC, count records take 84 + count * recordSize bytes.
Image OldImage(const OldVersion& v, size_t count, const wchar_t* name = kModel) {
  Image image(16 + 64);
  std::memcpy(image.data(), v.tag, 16);
  // Copies the terminator only if it fits: a name of 32 units or more fills the field and leaves
  // none.
  std::memcpy(image.data() + 16, name, std::min<size_t>(std::wcslen(name) + 1, 32) * 2);
  for (size_t i = 0; i < count; ++i) {
    const Image r = OldRecord(v, i);
    image.insert(image.end(), r.begin(), r.end());
  }
  // Makes room for the CRC, which Reseal then writes over these zeros.
  image.resize(image.size() + 4);
  Reseal(image);
  return image;
}

void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// What the record must become.
Image Converted(const OldVersion& v, const Image& old) {
  Image r(480, 0);
  // These layouts are a plain prefix of the current record; 456 old bytes leave 24 zeros at the
  // end, 464 leave 16.
  if (v.paramsBytes == 0) {
    std::memcpy(r.data(), old.data(), v.recordSize);
    return r;
  }
  std::memcpy(r.data(), old.data(), 256 + v.paramsBytes);
  for (int f = 0; f < 13; ++f)
    if (v.at[f] != no) std::memcpy(r.data() + kNewOffset[f], old.data() + v.at[f], kWidth[f]);
  // Must come after the block copy: in versions 8 to 10 the copied bytes reach past offset 400 and
  // would put the old policy back.
  r[400] = 1;           // AE policy
  PutU32(&r[408], 5);   // AE threshold
  // Versions 1 to 6 have no offset for binning or the two AE maxima, so the loop left zeros there.
  if (v.version <= 6) {
    r[421] = 1;         // binning
    PutU32(&r[436], 350000);
    PutU32(&r[440], 500);
  }
  return r;
}

TEST(PresetLayouts, EveryOldVersionConverts) {
  for (const OldVersion& v : kVersions) {
    SCOPED_TRACE(v.version);
    const Image image = OldImage(v, 3);
    ASSERT_EQ(image.size(), 84 + v.recordSize * 3);
    std::vector<PresetRecord> table;
    ASSERT_EQ(Parse(image, kModel, table), 0);
    ASSERT_EQ(table.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const Image expected = Converted(v, OldRecord(v, i));
      // Compares all 480 bytes, so a stray value between the known fields fails too.
      EXPECT_EQ(Image(reinterpret_cast<const uint8_t*>(&table[i]),
                      reinterpret_cast<const uint8_t*>(&table[i]) + 480),
                expected)
          << "record " << i;
    }
  }
}

TEST(PresetLayouts, NamedCasesOfTheConversion) {
  std::vector<PresetRecord> table;
  // Version 1: defaults for everything it did not have.
  Image v1 = OldImage(kVersions[0], 1);
  ASSERT_EQ(Parse(v1, kModel, table), 0);
  EXPECT_EQ(table[0].binning, 1);
  EXPECT_EQ(table[0].params.aePolicy, 1);
  EXPECT_EQ(table[0].aeMaxTime, 350000u);
  EXPECT_EQ(table[0].aeMaxGain, 500u);
  EXPECT_EQ(table[0].tecTarget, 0);
  EXPECT_EQ(table[0].denoise, 0);
  EXPECT_EQ(std::wstring(table[0].name), L"P0");

  // Version 8: a copied AE policy of 2 comes back as 1.
  const OldVersion& v8 = kVersions[7];
  Image image = OldImage(v8, 1);
  // 80 bytes of header, then offset 400 of the first record, which lies in the version 8 block
  // (256 to 407). Without the reseal the answer would be -5.
  image[80 + 400] = 2;
  Reseal(image);
  ASSERT_EQ(Parse(image, kModel, table), 0);
  EXPECT_EQ(table[0].params.aePolicy, 1);

  // Version 10 with 60 records; an old image of just a header empties the table.
  const Image v10 = OldImage(kVersions[9], 60);
  ASSERT_EQ(Parse(v10, kModel, table), 0);
  EXPECT_EQ(table.size(), 60u);
  // The table still holds 60 records here, so ending up empty proves that it was replaced.
  const Image none = OldImage(kVersions[9], 0);
  ASSERT_EQ(none.size(), 84u);
  ASSERT_EQ(Parse(none, kModel, table), 0);
  EXPECT_TRUE(table.empty());
}

TEST(PresetLayouts, OldImageChecks) {
  // One version that gets defaults for the later settings, the last one converted field by field,
  // and one copied whole.
  for (const OldVersion& v : {kVersions[0], kVersions[9], kVersions[12]}) {
    SCOPED_TRACE(v.version);
    const Image good = OldImage(v, 2);
    std::vector<PresetRecord> table(1);
    Image longer = good;
    // The extra byte goes in before the CRC, so the length no longer fits the record size and the
    // CRC is stale.
    longer.insert(longer.end() - 4, 1, 0);
    EXPECT_EQ(Parse(longer, kModel, table), -5);
    Image flipped = good;
    // Byte 100 is in the first record's name, behind the 80-byte header, so the model name still
    // matches and only the CRC can object.
    flipped[100] ^= 4;
    EXPECT_EQ(Parse(flipped, kModel, table), -5);
    EXPECT_EQ(table.size(), 1u);
    // An old name without a terminator in its 32 units is another model.
    wchar_t unterminated[40];
    // 39 units and a terminator, of which OldImage keeps the first 32.
    std::wmemset(unterminated, L'A', 39);
    unterminated[39] = 0;
    const Image other = OldImage(v, 1, unterminated);
    EXPECT_EQ(Parse(other, kModel, table), -6);
    const Image rgb = OldImage(v, 1, L"VARDENT_CAMERA@WBRGB");
    EXPECT_EQ(Parse(rgb, kModel, table), -8);
    EXPECT_EQ(table.size(), 1u);
  }
}

}  // namespace
