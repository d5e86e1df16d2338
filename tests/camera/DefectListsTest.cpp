// The EEPROM defect block and serial stamp as the helper reads them:
// blocks built here from the layout, every header, count, list and group
// fault, the stamp's fields, and the lists prepared for frame sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/LogFlags.h"
#include "pipeline/control/SerialStamp.h"
#include "tests/camera/RecordingHelper.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/DefectImage.h"

namespace {

using cameratest::HelperDescriptor;
using cameratest::kHelperRawSizes;
using cameratest::RecordingHelper;
using namespace testsupport;

// Three lists (the recording model has three): n = 3 from groups of 2 and
// 1, an empty one, and one defect in the second row band.
std::vector<List> GoodLists() {
  // The groups are given out of row order: (7, 3) comes in the second group but lies above both
  // points of the first, so a reader that only appended would give the wrong order. The point of
  // the third list has yHigh 1 and y 4, which makes row 4 + 255 = 259.
  return {{3, {{1, 0, {{10, 5}, {20, 6}}}, {0, 0, {{7, 3}}}}}, {0, {}}, {1, {{0, 1, {{4, 4}}}}}};
}

constexpr ModelFlags kFlags = CAP_RAW8;

// d is declared before h because members are initialised in declaration order and h's constructor
// is given d's address.
struct Fixture {
  ModelDescriptor d = HelperDescriptor(kFlags);
  RecordingHelper h{&d, nullptr, kHelperRawSizes};
};

// The counts tell two cases apart: 0 is a list that was read and is empty, -1 is a list that was
// not obtained, as after a refused block.
std::vector<int32_t> Counts(const RecordingHelper& h) {
  return {h.defectLists[0].count, h.defectLists[1].count, h.defectLists[2].count};
}

TEST(DefectBlock, ListsAreUnpackedSortedAndTheStampTaken) {
  Fixture f;
  // The second argument of Unpacked is the list count written into the block. It is separate from
  // the lists passed, which lets the fault rows below state one number and supply another.
  f.h.eeprom = MakeImage(Unpacked(GoodLists(), 3)).Build();
  f.h.ReadEepromDefects();
  ASSERT_EQ(Counts(f.h), (std::vector<int32_t>{3, 0, 1}));
  const DefectPoint* p = f.h.defectLists[0].points.get();
  // xHigh 1 and xLow 10 give 265: the multiplier is 255. Sorted by row.
  EXPECT_EQ(p[0].x, 7);
  // Row 3 comes first although its group was read second, which shows that the sort runs over the
  // whole list and not within a group.
  EXPECT_EQ(p[0].y, 3);
  EXPECT_EQ(p[1].x, 265);
  EXPECT_EQ(p[1].y, 5);
  EXPECT_EQ(p[2].x, 275);
  EXPECT_EQ(f.h.defectLists[2].points[0].y, 259);
  EXPECT_EQ(f.h.serialValid, 1);
  EXPECT_EQ(std::memcmp(f.h.serialStamp, kStamp, 32), 0);
}

// An empty image leaves eepromDefectsRead at 0, so the second call reads again and the journal
// shows two reads. The refused block adds the third and settles the matter: the good image put in
// afterwards is not looked at, and the journal stays at three.
TEST(DefectBlock, ReadOnceAnEmptyReadIsTriedAgain) {
  Fixture f;
  f.h.ReadEepromDefects();
  f.h.ReadEepromDefects();
  EXPECT_EQ(std::count(f.h.journal.begin(), f.h.journal.end(), "ReadEeprom"), 2);
  EXPECT_EQ(f.h.eepromDefectsRead, 0);
  EXPECT_EQ(f.h.serialValid, 0);
  // A bad block that came is not read again.
  Image bad = MakeImage(Unpacked(GoodLists(), 2));
  // This block states two lists where the model has three, so its header and packing pass and only
  // the list count is refused.
  f.h.eeprom = bad.Build();
  f.h.ReadEepromDefects();
  f.h.eeprom = MakeImage(Unpacked(GoodLists(), 3)).Build();
  f.h.ReadEepromDefects();
  EXPECT_EQ(std::count(f.h.journal.begin(), f.h.journal.end(), "ReadEeprom"), 3);
  // Still -1 although a good image now lies in h.eeprom, since the last call did not read.
  EXPECT_EQ(Counts(f.h), (std::vector<int32_t>{-1, -1, -1}));
  EXPECT_EQ(f.h.serialValid, 1);  // the stamp stands apart from the lists
}

// Writes v low byte first, so WithU32(image, 0, 8) puts 08 00 00 00 at the front. b is taken by
// value, which leaves the caller's image unchanged for the next row; at + 4 must not pass its end.
// The rows use offset 0 for the block length and 5 for the unpacked length.
Bytes WithU32(Bytes b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  return b;
}

// Each row damages one thing in an otherwise good image and names the text that the log must
// contain. The header faults are patched into the built image, while the list and group faults are
// made in the plain bytes and packed again.
TEST(DefectBlock, AnyFaultLeavesNoListAndNamesItsCause) {
  const Image good = MakeImage(Unpacked(GoodLists(), 3));
  const Bytes goodImage = good.Build();
  // Packs the altered plain bytes anew, so the header and the packed stream agree with them and
  // the reader gets as far as the inner fault.
  const auto plainCase = [](Bytes plain) { return MakeImage(plain).Build(); };
  // Dropping 8 bytes removes the two zero counts of lists 1 and 2 and leaves n = 1 with nothing
  // behind it. Each four zero bytes then read as a group header with k = 0, which brings the total
  // no nearer to 1, so the reader can stop only by running out of bytes: "group cut".
  Bytes endless = Unpacked({{1, {}}, {0, {}}, {0, {}}}, 3);
  endless.resize(endless.size() - 8);  // list 0 has groups only of k = 0 ...
  for (int i = 0; i < 50; ++i) endless.insert(endless.end(), {0, 0, 0, 0});  // ... then ends

  // image is a function so that a row's bytes are made when its turn comes. The lambdas capture
  // good, goodImage and endless by reference, which holds because the table lives in the same
  // scope.
  const struct {
    const char* what;
    std::function<Bytes()> image;
    const char* cause;
  } rows[] = {
      {"too short for a header", [&] { return Bytes(goodImage.begin(), goodImage.begin() + 8); },
       "no block"},
      {"block length 8", [&] { return WithU32(goodImage, 0, 8); }, "bad header"},
      {"block length 0", [&] { return WithU32(goodImage, 0, 0); }, "bad header"},
      {"version 3",
       [&] {
         // The version character stands at offset 4, directly after the four length bytes.
         Bytes b = goodImage;
         b[4] = '3';
         return b;
       },
       "bad header"},
      {"block past the image",
       [&] { return WithU32(goodImage, 0, uint32_t(goodImage.size() + 1)); }, "bad length"},
      {"block length near 2^32", [&] { return WithU32(goodImage, 0, 0xFFFFFFF0u); }, "bad length"},
      {"unpacked 0", [&] { return WithU32(goodImage, 5, 0); }, "decompress failed"},
      {"unpacked one short", [&] { return WithU32(goodImage, 5, good.unpacked - 1); },
       "decompress failed"},
      {"unpacked one over", [&] { return WithU32(goodImage, 5, good.unpacked + 1); }, "bad length"},
      {"unpacked over 16 times the image",
       [&] { return WithU32(goodImage, 5, uint32_t(goodImage.size() * 16 + 1)); }, "bad size"},
      {"packed block checksum flipped",
       [&] {
         // The packed stream begins at offset 9, after the length, the version and the unpacked
         // length (4 + 1 + 4). An exclusive or with a nonzero value changes the byte whatever it
         // held.
         Bytes b = goodImage;
         b[9 + 11] ^= 0x5A;
         return b;
       },
       "decompress failed"},
      {"packed stream magic",
       [&] {
         Bytes b = goodImage;
         b[9] = 'X';
         return b;
       },
       "decompress failed"},
      {"packed data cut",
       [&] {
         // The cut is made before Build, so the fault has to show up in decompression and not as a
         // bad block length.
         Image cut = good;
         cut.packed.resize(cut.packed.size() - 10);
         return cut.Build();
       },
       "decompress failed"},
      {"inner version",
       [&] {
         // The plain bytes carry a version of their own in their first byte, apart from the one in
         // the header; '2' is the good value.
         Bytes p = good.plain;
         p[0] = '1';
         return plainCase(p);
       },
       "bad ver"},
      {"only the version", [&] { return plainCase({'2'}); }, "bad number, cut"},
      {"list count 2 of 3",
       [&] {
         // The block agrees with itself, with two lists stated and two present. It is refused
         // because the model has three, and the cause gives both numbers.
         return plainCase(Unpacked({{0, {}}, {0, {}}}, 2));
       },
       "bad number, 2, 3"},
      {"list count 4 of 3",
       [&] {
         return plainCase(Unpacked({{0, {}}, {0, {}}, {0, {}}, {0, {}}}, 4));
       },
       "bad number, 4, 3"},
      {"list of 0x8000",
       [&] {
         // 0x8000 is 32768, one more than a signed 16-bit number holds. The cause names the count
         // itself, although no groups follow it.
         return plainCase(Unpacked({{0x8000, {}}, {0, {}}, {0, {}}}, 3));
       },
       "bad defect, 32768"},
      {"n cut mid-word",
       [&] {
         // Three lists are stated and two given, then two of the four bytes of the third count.
         // The index in the cause counts from 0, hence list 2.
         Bytes p = Unpacked({{0, {}}, {0, {}}}, 3);
         p.insert(p.end(), {0, 0});
         return plainCase(p);
       },
       "list 2 cut"},
      {"group header cut",
       [&] {
         // List 2 states one defect, but only three of the four bytes of its group header follow.
         Bytes p = Unpacked({{0, {}}, {0, {}}}, 3);
         PutU32(p, 1);
         p.insert(p.end(), {0, 0, 1});
         return plainCase(p);
       },
       "group cut"},
      {"group bytes cut",
       [&] {
         // The damaged list is the last one, so the byte removed belongs to the second point of
         // its group.
         Bytes p = Unpacked({{0, {}}, {0, {}}, {2, {{0, 0, {{1, 1}, {2, 2}}}}}}, 3);
         p.pop_back();
         return plainCase(p);
       },
       "group of 2 cut"},
      {"groups 2 and 2 for 3",
       [&] {
         // After the second group the total is 2 + 2 = 4, past the stated 3; the cause gives the
         // total first, then n.
         return plainCase(Unpacked(
             {{3, {{0, 0, {{1, 1}, {2, 2}}}, {0, 0, {{3, 3}, {4, 4}}}}}, {0, {}}, {0, {}}}, 3));
       },
       "bad defect, 4, 3"},
      {"groups short of n",
       [&] {
         // One point of three is present. The list stands last so that no later list's bytes can
         // be taken for the next group header.
         return plainCase(Unpacked({{0, {}}, {0, {}}, {3, {{0, 0, {{1, 1}}}}}}, 3));
       },
       "group cut"},
      {"endless empty groups", [&] { return plainCase(endless); }, "group cut"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // A new log for each row keeps a cause logged by an earlier row from satisfying this one.
    testsupport::CapturedLog log(LOG_ERROR);
    Fixture f;
    f.h.eeprom = r.image();
    f.h.ReadEepromDefects();
    // Both -1 and 0 pass here; what matters is that no list offers points after a fault.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_LE(f.h.defectLists[i].count, 0) << i;
    f.h.SelectDefectList();
    EXPECT_EQ(f.h.currentDefects, nullptr);
    EXPECT_EQ(f.h.currentDefectCount, 0);
    EXPECT_NE(log.Text().find(r.cause), std::string::npos) << log.Text();
  }
}

// The lists do not depend on the stamp. A missing stamp leaves serialValid at 0, unlike a
// malformed one, which is replaced and reported as valid.
TEST(DefectBlock, TheBlockWithNoRoomForAStampGivesListsButNoStamp) {
  Image i = MakeImage(Unpacked(GoodLists(), 3));
  i.stamp.clear();
  Fixture f;
  f.h.eeprom = i.Build();
  f.h.ReadEepromDefects();
  EXPECT_EQ(Counts(f.h), (std::vector<int32_t>{3, 0, 1}));
  EXPECT_EQ(f.h.serialValid, 0);
}

// Each row overwrites a few characters of a good stamp at offset at. The date and time are six
// pairs of digits from offset 2: year, month, day, hour, minute, second. Hex digits follow from 14
// to 30, and byte 31 is the terminating zero.
TEST(SerialStampTest, EveryFieldIsCheckedAndABadStampIsReplacedByAMadeOne) {
  // 2 letters, 12 digits and 17 hex digits make 31 characters, which with the closing zero fill
  // the 32 bytes.
  const std::regex made("KX[0-9]{12}[0-9A-F]{17}");
  const struct {
    const char* what;
    size_t at;
    const char* put;
    bool valid;
  } rows[] = {
      {"as made", 0, "", true},
      {"year 11", 2, "11", true},
      {"year 38", 2, "38", true},
      {"year 10", 2, "10", false},
      {"year 39", 2, "39", false},
      {"month 0", 4, "00", false},
      {"month 13", 4, "13", false},
      {"day 0", 6, "00", false},
      {"day 32", 6, "32", false},
      {"hour 24", 8, "24", false},
      {"minute 60", 10, "60", false},
      {"second 60", 12, "60", false},
      {"blank in a digit", 8, " 1", false},
      {"sign in a digit", 8, "+1", false},
      {"lower-case hex", 20, "a", false},
      {"hex past F", 30, "G", false},
      {"lower-case letter", 0, "a", false},
      {"digit for a letter", 1, "1", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Image i = MakeImage(Unpacked(GoodLists(), 3));
    // strlen leaves out the terminator, so the characters behind the patch stay as they were; the
    // empty string of the first row changes nothing.
    std::memcpy(i.stamp.data() + r.at, r.put, std::strlen(r.put));
    EXPECT_EQ(IsValidSerialStamp(i.stamp.data()), r.valid);
    Fixture f;
    f.h.eeprom = i.Build();
    f.h.ReadEepromDefects();
    // Holds for the bad rows too, because the helper puts a made stamp in place of the refused
    // one.
    ASSERT_EQ(f.h.serialValid, 1);
    const std::string got(f.h.serialStamp, 31);
    if (r.valid) {
      EXPECT_EQ(std::memcmp(f.h.serialStamp, i.stamp.data(), 32), 0);
    } else {
      EXPECT_TRUE(std::regex_match(got, made)) << got;
      EXPECT_EQ(f.h.serialStamp[31], 0);
      // A made stamp must pass the same check as one read from the camera.
      EXPECT_TRUE(IsValidSerialStamp(reinterpret_cast<const uint8_t*>(f.h.serialStamp)));
    }
  }
  // All 31 characters are good here and only the closing zero is missing, so the terminator alone
  // decides.
  Bytes unended(kStamp, kStamp + 32);
  unended[31] = 'A';
  EXPECT_FALSE(IsValidSerialStamp(unended.data()));
}

// The stored order is (1,10), (10,10), (100,20), (65280,20), (600,265), (639,483). The sort uses
// these stored coordinates: a point whose x becomes 0 keeps its place, which is why {0, 20}
// follows {100, 20} in the results.
TEST(DefectPrepare, BorderRecordsAreKeptUncorrectedAndAnotherSizePreparesAnew) {
  Fixture f;
  // Six defects from groups of 3, 2 and 1: x = 129 + 2 * 255 = 639 with
  // y = 228 + 255 = 483, x = 90 + 510 = 600 with y = 265, and x = 65280.
  f.h.eeprom = MakeImage(Unpacked({{6,
                                    {{0, 0, {{1, 10}, {10, 10}, {100, 20}}},
                                     {2, 1, {{129, 228}, {90, 10}}},
                                     {255, 0, {{255, 20}}}}},
                                   {0, {}},
                                   {0, {}}},
                                  3))
                   .Build();
  f.h.ReadEepromDefects();
  ASSERT_EQ(f.h.defectLists[0].count, 6);
  // The records hold 16-bit signed coordinates, which 65280 does not fit, so the expected value
  // for it is 0.
  struct Want {
    int16_t x, y, use;
  };
  // The count is asserted before the records are indexed. A failed ASSERT leaves only this lambda,
  // so the later calls still run.
  const auto check = [&](int32_t w, int32_t h, const std::vector<Want>& want) {
    DefectList* list = f.h.PrepareDefectList(0, w, h);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, int32_t(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " #" + std::to_string(i));
      EXPECT_EQ(list->records[i].x, want[i].x);
      EXPECT_EQ(list->records[i].y, want[i].y);
      EXPECT_EQ(list->records[i].use, want[i].use);
    }
  };
  // Sorted by row, then column; beyond the frame's last pixel but one a
  // coordinate becomes 0, within two pixels of a border nothing is corrected.
  check(640, 484, {{1, 10, 0}, {10, 10, 1}, {100, 20, 1}, {0, 20, 0}, {600, 265, 1}, {0, 0, 0}});
  // For 320 x 240 the largest coordinates kept are 318 and 238, so 600 and 265 both become 0 and
  // the fifth record joins the sixth at 0, 0.
  check(320, 240, {{1, 10, 0}, {10, 10, 1}, {100, 20, 1}, {0, 20, 0}, {0, 0, 0}, {0, 0, 0}});
  // Back to the first size: the stored coordinates were kept.
  check(640, 484, {{1, 10, 0}, {10, 10, 1}, {100, 20, 1}, {0, 20, 0}, {600, 265, 1}, {0, 0, 0}});
}

// With CAP_SKIP each resolution above 0 has two lists, so the index is 2 * resolution - 1 + skip:
// resolution 2 gives 3 without skip and 4 with it. Resolution 0 has one list. Without CAP_SKIP the
// index is the resolution, whatever skip says.
TEST(DefectPrepare, ListIndexOfAResolutionAndTheListMadeCurrent) {
  const ModelDescriptor skipping = HelperDescriptor(CAP_RAW8 | CAP_SKIP);
  const ModelDescriptor plain = HelperDescriptor(CAP_RAW8);
  RecordingHelper s(&skipping, nullptr), p(&plain, nullptr);
  const struct {
    RecordingHelper* h;
    uint32_t skip, resolution, index;
  } rows[] = {
      {&s, 1, 0, 0}, {&s, 0, 0, 0}, {&s, 1, 1, 2}, {&s, 0, 1, 1},
      {&s, 1, 2, 4}, {&s, 0, 2, 3}, {&p, 1, 2, 2}, {&p, 0, 1, 1},
  };
  for (const auto& r : rows) {
    r.h->skip = r.skip;
    EXPECT_EQ(r.h->DefectListIndex(r.resolution), r.index) << r.skip << " " << r.resolution;
  }
  EXPECT_EQ(s.PrepareDefectList(3, 640, 480), nullptr);  // beyond the model's lists

  Fixture f;
  f.h.eeprom = MakeImage(Unpacked(GoodLists(), 3)).Build();
  f.h.ReadEepromDefects();
  f.h.resolutionIndex = 0;
  f.h.SelectDefectList();
  ASSERT_EQ(f.h.currentDefectCount, 3);
  // The current pointer refers to the list's own records and is no copy, so it depends on that
  // list's storage.
  EXPECT_EQ(f.h.currentDefects, f.h.defectLists[0].records.get());
  EXPECT_EQ(f.h.defectLists[0].preparedWidth, 648);  // the raw size of the resolution
  EXPECT_EQ(f.h.defectLists[0].preparedHeight, 484);
  f.h.resolutionIndex = 1;  // an empty list
  // The pointer and count left from list 0 must both be reset, or the three old defects would be
  // applied at the new resolution.
  f.h.SelectDefectList();
  EXPECT_EQ(f.h.currentDefects, nullptr);
  EXPECT_EQ(f.h.currentDefectCount, 0);
}

}  // namespace
