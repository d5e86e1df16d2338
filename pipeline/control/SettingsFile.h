// Whole-file reads and safe replacement of the settings files. Another
// store or program may hold the same file: reads share it fully and both
// directions retry briefly while it is held.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

bool SettingsFileExists(const std::string& path);

struct SettingsFileText {
  enum State { Read, Missing, TooLarge, Unreadable };
  State state = Missing;
  HRESULT error = S_OK;  // the system's error when Unreadable
  std::string text;      // when Read: the bytes, without a leading UTF-8 mark
};

// Settings files are small; anything larger is not one of ours.
constexpr LONGLONG SETTINGS_FILE_MAX_SIZE = 64 << 20;

SettingsFileText ReadSettingsFile(const std::string& path);

// Writes the text to a temporary file of this writer's own and moves it
// over the file, so the file is always either the old one or the new one.
// S_OK, or the system's error as an HRESULT.
HRESULT ReplaceSettingsFile(const std::string& path, std::string_view text);

// Copies the file to "<path>.bad"; earlier copies move on to "<path>.bad.1"
// up to "<path>.bad.4", and only a copy older than those is dropped.
// S_FALSE when there is no file, else S_OK or the system's error.
HRESULT KeepSettingsCopy(const std::string& path);
