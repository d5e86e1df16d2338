// The exposure-time slider's cube-root scale and the typed time's check.
// Times are microseconds; slider positions are milliseconds at the top.
#pragma once
#include <cstdint>

struct ExpoSliderRange {
  uint32_t low;
  uint32_t high;
};

// The slider's range for a camera's time range; high is at least 1 and
// low never above high.
ExpoSliderRange ExpoTimeSliderRange(uint32_t min, uint32_t max);
// The position showing a time, within the range.
uint32_t ExpoTimeToSlider(uint32_t time, uint32_t min, uint32_t max);
// The time of a position: the range's ends give exactly min and max.
uint32_t SliderToExpoTime(uint32_t position, uint32_t min, uint32_t max);

enum class ExpoEntry { Ok, Empty, Invalid, OutOfRange };
// A typed time in milliseconds (the C runtime's locale): the microseconds
// in `time` whenever the text is a number that fits in 32 bits (else
// `time` is left alone), and whether it lies
// in [min, max].
ExpoEntry ParseExpoTimeEntry(const wchar_t *text, uint32_t min, uint32_t max, int32_t &time);
