// Trace dumps of lookup tables, written when LUT logging and verbose
// logging are both on.
#include "core/TraceLog.h"
#include "pipeline/LutBuilders.h"

// Formats a lookup table as log lines of eight index and value pairs. Both dump functions return
// at once when the two flags are not set or the table is null, then step through indices 0 to tmax
// by eight and fetch values through a bounds-checked read.
bool LutDumpOn() { return (LogFlags & LOG_LUT) && (LogFlags & LOG_VERBOSE); }

namespace {

// Reads past tmax give 0, so a last line that is not full prints zeros instead of reading beyond
// the table.
template <class T>
uint32_t At(const T* table, uint32_t i, uint32_t tmax) {
  return i <= tmax ? table[i] : 0;
}

}  // namespace

void DumpLutByte(const char* name, const uint8_t* table, uint32_t tmax) {
  if (!LutDumpOn() || !table) return;
  // The info level is tested again before each line, so a long dump stops once it is switched off.
  for (uint32_t i = 0; i <= tmax && LogInfoOn(); i += 8) {
    LogMessage(
        "%s: [%u] = %u, [%u] = %u, [%u] = %u, [%u] = %u, [%u] = %u, [%u] = %u, "
        "[%u] = %u, [%u] = %u",
        name, i, At(table, i, tmax), i + 1, At(table, i + 1, tmax), i + 2, At(table, i + 2, tmax),
        i + 3, At(table, i + 3, tmax), i + 4, At(table, i + 4, tmax), i + 5, At(table, i + 5, tmax),
        i + 6, At(table, i + 6, tmax), i + 7, At(table, i + 7, tmax));
  }
}

void DumpLutUshort(const char* name, const uint16_t* table, uint32_t tmax) {
  if (!LutDumpOn() || !table) return;
  for (uint32_t i = 0; i <= tmax && LogInfoOn(); i += 8) {
    LogMessage(
        "%s: [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, [%u] = %hu, "
        "[%u] = %hu, [%u] = %hu",
        name, i, uint16_t(At(table, i, tmax)), i + 1, uint16_t(At(table, i + 1, tmax)), i + 2,
        uint16_t(At(table, i + 2, tmax)), i + 3, uint16_t(At(table, i + 3, tmax)), i + 4,
        uint16_t(At(table, i + 4, tmax)), i + 5, uint16_t(At(table, i + 5, tmax)), i + 6,
        uint16_t(At(table, i + 6, tmax)), i + 7, uint16_t(At(table, i + 7, tmax)));
  }
}
