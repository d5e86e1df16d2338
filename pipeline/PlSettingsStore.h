// What the pipeline uses of the camera's settings store. The store itself
// lives with the pipeline helper; it implements this interface.
#pragma once

#include <cstdint>

class PlSettingsStore {
 public:
  // Set: white balance by temperature and tint; clear: by RGB gains.
  virtual bool TempTintMode() const = 0;
  // Auto exposure on at start (the default of aeEnable).
  virtual bool AeAtStart() const = 0;

  // Typed getters: the stored value clamped into [min, max], else the default.
  virtual uint8_t GetU8(const char* key, uint8_t def, uint8_t min, uint8_t max) = 0;
  virtual uint16_t GetU16(const char* key, uint16_t def, uint16_t min, uint16_t max) = 0;
  virtual uint32_t GetU32(const char* key, uint32_t def, uint32_t min, uint32_t max) = 0;
  virtual int32_t GetI32(const char* key, int32_t def, int32_t min, int32_t max) = 0;
  virtual uint32_t GetDword(const char* key, uint32_t def, uint32_t min, uint32_t max) = 0;
  virtual int32_t GetLong(const char* key, int32_t def) = 0;
  virtual uint8_t GetU8Unclamped(const char* key) = 0;

  virtual void PutU8(const char* key, uint8_t value) = 0;
  virtual void PutU16(const char* key, uint16_t value) = 0;
  virtual void PutU32(const char* key, uint32_t value) = 0;
  virtual void PutI32(const char* key, int32_t value) = 0;
  virtual void PutDword(const char* key, uint32_t value) = 0;
  virtual void PutLong(const char* key, int32_t value) = 0;

 protected:
  ~PlSettingsStore() = default;
};

// Without a store the camera is in temperature/tint mode with AE at start.
inline bool StoreTempTintMode(const PlSettingsStore* s) { return !s || s->TempTintMode(); }
inline bool StoreAeAtStart(const PlSettingsStore* s) { return !s || s->AeAtStart(); }
