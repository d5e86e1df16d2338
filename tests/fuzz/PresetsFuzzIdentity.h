// The model identity the preset target and its seeds use.
#pragma once
#include <cstring>

#include "pipeline/control/PresetFile.h"

struct FuzzIdentity {
  wchar_t units[PRESET_IDENTITY_UNITS] = {};
};

inline const FuzzIdentity& FuzzPresetIdentity() {
  static const FuzzIdentity id = [] {
    FuzzIdentity i;
    const char* name = "VARDENT_CAMERA";
    for (size_t n = 0; name[n]; ++n) i.units[n] = static_cast<wchar_t>(name[n]);
    return i;
  }();
  return id;
}
