// Conversions between wide text and the narrow text of the settings store
// (the ANSI code page, as the narrow Win32 calls expect).
#pragma once
#include <string>
#include <string_view>

std::string NarrowText(std::wstring_view text);
std::wstring WideText(std::string_view text);
