// The per-camera settings store: a tree of text values under '.'-separated
// keys, loaded from and dumped to at most one back end (a block in the
// camera's configuration area, an INI file, a JSON file or a registry key).
//
// Threads: the host's threads, the camera's threads and the pipeline call
// the store at once. Every tree access takes mutex_; dump and init also hold
// ioMutex_ across their device, file or registry transfers, which run
// outside mutex_ on a copy, so setters never wait for the device.
#pragma once
#include <windows.h>

#include <boost/property_tree/ptree_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/PlSettingsStore.h"
#include "pipeline/control/CfgAreaAccess.h"
#include "pipeline/control/ImplcfgOptions.h"
#include "pipeline/control/RegistryKey.h"
#include "pipeline/control/SettingsText.h"
#include "platform/ThreadAnnotations.h"

// The pipeline reads and writes its parameters through PlSettingsStore.
class Implcfg final : public PlSettingsStore {
 public:
  // modelName is not owned and must outlive the store; options may be null.
  Implcfg(const wchar_t* modelName, const wchar_t* options);
  virtual ~Implcfg();
  Implcfg(const Implcfg&) = delete;
  Implcfg& operator=(const Implcfg&) = delete;

  // Applies an option string (the constructor's; call before sharing).
  void parse(const wchar_t* options);
  // Loads the tree of the EEPROM back end; nothing for the others.
  void init(CfgAreaAccess* camera);
  // Saves the tree to the back end.
  HRESULT dump(CfgAreaAccess* camera);
  // Writes the tree to a file: JSON when the name ends in ".json" (any
  // case), else INI.
  HRESULT DumpFile(const char* fileName);

  // Getters: the tree's text, else (registry back end) a REG_DWORD named
  // like the key, cut to the width, clamped and cached in the tree, else
  // the default, unclamped.
  uint32_t GetU32(const char* key, uint32_t def, uint32_t minimum, uint32_t maximum) override;
  uint32_t GetDword(const char* key, uint32_t def, uint32_t minimum, uint32_t maximum) override;
  uint32_t GetU32Unclamped(const char* key, uint32_t def);
  uint16_t GetU16(const char* key, uint16_t def, uint16_t minimum, uint16_t maximum) override;
  uint8_t GetU8(const char* key, uint8_t def, uint8_t minimum, uint8_t maximum) override;
  int32_t GetI32(const char* key, int32_t def, int32_t minimum, int32_t maximum) override;
  // Negative gives 0, above maximum gives maximum.
  int16_t GetI16(const char* key, int16_t def, int16_t minimum, int16_t maximum);
  // Clamped to [0, 10000000].
  int32_t GetLong(const char* key, int32_t def) override;
  uint8_t GetU8Unclamped(const char* key) override;
  // True, with the value, only when found and inside [minimum, maximum].
  bool TryGetU32(const char* key, uint32_t& value, uint32_t minimum, uint32_t maximum);

  void PutU32(const char* key, uint32_t value) override;
  void PutU16(const char* key, uint16_t value) override;
  void PutU8(const char* key, uint8_t value) override;
  void PutI32(const char* key, int32_t value) override;
  void PutDword(const char* key, uint32_t value) override;
  void PutLong(const char* key, int32_t value) override;

  std::vector<uint8_t> GetBlob(const char* key);
  void PutBlob(const char* key, const uint8_t* bytes, size_t length);

  // "LevelRange" = mode; with both low and high (4 bytes each) also
  // "LevelRangeLow" and "LevelRangeHigh", the bytes packed little-endian.
  void PutLevelRange(uint16_t mode, const uint8_t* low, const uint8_t* high);

  bool HasTree() const;
  bool TempTintMode() const override { return wbTempTint != 0; }
  bool AeAtStart() const override { return aeAtStart != 0; }
  const wchar_t* modelName() const { return modelName_; }
  char backend() const { return options_.backend; }
  const std::string& argument() const { return options_.argument; }

  // Written during construction only.
  uint8_t wbTempTint = 1;
  uint8_t aeAtStart = 1;
  uint8_t updateFirmware = 0;
  uint8_t god = 0;
  // Set by the camera option RAW while the camera runs.
  std::atomic<uint8_t> rawOutput{0};

 private:
  using Tree = boost::property_tree::ptree;

  void OpenBackend();
  void LoadFile();
  void OpenRegistry();

  template <typename T, typename Fit>
  T Get(const char* key, T def, Fit fit);
  void Put(const char* key, std::string text);
  std::optional<uint32_t> RegistryDword(const char* key) const;

  std::optional<uint32_t> EepromAddress() const;
  HRESULT DumpEeprom(CfgAreaAccess* camera);
  HRESULT DumpRegistry();
  HRESULT DumpBackendFile();
  SettingsFormat FileFormat() const;
  // The tree as INI or JSON text; false with the error logged under logName.
  bool TreeText(SettingsFormat format, std::string& text, const char* logName) const;
  // Writes the text at the key; refuses a key no file carries back and a
  // key whose node holds others. Caller holds mutex_.
  void PutLocked(const char* key, std::string text);

  const wchar_t* modelName_;
  ImplcfgOptions options_;

  // Guards the tree; held for one tree access only, with no other lock
  // taken and no file, registry or device transfer made while it is held.
  mutable std::mutex mutex_;
  std::unique_ptr<Tree> tree_ NEBRYX_GUARDED_BY(mutex_);  // null: nothing is read or persisted
  RegistryKey registryKey_;

  // Serialises dump and init with their transfers; mutex_ may be taken
  // while it is held, never the other way round.
  std::mutex ioMutex_;
  // The back end's file exists but could not be read: its error, which
  // every dump answers. S_OK once read (or when there is no file).
  HRESULT unreadFile_ NEBRYX_GUARDED_BY(ioMutex_) = S_OK;
  // The file held what the tree lacks (damaged, or entries dropped): the
  // first dump keeps a copy before it replaces the file.
  bool keepCopy_ NEBRYX_GUARDED_BY(ioMutex_) = false;
  // init has read the configuration area, so what is there (a block or
  // none) is known; until then a dump could overwrite unread settings.
  bool eepromRead_ NEBRYX_GUARDED_BY(ioMutex_) = false;
};
