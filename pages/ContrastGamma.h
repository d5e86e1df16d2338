// The contrast/gamma group that the colour pages and the monochrome
// miscellaneous pages share: trackbars 1075 (contrast) and 1074 (gamma),
// value labels 1072 and 1071, "Defaults" 1023.
#pragma once
#include <windows.h>

#include "core/IQuillon.h"

namespace contrastgamma {
constexpr int IDC_CONTRAST = 1075;
constexpr int IDC_CONTRAST_TEXT = 1072;
constexpr int IDC_GAMMA = 1074;
constexpr int IDC_GAMMA_TEXT = 1071;
constexpr int IDC_DEFAULTS = 1023;
}  // namespace contrastgamma

// Gamma label: the value / 100 as "%.2f".
void ShowGamma(HWND dialog, int32_t gamma);
// A trackbar's range and position, and a signed value label.
void SetTrackRange(HWND dialog, int id, int32_t low, int32_t high);
void SetTrackValue(HWND dialog, int id, int labelId, int32_t value);
int32_t TrackPosition(HWND dialog, int id);

void SetContrastGammaRanges(HWND dialog);
// Contrast into its pair when it can be read; false when gamma cannot be
// read (its pair is then left as it was).
void ReadContrast(HWND dialog, IQuillon *camera);
bool ReadGamma(HWND dialog, IQuillon *camera);
// "Defaults": contrast 0, gamma 100, shown and sent.
void ContrastGammaDefaults(HWND dialog, IQuillon *camera);
// A trackbar notification of the group; false for another trackbar.
bool ContrastGammaScroll(HWND dialog, IQuillon *camera, HWND bar);
