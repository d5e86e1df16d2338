// The registry back end's dump: top-level values only.
#include <boost/property_tree/ptree.hpp>

#include <utility>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "pipeline/control/DecimalText.h"
#include "pipeline/control/HexBlob.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/TextCodePage.h"

// Names and texts are copied under mutex_ and written after it is released, so a slow registry
// does not hold up getters and setters.
HRESULT Implcfg::DumpRegistry() {
  std::vector<std::pair<std::string, std::string>> values;
  {
    std::lock_guard lock(mutex_);
    for (const auto& node : *tree_) values.emplace_back(node.first, node.second.data());
  }
  // Every value is tried; a write that did not land fails the dump.
  bool allWritten = true;
  for (const auto& [name, text] : values) {
    // A node that only holds others has no text and is skipped, which also keeps front() off an
    // empty string.
    if (text.empty()) continue;
    const std::wstring valueName = WideText(name);
    uint32_t number = 0;
    // A leading 'x' marks blob text, written as binary; other text must parse as a number.
    if (text.front() == 'x') {
      const std::vector<uint8_t> bytes = HexToBlob(text);
      allWritten &= registryKey_.WriteBinary(valueName.c_str(), bytes.data(), bytes.size());
    } else if (DecimalTo(text, number)) {
      // Text that is neither is left out without failing the dump.
      allWritten &= registryKey_.WriteDword(valueName.c_str(), number);
    }
  }
  if (!allWritten && LogErrorOn()) LogMessage("%s: registry writes failed", "dump");
  return allWritten ? S_OK : E_FAIL;
}
