// Pixel sizes of the pages at the screen's resolution.
#pragma once
#include <windows.h>

#include "core/ProcessFlags.h"

// A size given for 96 dpi, at the screen's dpi.
inline int ScaleByDpi(int size) { return MulDiv(size, ScreenDpiX, 96); }
