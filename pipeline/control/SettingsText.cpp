#include "pipeline/control/SettingsText.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <sstream>

namespace {

using Tree = boost::property_tree::ptree;
using boost::property_tree::ptree_error;

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The deepest nesting of arrays and objects the JSON reader would enter.
// The reader stops at the first syntax error, so counting the brackets
// outside strings up to any point gives its depth there. Like the reader,
// a text starting with 0xEF loses its first three bytes.
int JsonDepth(std::string_view text) {
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF)
    text.remove_prefix(std::min<size_t>(3, text.size()));
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Whole UTF-8 sequences as the JSON reader checks them: a lead byte and
// the number of continuation bytes it announces.
bool IsUtf8Sequence(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    int trailing = 0;
    if (c <= 0x7F)
      trailing = 0;
    else if (c >= 0xC0 && c <= 0xDF)
      trailing = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      trailing = 2;
    else if (c >= 0xF0 && c <= 0xF7)
      trailing = 3;
    else
      return false;
    for (; trailing > 0; --trailing, ++i)
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

// One entry and what lies below it, at the given depth (top level 1).
bool Carried(const std::string& name, const Tree& node, SettingsFormat format, int depth) {
  if (!IsSettingsName(name)) return false;
  if (node.empty()) return IsSettingsValue(node.data(), format);
  // A node with children is a section or an object; its text would be lost.
  if (!node.data().empty()) return false;
  const int deepest = format == SettingsFormat::Ini ? 1 : SETTINGS_MAX_DEPTH - 1;
  if (depth > deepest) return false;
  return std::all_of(node.begin(), node.end(), [&](const Tree::value_type& child) {
    return Carried(child.first, child.second, format, depth + 1);
  });
}

const char* FormatName(SettingsFormat format) { return format == SettingsFormat::Ini ? "INI" : "JSON"; }

}  // namespace

bool IsSettingsName(std::string_view name) {
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c >= 0x20 && c <= 0x7E && std::string_view(".=[];#\"\\").find(c) == std::string_view::npos;
  });
}

bool IsSettingsValue(std::string_view value, SettingsFormat format) {
  if (format == SettingsFormat::Json) return IsUtf8Sequence(value);
  if (value.empty()) return true;
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  if (isBlank(value.front()) || isBlank(value.back())) return false;
  return std::none_of(value.begin(), value.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
}

bool PutSetting(Tree& tree, std::string_view name, std::string text) {
  if (!IsSettingsName(name)) return false;
  // A settings name holds no '.', so it addresses a top-level node.
  const std::string key(name);
  const boost::optional<Tree&> node = tree.get_child_optional(key);
  if (node && !node->empty()) return false;
  tree.put(key, std::move(text));
  return true;
}

bool ReadSettingsText(std::string_view text, SettingsFormat format, Tree& tree) {
  // Not a text file: a written copy would lose what follows the NUL.
  if (text.find('\0') != std::string_view::npos) throw ptree_error("NUL in the text");
  Tree loaded;
  if (!IsBlank(text)) {
    if (format == SettingsFormat::Json && JsonDepth(text) > SETTINGS_MAX_DEPTH)
      throw ptree_error("nested deeper than the settings allow");
    std::istringstream in{std::string(text)};
    if (format == SettingsFormat::Json)
      boost::property_tree::read_json(in, loaded);
    else
      boost::property_tree::read_ini(in, loaded);
    if (!loaded.data().empty()) throw ptree_error("not an object or an array");
  }
  bool dropped = false;
  for (auto it = loaded.begin(); it != loaded.end();) {
    if (Carried(it->first, it->second, format, 1)) {
      ++it;
    } else {
      it = loaded.erase(it);
      dropped = true;
    }
  }
  tree.swap(loaded);
  return dropped;
}

std::string SettingsTreeText(const Tree& tree, SettingsFormat format) {
  const bool carried = tree.data().empty() && std::all_of(tree.begin(), tree.end(), [&](const Tree::value_type& e) {
                         return Carried(e.first, e.second, format, 1);
                       });
  if (!carried) throw ptree_error(std::string("a setting cannot be written as ") + FormatName(format));
  std::ostringstream out;
  if (format == SettingsFormat::Json)
    boost::property_tree::write_json(out, tree);
  else
    boost::property_tree::write_ini(out, tree);
  return out.str();
}
