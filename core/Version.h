#pragma once

// The SDK version text of the start-up log.
inline constexpr const char* NEBRYX_SDK_VERSION = "1.0.0";
