// The preset table of a camera: the first base of the pipeline helper.
#pragma once
#include <cstddef>
#include <vector>

#include "pipeline/control/PresetRecord.h"

class Implcfg;

constexpr size_t PRESET_TABLE_NAME_UNITS = 64;

class Preset {
 public:
  explicit Preset(Implcfg* store) : presetStore(store) {}

  Implcfg* presetStore;  // not owned
  wchar_t presetTableName[PRESET_TABLE_NAME_UNITS + 1] = {};
  std::vector<PresetRecord> presets;
};
