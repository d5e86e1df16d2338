#pragma once

#include "pipeline/PlParams.h"

// Every low 0 and every high 255: the levels stage leaves the image alone.
inline bool LevelsNeutral(const PlParams& p) {
  for (int i = 0; i < 4; ++i)
    if (p.levelLow[i] != 0 || p.levelHigh[i] != 255) return false;
  return true;
}

inline bool AllBlackOffsetsZero(const PlParams& p) {
  return p.blackOffset[0] == 0 && p.blackOffset[1] == 0 && p.blackOffset[2] == 0;
}
