// The preset table through IQuillonPreset: count, identity, records, save,
// load, overwrite and import, and the factory settings. The table lives in
// the pipeline helper; every change ends with SavePresets, so the store
// holds the table as it is.
//
// Threads: the caller's. Loading on a started camera restarts the camera's
// threads like a restarting option, so it refuses to run on one of them.
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <vector>

#include "core/BaseImpl.h"
#include "core/CameraEvent.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "pipeline/control/PLHlperBase.h"
#include "pipeline/control/PresetFile.h"

namespace {

bool SameName(const PresetRecord& a, const PresetRecord& b) {
  return std::wcsncmp(a.name, b.name, PRESET_NAME_UNITS) == 0;
}

// The caller's name with its terminator; a longer one is cut to 127 units.
void CopyCallerName(PresetRecord& record, const wchar_t* name) {
  std::memset(record.name, 0, sizeof record.name);
  const size_t length = wcsnlen(name, PRESET_NAME_UNITS - 1);
  std::memcpy(record.name, name, length * sizeof(wchar_t));
}

}  // namespace

int32_t STDMETHODCALLTYPE BaseImpl::get_PresetCount() {
  return helper ? static_cast<int32_t>(helper->presets.size()) : 0;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_PresetIdentity(wchar_t* buffer) {
  if (!buffer) return E_POINTER;
  std::memset(buffer, 0, PRESET_IDENTITY_UNITS * sizeof(wchar_t));
  if (helper)
    std::memcpy(buffer, helper->presetTableName, (PRESET_IDENTITY_UNITS - 1) * sizeof(wchar_t));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Preset(uint32_t index, void* record) {
  if (!record) return E_POINTER;
  if (!helper || index >= helper->presets.size()) {
    std::memset(record, 0, PRESET_RECORD_SIZE);
    return S_OK;
  }
  std::memcpy(record, &helper->presets[index], PRESET_RECORD_SIZE);
  return S_OK;
}

int32_t STDMETHODCALLTYPE BaseImpl::SavePreset(const wchar_t* name) {
  if (!name || !helper || !helper->Context()) return -1;
  PresetRecord record;
  helper->FillPresetRecord(&record);
  CopyCallerName(record, name);
  if (record.name[0] == 0) return -2;
  for (const PresetRecord& stored : helper->presets)
    if (SameName(stored, record)) return -3;
  try {
    helper->presets.push_back(record);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return helper->SavePresets();
}

int32_t STDMETHODCALLTYPE BaseImpl::OverwritePreset(uint32_t index) {
  if (!helper) return -1;
  PresetRecord record;
  helper->FillPresetRecord(&record);
  if (index >= helper->presets.size()) return -1;
  PresetRecord& stored = helper->presets[index];
  std::memcpy(record.name, stored.name, sizeof record.name);
  stored = record;
  return helper->SavePresets();
}

int32_t STDMETHODCALLTYPE BaseImpl::ImportPresets(const void* records, uint32_t count) {
  if (!helper) return -1;
  std::vector<PresetRecord> table;
  if (count) {
    if (!records) return -1;
    try {
      table.resize(count);
    } catch (const std::bad_alloc&) {
      return -1;
    } catch (const std::length_error&) {
      return -1;
    }
    std::memcpy(table.data(), records, size_t(count) * PRESET_RECORD_SIZE);
    for (PresetRecord& r : table) {
      TerminatePresetName(r);
      ClearPresetVignetting(r);
    }
  }
  helper->presets.swap(table);
  return helper->SavePresets();
}

void BaseImpl::FactoryReset() {
  optDdrDepth = 0;
  PlContextBase* ctx = Context();
  PL_SetDfcStatus(ctx, -1);
  PL_SetFfcStatus(ctx, -1);
  RaiseEvent(EVENT_FACTORY);
}

int32_t STDMETHODCALLTYPE BaseImpl::LoadPreset(int32_t index) {
  if (!helper) return -1;
  if (started) {
    const HRESULT wrong = CheckWrongThread();
    if (FAILED(wrong)) return wrong;
  }
  std::unique_lock<std::recursive_mutex> control = ControlLock();
  const uint8_t before = helper->pixelFormat;
  uint8_t format = before;
  const int32_t r = helper->ApplyPreset(index, started != 0, &format);
  if (r < 0) return r;
  const bool factory = index == -1;
  if (!started) {
    if (factory) FactoryReset();
    return S_OK;
  }
  if (!factory && format == before) return S_OK;

  stop_step();
  if (factory) {
    FactoryReset();
    // The ROI is taken and written again with the first frame.
    std::lock_guard<std::mutex> lock(model->mutex);
    model->roiPending = 1;
  }
  helper->SetPixelFormat(format, true, true);
  started = 1;
  const int32_t hr = start_step(false, factory);
  if (factory) ApplyDdrMode();
  if (hr < 0) {
    if (LogErrorOn()) LogMessage("%s: restart, hr = 0x%08x", "LoadPreset", static_cast<unsigned>(hr));
    return hr;
  }
  return S_OK;
}
