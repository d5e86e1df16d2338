// The EEPROM back end: one CfbzBlock in the camera's configuration area.
#include <boost/property_tree/ptree.hpp>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/CfbzBlock.h"
#include "pipeline/control/DecimalText.h"
#include "pipeline/control/Implcfg.h"

namespace {

bool Fits(uint32_t address, uint32_t length) {
  return length <= CFG_AREA_USER_SIZE && address <= CFG_AREA_USER_SIZE - length;
}

}  // namespace

// The argument as a signed decimal address, 0 when empty; an address that
// is not a number or lies outside the area would wrap onto the name block.
std::optional<uint32_t> Implcfg::EepromAddress() const {
  if (options_.argument.empty()) return 0u;
  int64_t v = 0;
  if (!ParseDecimal(options_.argument, v) || v < 0 || v >= CFG_AREA_USER_SIZE) {
    if (LogErrorOn()) LogMessage("%s: address refused, %s", "Implcfg", options_.argument.c_str());
    return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

void Implcfg::init(CfgAreaAccess* camera) {
  if (LogInfoOn()) LogMessage("%s: %c, %s", "init", options_.backend, options_.argument.c_str());
  std::lock_guard io(ioMutex_);
  if (!HasTree() || options_.backend != IMPLCFG_EEPROM) return;
  eepromRead_ = false;
  const std::optional<uint32_t> address = EepromAddress();
  if (!camera || !address) return;
  // No block fits there: nothing to read or to lose.
  if (!Fits(*address, CFBZ_HEADER_SIZE)) {
    eepromRead_ = true;
    return;
  }

  uint8_t header[CFBZ_HEADER_SIZE] = {};
  HRESULT got = camera->ReadEEPROM(static_cast<int32_t>(*address), header, sizeof header);
  if (got != static_cast<HRESULT>(sizeof header)) {
    if (LogErrorOn()) LogMessage("%s: read failed, 0x%08lx", "init", static_cast<unsigned long>(got));
    return;
  }
  const std::optional<CfbzHeader> h = ReadCfbzHeader(header, sizeof header);
  if (!h || !Fits(*address + CFBZ_HEADER_SIZE, h->compressedSize)) {
    eepromRead_ = true;  // no block, or a damaged one
    return;
  }

  std::vector<uint8_t> body(h->compressedSize);
  got = camera->ReadEEPROM(static_cast<int32_t>(*address + CFBZ_HEADER_SIZE), body.data(),
                           h->compressedSize);
  if (got != static_cast<HRESULT>(h->compressedSize)) {
    if (LogErrorOn()) LogMessage("%s: read failed, 0x%08lx", "init", static_cast<unsigned long>(got));
    return;
  }
  eepromRead_ = true;
  const std::string text = UnpackCfbzText(*h, body.data(), body.size());
  if (text.empty()) return;

  Tree loaded;
  try {
    ReadSettingsText(text, SettingsFormat::Ini, loaded);
  } catch (const std::exception& e) {
    if (LogErrorOn())
      LogMessage("%s: ex = %s, %c, %s", "init", e.what(), options_.backend, options_.argument.c_str());
    loaded.clear();
  }
  std::lock_guard lock(mutex_);
  tree_->swap(loaded);
}

HRESULT Implcfg::DumpEeprom(CfgAreaAccess* camera) {
  const std::optional<uint32_t> address = EepromAddress();
  if (!address) return E_INVALIDARG;
  // The block on the camera may hold the user's settings that init did not
  // read (a failed read, or no init at all): keep it.
  if (!eepromRead_) {
    if (LogErrorOn()) LogMessage("%s: the block was not read, kept", "dump");
    return E_UNEXPECTED;
  }
  std::string text;
  TreeText(SettingsFormat::Ini, text, "dump");
  if (text.empty()) return E_INVALIDARG;
  if (text.size() >= CFBZ_SIZE_LIMIT) {
    if (LogErrorOn()) LogMessage("%s: %u bytes of settings do not fit, block kept", "dump",
                                 static_cast<unsigned>(text.size()));
    return E_INVALIDARG;
  }
  const std::optional<std::vector<uint8_t>> block = PackCfbzBlock(text);
  if (!block) {
    if (LogErrorOn()) LogMessage("%s: no block of %u bytes of settings, block kept", "dump",
                                 static_cast<unsigned>(text.size()));
    return E_INVALIDARG;
  }
  const uint32_t size = static_cast<uint32_t>(block->size());
  if (!Fits(*address, size)) {
    if (LogErrorOn()) LogMessage("%s: %u bytes at %u leave the area, block kept", "dump", size, *address);
    return E_INVALIDARG;
  }
  if (!camera) return E_INVALIDARG;
  const HRESULT hr = camera->WriteEEPROM(static_cast<int32_t>(*address), block->data(), size);
  if (FAILED(hr)) return hr;
  return hr == static_cast<HRESULT>(size) ? S_OK : E_FAIL;
}
