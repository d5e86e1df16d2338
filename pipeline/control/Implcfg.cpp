#include "pipeline/control/Implcfg.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <stdexcept>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/SettingsFile.h"
#include "pipeline/control/TextCodePage.h"

namespace {

void LogBackend(const char* function, char backend, const std::string& argument) {
  if (LogInfoOn()) LogMessage("%s: %c, %s", function, backend, argument.c_str());
}

bool IsJsonName(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot != std::string::npos && boost::algorithm::iequals(name.substr(dot), ".json");
}

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

Implcfg::Implcfg(const wchar_t* modelName, const wchar_t* options) : modelName_(modelName) {
  if (options && *options) parse(options);
  if (updateFirmware) return;
  OpenBackend();
}

Implcfg::~Implcfg() = default;

void Implcfg::parse(const wchar_t* options) {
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
  tree_ = std::make_unique<Tree>();
  try {
    const std::optional<std::string> text = ReadSettingsFile(path);
    if (!text) throw std::runtime_error("cannot read the file");
    // Not a text file: a written copy would lose what follows the NUL.
    if (text->find('\0') != std::string::npos) throw std::runtime_error("NUL in the file");
    if (IsBlank(*text)) return;
    std::istringstream in(*text);
    if (options_.backend == IMPLCFG_JSON)
      boost::property_tree::read_json(in, *tree_);
    else
      boost::property_tree::read_ini(in, *tree_);
  } catch (const std::exception& e) {
    if (LogErrorOn())
      LogMessage("%s: ex = %s, %c, %s", "Implcfg", e.what(), options_.backend, path.c_str());
    tree_->clear();
    // Kept aside at the first dump rather than overwritten.
    fileUnreadable_ = SettingsFileExists(path);
  }
}

void Implcfg::OpenRegistry() {
  std::wstring subKey = WideText(options_.argument);
  if (subKey.empty()) subKey = std::wstring(L"Software\\VARDENT\\dshow\\") + (modelName_ ? modelName_ : L"");
  registryKey_ = RegistryKey::Create(HKEY_CURRENT_USER, subKey.c_str());
  if (registryKey_) tree_ = std::make_unique<Tree>();
}

bool Implcfg::HasTree() const {
  std::lock_guard lock(mutex_);
  return tree_ != nullptr;
}

bool Implcfg::TreeText(bool json, std::string& text, const char* logName) const {
  std::lock_guard lock(mutex_);
  try {
    std::ostringstream out;
    if (json)
      boost::property_tree::write_json(out, *tree_);
    else
      boost::property_tree::write_ini(out, *tree_);
    text = out.str();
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
  std::string text;
  if (!TreeText(options_.backend == IMPLCFG_JSON, text, "dump")) return E_INVALIDARG;
  if (fileUnreadable_) {
    if (!KeepBadSettingsFile(path) && SettingsFileExists(path)) {
      if (LogErrorOn()) LogMessage("%s: ex = cannot keep %s aside", "dump", path.c_str());
      return E_INVALIDARG;
    }
    fileUnreadable_ = false;
  }
  if (!ReplaceSettingsFile(path, text)) {
    if (LogErrorOn()) LogMessage("%s: ex = cannot write %s", "dump", path.c_str());
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT Implcfg::DumpFile(const char* fileName) {
  const std::string name = fileName ? fileName : "";
  if (LogInfoOn()) LogMessage("%s: %s", "dump", name.c_str());
  if (!HasTree() || name.empty()) return E_FAIL;
  std::lock_guard io(ioMutex_);
  std::string text;
  if (!TreeText(IsJsonName(name), text, "dump")) return E_FAIL;
  if (!ReplaceSettingsFile(name, text)) {
    if (LogErrorOn()) LogMessage("%s: ex = cannot write %s", "dump", name.c_str());
    return E_FAIL;
  }
  return S_OK;
}
