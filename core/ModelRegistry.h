// The camera-model registry: which USB products are driven, and how to
// build a camera object for each. Filled by static initialisers before
// DllMain runs, read without locks afterwards.
#pragma once
#include <cstdint>

#include "core/ModelDescriptor.h"

class Implcfg;
class BaseImpl;

// Builds the camera object of one model; null on failure.
using ModelFactory = BaseImpl* (*)(const wchar_t* deviceId, Implcfg* settings,
                                   const ModelDescriptor* descriptor);

constexpr uint32_t MODEL_SLOT_COUNT = 1024;
constexpr int NO_MODEL = -1;

struct ModelRegistryEntry {
  uint16_t pids[3];  // 0 = unused
  ModelFactory factory;
  const ModelDescriptor* descriptor;  // null marks a free slot
};

// One registration as written in a model table: the literal flags, before
// the registration rules.
struct ModelRegistration {
  const wchar_t* name;
  ModelFlags flags;
  uint32_t maxSpeed;
  uint32_t previewCount;
  uint32_t stillCount;
  float pixelSize;  // micrometres, square pixels
  ModelResolution resolutions[16];
  uint16_t pids[3];
  ModelFactory factory;
  bool usb2;  // the USB 2.0 registration: CAP_USB3 becomes CAP_USB2
};

// The flag word a registration ends with.
constexpr ModelFlags ApplyRegistrationRules(ModelFlags f, bool usb2) {
  if (usb2 && (f & CAP_USB3)) f = (f & ~CAP_USB3) | CAP_USB2;
  if (f & CAP_DDR) f |= CAP_FRAMEBUFFER;
  if (f & CAP_CG2) f |= CAP_CG;
  if (f & (MODEL_FLAG_0x2 | CAP_CCD)) f |= MODEL_FLAG_BIT36;
  return f;
}

// Claims the first free slot; returns it, or NO_MODEL when all are taken.
int RegisterModel(const ModelRegistration& r);

// The first slot holding `pid`; pid 0 matches nothing.
int FindModelByPid(uint16_t pid);

// One slot; an empty entry past the last slot.
const ModelRegistryEntry& ModelSlot(uint32_t slot);

// The claimed slots form one run from 0; this is its length.
uint32_t RegisteredModelCount();
