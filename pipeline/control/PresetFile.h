// The byte image of a preset table: a version tag, the model identity the
// table belongs to, the records and a CRC-32 of all bytes before it. The
// current layout is version 14; versions 1 to 13 are read and converted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/control/PresetRecord.h"

// The identity buffer: UTF-16, zero-terminated within 64 units.
constexpr size_t PRESET_IDENTITY_UNITS = 64;
constexpr size_t PRESET_FILE_HEADER_SIZE = 16 + 2 * PRESET_IDENTITY_UNITS;  // 144
constexpr size_t PRESET_FILE_MIN_SIZE = PRESET_FILE_HEADER_SIZE + 4;        // 148

// ParsePresets results.
constexpr int32_t PRESETS_ACCEPTED = 0;
constexpr int32_t PRESETS_NO_MEMORY = -1;
constexpr int32_t PRESETS_BAD_IMAGE = -5;      // unknown tag, wrong size or CRC
constexpr int32_t PRESETS_OTHER_MODEL = -6;
constexpr int32_t PRESETS_OTHER_USB = -7;      // the model through another USB generation
constexpr int32_t PRESETS_OTHER_WB_MODE = -8;  // the model in the other white-balance mode

// A malloc'd version 14 image of the table (the caller frees it), its size
// in size when given; null when memory is short. identity: 64 units, copied
// as they are.
uint8_t* SerializePresets(const std::vector<PresetRecord>& table, const wchar_t* identity,
                          uint32_t* size);

// Replaces the table with the image's records and answers 0; on any other
// answer the table is unchanged. Loaded names end within their 128 units.
int32_t ParsePresets(const uint8_t* image, size_t size, const wchar_t* identity,
                     std::vector<PresetRecord>& table);

// 0 equal, -8 equal without a trailing "@WBRGB", -7 equal without a trailing
// "(USB2.0)" or "(USB3.0)" as well, -6 otherwise; a name of nameUnits or an
// identity of 64 units without a terminator is another model.
int32_t ComparePresetModel(const wchar_t* name, size_t nameUnits, const wchar_t* identity);

// Standard CRC-32 (IEEE 802.3, as zlib).
uint32_t PresetCrc32(const uint8_t* bytes, size_t length);
