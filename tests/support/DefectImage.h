// EEPROM images with a defect block and serial stamp, built from the
// block's layout: lists of groups, packed with bzip2, header and stamp.
#pragma once
#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// Points that share one pair of high bytes, which are stored once for the group; each entry of
// lows adds a point.
struct Group {
  uint8_t xHigh, yHigh;
  std::vector<std::pair<uint8_t, uint8_t>> lows;  // (xLow, yLow)
};
// n is written as given and not worked out from the groups, so a test can make the two disagree.
struct List {
  uint32_t n;
  std::vector<Group> groups;
};

inline void PutU16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void PutU32(Bytes& b, uint32_t v) {
  // Low byte first: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// count, like each list's n, goes in unchecked against the lists.
inline Bytes Unpacked(const std::vector<List>& lists, uint16_t count) {
  Bytes b = {'2'};
  PutU16(b, count);
  for (const List& l : lists) {
    PutU32(b, l.n);
    for (const Group& g : l.groups) {
      b.push_back(g.xHigh);
      b.push_back(g.yHigh);
      PutU16(b, static_cast<uint16_t>(g.lows.size()));
      // The second members of all pairs come first, then the first members: (1, 2) and (3, 4) are
      // stored as 2 4 1 3.
      for (auto& p : g.lows) b.push_back(p.second);
      for (auto& p : g.lows) b.push_back(p.first);
    }
  }
  return b;
}

inline Bytes Pack(const Bytes& plain) {
  // bzip2 asks for room of the input's size plus 1% plus 600 bytes, which holds even data that
  // doesn't compress.
  Bytes out(plain.size() + plain.size() / 100 + 600);
  unsigned int n = static_cast<unsigned int>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                                     reinterpret_cast<char*>(const_cast<uint8_t*>(plain.data())),
                                     static_cast<unsigned int>(plain.size()), 9, 0, 30),
            BZ_OK);
  // n went in as the capacity and came back as the packed length.
  out.resize(n);
  return out;
}

inline constexpr char kStamp[33] = "AB2204171234560123456789ABCDEF0";  // 31 characters and the zero

// The EEPROM image: block header, packed lists, stamp.
struct Image {
  Bytes plain;
  Bytes packed;
  uint32_t unpacked;
  Bytes stamp = Bytes(kStamp, kStamp + 32);
  Bytes Build() const {
    Bytes b;
    // The length covers the 9 header bytes (4 + 1 + 4) and the packed data but not the stamp: 100
    // packed bytes give 109.
    PutU32(b, static_cast<uint32_t>(9 + packed.size()));
    b.push_back('2');
    PutU32(b, unpacked);
    b.insert(b.end(), packed.begin(), packed.end());
    b.insert(b.end(), stamp.begin(), stamp.end());
    return b;
  }
};

inline Image MakeImage(const Bytes& plain) { return {plain, Pack(plain), uint32_t(plain.size())}; }

}  // namespace testsupport
