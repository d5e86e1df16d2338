// Builders of the pipeline's lookup tables and the helpers they share.
// Builders compute in double and truncate toward zero; each writes every
// entry once with its final value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipeline/PlContext.h"

// Tone LUT: contrast, then brightness, then gamma, then the optional curve
// (which must hold 2^depth entries). Fills target[0 .. 2^depth - 1].
void CalcToneCurveLut(uint8_t* target, uint8_t depth, int32_t contrast, int32_t brightness,
                      int32_t gamma, const uint8_t* curve);
void CalcToneCurveLut(uint16_t* target, uint8_t depth, int32_t contrast, int32_t brightness,
                      int32_t gamma, const uint16_t* curve);

// ACES tone-mapping curve with white point, exponent and black point.
void GenerateACESCurve(double white, double exponent, double black, uint8_t* table);
void GenerateACESCurve(double white, double exponent, double black, uint16_t* table, uint8_t depth);

// The built-in tone-mapping-1 tables: 256 entries, and 2^depth entries for
// depths 10, 12 and 14; any other depth gets the 16-bit table.
const uint8_t* BuiltinToneTable8();
const uint16_t* BuiltinToneTable16(uint8_t depth);

// The tone curve the tone-mapping bits choose: the user curve, else the
// built-in table (bit 0x80), else the ACES table; null when neither bit is
// set. The 16-bit choice holds 2^depth entries.
const uint8_t* SelectToneCurve8(const PlContextBase& ctx, const uint8_t* aces8);
const uint16_t* SelectToneCurve16(const PlContextBase& ctx, const uint16_t* acesHigh,
                                  uint8_t depth);

// White-balance LUTs for the products g (red, green, blue).
void CalcWhiteBalanceLut(const int64_t* g, uint8_t* const* luts, uint8_t depth);
void CalcWhiteBalanceLut(const int64_t* g, uint16_t* const* luts, uint8_t depth);

// Trace dumps of a table, eight entries a line, when LUT logging is on.
void DumpLutByte(const char* name, const uint8_t* table, uint32_t tmax);
void DumpLutUshort(const char* name, const uint16_t* table, uint32_t tmax);
bool LutDumpOn();

// Entries above tmax repeat entry tmax, so any sample value indexes safely.
template <class T>
void FillTableTail(T* table, size_t entries, uint32_t tmax) {
  for (size_t i = size_t(tmax) + 1; i < entries; ++i) table[i] = table[tmax];
}

// A double truncated toward zero into 0..tmax.
inline uint32_t ClampTrunc(double v, uint32_t tmax) {
  if (!(v > 0)) return 0;
  if (v > tmax) return tmax;
  return static_cast<uint32_t>(v);
}
