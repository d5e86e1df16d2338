/*
 * Checks how a preset table becomes a file image and how an image is read back or refused. An
 * image here is a 16-byte tag, a 128-byte model name, 480 bytes for each record and a closing
 * CRC-32, so n records take 148 + 480 * n bytes. Tests of whole images build one with Serialize,
 * damage it or pair it with another Identity, and look at both the result code and the table given
 * to Parse. A wrong tag, length or CRC answers -5; names that do not match answer -6, -7 or -8.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/control/PresetFile.h"
#include "tests/control/ControlTestSupport.h"

namespace {

using Image = std::vector<uint8_t>;
constexpr auto Parse = controltest::ParsePresetsGuarded;

// A zeroed 64-unit identity buffer holding the text.
struct Identity {
  // Takes at most 64 units, so a text of 64 or more leaves no terminator in the field; a shorter
  // one keeps the zeros behind it.
  explicit Identity(const std::wstring& text) {
    std::memcpy(units, text.data(), std::min<size_t>(text.size(), 64) * sizeof(wchar_t));
  }
  wchar_t units[PRESET_IDENTITY_UNITS] = {};
};

const Identity kModel(L"VARDENT_CAMERA");

// The fill reaches every byte, padding included, so records can be compared as raw memory. The
// name is cleared again because the copy stops one unit before its end and relies on the zero left
// there.
PresetRecord Record(const wchar_t* name, uint8_t fill) {
  PresetRecord r;
  std::memset(&r, fill, sizeof r);
  std::memset(r.name, 0, sizeof r.name);
  std::wcsncpy(r.name, name, PRESET_NAME_UNITS - 1);
  return r;
}

// The buffer from SerializePresets belongs to the caller, hence the std::free deleter. A null
// result is recorded as a failure and gives an empty image.
Image Serialize(const std::vector<PresetRecord>& table, const Identity& id = kModel) {
  uint32_t size = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> p(SerializePresets(table, id.units, &size), &std::free);
  EXPECT_TRUE(p);
  return p ? Image(p.get(), p.get() + size) : Image();
}

// Reseals an edited image, so that a stale CRC is not what gets it refused. Needs at least 4
// bytes.
void PutCrc(Image& image) {
  const uint32_t crc = PresetCrc32(image.data(), image.size() - 4);
  std::memcpy(image.data() + image.size() - 4, &crc, 4);
}

bool SameTable(const std::vector<PresetRecord>& a, const std::vector<PresetRecord>& b) {
  // An empty vector may have a null data pointer, which memcmp must not be given, so emptiness is
  // settled first.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 480) == 0);
}

TEST(PresetFile, Crc32IsTheStandardOne) {
  const char text[] = "123456789";
  EXPECT_EQ(PresetCrc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  EXPECT_EQ(PresetCrc32(nullptr, 0), 0u);
}

TEST(PresetFile, CurrentImagesRoundTripByteForByte) {
  for (size_t n : {0u, 1u, 3u}) {
    SCOPED_TRACE(n);
    std::vector<PresetRecord> table;
    for (size_t i = 0; i < n; ++i) table.push_back(Record(L"preset", static_cast<uint8_t>(0x30 + i)));
    const Image image = Serialize(table);
    ASSERT_EQ(image.size(), 148 + 480 * n);
    EXPECT_EQ(image[0], 0xf3);
    EXPECT_EQ(image[15], 0xd1);
    EXPECT_EQ(std::memcmp(image.data() + 16, kModel.units, 128), 0);

    // Starts with a stale record, so the parse has to replace the contents, also when n is 0.
    std::vector<PresetRecord> parsed = {Record(L"old", 1)};
    ASSERT_EQ(Parse(image, kModel.units, parsed), 0);
    EXPECT_TRUE(SameTable(parsed, table));
    EXPECT_EQ(Serialize(parsed), image);
  }
}

// Every refusal leaves the table as it was.
TEST(PresetFile, RefusedImagesLeaveTheTable) {
  const Image good = Serialize({Record(L"a", 2), Record(L"b", 3)});
  struct Case {
    std::string label;
    Image image;
    int32_t result;
  };
  // Two records make 1108 bytes, so 1107 and 1109 fit no record count. The unknown tag is resealed
  // to leave the tag alone at fault.
  std::vector<Case> cases = {
      {"empty", {}, -5},
      {"83 bytes", Image(good.begin(), good.begin() + 83), -5},
      {"84 bytes current tag", Image(good.begin(), good.begin() + 84), -5},
      {"147 bytes current tag", Image(good.begin(), good.begin() + 147), -5},
      {"one byte short", Image(good.begin(), good.end() - 1), -5},
      {"one byte long", [&] { Image i = good; i.push_back(0); return i; }(), -5},
      {"unknown tag", [&] { Image i = good; i[5] ^= 1; PutCrc(i); return i; }(), -5},
  };
  // A flipped bit anywhere after the tag and name fails the CRC; one in the
  // CRC itself too.
  for (size_t at : {144u, 400u, 623u, 800u, good.size() - 5, good.size() - 1}) {
    Image i = good;
    i[at] ^= 0x10;
    cases.push_back({"bit flip at " + std::to_string(at), i, -5});
  }
  // Inside the name: another model, whatever the damage.
  {
    Image i = good;
    // The CRC is stale here too; -6 instead of -5 shows that the name is judged first.
    i[16] ^= 0x01;
    cases.push_back({"bit flip in the name", i, -6});
  }
  // 84..147 bytes with the current tag and no terminator in reach.
  {
    Image i(120, 'A');
    std::memcpy(i.data(), good.data(), 16);
    cases.push_back({"short current image, unterminated name", i, -5});
  }
  // A whole image whose name fills its 64 units: another model.
  cases.push_back({"unterminated name", Serialize({}, Identity(std::wstring(64, L'V'))), -6});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<PresetRecord> table = {Record(L"kept", 7)};
    const std::vector<PresetRecord> before = table;
    EXPECT_EQ(Parse(c.image, kModel.units, table), c.result);
    EXPECT_TRUE(SameTable(table, before));
  }
}

TEST(PresetFile, ModelNameComparison) {
  struct Case {
    const wchar_t* name;
    const wchar_t* identity;
    int32_t result;
  };
  // -8 means the names agree once @WBRGB is dropped, -7 that a USB suffix has to go as well.
  // CAM(USB2.0)@WBRGB and CAM(USB3.0) still differ after the first step and meet at CAM after the
  // second.
  const Case cases[] = {
      {L"CAM", L"CAM", 0},
      {L"CAM", L"CAM@WBRGB", -8},
      {L"CAM@WBRGB", L"CAM", -8},
      {L"CAM(USB2.0)", L"CAM(USB3.0)", -7},
      {L"CAM(USB2.0)@WBRGB", L"CAM(USB3.0)", -7},
      {L"CAM(USB2.0)@WBRGB", L"CAM@WBRGB", -7},
      {L"CAM(USB3.0)(USB2.0)", L"CAM", -7},
      {L"CAM(USB2.0)(USB3.0)", L"CAM", -6},  // (USB2.0) is removed first, (USB3.0) after
      {L"CAM", L"OTHER", -6},
      {L"@WBRGB", L"", -6},  // not longer than the suffix: kept
      {L"@WBRGB", L"@WBRGB", 0},
      {L"x@WBRGB", L"x", -8},
      {L"(USB2.0)", L"(USB3.0)", -6},
      {L"CAM", L"cam", -6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name) + L" / " + c.identity));
    const Identity name(c.name), id(c.identity);
    EXPECT_EQ(ComparePresetModel(name.units, 64, id.units), c.result);
  }
  // Without a terminator in its field, a name or identity is another model.
  const Identity full(std::wstring(64, L'A'));
  const Identity sixtyThree(std::wstring(63, L'A'));
  EXPECT_EQ(ComparePresetModel(sixtyThree.units, 64, sixtyThree.units), 0);
  EXPECT_EQ(ComparePresetModel(full.units, 64, sixtyThree.units), -6);
  EXPECT_EQ(ComparePresetModel(sixtyThree.units, 64, full.units), -6);
  // With a field of 32 units the terminator at unit 63 is out of reach.
  EXPECT_EQ(ComparePresetModel(sixtyThree.units, 32, sixtyThree.units), -6);
}

TEST(PresetFile, ImageOfAnotherModelIsToldApart) {
  const Image rgb = Serialize({Record(L"a", 2)}, Identity(L"VARDENT_CAMERA@WBRGB"));
  const Image usb2 = Serialize({Record(L"a", 2)}, Identity(L"VARDENT_CAMERA(USB2.0)"));
  Image damaged = Serialize({Record(L"a", 2)}, Identity(L"OTHER"));
  damaged[200] ^= 1;  // the name is checked before the CRC
  std::vector<PresetRecord> table;
  EXPECT_EQ(Parse(rgb, kModel.units, table), -8);
  EXPECT_EQ(Parse(usb2, Identity(L"VARDENT_CAMERA(USB3.0)").units, table), -7);
  EXPECT_EQ(Parse(damaged, kModel.units, table), -6);
  EXPECT_TRUE(table.empty());
}

TEST(PresetFile, LoadedNamesEndWithinTheRecord) {
  // Fills all 128 units, which Record cannot do; loading turns the last one into a zero and keeps
  // 127.
  PresetRecord r = Record(L"", 0x41);
  for (wchar_t& u : r.name) u = L'N';
  const Image image = Serialize({r});
  std::vector<PresetRecord> table;
  ASSERT_EQ(Parse(image, kModel.units, table), 0);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].name[127], 0);
  EXPECT_EQ(std::wstring(table[0].name).size(), 127u);
}

}  // namespace
