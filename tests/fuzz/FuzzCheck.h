// Checks shared by the fuzz targets: a broken rule aborts with its name,
// which libFuzzer reports as a crash with the input that broke it.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pipeline/control/SettingsText.h"

namespace fuzzcheck {

using Tree = boost::property_tree::ptree;

inline void Require(bool ok, const char* rule) {
  if (ok) return;
  std::fprintf(stderr, "broken: %s\n", rule);
  std::abort();
}

// The same entries at every level, in any order.
inline bool SameEntries(const Tree& a, const Tree& b) {
  if (a.data() != b.data() || a.size() != b.size()) return false;
  using Entry = const Tree::value_type*;
  std::vector<Entry> x, y;
  for (const auto& e : a) x.push_back(&e);
  for (const auto& e : b) y.push_back(&e);
  const auto byName = [](Entry l, Entry r) { return l->first < r->first; };
  std::stable_sort(x.begin(), x.end(), byName);
  std::stable_sort(y.begin(), y.end(), byName);
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i]->first != y[i]->first || !SameEntries(x[i]->second, y[i]->second)) return false;
  return true;
}

// The tree written in the format reads back as the same tree (in the same
// order when ordered), and writes as the same text again.
inline void RequireRoundTrip(const Tree& tree, SettingsFormat format, bool ordered) {
  const std::string text = SettingsTreeText(tree, format);
  Tree back;
  bool dropped = true;
  try {
    dropped = ReadSettingsText(text, format, back);
  } catch (...) {
    Require(false, "a written text reads back");
  }
  Require(!dropped, "nothing written is dropped when read back");
  Require(ordered ? back == tree : SameEntries(back, tree), "a written tree reads back unchanged");
  Require(SettingsTreeText(back, format) == text, "a tree read back writes the same text");
}

// Round trip into the format when its writer takes the tree at all.
inline void RoundTripWhenWritten(const Tree& tree, SettingsFormat format, bool ordered) {
  try {
    SettingsTreeText(tree, format);
  } catch (const boost::property_tree::ptree_error&) {
    return;
  }
  RequireRoundTrip(tree, format, ordered);
}

}  // namespace fuzzcheck
