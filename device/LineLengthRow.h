// One speed level's line lengths of a model whose table has a USB 3
// high-depth column at index 0: the USB 3 values at index 0 (8-bit, high
// depth) and at the other indices, and the USB 2 values at index 0 and the
// others, which double at high depth.
#pragma once
#include <cstdint>

struct LineLengthRow {
  uint32_t usb3Index0, usb3Index0High, usb3Other, usb2Index0, usb2Other;

  uint32_t Pick(bool usb3, bool index0, bool high) const {
    if (usb3) return !index0 ? usb3Other : high ? usb3Index0High : usb3Index0;
    return (index0 ? usb2Index0 : usb2Other) * (high ? 2 : 1);
  }
};
