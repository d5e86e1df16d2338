// The camera's interface family. Slot numbers are the binary interface for
// callers, so methods are only ever added at the end; every method is
// __stdcall with the object pointer first, as COM has it.
#pragma once
#include <unknwn.h>
#include <windows.h>

#include <cstdint>

#include "core/CameraCallbacks.h"
#include "core/FrameInfo.h"

// Declared only, since the header needs no more than a pointer to it; code that reads a
// descriptor's fields has to include the full definition as well.
struct ModelDescriptor;

// QueryInterface tells interfaces apart by all 16 bytes of these ids, so they are as fixed as the
// slot order: a changed digit makes existing callers ask for an interface nobody answers. Being
// inline, each id is one object across all the sources that include the header, with no separate
// definition to link.
inline constexpr IID IID_IQuillon = {
    0x0313f205, 0xa5e1, 0x459a, {0xb3, 0x7a, 0xcb, 0x97, 0x20, 0x4a, 0xba, 0x40}};
inline constexpr IID IID_IQuillonStillImage = {
    0x66b7ec1d, 0x6452, 0x41ca, {0x94, 0x58, 0xe6, 0x11, 0x93, 0xec, 0x7b, 0x94}};
inline constexpr IID IID_IQuillonSerialNumber = {
    0x5e8b560a, 0x980a, 0x4ec3, {0xa1, 0x6e, 0xac, 0x91, 0x5f, 0xdf, 0x53, 0x8b}};
inline constexpr IID IID_IQuillonInternal = {
    0x86e7e44e, 0x3f46, 0x43fd, {0xbc, 0x35, 0xf7, 0x34, 0xb5, 0xc5, 0xac, 0xc4}};
inline constexpr IID IID_IQuillonProcessFlag = {
    0x77f864cb, 0x1653, 0x49bc, {0xa5, 0x75, 0x32, 0x69, 0x93, 0x22, 0x6d, 0x4e}};
inline constexpr IID IID_IQuillonPreset = {
    0x10d2b4b7, 0x8b3c, 0x4ec6, {0xad, 0x41, 0x0b, 0x0e, 0xb4, 0x5f, 0x54, 0xd6}};
inline constexpr IID IID_IQuillonInternalInternal = {
    0xfa3a4da7, 0xb796, 0x4784, {0x8d, 0xf0, 0x08, 0x74, 0x7e, 0x88, 0xda, 0x25}};
inline constexpr IID IID_IQuillonVersion = {
    0xa5dc4a1a, 0x85ae, 0x4524, {0xa9, 0x78, 0xf3, 0x97, 0x80, 0x14, 0xba, 0x77}};
inline constexpr IID IID_IQuillonST4 = {
    0x8a7f06b3, 0x4ccc, 0x47a2, {0xac, 0xc9, 0x34, 0x82, 0xb6, 0x8e, 0x31, 0xc2}};
// Implemented by the filter and its pins only, never by the camera object.
inline constexpr IID IID_IQuillonIndex = {
    0x7ffcd7f8, 0xdca0, 0x4c56, {0x8a, 0xa1, 0x9d, 0xc4, 0x3e, 0xa5, 0x7c, 0x63}};

// Only the name is a macro argument; the parameter list follows in its own parentheses, so its
// commas never reach the preprocessor. QUILLON_METHOD(put_Hue)(int32_t hue) becomes a virtual
// HRESULT __stdcall put_Hue(int32_t hue).
#define QUILLON_METHOD(name) virtual HRESULT STDMETHODCALLTYPE name
// For methods that return their result directly. There is no HRESULT beside the value, so such a
// method can report a failure only through a value the caller knows to look for, and SUCCEEDED or
// FAILED must not be applied to an unsigned count.
#define QUILLON_VALUE(type, name) virtual type STDMETHODCALLTYPE name

// Slots 0-2 are IUnknown's; 3-136 follow in this order.
class IQuillon : public IUnknown {
 public:
  // A caller reaches a method by its slot times the pointer size: put_PreviewSizeIndex in slot 5
  // is at byte 40 of the table in a 64-bit process and at byte 20 in a 32-bit one. Inserting,
  // removing or swapping a line therefore makes existing binaries call the wrong method without
  // any error. A virtual destructor would take a slot as well, which is why the class has none;
  // lifetime goes through AddRef and Release.
  QUILLON_METHOD(put_PreviewSize)(int32_t width, int32_t height) = 0;  // 3
  QUILLON_METHOD(get_PreviewSize)(int32_t* width, int32_t* height) = 0;
  QUILLON_METHOD(put_PreviewSizeIndex)(uint32_t index) = 0;  // 5
  QUILLON_METHOD(get_PreviewSizeIndex)(uint32_t* index) = 0;
  QUILLON_METHOD(LevelRangeAuto)() = 0;
  // The context is 32 bits wide here and in the other callback methods, so a 64-bit process cannot
  // pass a pointer through it whole; an index or key that the callback looks up does fit.
  QUILLON_METHOD(RequestHistogram)(HistogramCallback callback, uint32_t context) = 0;
  QUILLON_METHOD(put_ExpoCallback)(NotifyCallback callback, uint32_t context) = 0;
  // The getter comes before the setter here, while the preview size pair above has it the other
  // way round. The order within a pair varies through the whole table, so take a slot from its
  // position and never from a pattern.
  QUILLON_METHOD(get_AutoExpoEnable)(int32_t* enable) = 0;  // 10
  QUILLON_METHOD(put_AutoExpoEnable)(int32_t enable) = 0;
  QUILLON_METHOD(get_AutoExpoTarget)(uint16_t* target) = 0;
  QUILLON_METHOD(put_AutoExpoTarget)(uint16_t target) = 0;
  // Takes a WbGainCallback, whereas AwbOnce in slot 67 takes a TempTintCallback; choose the
  // callback to match the method.
  QUILLON_METHOD(AwbInit)(WbGainCallback callback, uint32_t context) = 0;
  QUILLON_METHOD(put_AllRect)(const RECT* rect) = 0;  // 15
  QUILLON_METHOD(get_AllRect)(RECT* rect) = 0;
  QUILLON_METHOD(put_AERectShow)(BOOL show) = 0;
  QUILLON_METHOD(get_AERectShow)(BOOL* show) = 0;
  QUILLON_METHOD(put_VignetEnable)(BOOL enable) = 0;
  QUILLON_METHOD(get_VignetEnable)(BOOL* enable) = 0;  // 20
  QUILLON_METHOD(put_VignetStrength)(double strength) = 0;
  QUILLON_METHOD(get_VignetStrength)(double* strength) = 0;
  QUILLON_METHOD(put_VignetInnerRadius)(double radius) = 0;
  QUILLON_METHOD(get_VignetInnerRadius)(double* radius) = 0;
  // The array's length is not part of the signature, so caller and implementation have to agree on
  // it. The elements are 32 bits wide here but 16 bits in put_WBGainDefault, so one array cannot
  // serve both.
  QUILLON_METHOD(put_WhiteBalanceGain)(const int32_t* gains) = 0;  // 25
  QUILLON_METHOD(get_WhiteBalanceGain)(int32_t* gains) = 0;
  QUILLON_METHOD(put_Hue)(int32_t hue) = 0;
  QUILLON_METHOD(get_Hue)(int32_t* hue) = 0;
  QUILLON_METHOD(put_Saturation)(int32_t saturation) = 0;
  QUILLON_METHOD(get_Saturation)(int32_t* saturation) = 0;  // 30
  QUILLON_METHOD(put_Brightness)(int32_t brightness) = 0;
  QUILLON_METHOD(get_Brightness)(int32_t* brightness) = 0;
  QUILLON_METHOD(get_ExpoTime)(uint32_t* microseconds) = 0;
  QUILLON_METHOD(put_ExpoTime)(uint32_t microseconds) = 0;
  QUILLON_METHOD(get_ExpoGain)(uint16_t* gain) = 0;  // 35
  QUILLON_METHOD(put_ExpoGain)(uint16_t gain) = 0;
  // The setter takes its levels by pointer too; const is what marks them as input, and the getter
  // below has the same parameters without it.
  QUILLON_METHOD(put_LevelRange)(const uint16_t* low, const uint16_t* high) = 0;
  QUILLON_METHOD(get_LevelRange)(uint16_t* low, uint16_t* high) = 0;
  QUILLON_METHOD(get_Contrast)(int32_t* contrast) = 0;
  QUILLON_METHOD(put_Contrast)(int32_t contrast) = 0;  // 40
  QUILLON_METHOD(get_Gamma)(int32_t* gamma) = 0;
  QUILLON_METHOD(put_Gamma)(int32_t gamma) = 0;
  QUILLON_METHOD(get_Chrome)(BOOL* grey) = 0;
  QUILLON_METHOD(put_Chrome)(BOOL grey) = 0;
  QUILLON_METHOD(get_MirrorVertical)(BOOL* on) = 0;  // 45
  QUILLON_METHOD(put_MirrorVertical)(BOOL on) = 0;
  QUILLON_METHOD(get_MirrorHorizontal)(BOOL* on) = 0;
  QUILLON_METHOD(put_MirrorHorizontal)(BOOL on) = 0;
  QUILLON_METHOD(put_FrameRate)(uint32_t level) = 0;
  // The getter writes 16 bits although the setter takes 32, so the variable passed here must be a
  // uint16_t.
  QUILLON_METHOD(get_FrameRate)(uint16_t* level) = 0;  // 50
  QUILLON_VALUE(uint32_t, get_MaxFrameRate)() = 0;
  QUILLON_METHOD(put_LightFrequency)(int32_t mode) = 0;
  QUILLON_METHOD(get_LightFrequency)(int32_t* mode) = 0;
  QUILLON_METHOD(put_Skip)(BOOL skip) = 0;
  QUILLON_METHOD(get_Skip)(BOOL* skip) = 0;  // 55
  QUILLON_METHOD(put_ChromeCallback)(NotifyCallback callback, uint32_t context) = 0;
  QUILLON_METHOD(get_ExpoTimeRange)(uint32_t* minimum, uint32_t* maximum, uint32_t* def) = 0;
  QUILLON_METHOD(get_ExpoGainRange)(uint16_t* minimum, uint16_t* maximum, uint16_t* def) = 0;
  QUILLON_VALUE(uint32_t, get_PreviewSizeCount)() = 0;
  QUILLON_METHOD(get_PreviewSizeAt)(uint32_t index, int32_t* width, int32_t* height) = 0;  // 60
  QUILLON_METHOD(put_WhiteBalanceTempTint)(int32_t temperature, int32_t tint) = 0;
  QUILLON_METHOD(get_WhiteBalanceTempTint)(int32_t* temperature, int32_t* tint) = 0;
  // The integer variants have names of their own instead of overloading the double versions. The
  // Microsoft compiler groups overloads of a virtual function together in the table, so an
  // overload added at the end could move the slots after the first one. New variants need new
  // names for the same reason.
  QUILLON_METHOD(put_VignetStrengthInt)(int32_t strength) = 0;
  QUILLON_METHOD(get_VignetStrengthInt)(int32_t* strength) = 0;
  QUILLON_METHOD(put_VignetInnerRadiusInt)(int32_t percent) = 0;  // 65
  QUILLON_METHOD(get_VignetInnerRadiusInt)(int32_t* percent) = 0;
  QUILLON_METHOD(AwbOnce)(TempTintCallback callback, uint32_t context) = 0;
  QUILLON_METHOD(put_AWBRect)(const RECT* rect) = 0;
  QUILLON_METHOD(get_AWBRect)(RECT* rect) = 0;
  QUILLON_METHOD(put_AERect)(const RECT* rect) = 0;  // 70
  QUILLON_METHOD(get_AERect)(RECT* rect) = 0;
  // With no output parameter, the answer can only be in the HRESULT. S_FALSE also passes
  // SUCCEEDED, so a caller that wants a yes or no has to compare with S_OK.
  QUILLON_METHOD(IsMonochrome)() = 0;
  // The matching getter is in slot 130, far from here, and cannot be moved up beside it without
  // shifting the slots in between.
  QUILLON_METHOD(put_AeMaxTimeGain)(uint32_t maxTime, uint16_t maxGain) = 0;
  QUILLON_METHOD(get_RealExpoTime)(uint32_t* microseconds) = 0;
  QUILLON_VALUE(uint32_t, get_MaxBitDepth)() = 0;  // 75
  QUILLON_METHOD(get_HighBitDepth)(BOOL* on) = 0;
  QUILLON_METHOD(put_HighBitDepth)(BOOL on) = 0;
  QUILLON_METHOD(get_Temperature)(int16_t* tenths) = 0;
  QUILLON_METHOD(put_Temperature)(int16_t tenths) = 0;
  // Takes an origin and a size, unlike the RECT methods, which take edges: x = 100 with width =
  // 640 is the span a RECT gives as left = 100, right = 740. All four are plain uint32_t, so the
  // compiler does not notice swapped arguments.
  QUILLON_METHOD(put_Roi)(uint32_t x, uint32_t y, uint32_t width, uint32_t height) = 0;  // 80
  QUILLON_METHOD(get_Roi)(uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height) = 0;
  QUILLON_METHOD(get_Fan)(int16_t* level) = 0;
  // Setter and getter differ in both width and sign: the level goes in as a uint32_t and comes
  // back as an int16_t.
  QUILLON_METHOD(put_Fan)(uint32_t level) = 0;
  QUILLON_METHOD(get_TEC)(BOOL* on) = 0;
  QUILLON_METHOD(put_TEC)(BOOL on) = 0;  // 85
  QUILLON_METHOD(get_PreviewSizeRatio)(uint32_t index, uint32_t* factor, uint32_t* divisor) = 0;
  // The target is a 32-bit value, while get_Temperature writes only 16 bits; the two need
  // variables of different types even though both count in tenths.
  QUILLON_METHOD(get_TECTarget)(int32_t* tenths) = 0;
  QUILLON_METHOD(put_TECTarget)(int32_t tenths) = 0;
  QUILLON_VALUE(uint32_t, get_FrameRetryLimit)() = 0;
  QUILLON_METHOD(get_PixelSize)(uint32_t index, float* x, float* y) = 0;  // 90
  // No output parameter here either, so a number can only come back as the HRESULT itself; testing
  // it with SUCCEEDED alone would throw that number away.
  QUILLON_METHOD(get_FanMaxSpeed)() = 0;
  QUILLON_METHOD(get_FrameRateStats)(uint32_t* frames, uint32_t* milliseconds, uint32_t* total) = 0;
  QUILLON_METHOD(put_Option)(uint32_t option, int32_t value) = 0;
  QUILLON_METHOD(get_Option)(uint32_t option, int32_t* value) = 0;
  // Neither table has a length in the signature, and the two pointers differ only in element
  // width, so the 8-bit table goes first and the 16-bit one second.
  QUILLON_METHOD(put_Lut)(const uint8_t* lut8, const uint16_t* lut16) = 0;  // 95
  QUILLON_METHOD(put_Curve)(const uint8_t* curve8, const uint16_t* curve16) = 0;
  QUILLON_METHOD(put_ColorMatrix)(const double* matrix) = 0;
  QUILLON_METHOD(put_WBGainDefault)(const uint16_t* gains) = 0;
  QUILLON_METHOD(put_BlackBalance)(const uint16_t* offsets) = 0;
  QUILLON_METHOD(get_BlackBalance)(uint16_t* offsets) = 0;  // 100
  QUILLON_METHOD(AbbOnce)(BlackBalanceCallback callback, uint32_t context) = 0;
  QUILLON_METHOD(put_ABBRect)(const RECT* rect) = 0;
  QUILLON_METHOD(get_ABBRect)(RECT* rect) = 0;
  QUILLON_METHOD(get_PixelFormat)(uint32_t* format) = 0;
  QUILLON_METHOD(put_PixelFormat)(uint32_t format) = 0;  // 105
  QUILLON_METHOD(FfcCapture)() = 0;
  QUILLON_METHOD(get_FfcStatus)(int32_t* status) = 0;
  QUILLON_METHOD(put_FfcStatus)(int32_t status) = 0;
  // value is passed in and result comes back through the pointer, so one method can serve both
  // setting and querying a line.
  QUILLON_METHOD(IoControl)(uint32_t line, uint32_t type, int32_t value, int32_t* result) = 0;
  QUILLON_METHOD(DfcCapture)() = 0;  // 110
  QUILLON_METHOD(get_DfcStatus)(int32_t* status) = 0;
  QUILLON_METHOD(put_DfcStatus)(int32_t status) = 0;
  QUILLON_METHOD(put_RealTime)(int32_t mode) = 0;
  QUILLON_METHOD(get_RealTime)(int32_t* mode) = 0;
  QUILLON_VALUE(int32_t, Flush)() = 0;  // 115
  QUILLON_METHOD(put_Negative)(BOOL on) = 0;
  QUILLON_METHOD(get_Negative)(BOOL* on) = 0;
  QUILLON_METHOD(WriteRegister)(uint32_t high, uint32_t low, uint16_t value) = 0;
  // For the reads the implementation fills the buffer, for the writes it only reads it, as the
  // const shows; length comes last in both, after the buffer.
  QUILLON_METHOD(ReadEEPROM)(uint32_t address, uint8_t* buffer, uint32_t length) = 0;
  QUILLON_METHOD(WriteEEPROM)(uint32_t address, const uint8_t* buffer, uint32_t length) = 0;  // 120
  QUILLON_METHOD(ReadIoData)(void* buffer, uint32_t length) = 0;
  QUILLON_METHOD(WriteIoData)(const void* buffer, uint32_t length) = 0;
  QUILLON_METHOD(DfcExport)(const wchar_t* path) = 0;
  QUILLON_METHOD(DfcImport)(const wchar_t* path) = 0;
  QUILLON_METHOD(FfcExport)(const wchar_t* path) = 0;  // 125
  QUILLON_METHOD(FfcImport)(const wchar_t* path) = 0;
  QUILLON_METHOD(ReadPipe)(uint32_t pipe, void* buffer, uint32_t length) = 0;
  QUILLON_METHOD(WritePipe)(uint32_t pipe, const void* buffer, uint32_t length) = 0;
  QUILLON_METHOD(FeedPipe)(uint32_t pipe) = 0;
  QUILLON_METHOD(get_AeMaxTimeGain)(uint32_t* maxTime, uint16_t* maxGain) = 0;  // 130
  QUILLON_METHOD(put_AeMinTimeGain)(uint32_t minTime, uint16_t minGain) = 0;
  QUILLON_METHOD(get_AeMinTimeGain)(uint32_t* minTime, uint16_t* minGain) = 0;
  // The record is untyped and has no size argument, so its layout is a part of the binary
  // interface that the compiler cannot check.
  QUILLON_METHOD(get_FocusInfo)(void* record) = 0;
  QUILLON_METHOD(get_FinalSize)(uint32_t* width, uint32_t* height) = 0;
  // A new name and new slots instead of a changed put_LevelRange: slot 37 keeps its two-pointer
  // form, so callers built against it still pass what the method expects.
  QUILLON_METHOD(put_LevelRangeV2)
  (uint16_t mode, const RECT* rect, const uint16_t* low,
   const uint16_t* high) = 0;  // 135
  QUILLON_METHOD(get_LevelRangeV2)
  (uint16_t* mode, RECT* rect, uint16_t* low,
   uint16_t* high) = 0;  // 136
};

// The secondary interfaces: each begins with IUnknown's three slots.
class IQuillonStillImage : public IUnknown {
 public:
  // Slots start again at 3 in each secondary interface, so a number means nothing without its
  // interface: slot 8 is get_StillSizeAt here and RequestHistogram in IQuillon. An object with
  // several of these interfaces has a separate table pointer for each, so a caller gets from one
  // to another through QueryInterface and not by a cast.
  QUILLON_METHOD(put_StillSize)(int32_t width, int32_t height) = 0;  // 3
  QUILLON_METHOD(get_StillSize)(int32_t* width, int32_t* height) = 0;
  QUILLON_METHOD(put_StillSizeIndex)(uint32_t index) = 0;
  QUILLON_METHOD(get_StillSizeIndex)(uint32_t* index) = 0;
  QUILLON_VALUE(uint32_t, get_StillSizeCount)() = 0;
  QUILLON_METHOD(get_StillSizeAt)(uint32_t index, int32_t* width, int32_t* height) = 0;  // 8
};

class IQuillonSerialNumber : public IUnknown {
 public:
  // No length is passed, so the implementation cannot tell a short buffer from a full one; the
  // caller must supply the whole 32 bytes whatever the length of the text.
  QUILLON_METHOD(get_SerialNumber)(char* buffer) = 0;  // 3; 32 bytes
  QUILLON_METHOD(get_ModelName)(char* buffer) = 0;
};

class IQuillonInternal : public IUnknown {
 public:
  QUILLON_VALUE(int32_t, get_GrabErrorState)() = 0;  // 3
  QUILLON_VALUE(uint32_t, get_MaxFps)() = 0;
  // Returns the value itself, so an index out of range cannot be told apart by an HRESULT as it
  // can with get_PreviewSizeAt.
  QUILLON_VALUE(uint32_t, get_MaxFpsAt)(uint32_t index) = 0;
  // The same callback and context as RequestHistogram in IQuillon, with a mode added; being on
  // another interface, it leaves that method's slot and signature alone.
  QUILLON_METHOD(RequestHistogramEx)
  (HistogramCallback callback, uint32_t context, uint32_t mode) = 0;
  QUILLON_METHOD(put_ModeExpoTime)(BOOL trigger, uint32_t microseconds) = 0;
  QUILLON_METHOD(get_ModeExpoTime)(BOOL trigger, uint32_t* microseconds) = 0;  // 8
};

class IQuillonProcessFlag : public IUnknown {
 public:
  QUILLON_METHOD(put_ProcessFlag)(uint32_t flags) = 0;  // 3
  QUILLON_METHOD(get_ProcessFlag)(uint32_t* flags) = 0;
};

// Presets answer 0 or a small negative number, not an HRESULT.
class IQuillonPreset : public IUnknown {
 public:
  QUILLON_VALUE(int32_t, get_PresetCount)() = 0;  // 3
  // This method and get_Preset are declared HRESULT while the others return int32_t. Both types
  // are signed 32-bit, so a test for a negative result catches a failure in either group.
  QUILLON_METHOD(get_PresetIdentity)(wchar_t* buffer) = 0;
  QUILLON_METHOD(get_Preset)(uint32_t index, void* record) = 0;  // 480 bytes
  QUILLON_VALUE(int32_t, SavePreset)(const wchar_t* name) = 0;
  // The index is signed only here: a -1 arrives as -1, while get_Preset and OverwritePreset would
  // receive it as 4294967295.
  QUILLON_VALUE(int32_t, LoadPreset)(int32_t index) = 0;
  QUILLON_VALUE(int32_t, OverwritePreset)(uint32_t index) = 0;
  QUILLON_VALUE(int32_t, ImportPresets)(const void* records, uint32_t count) = 0;  // 9
};

class IQuillonInternalInternal : public IUnknown {
 public:
  // The grab loop calls its notify callback on the grab thread, with the context first and the
  // code second, so time spent in the callback delays the next frame read.
  QUILLON_METHOD(put_GrabNotifyCallback)(GrabNotifyCallback callback, uint32_t context) = 0;
  QUILLON_METHOD(EnableNotify)(int32_t code) = 0;
  QUILLON_METHOD(DisableNotify)(int32_t code) = 0;
  QUILLON_METHOD(Notify)(int32_t code) = 0;
  // Hands out a pointer to a const descriptor, not a copy: the caller may read through it but not
  // change it, and the interface has no method for giving it back.
  QUILLON_METHOD(get_ModelDescriptor)(const ModelDescriptor** descriptor) = 0;  // 7
};

class IQuillonVersion : public IUnknown {
 public:
  // The buffer sizes noted here are the only statement of them, as no length is passed. They
  // differ between methods: a buffer sized for get_ProductionDate is 7 bytes short for
  // get_FwVersion.
  QUILLON_METHOD(get_FwVersion)(char* buffer) = 0;       // 3; 16 bytes
  QUILLON_METHOD(get_HwVersion)(char* buffer) = 0;       // 16 bytes
  QUILLON_METHOD(get_ProductionDate)(char* buffer) = 0;  // 9 bytes
  QUILLON_METHOD(get_FpgaVersion)(char* buffer) = 0;
  QUILLON_METHOD(get_Revision)(uint16_t* revision) = 0;  // 7
};

class IQuillonST4 : public IUnknown {
 public:
  // The time is a full 32-bit value, wider than the 16 bits that the HID adapter's guide report
  // can carry.
  QUILLON_METHOD(PlusGuide)(uint32_t direction, uint32_t milliseconds) = 0;  // 3
  QUILLON_METHOD(PlusGuideState)() = 0;
};

// The filter's and its pins' camera index (see IID_IQuillonIndex).
class IQuillonIndex : public IUnknown {
 public:
  QUILLON_METHOD(get_Index)(uint32_t* index) = 0;  // 3
  QUILLON_METHOD(put_Index)(uint32_t index) = 0;
};
