/*
 * Maps a gain in percent to sensor gain codes: 200 gives 60 in the logarithmic law and 1024 in the
 * reciprocal one.
 */
#include "device/models/SonyGainLaws.h"

#include <cmath>

uint16_t Arvo06300GainCode(uint16_t percent) {
  const double db = 20.0 * std::log10(percent * 0.0142) - 3.0;
  return static_cast<uint16_t>(static_cast<int32_t>(std::trunc(db * 10.0)));
}

uint16_t Arvo12000GainCode(uint16_t percent) {
  if (percent == 0) return 0;
  const uint32_t step = 204800u / percent;
  // Gains up to 100 percent give a step of at least 2048 and end at 0, so the subtraction cannot
  // wrap.
  return step >= 2048 ? 0 : static_cast<uint16_t>(2048 - step);
}
