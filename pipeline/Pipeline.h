// The image pipeline's function interface over one context per open camera.
// Every call that takes a context accepts null: it then does nothing or
// returns its error (E_UNEXPECTED where an HRESULT is returned).
#pragma once

#include <cstdint>

#include "pipeline/PlCodes.h"
#include "pipeline/PlContext.h"
#include "pipeline/PlCreateInfo.h"
#include "pipeline/PlParams.h"

using PlResult = int32_t;  // an HRESULT
constexpr PlResult PL_S_OK = 0;
constexpr PlResult PL_S_FALSE = 1;
constexpr PlResult PL_E_NOTIMPL = static_cast<PlResult>(0x80004001);
constexpr PlResult PL_E_FAIL = static_cast<PlResult>(0x80004005);
constexpr PlResult PL_E_UNEXPECTED = static_cast<PlResult>(0x8000FFFF);
constexpr PlResult PL_E_INVALIDARG = static_cast<PlResult>(0x80070057);
constexpr PlResult PL_E_OUTOFMEMORY = static_cast<PlResult>(0x8007000E);

// One entry of a camera's defect list (prepared for the frame size).
struct DefectRecord {
  int16_t x;
  int16_t y;
  int16_t use;
};

// What the frame path records with each frame for auto exposure.
struct PlFrameInfo {
  uint32_t expoTime;  // microseconds
  uint16_t gain;
  int32_t brightness[2];  // AE-percent cameras: for 0/100 percent, for the rest
};

// Creation and deletion.
PlContext* PL_New(const PlCreateInfo& info);
PlContext16* PL_New16(const PlCreateInfo& info);
void PL_Delete(PlContext* ctx);
void PL_Delete(PlContext16* ctx);

uint8_t GetMaxDepth(const uint8_t* formatTable);
bool IsIdentityMatrix(const double* matrix);

// The parameter block.
void PL_DefaultParams(const PlContextBase* ctx, PlParams& out);
bool PL_SetParams(PlContext* ctx, const PlParams* params);
bool PL_SetParams(PlContext16* ctx, const PlParams* params);
void PL_ApplyParams(PlContext* ctx, bool takeGainsFromParams);
void PL_ApplyParams(PlContext16* ctx, bool takeGainsFromParams);
void PL_LoadParams(PlContext* ctx);
void PL_LoadParams(PlContext16* ctx);
// Writes the context's parameters to its settings store.
void PL_SaveParams(PlContextBase* ctx);
PlRect PL_GetRelativeRect(const PlContextBase* ctx, const PlRect& pixels);
// A relative rectangle (1e-7 of the processing size) in pixels, clamped to
// the frame, inverted corners exchanged.
void RelativeRectToPixels(const PlContextBase* ctx, int32_t* pixels, const int32_t* relative);

// Table builders: each rebuilds its tables from params and hands the result
// to an on-camera ISP through the callbacks.
void PL_UpdateToneLut(PlContext* ctx);
void PL_UpdateToneLut(PlContext16* ctx);
void PL_UpdateWhiteBalanceLut(PlContext* ctx);
void PL_UpdateWhiteBalanceLut(PlContext16* ctx);
void PL_UpdateColorMatrix(PlContext* ctx);
void PL_UpdateColorMatrix(PlContext16* ctx);
void PL_UpdateLevelLutBgr(PlContext* ctx);
void PL_UpdateLevelLutRgb(PlContext* ctx);
void PL_UpdateLevelLutBgr(PlContext16* ctx);
void PL_UpdateLevelLutRgb(PlContext16* ctx);
// The twin of the context's byte order.
void PL_UpdateLevelLut(PlContext* ctx);
void PL_UpdateLevelLut(PlContext16* ctx);

// Makes a new pair of vignetting tables for the processing size from the
// context's amount and midpoint and puts it in place of the old pair, which
// is freed once no run reads it; false (old pair kept) when memory is short.
bool PL_ReplaceVignetTables(PlContextBase* ctx);

void PL_SetByteOrder(PlContextBase* ctx, bool bgr);
void PL_SetAeMax(PlContextBase* ctx, uint32_t maxTime, uint16_t maxGain);
PlResult PL_SetDemosaic(PlContextBase* ctx, uint8_t method, int32_t which);
PlResult PL_GetDemosaic(const PlContextBase* ctx, uint8_t* out, int32_t which);
void PL_SetHistogramCallback(PlContextBase* ctx, PlHistogramHook hook, void* hookContext,
                             uint32_t mode);

// Flat-field and dark-field capture control.
PlResult PL_FfcOnce(PlContextBase* ctx);
PlResult PL_DfcOnce(PlContextBase* ctx);
PlResult PL_SetFfcStatus(PlContextBase* ctx, int32_t status);
PlResult PL_SetDfcStatus(PlContextBase* ctx, int32_t status);

// Calibration files. w x h is the camera's current output size; the data
// must belong to frames of that size.
PlResult PL_DfcExport(int32_t w, int32_t h, PlContext* ctx, const wchar_t* path);
PlResult PL_DfcExport(int32_t w, int32_t h, PlContext16* ctx, const wchar_t* path);
PlResult PL_DfcImport(PlContext* ctx, const wchar_t* path, int32_t w, int32_t h);
PlResult PL_DfcImport(PlContext16* ctx, const wchar_t* path, int32_t w, int32_t h);
PlResult PL_FfcExport(int32_t w, int32_t h, PlContextBase* ctx, const wchar_t* path);
PlResult PL_FfcImport(PlContextBase* ctx, const wchar_t* path, int32_t w, int32_t h);

// Worker threads: started at camera start, stopped at camera stop and by
// PL_Delete.
void PL_Start(PlContext* ctx);
void PL_Start(PlContext16* ctx);
void PL_Stop(PlContextBase* ctx);

// Grab-thread steps before a frame is queued.
void PL_CorrectDefect(PlContext* ctx, uint32_t count, const DefectRecord* list, int32_t width,
                      int32_t height, uint8_t* frame, const PlRect* roi);
void PL_CorrectDefect(PlContext16* ctx, uint32_t count, const DefectRecord* list, int32_t width,
                      int32_t height, uint16_t* frame, const PlRect* roi);
bool PL_AutoExposure(PlContext* ctx, const uint8_t* frame, const PlRect* roi,
                     const PlFrameInfo* info);
bool PL_AutoExposure(PlContext16* ctx, const uint16_t* frame, const PlRect* roi,
                     const PlFrameInfo* info);
uint32_t PL_RoundExpoTime(const PlContextBase* ctx, uint32_t time);

// Frame runs.
void PL_ProcessVideo(PlContext* ctx, uint8_t* frame, uint8_t* output, const PlRect* roi,
                     uint8_t binning, uint8_t stillMethod);
void PL_ProcessVideo(PlContext16* ctx, uint16_t* frame, uint8_t* output, uint16_t* result16,
                     const PlRect* roi, uint8_t binning, uint8_t stillMethod);
void PL_ProcessVideoMono(PlContext* ctx, uint8_t* frame, uint8_t* output, uint16_t* result16,
                         const PlRect* roi, uint8_t binning);
void PL_ProcessVideoMono(PlContext16* ctx, uint16_t* frame, uint8_t* output, uint16_t* result16,
                         const PlRect* roi, uint8_t binning);
void PL_ProcessVideoBmp(PlContext* ctx, uint8_t* rgb, const PlRect* roi, uint8_t binning,
                        const uint8_t* cameraFrame);
bool PL_ProcessStill(PlContext* ctx, uint8_t* frame, uint8_t* output, uint8_t bitsPerPixel,
                     int32_t outWidth, int32_t outHeight, int32_t frameWidth, int32_t frameHeight);
bool PL_ProcessStill(PlContext16* ctx, uint16_t* frame, uint8_t* output, uint8_t bitsPerPixel,
                     int32_t outWidth, int32_t outHeight, int32_t frameWidth, int32_t frameHeight);
