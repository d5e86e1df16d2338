// The camera object's interface family as tables, one row per method in
// slot order: M(interface, result, name, (parameters), (arguments), mark).
// The filter's pass-through bodies and the pins' forwarders are made from
// these rows; a test checks every row's slot against the interface.
//
// Marks: PASS passes the call on; PTR answers E_POINTER first when any
// pointer argument is null; ZERO gives 0 instead of E_UNEXPECTED without
// a camera (every method whose result is a value); OWN has a body of the
// filter's own.
#pragma once
#include "core/IQuillon.h"

// clang-format off
#define NEBRYX_IQUILLON_METHODS(M) \
  M(IQuillon, HRESULT, put_PreviewSize, (int32_t width, int32_t height), (width, height), PASS) \
  M(IQuillon, HRESULT, get_PreviewSize, (int32_t* width, int32_t* height), (width, height), PASS) \
  M(IQuillon, HRESULT, put_PreviewSizeIndex, (uint32_t index), (index), PASS) \
  M(IQuillon, HRESULT, get_PreviewSizeIndex, (uint32_t* index), (index), PASS) \
  M(IQuillon, HRESULT, LevelRangeAuto, (), (), PASS) \
  M(IQuillon, HRESULT, RequestHistogram, (HistogramCallback callback, uint32_t context), (callback, context), PASS) \
  M(IQuillon, HRESULT, put_ExpoCallback, (NotifyCallback callback, uint32_t context), (callback, context), PASS) \
  M(IQuillon, HRESULT, get_AutoExpoEnable, (int32_t* enable), (enable), PTR) \
  M(IQuillon, HRESULT, put_AutoExpoEnable, (int32_t enable), (enable), PASS) \
  M(IQuillon, HRESULT, get_AutoExpoTarget, (uint16_t* target), (target), PTR) \
  M(IQuillon, HRESULT, put_AutoExpoTarget, (uint16_t target), (target), PASS) \
  M(IQuillon, HRESULT, AwbInit, (WbGainCallback callback, uint32_t context), (callback, context), PASS) \
  M(IQuillon, HRESULT, put_AllRect, (const RECT* rect), (rect), PTR) \
  M(IQuillon, HRESULT, get_AllRect, (RECT* rect), (rect), PTR) \
  M(IQuillon, HRESULT, put_AERectShow, (BOOL show), (show), PASS) \
  M(IQuillon, HRESULT, get_AERectShow, (BOOL* show), (show), PTR) \
  M(IQuillon, HRESULT, put_VignetEnable, (BOOL enable), (enable), PASS) \
  M(IQuillon, HRESULT, get_VignetEnable, (BOOL* enable), (enable), PTR) \
  M(IQuillon, HRESULT, put_VignetStrength, (double strength), (strength), PASS) \
  M(IQuillon, HRESULT, get_VignetStrength, (double* strength), (strength), PTR) \
  M(IQuillon, HRESULT, put_VignetInnerRadius, (double radius), (radius), PASS) \
  M(IQuillon, HRESULT, get_VignetInnerRadius, (double* radius), (radius), PTR) \
  M(IQuillon, HRESULT, put_WhiteBalanceGain, (const int32_t* gains), (gains), PTR) \
  M(IQuillon, HRESULT, get_WhiteBalanceGain, (int32_t* gains), (gains), PTR) \
  M(IQuillon, HRESULT, put_Hue, (int32_t hue), (hue), PASS) \
  M(IQuillon, HRESULT, get_Hue, (int32_t* hue), (hue), PTR) \
  M(IQuillon, HRESULT, put_Saturation, (int32_t saturation), (saturation), PASS) \
  M(IQuillon, HRESULT, get_Saturation, (int32_t* saturation), (saturation), PTR) \
  M(IQuillon, HRESULT, put_Brightness, (int32_t brightness), (brightness), PASS) \
  M(IQuillon, HRESULT, get_Brightness, (int32_t* brightness), (brightness), PTR) \
  M(IQuillon, HRESULT, get_ExpoTime, (uint32_t* microseconds), (microseconds), PTR) \
  M(IQuillon, HRESULT, put_ExpoTime, (uint32_t microseconds), (microseconds), PASS) \
  M(IQuillon, HRESULT, get_ExpoGain, (uint16_t* gain), (gain), PTR) \
  M(IQuillon, HRESULT, put_ExpoGain, (uint16_t gain), (gain), PASS) \
  M(IQuillon, HRESULT, put_LevelRange, (const uint16_t* low, const uint16_t* high), (low, high), PTR) \
  M(IQuillon, HRESULT, get_LevelRange, (uint16_t* low, uint16_t* high), (low, high), PTR) \
  M(IQuillon, HRESULT, get_Contrast, (int32_t* contrast), (contrast), PTR) \
  M(IQuillon, HRESULT, put_Contrast, (int32_t contrast), (contrast), PASS) \
  M(IQuillon, HRESULT, get_Gamma, (int32_t* gamma), (gamma), PTR) \
  M(IQuillon, HRESULT, put_Gamma, (int32_t gamma), (gamma), PASS) \
  M(IQuillon, HRESULT, get_Chrome, (BOOL* grey), (grey), PTR) \
  M(IQuillon, HRESULT, put_Chrome, (BOOL grey), (grey), PASS) \
  M(IQuillon, HRESULT, get_MirrorVertical, (BOOL* on), (on), PTR) \
  M(IQuillon, HRESULT, put_MirrorVertical, (BOOL on), (on), PASS) \
  M(IQuillon, HRESULT, get_MirrorHorizontal, (BOOL* on), (on), PTR) \
  M(IQuillon, HRESULT, put_MirrorHorizontal, (BOOL on), (on), PASS) \
  M(IQuillon, HRESULT, put_FrameRate, (uint32_t level), (level), PASS) \
  M(IQuillon, HRESULT, get_FrameRate, (uint16_t* level), (level), PTR) \
  M(IQuillon, uint32_t, get_MaxFrameRate, (), (), ZERO) \
  M(IQuillon, HRESULT, put_LightFrequency, (int32_t mode), (mode), PASS) \
  M(IQuillon, HRESULT, get_LightFrequency, (int32_t* mode), (mode), PTR) \
  M(IQuillon, HRESULT, put_Skip, (BOOL skip), (skip), PASS) \
  M(IQuillon, HRESULT, get_Skip, (BOOL* skip), (skip), PTR) \
  M(IQuillon, HRESULT, put_ChromeCallback, (NotifyCallback callback, uint32_t context), (callback, context), PASS) \
  M(IQuillon, HRESULT, get_ExpoTimeRange, (uint32_t* minimum, uint32_t* maximum, uint32_t* def), (minimum, maximum, def), PASS) \
  M(IQuillon, HRESULT, get_ExpoGainRange, (uint16_t* minimum, uint16_t* maximum, uint16_t* def), (minimum, maximum, def), PASS) \
  M(IQuillon, uint32_t, get_PreviewSizeCount, (), (), ZERO) \
  M(IQuillon, HRESULT, get_PreviewSizeAt, (uint32_t index, int32_t* width, int32_t* height), (index, width, height), PASS) \
  M(IQuillon, HRESULT, put_WhiteBalanceTempTint, (int32_t temperature, int32_t tint), (temperature, tint), PASS) \
  M(IQuillon, HRESULT, get_WhiteBalanceTempTint, (int32_t* temperature, int32_t* tint), (temperature, tint), PTR) \
  M(IQuillon, HRESULT, put_VignetStrengthInt, (int32_t strength), (strength), OWN) \
  M(IQuillon, HRESULT, get_VignetStrengthInt, (int32_t* strength), (strength), OWN) \
  M(IQuillon, HRESULT, put_VignetInnerRadiusInt, (int32_t percent), (percent), OWN) \
  M(IQuillon, HRESULT, get_VignetInnerRadiusInt, (int32_t* percent), (percent), OWN) \
  M(IQuillon, HRESULT, AwbOnce, (TempTintCallback callback, uint32_t context), (callback, context), PASS) \
  M(IQuillon, HRESULT, put_AWBRect, (const RECT* rect), (rect), PTR) \
  M(IQuillon, HRESULT, get_AWBRect, (RECT* rect), (rect), PTR) \
  M(IQuillon, HRESULT, put_AERect, (const RECT* rect), (rect), PTR) \
  M(IQuillon, HRESULT, get_AERect, (RECT* rect), (rect), PTR) \
  M(IQuillon, HRESULT, IsMonochrome, (), (), PASS) \
  M(IQuillon, HRESULT, put_AeMaxTimeGain, (uint32_t maxTime, uint16_t maxGain), (maxTime, maxGain), PASS) \
  M(IQuillon, HRESULT, get_RealExpoTime, (uint32_t* microseconds), (microseconds), PTR) \
  M(IQuillon, uint32_t, get_MaxBitDepth, (), (), ZERO) \
  M(IQuillon, HRESULT, get_HighBitDepth, (BOOL* on), (on), PASS) \
  M(IQuillon, HRESULT, put_HighBitDepth, (BOOL on), (on), OWN) \
  M(IQuillon, HRESULT, get_Temperature, (int16_t* tenths), (tenths), PASS) \
  M(IQuillon, HRESULT, put_Temperature, (int16_t tenths), (tenths), PASS) \
  M(IQuillon, HRESULT, put_Roi, (uint32_t x, uint32_t y, uint32_t width, uint32_t height), (x, y, width, height), OWN) \
  M(IQuillon, HRESULT, get_Roi, (uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height), (x, y, width, height), PASS) \
  M(IQuillon, HRESULT, get_Fan, (int16_t* level), (level), PASS) \
  M(IQuillon, HRESULT, put_Fan, (uint32_t level), (level), PASS) \
  M(IQuillon, HRESULT, get_TEC, (BOOL* on), (on), PASS) \
  M(IQuillon, HRESULT, put_TEC, (BOOL on), (on), PASS) \
  M(IQuillon, HRESULT, get_PreviewSizeRatio, (uint32_t index, uint32_t* factor, uint32_t* divisor), (index, factor, divisor), PASS) \
  M(IQuillon, HRESULT, get_TECTarget, (int32_t* tenths), (tenths), PASS) \
  M(IQuillon, HRESULT, put_TECTarget, (int32_t tenths), (tenths), PASS) \
  M(IQuillon, uint32_t, get_FrameRetryLimit, (), (), ZERO) \
  M(IQuillon, HRESULT, get_PixelSize, (uint32_t index, float* x, float* y), (index, x, y), PASS) \
  M(IQuillon, HRESULT, get_FanMaxSpeed, (), (), ZERO) \
  M(IQuillon, HRESULT, get_FrameRateStats, (uint32_t* frames, uint32_t* milliseconds, uint32_t* total), (frames, milliseconds, total), PASS) \
  M(IQuillon, HRESULT, put_Option, (uint32_t option, int32_t value), (option, value), PASS) \
  M(IQuillon, HRESULT, get_Option, (uint32_t option, int32_t* value), (option, value), PASS) \
  M(IQuillon, HRESULT, put_Lut, (const uint8_t* lut8, const uint16_t* lut16), (lut8, lut16), PASS) \
  M(IQuillon, HRESULT, put_Curve, (const uint8_t* curve8, const uint16_t* curve16), (curve8, curve16), PASS) \
  M(IQuillon, HRESULT, put_ColorMatrix, (const double* matrix), (matrix), PASS) \
  M(IQuillon, HRESULT, put_WBGainDefault, (const uint16_t* gains), (gains), PASS) \
  M(IQuillon, HRESULT, put_BlackBalance, (const uint16_t* offsets), (offsets), PASS) \
  M(IQuillon, HRESULT, get_BlackBalance, (uint16_t* offsets), (offsets), PASS) \
  M(IQuillon, HRESULT, AbbOnce, (BlackBalanceCallback callback, uint32_t context), (callback, context), PASS) \
  M(IQuillon, HRESULT, put_ABBRect, (const RECT* rect), (rect), PASS) \
  M(IQuillon, HRESULT, get_ABBRect, (RECT* rect), (rect), PASS) \
  M(IQuillon, HRESULT, get_PixelFormat, (uint32_t* format), (format), PASS) \
  M(IQuillon, HRESULT, put_PixelFormat, (uint32_t format), (format), PASS) \
  M(IQuillon, HRESULT, FfcCapture, (), (), PASS) \
  M(IQuillon, HRESULT, get_FfcStatus, (int32_t* status), (status), PASS) \
  M(IQuillon, HRESULT, put_FfcStatus, (int32_t status), (status), PASS) \
  M(IQuillon, HRESULT, IoControl, (uint32_t line, uint32_t type, int32_t value, int32_t* result), (line, type, value, result), PASS) \
  M(IQuillon, HRESULT, DfcCapture, (), (), PASS) \
  M(IQuillon, HRESULT, get_DfcStatus, (int32_t* status), (status), PASS) \
  M(IQuillon, HRESULT, put_DfcStatus, (int32_t status), (status), PASS) \
  M(IQuillon, HRESULT, put_RealTime, (int32_t mode), (mode), PASS) \
  M(IQuillon, HRESULT, get_RealTime, (int32_t* mode), (mode), PASS) \
  M(IQuillon, int32_t, Flush, (), (), PASS) \
  M(IQuillon, HRESULT, put_Negative, (BOOL on), (on), PASS) \
  M(IQuillon, HRESULT, get_Negative, (BOOL* on), (on), PASS) \
  M(IQuillon, HRESULT, WriteRegister, (uint32_t high, uint32_t low, uint16_t value), (high, low, value), PASS) \
  M(IQuillon, HRESULT, ReadEEPROM, (uint32_t address, uint8_t* buffer, uint32_t length), (address, buffer, length), PASS) \
  M(IQuillon, HRESULT, WriteEEPROM, (uint32_t address, const uint8_t* buffer, uint32_t length), (address, buffer, length), PASS) \
  M(IQuillon, HRESULT, ReadIoData, (void* buffer, uint32_t length), (buffer, length), PASS) \
  M(IQuillon, HRESULT, WriteIoData, (const void* buffer, uint32_t length), (buffer, length), PASS) \
  M(IQuillon, HRESULT, DfcExport, (const wchar_t* path), (path), PASS) \
  M(IQuillon, HRESULT, DfcImport, (const wchar_t* path), (path), PASS) \
  M(IQuillon, HRESULT, FfcExport, (const wchar_t* path), (path), PASS) \
  M(IQuillon, HRESULT, FfcImport, (const wchar_t* path), (path), PASS) \
  M(IQuillon, HRESULT, ReadPipe, (uint32_t pipe, void* buffer, uint32_t length), (pipe, buffer, length), PASS) \
  M(IQuillon, HRESULT, WritePipe, (uint32_t pipe, const void* buffer, uint32_t length), (pipe, buffer, length), PASS) \
  M(IQuillon, HRESULT, FeedPipe, (uint32_t pipe), (pipe), PASS) \
  M(IQuillon, HRESULT, get_AeMaxTimeGain, (uint32_t* maxTime, uint16_t* maxGain), (maxTime, maxGain), PASS) \
  M(IQuillon, HRESULT, put_AeMinTimeGain, (uint32_t minTime, uint16_t minGain), (minTime, minGain), PASS) \
  M(IQuillon, HRESULT, get_AeMinTimeGain, (uint32_t* minTime, uint16_t* minGain), (minTime, minGain), PASS) \
  M(IQuillon, HRESULT, get_FocusInfo, (void* record), (record), PASS) \
  M(IQuillon, HRESULT, get_FinalSize, (uint32_t* width, uint32_t* height), (width, height), PASS) \
  M(IQuillon, HRESULT, put_LevelRangeV2, (uint16_t mode, const RECT* rect, const uint16_t* low, const uint16_t* high), (mode, rect, low, high), PASS) \
  M(IQuillon, HRESULT, get_LevelRangeV2, (uint16_t* mode, RECT* rect, uint16_t* low, uint16_t* high), (mode, rect, low, high), PASS)

// The count is marked ZERO because callers use the result as a number. GetCaps in the video
// control offers the still trigger when the count is at least 1; E_UNEXPECTED returned as uint32_t
// would be 2147549183 and would offer a trigger with no camera present. With ZERO the count is 0
// and the flag stays clear. The getters with pointers are marked PASS, so a null pointer is not
// answered with E_POINTER by the mark but travels on with the call. Valid indexes for
// get_StillSizeAt are expected to come from get_StillSizeCount, since the row itself checks no
// range.
#define NEBRYX_IQUILLONSTILLIMAGE_METHODS(M) \
  M(IQuillonStillImage, HRESULT, put_StillSize, (int32_t width, int32_t height), (width, height), PASS) \
  M(IQuillonStillImage, HRESULT, get_StillSize, (int32_t* width, int32_t* height), (width, height), PASS) \
  M(IQuillonStillImage, HRESULT, put_StillSizeIndex, (uint32_t index), (index), PASS) \
  M(IQuillonStillImage, HRESULT, get_StillSizeIndex, (uint32_t* index), (index), PASS) \
  M(IQuillonStillImage, uint32_t, get_StillSizeCount, (), (), ZERO) \
  M(IQuillonStillImage, HRESULT, get_StillSizeAt, (uint32_t index, int32_t* width, int32_t* height), (index, width, height), PASS)

// Neither method takes a buffer length, so nothing in the row can guard against a short buffer:
// the caller has to bring one large enough for the whole text. The OWN mark on get_ModelName
// matters only where the filter's bodies are made, because the filter supplies that body by hand.
// The pin forwarder ignores the mark column, so a pin still gets a generated get_ModelName that
// calls the filter's own version. Changing a mark here therefore changes the filter's behaviour,
// and the pins follow it without any edit of their own.
#define NEBRYX_IQUILLONSERIALNUMBER_METHODS(M) \
  M(IQuillonSerialNumber, HRESULT, get_SerialNumber, (char* buffer), (buffer), PASS) \
  M(IQuillonSerialNumber, HRESULT, get_ModelName, (char* buffer), (buffer), OWN)

// The parameter list and the argument list of a row must name the same things in the same order,
// since the forwarder pastes both as they stand. For get_MaxFpsAt a pin gets a method taking
// (uint32_t index) whose body ends in return filter->get_MaxFpsAt (index). The interface column
// types the local filter pointer, which picks the matching base of the filter for the call. The
// first three rows return plain numbers and so are marked ZERO, even get_MaxFpsAt, which takes an
// argument; the other three return an HRESULT and can report a missing camera as an error.
#define NEBRYX_IQUILLONINTERNAL_METHODS(M) \
  M(IQuillonInternal, int32_t, get_GrabErrorState, (), (), ZERO) \
  M(IQuillonInternal, uint32_t, get_MaxFps, (), (), ZERO) \
  M(IQuillonInternal, uint32_t, get_MaxFpsAt, (uint32_t index), (index), ZERO) \
  M(IQuillonInternal, HRESULT, RequestHistogramEx, (HistogramCallback callback, uint32_t context, uint32_t mode), (callback, context, mode), PASS) \
  M(IQuillonInternal, HRESULT, put_ModeExpoTime, (BOOL trigger, uint32_t microseconds), (trigger, microseconds), PASS) \
  M(IQuillonInternal, HRESULT, get_ModeExpoTime, (BOOL trigger, uint32_t* microseconds), (trigger, microseconds), PASS)

// Only the filter's list includes this table. CImplInterface does not derive from IQuillonPreset,
// so adding these rows to the pin list would generate override methods with nothing to override,
// and the pins would no longer compile. The count is ZERO, but the four methods that save, load,
// overwrite and import also return int32_t and are not. For those marked PASS, a missing camera
// shows as E_UNEXPECTED, which reads as -2147418113 in an int32_t, so callers have to treat
// negative results as failures. Records travel as untyped pointers, so both sides must agree on
// their layout.
#define NEBRYX_IQUILLONPRESET_METHODS(M) \
  M(IQuillonPreset, int32_t, get_PresetCount, (), (), ZERO) \
  M(IQuillonPreset, HRESULT, get_PresetIdentity, (wchar_t* buffer), (buffer), PASS) \
  M(IQuillonPreset, HRESULT, get_Preset, (uint32_t index, void* record), (index, record), PASS) \
  M(IQuillonPreset, int32_t, SavePreset, (const wchar_t* name), (name), PASS) \
  M(IQuillonPreset, int32_t, LoadPreset, (int32_t index), (index), OWN) \
  M(IQuillonPreset, int32_t, OverwritePreset, (uint32_t index), (index), PASS) \
  M(IQuillonPreset, int32_t, ImportPresets, (const void* records, uint32_t count), (records, count), PASS)

// The callback's context is a uint32_t, so a 64-bit pointer does not fit in it: its upper half
// would be lost. Pass an index or a handle-like number instead. EnableNotify, DisableNotify and
// Notify have identical signatures, so the compiler cannot notice if two of these rows trade
// places. The generated pin methods would still work, because each overrides by name and the
// interface declaration alone fixes the vtable order; it is the slot test that depends on the row
// order. The model descriptor comes back as a pointer to const, for reading only.
#define NEBRYX_IQUILLONINTERNALINTERNAL_METHODS(M) \
  M(IQuillonInternalInternal, HRESULT, put_GrabNotifyCallback, (GrabNotifyCallback callback, uint32_t context), (callback, context), PASS) \
  M(IQuillonInternalInternal, HRESULT, EnableNotify, (int32_t code), (code), PASS) \
  M(IQuillonInternalInternal, HRESULT, DisableNotify, (int32_t code), (code), PASS) \
  M(IQuillonInternalInternal, HRESULT, Notify, (int32_t code), (code), PASS) \
  M(IQuillonInternalInternal, HRESULT, get_ModelDescriptor, (const ModelDescriptor** descriptor), (descriptor), PASS)

// The four text getters take a bare char pointer with no length, so the caller has to know how
// much room each text needs. Test the result before reading the buffer: with no camera a PASS
// method answers E_UNEXPECTED, and the buffer cannot be relied on to hold a string. The revision
// is a 16-bit number, not text, and needs a uint16_t to write to. A row added here reaches pins
// and filter alike, because the filter's list is built on top of the pins' list; the interface
// needs the same method in the same slot.
#define NEBRYX_IQUILLONVERSION_METHODS(M) \
  M(IQuillonVersion, HRESULT, get_FwVersion, (char* buffer), (buffer), PASS) \
  M(IQuillonVersion, HRESULT, get_HwVersion, (char* buffer), (buffer), PASS) \
  M(IQuillonVersion, HRESULT, get_ProductionDate, (char* buffer), (buffer), PASS) \
  M(IQuillonVersion, HRESULT, get_FpgaVersion, (char* buffer), (buffer), PASS) \
  M(IQuillonVersion, HRESULT, get_Revision, (uint16_t* revision), (revision), PASS)

// PlusGuideState has neither a parameter nor an out pointer, so whatever it reports can lie only
// in the HRESULT itself. A caller that tests just SUCCEEDED would lose the difference between two
// success codes such as S_OK and S_FALSE. The empty parentheses in its row are needed: they become
// the parameter list of the generated method and the argument list of the forwarded call. In the
// PlusGuide row the parentheses also keep the comma between the two parameters from splitting them
// into separate macro arguments. The row puts no limit on direction or duration.
#define NEBRYX_IQUILLONST4_METHODS(M) \
  M(IQuillonST4, HRESULT, PlusGuide, (uint32_t direction, uint32_t milliseconds), (direction, milliseconds), PASS) \
  M(IQuillonST4, HRESULT, PlusGuideState, (), (), PASS)

// Both rows are OWN, so the filter has to define both bodies by hand, while the pins still get
// generated forwarders to them. When adding a row to this or another table, end the previous row
// with a backslash and leave the last row without one. Do not put a line comment inside a table:
// the backslashes join the lines before comments are removed, so the comment would swallow every
// row after it. A remark about a single row therefore belongs above the define, or in a block
// comment closed on the same line.
#define NEBRYX_IQUILLONINDEX_METHODS(M) \
  M(IQuillonIndex, HRESULT, get_Index, (uint32_t* index), (index), OWN) \
  M(IQuillonIndex, HRESULT, put_Index, (uint32_t index), (index), OWN)

// The interfaces of the pins: all but the preset interface.
#define NEBRYX_PIN_QUILLON_METHODS(M) \
  NEBRYX_IQUILLON_METHODS(M) \
  NEBRYX_IQUILLONSTILLIMAGE_METHODS(M) \
  NEBRYX_IQUILLONINTERNAL_METHODS(M) \
  NEBRYX_IQUILLONSERIALNUMBER_METHODS(M) \
  NEBRYX_IQUILLONVERSION_METHODS(M) \
  NEBRYX_IQUILLONST4_METHODS(M) \
  NEBRYX_IQUILLONINDEX_METHODS(M) \
  NEBRYX_IQUILLONINTERNALINTERNAL_METHODS(M)

// The interfaces of the filter.
#define NEBRYX_FILTER_QUILLON_METHODS(M) \
  NEBRYX_PIN_QUILLON_METHODS(M) \
  NEBRYX_IQUILLONPRESET_METHODS(M)
// clang-format on
