/*
 * Converts between a colour temperature with tint and three white-balance gains. TempToRgb is the
 * model both directions share: TempTintToGain inverts its colour into gains, while GainToTempTint
 * searches it for the given blue-to-red ratio and then reads the tint from green. Equal gains and
 * the pair 6503, 1000 map to each other without the model.
 */
#include "pipeline/ColourTemperature.h"

#include <algorithm>

RgbTriple TempToRgb(double t) {
  const double t2 = t * t, t3 = t2 * t;
  double x;
  if (t <= 4000)
    x = (274750000 / t3 - 985980 / t2) + 1174.44 / t + 0.145986;
  else if (t <= 7000)
    x = (2967800 / t2 - 4607000000 / t3) + 99.11 / t + 0.244063;
  else
    x = (1901800 / t2 - 2006400000 / t3) + 247.48 / t + 0.23704;
  const double y = (2.87 * x - 3 * x * x) - 0.275;
  const double cx = x / y;
  const double cz = ((1 - x) - y) / y;
  const double r = (3.24071 * cx - 1.53726) - 0.498571 * cz;
  const double g = (1.87599 - 0.969258 * cx) + 0.0415557 * cz;
  const double b = (0.0556352 * cx - 0.203996) + 1.05707 * cz;
  const double m = std::max(b, std::max(g, std::max(r, 0.0)));
  return {r / m, g / m, b / m};
}

void TempTintToGain(int32_t temperature, int32_t tint, int32_t (&gains)[3]) {
  if (temperature == 6503 && tint == 1000) {
    gains[0] = gains[1] = gains[2] = 256;
    return;
  }
  // Keeps the divisions below meaningful: at 1500 K the model's blue is already slightly negative,
  // and so would be its gain.
  if (temperature != 6503) temperature = std::clamp(temperature, 2000, 15000);
  tint = std::clamp(tint, 200, 2500);
  const RgbTriple c = TempToRgb(temperature);
  gains[0] = static_cast<int32_t>(256 / c.r);
  gains[1] = static_cast<int32_t>(256 / (c.g / (tint / 1000.0)));
  gains[2] = static_cast<int32_t>(256 / c.b);
}

bool GainToTempTint(const int32_t (&gains)[3], int32_t& temperature, int32_t& tint) {
  if (gains[0] == gains[1] && gains[1] == gains[2]) {
    temperature = 6503;
    tint = 1000;
    return true;
  }
  if (gains[0] <= 0 || gains[1] <= 0 || gains[2] <= 0) return false;
  // The light's colour is the inverse of the gains.
  double r = 256.0 / gains[0], g = 256.0 / gains[1], b = 256.0 / gains[2];
  const double f = std::min(r, std::min(g, b));
  r /= f;
  g /= f;
  b /= f;
  const double q = b / r;
  // The bisection relies on blue over red growing with temperature; 13000 K halves to under 10 in
  // eleven steps, and a ratio beyond the range settles at its end.
  double lo = 2000, hi = 15000, t = 8500;
  RgbTriple c{};
  for (;;) {
    c = TempToRgb(t);
    if (c.b / c.r > q)
      hi = t;
    else
      lo = t;
    t = (lo + hi) / 2;
    if (hi - lo <= 10) break;
  }
  temperature = static_cast<int32_t>(t);
  // Undoes the tint division of green; a result unfit for the cast becomes 0, which the last check
  // rejects.
  const double tintValue = (c.g / c.r) / (g / r) * 1000;
  tint = tintValue > 0 && tintValue < 1e9 ? static_cast<int32_t>(tintValue) : 0;
  return temperature >= 2000 && temperature <= 15000 && tint >= 200 && tint <= 2500;
}
