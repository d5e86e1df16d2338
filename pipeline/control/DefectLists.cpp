// The defect-pixel lists and the serial stamp of the camera's EEPROM.
//
// The block at EEPROM address 0 (little-endian): u32 N (block length,
// header included), '2', u32 U (unpacked length), N - 9 bytes of bzip2
// data, then the 32-byte stamp at N. Unpacked: '2', u16 list count, then
// per list u32 n (0..0x7FFF) and groups {u8 xHigh, u8 yHigh, u16 k,
// k x yLow, k x xLow} describing exactly n defects; x = xLow + 255 xHigh.
//
// Threads: reading and selection run on the thread that opens or starts
// the camera; the grab thread reads currentDefects while it runs, so lists
// change only while no frame is processed.
#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/PLHlperBase.h"
#include "pipeline/control/SerialStamp.h"

namespace {

constexpr uint32_t EEPROM_BUFFER_SIZE = 131072;
constexpr uint32_t DEFECT_HEADER_SIZE = 9;
constexpr uint8_t DEFECT_VERSION = '2';
constexpr uint32_t DEFECT_LIST_MAX = 0x7FFF;
constexpr int32_t DEFECT_COORD_MAX = 0x7FFF;

uint32_t LoadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Reads from the unpacked bytes; every read fails once past their end.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  const uint8_t* Take(size_t n) {
    if (n > size_ - pos_) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  bool U8(uint8_t& v) {
    const uint8_t* p = Take(1);
    if (p) v = p[0];
    return p != nullptr;
  }
  bool U16(uint16_t& v) {
    const uint8_t* p = Take(2);
    if (p) v = static_cast<uint16_t>(p[0] | p[1] << 8);
    return p != nullptr;
  }
  bool U32(uint32_t& v) {
    const uint8_t* p = Take(4);
    if (p) v = LoadU32(p);
    return p != nullptr;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

bool Fail(const char* format, uint32_t a = 0, uint32_t b = 0) {
  if (LogErrorOn()) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    LogMessage("%s: %s", "OnReadDefectV2", text);
  }
  return false;
}

// One list's defects from its groups; false on any group that does not fit.
bool ReadGroups(ByteReader& in, DefectPoint* points, uint32_t n) {
  uint32_t filled = 0;
  while (filled < n) {
    uint8_t xHigh, yHigh;
    uint16_t k;
    if (!in.U8(xHigh) || !in.U8(yHigh) || !in.U16(k))
      return Fail("bad defect, group cut at %u", filled);
    if (k > n - filled) return Fail("bad defect, %u, %u", filled + k, n);
    const uint8_t* yLow = in.Take(k);
    const uint8_t* xLow = in.Take(k);
    if (!yLow || !xLow) return Fail("bad defect, group of %u cut", k);
    for (uint32_t j = 0; j < k; ++j) {
      points[filled + j].x = xLow[j] + 255 * xHigh;
      points[filled + j].y = yLow[j] + 255 * yHigh;
    }
    filled += k;
  }
  return true;
}

}  // namespace

void SortDefects(DefectPoint* points, int32_t count) {
  if (!points || count <= 1) return;
  std::sort(points, points + count, [](const DefectPoint& a, const DefectPoint& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
}

void PLHlperBase::ReadEepromDefects() {
  if (eepromDefectsRead) return;
  std::vector<uint8_t> image(EEPROM_BUFFER_SIZE);
  const uint32_t length = std::min(PLHlperReadEeprom(image.data()), EEPROM_BUFFER_SIZE);
  if (length == 0) return;  // tried again at the next start
  eepromDefectsRead = 1;
  OnReadDefect(image.data(), length);
}

void PLHlperBase::OnReadDefect(const uint8_t* image, uint32_t length) {
  if (LogInfoOn()) LogMessage("%s: eepromlength = %u", "OnReadDefect", length);
  ClearDefectLists();
  if (length < DEFECT_HEADER_SIZE) {
    if (LogErrorOn()) LogMessage("%s: no block", "OnReadDefect");
    return;
  }
  const uint32_t n = LoadU32(image);
  if (n < DEFECT_HEADER_SIZE || image[4] != DEFECT_VERSION) {
    if (LogErrorOn()) LogMessage("%s: bad header, %u, 0x%02x", "OnReadDefect", n, image[4]);
    return;
  }
  if (n <= length && length - n >= SERIAL_STAMP_SIZE) TakeSerialStamp(image + n);
  if (n > length) {
    if (LogErrorOn()) LogMessage("%s: bad length, %u, %u", "OnReadDefect", n, length);
    return;
  }
  if (!OnReadDefectV2(image + 4, n, length)) {
    ClearDefectLists();
    return;
  }
  for (uint32_t i = 0; i < defectListCount; ++i)
    SortDefects(defectLists[i].points.get(), defectLists[i].count);
}

void PLHlperBase::TakeSerialStamp(const uint8_t* stamp) {
  if (IsValidSerialStamp(stamp)) {
    std::memcpy(serialStamp, stamp, SERIAL_STAMP_SIZE);
  } else {
    MakeSerialStamp(serialStamp);
    if (LogInfoOn()) LogMessage("%s: made %s", "OnReadDefect", serialStamp);
  }
  serialValid = 1;
}

// block starts at the version byte; blockLength is N, length the image's.
bool PLHlperBase::OnReadDefectV2(const uint8_t* block, uint32_t blockLength, uint32_t length) {
  if (LogInfoOn())
    LogMessage("%s: length = %u, eepromlength = %u", "OnReadDefectV2", blockLength, length);
  if (!defectLists) return false;
  const uint32_t unpacked = LoadU32(block + 1);
  if (uint64_t{unpacked} > uint64_t{16} * length) return Fail("bad size, %u, %u", unpacked, length);
  std::vector<uint8_t> plain(unpacked);
  unsigned int produced = unpacked;
  char* packed = reinterpret_cast<char*>(const_cast<uint8_t*>(block + DEFECT_HEADER_SIZE - 4));
  const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(plain.data()), &produced,
                                            packed, blockLength - DEFECT_HEADER_SIZE, 0, 0);
  if (rc != BZ_OK) return Fail("decompress failed, %u", static_cast<uint32_t>(-rc));
  if (produced != unpacked) return Fail("bad length, %u, %u", produced, unpacked);

  ByteReader in(plain.data(), plain.size());
  uint8_t version = 0;
  if (!in.U8(version) || version != DEFECT_VERSION) return Fail("bad ver, 0x%02x", version);
  uint16_t count = 0;
  if (!in.U16(count)) return Fail("bad number, cut");
  if (count != defectListCount) return Fail("bad number, %u, %u", count, defectListCount);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = 0;
    if (!in.U32(n)) return Fail("bad defect, list %u cut", i);
    if (n > DEFECT_LIST_MAX) return Fail("bad defect, %u", n);
    DefectList& list = defectLists[i];
    list.points = std::make_unique<DefectPoint[]>(n);
    list.records = std::make_unique<DefectRecord[]>(n);
    list.count = static_cast<int32_t>(n);
    list.prepared = 0;
    if (!ReadGroups(in, list.points.get(), n)) return false;
  }
  if (LogInfoOn()) LogMessage("%s: ok", "OnReadDefectV2");
  return true;
}

void PLHlperBase::ClearDefectLists() {
  currentDefectCount = 0;
  currentDefects = nullptr;
  if (!defectLists) return;
  for (uint32_t i = 0; i < defectListCount; ++i) {
    defectLists[i] = DefectList{};
    defectLists[i].count = -1;
  }
}

uint32_t PLHlperBase::DefectListIndex(uint32_t resolution) const {
  if (!(Flags() & CAP_SKIP) || resolution == 0) return resolution;
  return skip ? 2 * resolution : 2 * resolution - 1;
}

// Records within two pixels of the border are kept but not corrected. The
// stored coordinates stay, so another frame size prepares the list anew.
DefectList* PLHlperBase::PrepareDefectList(uint32_t index, int32_t width, int32_t height) {
  if (!defectLists || index >= defectListCount) return nullptr;
  DefectList& list = defectLists[index];
  if (list.count <= 0 || !list.points) return &list;
  if (list.prepared && list.preparedWidth == width && list.preparedHeight == height) return &list;
  const auto fit = [](int32_t v, int32_t size, int16_t* out) {
    const bool inside = v >= 0 && v <= size - 2 && v <= DEFECT_COORD_MAX;
    *out = static_cast<int16_t>(inside ? v : 0);
    return inside && v >= 2 && v < size - 2;
  };
  for (int32_t i = 0; i < list.count; ++i) {
    DefectRecord& d = list.records[i];
    const bool xOk = fit(list.points[i].x, width, &d.x);
    const bool yOk = fit(list.points[i].y, height, &d.y);
    d.use = (xOk && yOk) ? 1 : 0;
  }
  list.prepared = 1;
  list.preparedWidth = width;
  list.preparedHeight = height;
  return &list;
}

void PLHlperBase::SelectDefectList() {
  currentDefectCount = 0;
  currentDefects = nullptr;
  const ResolutionEntry& size = (rawSizes ? rawSizes : resolutions)[resolutionIndex];
  DefectList* list =
      PrepareDefectList(DefectListIndex(resolutionIndex), static_cast<int32_t>(size.width),
                        static_cast<int32_t>(size.height));
  if (!list || list->count <= 0) return;
  currentDefectCount = list->count;
  currentDefects = list->records.get();
}
