/*
 * Converts exposure times to slider positions along a cube root, which gives short times more of
 * the travel than a linear scale would, and checks typed times. Both directions rebuild the range
 * from min and max, so callers have to pass the same pair to each.
 */
#include "pages/ExpoTimeScale.h"

#include <cmath>
#include <cwchar>
#include <limits>

namespace {

constexpr double kThird = 1.0 / 3.0;

uint32_t Trunc(double v) {
  // Written as a negation so that NaN also gives 0.
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

}  // namespace

ExpoSliderRange ExpoTimeSliderRange(uint32_t min, uint32_t max) {
  uint32_t high = Trunc(max / 1000.0);
  if (high < 1) high = 1;
  // The cube-root position of min, plus 1: min 2000 and max 1000000 give 125.99 + 1, so low is 126
  // and high 1000.
  uint32_t low = Trunc(std::pow(static_cast<double>(min) * max * max, kThird) / 1000.0 + 1.0);
  if (low > high) low = high;
  return {low, high};
}

uint32_t ExpoTimeToSlider(uint32_t time, uint32_t min, uint32_t max) {
  const ExpoSliderRange r = ExpoTimeSliderRange(min, max);
  const uint32_t position = Trunc(r.high * std::pow(time / (r.high * 1000.0), kThird));
  if (position < r.low) return r.low;
  if (position > r.high) return r.high;
  return position;
}

uint32_t SliderToExpoTime(uint32_t position, uint32_t min, uint32_t max) {
  const ExpoSliderRange range = ExpoTimeSliderRange(min, max);
  if (position == range.low) return min;
  if (position == range.high) return max;
  const double r = static_cast<double>(position) / range.high;
  // Undoes the cube root: with high 1000, position 500 gives 0.5 cubed × 1000000 = 125000.
  const uint32_t time = Trunc(r * r * range.high * 1000.0 * r);
  if (time < min) return min;
  if (time > max) return max;
  return time;
}

ExpoEntry ParseExpoTimeEntry(const wchar_t *text, uint32_t min, uint32_t max, int32_t &time) {
  if (!text || !*text) return ExpoEntry::Empty;
  wchar_t *end = nullptr;
  const double value = std::wcstod(text, &end);
  if (end == text || *end != L'\0') return ExpoEntry::Invalid;
  const double micro = std::trunc(value * 1000.0);
  if (!std::isfinite(micro) || micro < std::numeric_limits<int32_t>::min() ||
      micro > std::numeric_limits<int32_t>::max()) {
    return ExpoEntry::OutOfRange;
  }
  time = static_cast<int32_t>(micro);
  const auto unsignedTime = static_cast<uint32_t>(time);
  if (unsignedTime < min || unsignedTime > max) return ExpoEntry::OutOfRange;
  return ExpoEntry::Ok;
}
