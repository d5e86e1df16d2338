/*
 * Keeps a camera's presets in memory and moves the whole table to and from one blob of the
 * settings store. The constructor builds the table name first, since both parsing and serializing
 * take it, and then loads. The white-balance mode selects the name suffix and the blob key
 * together, so tables of the two modes do not overwrite each other.
 */
#include "pipeline/control/Preset.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PresetFile.h"

namespace {

constexpr wchar_t kRgbSuffix[] = L"@WBRGB";

bool RgbGainMode(const Implcfg* store) { return store && !store->TempTintMode(); }

}  // namespace

void ClearPresetVignetting(PresetRecord& record) {
  record.params.vignetEnable = 0;
  record.params.vignetAmount = 0.0;
  record.params.vignetMidpoint = 0.0;
}

void TerminatePresetName(PresetRecord& record) { record.name[PRESET_NAME_UNITS - 1] = 0; }

Preset::Preset(Implcfg* store) : presetStore(store) {
  // The identity of a preset image holds 64 units with its terminator.
  constexpr size_t room = PRESET_IDENTITY_UNITS - 1;
  const wchar_t* model = store && store->modelName() ? store->modelName() : L"";
  const size_t suffix = RgbGainMode(store) ? std::wcslen(kRgbSuffix) : 0;
  // Shortens the model, never the suffix: with "@WBRGB" 57 units remain for it. The zeroed array
  // supplies the terminator.
  const size_t length = std::min(std::wcslen(model), room - suffix);
  std::wmemcpy(presetTableName, model, length);
  if (suffix) std::wmemcpy(presetTableName + length, kRgbSuffix, suffix);
  LoadPresets();
}

const char* Preset::BlobKey() const { return RgbGainMode(presetStore) ? "pgt@WBRGB" : "pgt"; }

void Preset::LoadPresets() {
  presets.clear();
  if (!presetStore) return;
  const std::vector<uint8_t> blob = presetStore->GetBlob(BlobKey());
  if (blob.empty()) return;
  const int32_t r = ParsePresets(blob.data(), blob.size(), presetTableName, presets);
  // A refused blob leaves no partly parsed records behind.
  if (r != PRESETS_ACCEPTED) {
    if (LogErrorOn()) LogMessage("%s: refused, %d", "Preset", static_cast<int>(r));
    presets.clear();
    return;
  }
  for (PresetRecord& record : presets) ClearPresetVignetting(record);
}

int32_t Preset::SavePresets() {
  if (!presetStore) return -1;
  // An empty table replaces the stored blob with an empty one, so deleted presets do not return at
  // the next load.
  if (presets.empty()) {
    presetStore->PutBlob(BlobKey(), nullptr, 0);
    return 0;
  }
  uint32_t size = 0;
  uint8_t* image = SerializePresets(presets, presetTableName, &size);
  if (!image) {
    if (LogErrorOn()) LogMessage("%s: no image", "SavePresets");
    return -1;
  }
  presetStore->PutBlob(BlobKey(), image, size);
  // The image belongs to this method once SerializePresets returns it.
  std::free(image);
  return 0;
}
