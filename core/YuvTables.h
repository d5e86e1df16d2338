// BT.601 limited-range YUV-to-RGB factor tables, filled by a static
// initialiser and read-only afterwards.
#pragma once
#include <cstdint>

extern int32_t YuvTable1164[256];  // (b - 16) x 1.164
extern int32_t YuvTable0391[256];  // (b - 128) x 0.391
extern int32_t YuvTable0813[256];  // (b - 128) x 0.813
extern int32_t YuvTable1596[256];  // (b - 128) x 1.596
extern int32_t YuvTable2018[256];  // (b - 128) x 2.018

void FillYuvTables();
