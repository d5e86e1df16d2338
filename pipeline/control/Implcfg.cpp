/*
 * Keeps the settings in a property tree and ties it to one backend chosen by the option text:
 * EEPROM, registry, or an INI or JSON file. Construction parses the options, then opens the
 * backend; only a file is read at that point. A dump turns the tree into text under mutex_ and
 * writes it out under ioMutex_, taken first, so the tree is not locked during the file write. Two
 * results of loading, unreadFile_ and keepCopy_, later decide whether the file may be replaced.
 */
#include "pipeline/control/Implcfg.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/ptree.hpp>

#include <stdexcept>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/SettingsFile.h"
#include "pipeline/control/SettingsText.h"
#include "pipeline/control/TextCodePage.h"

namespace {

void LogBackend(const char* function, char backend, const std::string& argument) {
  if (LogInfoOn()) LogMessage("%s: %c, %s", function, backend, argument.c_str());
}

// Only the last extension counts, in any case: "a.JSON" is JSON, "a.json.bak" is not.
bool IsJsonName(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot != std::string::npos && boost::algorithm::iequals(name.substr(dot), ".json");
}

}  // namespace

Implcfg::Implcfg(const wchar_t* modelName, const wchar_t* options) : modelName_(modelName) {
  if (options && *options) parse(options);
  // For a firmware update no backend is opened, so there is no tree and dump returns E_INVALIDARG.
  if (updateFirmware) return;
  OpenBackend();
}

Implcfg::~Implcfg() = default;

void Implcfg::parse(const wchar_t* options) {
  // A null text is parsed as an empty one. The backend is not reopened here, so a later call
  // leaves an existing tree as it is.
  ParseImplcfgOptions(NarrowText(options ? options : L""), options_);
  wbTempTint = options_.wbTempTint;
  aeAtStart = options_.aeAtStart;
  updateFirmware = options_.updateFirmware;
  god = options_.god;
}

void Implcfg::OpenBackend() {
  const char backend = options_.backend;
  if (backend == IMPLCFG_NONE) return;
  LogBackend("Implcfg", backend, options_.argument);
  if (backend == IMPLCFG_EEPROM)
    tree_ = std::make_unique<Tree>();  // filled by init at device open
  else if (backend == IMPLCFG_REGISTRY)
    OpenRegistry();
  else
    LoadFile();
}

void Implcfg::LoadFile() {
  const std::string& path = options_.argument;
  if (path.empty()) return;
  // Created before the read, so a missing file leaves an empty tree and the first dump can create
  // the file.
  tree_ = std::make_unique<Tree>();
  const SettingsFileText file = ReadSettingsFile(path);
  if (file.state == SettingsFileText::Missing) return;
  if (file.state == SettingsFileText::Unreadable) {
    // The file may hold the user's settings: never written over by a
    // store that has not read it.
    unreadFile_ = file.error;
    if (LogErrorOn())
      LogMessage("%s: ex = cannot read the file (0x%08lx), %c, %s", "Implcfg",
                 static_cast<unsigned long>(file.error), options_.backend, path.c_str());
    return;
  }
  try {
    // Thrown so that an oversized file takes the same path as one that fails to parse.
    if (file.state == SettingsFileText::TooLarge) throw std::length_error("the file is too large");
    // Entries the format could not write back are left to the kept copy.
    keepCopy_ = ReadSettingsText(file.text, FileFormat(), *tree_);
    if (keepCopy_ && LogErrorOn())
      LogMessage("%s: entries dropped, kept aside at the first dump, %c, %s", "Implcfg", options_.backend,
                 path.c_str());
  } catch (const std::exception& e) {
    if (LogErrorOn())
      LogMessage("%s: ex = %s, %c, %s", "Implcfg", e.what(), options_.backend, path.c_str());
    // Drops entries read before the failure, so no half-read settings are used.
    tree_->clear();
    keepCopy_ = true;  // kept aside at the first dump rather than overwritten
  }
}

void Implcfg::OpenRegistry() {
  std::wstring subKey = WideText(options_.argument);
  if (subKey.empty()) subKey = std::wstring(L"Software\\VARDENT\\dshow\\") + (modelName_ ? modelName_ : L"");
  registryKey_ = RegistryKey::Create(HKEY_CURRENT_USER, subKey.c_str());
  // If the key cannot be created there is no tree either, and HasTree reports false.
  if (registryKey_) tree_ = std::make_unique<Tree>();
}

bool Implcfg::HasTree() const {
  std::lock_guard lock(mutex_);
  return tree_ != nullptr;
}

SettingsFormat Implcfg::FileFormat() const {
  return options_.backend == IMPLCFG_JSON ? SettingsFormat::Json : SettingsFormat::Ini;
}

// The tree must exist: callers check HasTree first. A tree the format cannot express gives false,
// and text keeps its old content.
bool Implcfg::TreeText(SettingsFormat format, std::string& text, const char* logName) const {
  std::lock_guard lock(mutex_);
  try {
    text = SettingsTreeText(*tree_, format);
    return true;
  } catch (const std::exception& e) {
    if (LogErrorOn()) LogMessage("%s: ex = %s", logName, e.what());
    return false;
  }
}

HRESULT Implcfg::dump(CfgAreaAccess* camera) {
  LogBackend("dump", options_.backend, options_.argument);
  std::lock_guard io(ioMutex_);
  if (!HasTree()) return E_INVALIDARG;
  if (options_.backend == IMPLCFG_EEPROM) return DumpEeprom(camera);
  if (registryKey_) return DumpRegistry();
  if ((options_.backend == IMPLCFG_INI || options_.backend == IMPLCFG_JSON) && !options_.argument.empty())
    return DumpBackendFile();
  return E_INVALIDARG;
}

HRESULT Implcfg::DumpBackendFile() {
  const std::string& path = options_.argument;
  // Returns the error of the failed load at every dump, so the unread file stays as it is.
  if (FAILED(unreadFile_)) {
    if (LogErrorOn())
      LogMessage("%s: ex = %s was not read (0x%08lx), kept", "dump", path.c_str(),
                 static_cast<unsigned long>(unreadFile_));
    return unreadFile_;
  }
  std::string text;
  // Comes before anything touches the disk, so a failed conversion leaves the file in place.
  if (!TreeText(FileFormat(), text, "dump")) return E_INVALIDARG;
  if (keepCopy_) {
    const HRESULT kept = KeepSettingsCopy(path);
    if (FAILED(kept)) {
      if (LogErrorOn())
        LogMessage("%s: ex = cannot keep %s aside (0x%08lx)", "dump", path.c_str(), static_cast<unsigned long>(kept));
      return kept;
    }
    // Cleared only once the copy was made; after a failure the next dump tries again before it
    // writes.
    keepCopy_ = false;
  }
  const HRESULT hr = ReplaceSettingsFile(path, text);
  if (FAILED(hr) && LogErrorOn())
    LogMessage("%s: ex = cannot write %s (0x%08lx)", "dump", path.c_str(), static_cast<unsigned long>(hr));
  return hr;
}

HRESULT Implcfg::DumpFile(const char* fileName) {
  const std::string name = fileName ? fileName : "";
  if (LogInfoOn()) LogMessage("%s: %s", "dump", name.c_str());
  if (!HasTree() || name.empty()) return E_FAIL;
  std::lock_guard io(ioMutex_);
  std::string text;
  // The name given here picks the format, not the backend: a tree loaded from INI is written as
  // JSON to "out.json", and any other extension gives INI.
  if (!TreeText(IsJsonName(name) ? SettingsFormat::Json : SettingsFormat::Ini, text, "dump")) return E_FAIL;
  const HRESULT hr = ReplaceSettingsFile(name, text);
  if (FAILED(hr) && LogErrorOn())
    LogMessage("%s: ex = cannot write %s (0x%08lx)", "dump", name.c_str(), static_cast<unsigned long>(hr));
  return hr;
}
