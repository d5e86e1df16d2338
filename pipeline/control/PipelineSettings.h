// The settings store as the pipeline sees it: forwards the pipeline's
// reads and writes to the camera's Implcfg.
#pragma once
#include "pipeline/PlSettingsStore.h"
#include "pipeline/control/Implcfg.h"

// Keeps no copy of a value: two adapters over one store see each other's writes. Keys, defaults
// and ranges pass through unchanged, so how a missing key or an out-of-range value is handled is
// decided by Implcfg alone. The Put calls take no range, so a caller limits its value first.
class PipelineSettings final : public PlSettingsStore {
 public:
  // Binds by reference without taking ownership, so the store has to outlive the adapter.
  explicit PipelineSettings(Implcfg& store) : store_(store) {}

  // Any nonzero field counts as on. The field is read at each call, so a later change of the store
  // shows here at once.
  bool TempTintMode() const override { return store_.wbTempTint != 0; }
  bool AeAtStart() const override { return store_.aeAtStart != 0; }

  uint8_t GetU8(const char* key, uint8_t def, uint8_t min, uint8_t max) override {
    return store_.GetU8(key, def, min, max);
  }
  uint16_t GetU16(const char* key, uint16_t def, uint16_t min, uint16_t max) override {
    return store_.GetU16(key, def, min, max);
  }
  uint32_t GetU32(const char* key, uint32_t def, uint32_t min, uint32_t max) override {
    return store_.GetU32(key, def, min, max);
  }
  int32_t GetI32(const char* key, int32_t def, int32_t min, int32_t max) override {
    return store_.GetI32(key, def, min, max);
  }
  uint32_t GetDword(const char* key, uint32_t def, uint32_t min, uint32_t max) override {
    return store_.GetDword(key, def, min, max);
  }
  int32_t GetLong(const char* key, int32_t def) override { return store_.GetLong(key, def); }
  uint8_t GetU8Unclamped(const char* key) override { return store_.GetU8Unclamped(key); }

  void PutU8(const char* key, uint8_t value) override { store_.PutU8(key, value); }
  void PutU16(const char* key, uint16_t value) override { store_.PutU16(key, value); }
  void PutU32(const char* key, uint32_t value) override { store_.PutU32(key, value); }
  void PutI32(const char* key, int32_t value) override { store_.PutI32(key, value); }
  void PutDword(const char* key, uint32_t value) override { store_.PutDword(key, value); }

 private:
  Implcfg& store_;
};
