/*
 * Turns a table of presets into one checksummed byte image bound to a camera model, and back.
 * Writing lays out tag, identity, records and CRC in a single allocation. Reading checks the tag,
 * then the model name, then size and CRC, and only then fills a separate vector that is swapped
 * into the caller's table. The name comparison is shared with outside callers and grades how far
 * two models differ.
 */
#include "pipeline/control/PresetFile.h"

#include <boost/crc.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "pipeline/control/PresetLayouts.h"

namespace {

uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Needs at least 4 bytes, or size - 4 wraps round; ParsePresets has already required 84.
bool CrcMatches(const uint8_t* image, size_t size) {
  return PresetCrc32(image, size - 4) == LoadU32(image + size - 4);
}

// A name of at most 63 units in a zeroed 64-unit buffer.
struct ModelName {
  wchar_t units[PRESET_IDENTITY_UNITS] = {};
  size_t length = 0;

  std::wstring_view view() const { return {units, length}; }
  void RemoveSuffix(std::wstring_view suffix) {
    // The strict comparison keeps a name that consists of the suffix alone, so stripping never
    // leaves an empty name.
    if (length > suffix.size() && view().substr(length - suffix.size()) == suffix) {
      length -= suffix.size();
      std::memset(units + length, 0, suffix.size() * sizeof(wchar_t));
    }
  }
};

// False when the text has no terminator within its units.
bool LoadName(const wchar_t* text, size_t units, ModelName& out) {
  units = std::min(units, PRESET_IDENTITY_UNITS);
  for (size_t i = 0; i < units; ++i) {
    if (text[i] == 0) {
      out.length = i;
      std::memcpy(out.units, text, i * sizeof(wchar_t));
      return true;
    }
  }
  return false;
}

void TerminateName(PresetRecord& r) { r.name[PRESET_NAME_UNITS - 1] = 0; }

// The model name field of an image, copied out (images need not be aligned).
int32_t CompareImageName(const uint8_t* field, size_t units, const wchar_t* identity) {
  // Holds 64 units, so units must not exceed that; ParsePresets passes 64 or 32.
  wchar_t name[PRESET_IDENTITY_UNITS];
  std::memcpy(name, field, units * sizeof(wchar_t));
  return ComparePresetModel(name, units, identity);
}

}  // namespace

uint32_t PresetCrc32(const uint8_t* bytes, size_t length) {
  boost::crc_32_type crc;
  crc.process_bytes(bytes, length);
  return crc.checksum();
}

int32_t ComparePresetModel(const wchar_t* name, size_t nameUnits, const wchar_t* identity) {
  ModelName a, b;
  if (!LoadName(name, nameUnits, a) || !LoadName(identity, PRESET_IDENTITY_UNITS, b))
    return PRESETS_OTHER_MODEL;
  if (a.view() == b.view()) return PRESETS_ACCEPTED;
  // The suffixes come off in this order, each only at the very end. "X@WBRGB" against "X" matches
  // here, while "X(USB3.0)@WBRGB" against "X(USB2.0)" matches only after the next step and so
  // counts as another USB generation.
  a.RemoveSuffix(L"@WBRGB");
  b.RemoveSuffix(L"@WBRGB");
  if (a.view() == b.view()) return PRESETS_OTHER_WB_MODE;
  for (ModelName* n : {&a, &b}) {
    n->RemoveSuffix(L"(USB2.0)");
    n->RemoveSuffix(L"(USB3.0)");
  }
  if (a.view() == b.view()) return PRESETS_OTHER_USB;
  return PRESETS_OTHER_MODEL;
}

uint8_t* SerializePresets(const std::vector<PresetRecord>& table, const wchar_t* identity,
                          uint32_t* size) {
  if (!identity) return nullptr;
  const size_t n = table.size();
  // Keeps the total within 32 bits: at most 8947848 records, which make 4294967188 bytes.
  if (n > (UINT32_MAX - PRESET_FILE_MIN_SIZE) / PRESET_RECORD_SIZE) return nullptr;
  const size_t total = PRESET_FILE_MIN_SIZE + PRESET_RECORD_SIZE * n;
  uint8_t* image = static_cast<uint8_t*>(std::calloc(total, 1));
  if (!image) return nullptr;
  std::memcpy(image, PresetCurrentTag, PRESET_TAG_SIZE);
  std::memcpy(image + PRESET_TAG_SIZE, identity, 2 * PRESET_IDENTITY_UNITS);
  // An empty table may have a null data pointer, which memcpy must not get; its image is just 148
  // bytes.
  if (n) std::memcpy(image + PRESET_FILE_HEADER_SIZE, table.data(), PRESET_RECORD_SIZE * n);
  const uint32_t crc = PresetCrc32(image, total - 4);
  std::memcpy(image + total - 4, &crc, 4);
  if (size) *size = static_cast<uint32_t>(total);
  return image;
}

int32_t ParsePresets(const uint8_t* image, size_t size, const wchar_t* identity,
                     std::vector<PresetRecord>& table) {
  // 84 bytes is an old image without records, enough to read the tag and a 32-unit name.
  if (!image || size < PRESET_OLD_HEADER_SIZE + 4) return PRESETS_BAD_IMAGE;
  if (!identity) return PRESETS_OTHER_MODEL;
  const int version = PresetVersionOfTag(image);
  if (version == 0) return PRESETS_BAD_IMAGE;
  const bool current = version == PRESET_CURRENT_VERSION;
  // A current image too short for its header has no whole name to compare.
  if (current && size < PRESET_FILE_MIN_SIZE) return PRESETS_BAD_IMAGE;

  const size_t nameUnits = current ? PRESET_IDENTITY_UNITS : PRESET_OLD_NAME_UNITS;
  // Compared before size and CRC, so an image of another model gets that answer even if it is
  // damaged too.
  const int32_t model = CompareImageName(image + PRESET_TAG_SIZE, nameUnits, identity);
  if (model != PRESETS_ACCEPTED) return model;

  const size_t header = current ? PRESET_FILE_HEADER_SIZE : PRESET_OLD_HEADER_SIZE;
  const size_t recordSize = current ? PRESET_RECORD_SIZE : PresetOldRecordSize(version);
  // The division rounds down and the next line multiplies back: 1108 current bytes give 2 records,
  // while 1109 also give 2 but fail the size test.
  const size_t n = (size - header - 4) / recordSize;
  if (size != header + 4 + recordSize * n || !CrcMatches(image, size)) return PRESETS_BAD_IMAGE;

  std::vector<PresetRecord> loaded;
  try {
    loaded.resize(n);
  } catch (const std::bad_alloc&) {
    return PRESETS_NO_MEMORY;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* record = image + header + recordSize * i;
    if (current)
      std::memcpy(&loaded[i], record, PRESET_RECORD_SIZE);
    else
      ConvertOldPreset(version, record, loaded[i]);
    TerminateName(loaded[i]);
  }
  table.swap(loaded);
  return PRESETS_ACCEPTED;
}
