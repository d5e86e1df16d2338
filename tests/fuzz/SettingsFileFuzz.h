// One settings file read in its format: a damaged text is refused, any
// other tree writes back as it was read, in its own format and, when the
// other writer takes it, in that one too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/FuzzCheck.h"

inline void FuzzSettingsFile(const uint8_t* data, size_t size, SettingsFormat format) {
  using namespace fuzzcheck;
  Tree tree;
  try {
    ReadSettingsText(std::string_view(reinterpret_cast<const char*>(data), size), format, tree);
  } catch (const boost::property_tree::ptree_error&) {
    Require(tree.empty(), "a refused text leaves the tree");
    return;
  }
  RequireRoundTrip(tree, format, true);
  const SettingsFormat other = format == SettingsFormat::Ini ? SettingsFormat::Json : SettingsFormat::Ini;
  RoundTripWhenWritten(tree, other, false);
}
