// The preset record a model hands out as its factory preset.
#pragma once
#include "core/ModelDescriptor.h"
#include "pipeline/control/PLHlperBase.h"
#include "pipeline/control/PresetRecord.h"

// Trigger time 5 s, the model's video time and speed level, no fan or
// cooling, the default pixel format in bits 16..19 of the option word and
// black level 3 on models that have one.
inline void FillFactoryPreset(PresetRecord* r, ModelFlags flags, uint32_t videoTime,
                              uint16_t speed) {
  if (!r) return;
  r->triggerTime = 5000000;
  r->videoTime = videoTime;
  r->params.optionFlags = (r->params.optionFlags & ~0xF0000u) |
                          static_cast<uint32_t>(GetDefaultPixelFormat(flags)) << 16;
  r->speed = static_cast<uint8_t>(speed);
  r->fanLevel = 0;
  r->tecTarget = 0;
  if (flags & CAP_BLACKLEVEL) r->blackLevel = 3;
}
