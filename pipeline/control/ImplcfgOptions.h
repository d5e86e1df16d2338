// The option string of a settings store: ';'-separated items of one or two
// '='-separated parts, naming the back end and a few camera-wide choices.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// 'e' EEPROM, 'i' INI file, 'j' JSON file, 'r' registry, 0 none.
enum ImplcfgBackend : char {
  IMPLCFG_NONE = 0,
  IMPLCFG_EEPROM = 'e',
  IMPLCFG_INI = 'i',
  IMPLCFG_JSON = 'j',
  IMPLCFG_REGISTRY = 'r',
};

struct ImplcfgOptions {
  std::string argument;  // EEPROM address, file path or registry sub-key
  char backend = IMPLCFG_NONE;
  uint8_t wbTempTint = 1;
  uint8_t aeAtStart = 1;
  uint8_t updateFirmware = 0;
  uint8_t god = 0;
};

// Longest option text taken; items reaching past it are dropped whole.
constexpr size_t IMPLCFG_OPTIONS_MAX = 4095;

// Applies the items of the text to the options; later items win.
void ParseImplcfgOptions(std::string_view text, ImplcfgOptions& options);
