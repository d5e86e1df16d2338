/*
 * Feeds the input as INI text to the shared round-trip check.
 */
#include "tests/fuzz/SettingsFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSettingsFile(data, size, SettingsFormat::Ini);
  return 0;
}
