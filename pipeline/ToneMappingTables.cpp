// The built-in tone-mapping-1 tables: S-shaped, monotone, 0 to 0 and full
// scale from the last listed input on, through fixed points per depth. The
// values between the points come from a monotone cubic (Fritsch-Butland
// tangents), built once on first use.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "pipeline/LutBuilders.h"

namespace {

struct Knot {
  double x;
  double y;
};

constexpr Knot kKnots8[] = {{0, 0},    {2, 1},     {4, 3},     {16, 27},   {32, 60},
                            {64, 115}, {128, 194}, {192, 239}, {249, 255}, {255, 255}};
constexpr Knot kKnots10[] = {{0, 0},     {16, 10},   {64, 106},  {128, 238},
                             {256, 460}, {512, 776}, {767, 955}, {999, 1023}};
constexpr Knot kKnots12[] = {{0, 0},       {64, 46},     {256, 430},   {512, 958},
                             {1024, 1842}, {2048, 3107}, {3071, 3824}, {3997, 4095}};
constexpr Knot kKnots14[] = {{0, 0},       {256, 190},    {1024, 1725},   {2048, 3837},
                             {4096, 7370}, {8192, 12431}, {12287, 15301}, {15995, 16383}};
constexpr Knot kKnots16[] = {{0, 0},         {1024, 764},    {4096, 6905},   {8192, 15354},
                             {16384, 29482}, {32768, 49729}, {49151, 61206}, {63987, 65535}};

// Tangents that keep a cubic Hermite curve through the knots monotone; the
// curve leaves the last knot flat, as full scale follows.
template <size_t N>
std::array<double, N> Tangents(const Knot (&k)[N]) {
  std::array<double, N> m{};
  std::array<double, N - 1> d{};
  for (size_t i = 0; i + 1 < N; ++i) d[i] = (k[i + 1].y - k[i].y) / (k[i + 1].x - k[i].x);
  m[0] = d[0];
  for (size_t i = 1; i + 1 < N; ++i) {
    if (d[i - 1] <= 0 || d[i] <= 0) continue;
    const double h0 = k[i].x - k[i - 1].x;
    const double h1 = k[i + 1].x - k[i].x;
    m[i] = 3 * (h0 + h1) / ((2 * h1 + h0) / d[i - 1] + (h1 + 2 * h0) / d[i]);
  }
  m[N - 1] = 0;
  return m;
}

template <class T, size_t N>
std::vector<T> Build(const Knot (&k)[N], size_t entries) {
  const double tmax = double(entries - 1);
  const std::array<double, N> m = Tangents(k);
  std::vector<T> table(entries, static_cast<T>(entries - 1));
  size_t seg = 0;
  const size_t last = static_cast<size_t>(k[N - 1].x);
  for (size_t i = 0; i <= last && i < entries; ++i) {
    while (seg + 2 < N && double(i) > k[seg + 1].x) ++seg;
    const double h = k[seg + 1].x - k[seg].x;
    const double t = (double(i) - k[seg].x) / h;
    const double t2 = t * t, t3 = t2 * t;
    const double v = (2 * t3 - 3 * t2 + 1) * k[seg].y + (t3 - 2 * t2 + t) * h * m[seg] +
                     (-2 * t3 + 3 * t2) * k[seg + 1].y + (t3 - t2) * h * m[seg + 1];
    table[i] = static_cast<T>(std::clamp(std::floor(v + 0.5), 0.0, tmax));
  }
  return table;
}

}  // namespace

const uint8_t* BuiltinToneTable8() {
  static const std::vector<uint8_t> table = Build<uint8_t>(kKnots8, 256);
  return table.data();
}

const uint16_t* BuiltinToneTable16(uint8_t depth) {
  static const std::vector<uint16_t> t10 = Build<uint16_t>(kKnots10, 1024);
  static const std::vector<uint16_t> t12 = Build<uint16_t>(kKnots12, 4096);
  static const std::vector<uint16_t> t14 = Build<uint16_t>(kKnots14, 16384);
  static const std::vector<uint16_t> t16 = Build<uint16_t>(kKnots16, 65536);
  switch (depth) {
    case 10:
      return t10.data();
    case 12:
      return t12.data();
    case 14:
      return t14.data();
    default:
      return t16.data();
  }
}
