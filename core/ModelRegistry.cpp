/*
 * Keeps the camera models in two parallel static arrays, where one slot number serves both.
 * RegisterModel fills the first free slot, FindModelByPid turns a product id into a slot and
 * ModelSlot turns that into its entry. Slots are not released, so descriptor pointers stay valid.
 * There is no lock, so registration must end before other threads read.
 */
#include "core/ModelRegistry.h"

#include "core/StaticInit.h"

namespace {
// Zero-filled before any initialiser runs, so registration order across
// translation units cannot see them unset.
ModelRegistryEntry Registry[MODEL_SLOT_COUNT];
ModelDescriptor Descriptors[MODEL_SLOT_COUNT];
}  // namespace

// Whoever reads the registry links the ordered start-up sequence that fills it.
[[gnu::used]] static const void* const kStaticInit = &StaticInitAnchor;

int RegisterModel(const ModelRegistration& r) {
  uint32_t slot = 0;
  while (slot < MODEL_SLOT_COUNT && Registry[slot].descriptor) ++slot;
  if (slot == MODEL_SLOT_COUNT) return NO_MODEL;

  ModelDescriptor& d = Descriptors[slot];
  // Fields a registration does not carry, fanMaxSpeed and ioLineCount, stay zero.
  d = {};
  d.name = r.name;
  d.flags = ApplyRegistrationRules(r.flags, r.usb2);
  d.maxSpeed = r.maxSpeed;
  d.previewCount = r.previewCount;
  d.stillCount = r.stillCount;
  d.pixelWidth = r.pixelSize;
  d.pixelHeight = r.pixelSize;
  for (int i = 0; i < 16; ++i) d.resolutions[i] = r.resolutions[i];

  ModelRegistryEntry& e = Registry[slot];
  for (int i = 0; i < 3; ++i) e.pids[i] = r.pids[i];
  e.factory = r.factory;
  // A non-null descriptor is what marks the slot as taken.
  e.descriptor = &d;
  return static_cast<int>(slot);
}

int FindModelByPid(uint16_t pid) {
  // Unused pids are 0, so a search for 0 would hit the first entry with a spare one.
  if (pid == 0) return NO_MODEL;
  for (uint32_t slot = 0; slot < MODEL_SLOT_COUNT; ++slot) {
    const ModelRegistryEntry& e = Registry[slot];
    if (e.pids[0] == pid || e.pids[1] == pid || e.pids[2] == pid) return static_cast<int>(slot);
  }
  return NO_MODEL;
}

const ModelRegistryEntry& ModelSlot(uint32_t slot) {
  static const ModelRegistryEntry kNone = {};
  return slot < MODEL_SLOT_COUNT ? Registry[slot] : kNone;
}

uint32_t RegisteredModelCount() {
  uint32_t n = 0;
  while (n < MODEL_SLOT_COUNT && Registry[n].descriptor) ++n;
  return n;
}
