// The preset file layouts: the current tag and the thirteen older layouts
// with shorter model names and records, and their conversion.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pipeline/control/PresetRecord.h"

constexpr size_t PRESET_TAG_SIZE = 16;
constexpr int PRESET_CURRENT_VERSION = 14;
// Old images: tag, 32-unit name, records, CRC.
constexpr size_t PRESET_OLD_NAME_UNITS = 32;
constexpr size_t PRESET_OLD_HEADER_SIZE = PRESET_TAG_SIZE + 2 * PRESET_OLD_NAME_UNITS;  // 80

extern const uint8_t PresetCurrentTag[PRESET_TAG_SIZE];

// The version (1..14) whose tag the first 16 bytes hold, else 0; old tags
// are compared first.
int PresetVersionOfTag(const uint8_t* tag);

// Record size of an old version.
size_t PresetOldRecordSize(int version);

// Turns one old record into a current one (every other byte zero).
void ConvertOldPreset(int version, const uint8_t* old, PresetRecord& out);
