// The preset table of a camera: the first base of the pipeline helper. The
// table is read from the settings store when the helper is made (and again
// once the store has loaded its back end) and written back whole by
// SavePresets after every change.
//
// Threads: the caller's; the table is not shared with the camera's threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/control/PresetRecord.h"

class Implcfg;

constexpr size_t PRESET_TABLE_NAME_UNITS = 64;

// Vignetting never travels with a preset: enable, amount and midpoint 0.
void ClearPresetVignetting(PresetRecord& record);
// The name ends within its 128 units.
void TerminatePresetName(PresetRecord& record);

class Preset {
 public:
  // Builds the table name and loads the table from store (may be null).
  explicit Preset(Implcfg* store);

  // Replaces the table with the store's blob (empty when it has none or
  // the blob is refused).
  void LoadPresets();
  // Writes the table to the store: 0, or -1 when its image cannot be built
  // or there is no store.
  int32_t SavePresets();

  Implcfg* presetStore;  // not owned
  // The model name of the store, with "@WBRGB" in RGB-gain mode; ends
  // within its first 64 units.
  wchar_t presetTableName[PRESET_TABLE_NAME_UNITS + 1] = {};
  std::vector<PresetRecord> presets;

 private:
  const char* BlobKey() const;
};
