// Gain laws of the Sony sensors that several camera models share; gain in
// percent, 100 = 1x.
#pragma once
#include <cstdint>

// 0.1 dB steps: trunc((20 log10(g x 0.0142) - 3) x 10).
uint16_t Arvo06300GainCode(uint16_t percent);
// 2048 - 204800 / g.
uint16_t Arvo12000GainCode(uint16_t percent);
