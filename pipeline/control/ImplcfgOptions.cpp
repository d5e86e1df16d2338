/*
 * Turns the option text into an ImplcfgOptions: the text is cut to the length limit, split at ';'
 * and then at '=', and its items are applied from left to right. Unknown keys and items of more
 * than two parts are skipped without a report. The pieces are views into the caller's text, which
 * must outlive the call; only the back end's argument is copied out.
 */
#include "pipeline/control/ImplcfgOptions.h"

#include <boost/algorithm/string/split.hpp>

#include <vector>

#include "core/LogFlags.h"
#include "core/TraceLog.h"

namespace {

bool IsBackendName(std::string_view name) {
  return name == "eeprom" || name == "ini" || name == "json" || name == "registry";
}

void ApplyItem(const std::vector<std::string_view>& parts, ImplcfgOptions& o) {
  const std::string_view key = parts[0];
  if (IsBackendName(key)) {
    // The first letters of the four names are the ImplcfgBackend values, so a new name needs a
    // first letter of its own.
    o.backend = key[0];
    if (parts.size() == 2) o.argument.assign(parts[1]);
    if (LogInfoOn()) LogMessage("%s: %c, %s", "parse", o.backend, o.argument.c_str());
    return;
  }
  // Only a back end may stand alone; the other keys need a value part.
  if (parts.size() != 2) return;
  const std::string_view value = parts[1];
  if (key == "wb") {
    if (value == "temptint") o.wbTempTint = 1;
    else if (value == "rgb") o.wbTempTint = 0;
  } else if (key == "ae") {
    if (value == "false") o.aeAtStart = 0;
  } else if (key == "updatefw") {
    o.updateFirmware = 1;
  } else if (key == "god") {
    o.god = 1;
  }
}

// A text cut at the limit would turn a path or address into another one:
// the item the cut falls into is dropped.
std::string_view WithinLimit(std::string_view text) {
  if (text.size() <= IMPLCFG_OPTIONS_MAX) return text;
  // A ';' right at the limit means that the last item ends there and is whole.
  if (text[IMPLCFG_OPTIONS_MAX] == ';') return text.substr(0, IMPLCFG_OPTIONS_MAX);
  const size_t lastEnd = text.substr(0, IMPLCFG_OPTIONS_MAX).find_last_of(';');
  // Without a ';' the text is a single item that is too long, and nothing of it is kept.
  return lastEnd == std::string_view::npos ? std::string_view() : text.substr(0, lastEnd);
}

}  // namespace

void ParseImplcfgOptions(std::string_view text, ImplcfgOptions& options) {
  std::vector<std::string_view> items;
  boost::algorithm::split(items, WithinLimit(text), [](char c) { return c == ';'; });
  for (std::string_view item : items) {
    // Splitting gives empty items for an empty text, a doubled ';' or one at the end.
    if (item.empty()) continue;
    std::vector<std::string_view> parts;
    boost::algorithm::split(parts, item, [](char c) { return c == '='; });
    if (parts.size() > 2) continue;
    ApplyItem(parts, options);
  }
}
