// Preset images of any bytes: a parse fails cleanly or gives a table that
// serialises into an image that parses to the same table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pipeline/control/PresetFile.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/PresetsFuzzIdentity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzcheck::Require;
  // A copy of exactly the input's size, so a read past it is caught.
  std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
  std::memcpy(image.get(), data, size);
  std::vector<PresetRecord> table;
  if (ParsePresets(image.get(), size, FuzzPresetIdentity().units, table) != PRESETS_ACCEPTED) return 0;
  uint32_t written = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> again(
      SerializePresets(table, FuzzPresetIdentity().units, &written), &std::free);
  Require(again != nullptr, "an accepted table serialises");
  std::vector<PresetRecord> back;
  Require(ParsePresets(again.get(), written, FuzzPresetIdentity().units, back) == PRESETS_ACCEPTED,
          "a serialised table parses");
  Require(back.size() == table.size() &&
              (table.empty() || std::memcmp(back.data(), table.data(), table.size() * sizeof(PresetRecord)) == 0),
          "a serialised table parses to the same records");
  return 0;
}
