#include "core/YuvTables.h"

int32_t YuvTable1164[256];
int32_t YuvTable0391[256];
int32_t YuvTable0813[256];
int32_t YuvTable1596[256];
int32_t YuvTable2018[256];

// Filled by the ordered start-up sequence (core/StaticInit.cpp), whose
// objects come with every link of the module's libraries.
void FillYuvTables() {
  for (int b = 0; b < 256; ++b) {
    // Single precision, truncated toward zero.
    YuvTable1164[b] = static_cast<int32_t>(static_cast<float>(b - 16) * 1.164f);
    YuvTable0391[b] = static_cast<int32_t>(static_cast<float>(b - 128) * 0.391f);
    YuvTable0813[b] = static_cast<int32_t>(static_cast<float>(b - 128) * 0.813f);
    YuvTable1596[b] = static_cast<int32_t>(static_cast<float>(b - 128) * 1.596f);
    YuvTable2018[b] = static_cast<int32_t>(static_cast<float>(b - 128) * 2.018f);
  }
}
