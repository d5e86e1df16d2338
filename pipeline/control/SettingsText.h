// The settings tree as INI or JSON text. Both directions keep to what the
// format gives back unchanged, so a file the store writes reads back as the
// same tree, and both bound the nesting, so no text can exhaust the stack
// of the recursive JSON reader and writer. Plain C++ over the tree library.
#pragma once
#include <boost/property_tree/ptree.hpp>

#include <string>
#include <string_view>

enum class SettingsFormat { Ini, Json };

// Deepest nesting a settings text may hold; no real settings file comes near.
constexpr int SETTINGS_MAX_DEPTH = 64;

// A name every format writes and reads back unchanged: printable ASCII with
// no '.', '=', '[', ']', ';', '#', '"' or '\', and no space at either end.
bool IsSettingsName(std::string_view name);

// A value the format writes and reads back unchanged. INI: no control byte
// but an inner tab, no space or tab at either end. JSON: bytes above 0x7F
// only in whole UTF-8 sequences.
bool IsSettingsValue(std::string_view value, SettingsFormat format);

// Writes the text at a top-level name, as the store's setters do; false,
// with the tree unchanged, for a name that is not a settings name and for
// one whose node holds nested settings (it would then hold text as well).
bool PutSetting(boost::property_tree::ptree& tree, std::string_view name, std::string text);

// Fills the tree from the text. Throws (the tree then unchanged) when the
// text is damaged: a NUL byte, a syntax error, nesting deeper than
// SETTINGS_MAX_DEPTH or a JSON value that is not an object or an array.
// Top-level entries the format could not write back unchanged are dropped;
// the result says whether any were.
bool ReadSettingsText(std::string_view text, SettingsFormat format, boost::property_tree::ptree& tree);

// The tree as text. Throws when the tree holds what the format cannot carry
// back unchanged (see the rules above; INI also no deeper than sections).
std::string SettingsTreeText(const boost::property_tree::ptree& tree, SettingsFormat format);
