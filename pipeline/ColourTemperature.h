// Colour temperature and tint against the three white-balance gains
// (256 = 1), through a model of the daylight locus.
#pragma once

#include <cstdint>

struct RgbTriple {
  double r;
  double g;
  double b;
};

// Linear red, green, blue of the daylight colour at a temperature in
// kelvin, divided by the largest of the three.
RgbTriple TempToRgb(double temperature);

// 6503 K with tint 1000 gives exactly 256 each.
void TempTintToGain(int32_t temperature, int32_t tint, int32_t (&gains)[3]);

// The temperature and tint whose gains have the ratios of the given ones;
// true when they lie within 2000..15000 K and tint 200..2500.
bool GainToTempTint(const int32_t (&gains)[3], int32_t& temperature, int32_t& tint);
