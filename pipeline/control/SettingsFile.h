// Whole-file reads and safe replacement of the settings files.
#pragma once
#include <optional>
#include <string>
#include <string_view>

bool SettingsFileExists(const std::string& path);

// The file's bytes, without a leading UTF-8 byte-order mark; nothing when
// it cannot be read.
std::optional<std::string> ReadSettingsFile(const std::string& path);

// Writes the text to "<path>.tmp" and moves it over the file, so the old
// file stays whole until the new one is complete.
bool ReplaceSettingsFile(const std::string& path, std::string_view text);

// Moves the file to "<path>.bad" (replacing an older one).
bool KeepBadSettingsFile(const std::string& path);
