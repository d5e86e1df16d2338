// Callback types that SDK callers hand to the camera object. All of them
// are __stdcall, like the interfaces that take them; every context is the
// caller's 32-bit value, passed back unchanged.
#pragma once
#include <windows.h>

#include <cstdint>

#include "core/FrameInfo.h"

// Image callbacks given to start; still is non-zero for a still image.
using DataCallback1 = void(__stdcall*)(void* image, const BITMAPINFOHEADER* header, BOOL still,
                                       uint32_t context);
using DataCallback2 = void(__stdcall*)(void* image, const FrameInfo* info, BOOL still,
                                       uint32_t context);
using DataCallback3 = void(__stdcall*)(void* image, const FrameInfoEx* info, BOOL still,
                                       uint32_t context);
using DataCallback4 = void(__stdcall*)(void* image, const BITMAPINFOHEADER* header, BOOL still,
                                       void* rawCopy, void* extra, const FrameInfoEx* info,
                                       uint32_t rawPixelFormat, uint32_t rawFourCc,
                                       uint32_t callerValue, uint32_t context);
// Asked for the buffers of the next frame; a null image skips the frame.
using BufferCallback = void(__stdcall*)(BOOL still, void** image, void** rawCopy, void** extra,
                                        uint32_t context);
// The converted raw frame before processing.
using RawDataCallback = void(__stdcall*)(void* raw, const RECT* roi, uint32_t pixelFormat,
                                         uint32_t context);

// code is a CameraEvent.
using EventCallback = void(__stdcall*)(uint32_t code, uint32_t context);

// Notifications of finished steps.
using NotifyCallback = void(__stdcall*)(uint32_t context);  // exposure, chrome
using TempTintCallback = void(__stdcall*)(int32_t temperature, int32_t tint, uint32_t context);
using WbGainCallback = void(__stdcall*)(const int32_t* gains, uint32_t context);           // 3
using BlackBalanceCallback = void(__stdcall*)(const uint16_t* offsets, uint32_t context);  // 3
using GrabNotifyCallback = void(__stdcall*)(uint32_t context, int32_t code);
// Four tables of 256 bins: grey, red, green, blue.
using HistogramCallback = void(__stdcall*)(const float* grey, const float* red, const float* green,
                                           const float* blue, uint32_t context);
