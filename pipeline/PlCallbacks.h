// What the pipeline reports back to its creator; every callback takes the
// callback context as its last argument.
#pragma once

#include <cstdint>

struct PlCallbacks {
  void (*OnEvent)(uint32_t code, void* context);
  void (*OnExpo)(uint16_t gain, void* context);
  void (*OnTempTint)(int32_t temperature, int32_t tint, void* context);
  void (*OnWhiteBalance)(const int32_t* gainsMinus128, void* context);
  void (*OnBlackBalance)(const uint16_t* blackOffset, void* context);
  void (*OnFfcDone)(void* context);
  void (*OnDfcDone)(void* context);
  void (*OnIspMatrix)(const void* matrix, void* context);
  void (*OnIspWhiteBalance)(const int32_t* gains, void* context);
  void (*OnIspBlackBalance)(const uint16_t* offsets, void* context);
  void (*OnIspLut)(const void* lut, void* context);
  void* context;
};

// Hooks of the runs; a null function means no hook. All three come from
// callers and use the Win32 callback convention.
using PlHistogramHook = void(__stdcall*)(const float* luma, const float* red, const float* green,
                                         const float* blue, void* context);
using PlFrameHook = int32_t(__stdcall*)(const uint32_t* counts, uint32_t code, void* context);
using PlDemosaicHook = int32_t(__stdcall*)(uint32_t fourCc, int32_t width, int32_t height,
                                          const void* source, void* target, uint32_t depth, void* context);
