// The stages the frame runs call, each with the twin the context selects
// (sample width by context kind, channel order by colorBgr). A stage does
// nothing when its tables or buffers are missing.
#pragma once

#include <cstdint>

#include "pipeline/PlContext.h"

template <class Ctx>
using SampleOf = typename Ctx::Sample;

// Tables built at creation.
template <class Ctx>
void GenerateAcesTables(Ctx& ctx, const double* acesParam);

// Raw-frame stages: W x H samples, rows of exactly W samples.
template <class Ctx>
void CalcFfcGains(Ctx& ctx, int32_t w, int32_t h);
template <class Ctx>
void ApplyFfc(Ctx& ctx, SampleOf<Ctx>* frame, int32_t w, int32_t h);
template <class Ctx>
void CaptureDfc(Ctx& ctx, const SampleOf<Ctx>* frame, int32_t w, int32_t h);
template <class Ctx>
void ApplyDfc(Ctx& ctx, SampleOf<Ctx>* frame, int32_t w, int32_t h);
template <class Ctx>
void DetectHotPixels(Ctx& ctx, int32_t w, int32_t h);
template <class Ctx>
void FixHotPixels(Ctx& ctx, SampleOf<Ctx>* frame, int32_t w, int32_t h);
template <class Ctx>
void BlackBalanceInit(Ctx& ctx, const SampleOf<Ctx>* frame, const PlRect* roi, uint8_t binning);
template <class Ctx>
void BlackBalanceInitMono(Ctx& ctx, const SampleOf<Ctx>* frame, const PlRect* roi, uint8_t binning);
template <class Ctx>
void ApplyBlackLevel(Ctx& ctx, int32_t bayerIndex, SampleOf<Ctx>* frame, int32_t w, int32_t h);
template <class Ctx>
void WhiteBalanceInit(Ctx& ctx, const SampleOf<Ctx>* frame, const PlRect* roi, uint8_t binning);
void PL_ReportWhiteBalance(PlContextBase* ctx);
template <class Ctx>
void ApplyWhiteBalanceLut(Ctx& ctx, int32_t bayerIndex, SampleOf<Ctx>* frame, int32_t w, int32_t h);
template <class Ctx>
void ApplyUserLut(Ctx& ctx, SampleOf<Ctx>* frame, int32_t w, int32_t h);
template <class Ctx>
int32_t PL_Demosaic(Ctx& ctx, int32_t bayerIndex, const uint8_t* bayerChannel, uint8_t method,
                    int32_t w, int32_t h, const SampleOf<Ctx>* source, SampleOf<Ctx>* target);
template <class Ctx>
void UnpackMono(Ctx& ctx, int32_t w, int32_t h, const SampleOf<Ctx>* plane, SampleOf<Ctx>* target);

// Work-image stages: DIB rows of W pixels of outBytesPerPixel samples.
template <class Ctx>
void ApplyVignet(Ctx& ctx, SampleOf<Ctx>* image, int32_t w, int32_t rows, const int32_t* distance,
                 const double* gain);
template <class Ctx>
void AdjustColor(Ctx& ctx, SampleOf<Ctx>* image, int32_t w, int32_t rows, uint8_t grey);
template <class Ctx>
void AdjustMono(Ctx& ctx, SampleOf<Ctx>* image, int32_t w, int32_t h);
template <class Ctx>
void CalcHistogram(Ctx& ctx, uint8_t grey, const SampleOf<Ctx>* image, int32_t w, int32_t rows,
                   bool finish, PlHistogramCounts& counts);
template <class Ctx>
void UseCameraHistogram(Ctx& ctx, const uint8_t* statistics, int32_t w, int32_t h);
template <class Ctx>
void ApplyLevels(Ctx& ctx, uint8_t grey, SampleOf<Ctx>* image, int32_t w, int32_t rows);
template <class Ctx>
const SampleOf<Ctx>* SelectToneCurve(Ctx& ctx, uint8_t depth);
// Readies the curve's fast form before the runs' stripes use it (frame
// thread, while no worker runs); without it the stage is slower, not wrong.
template <class Ctx>
void PrepareToneCurve(Ctx& ctx, const SampleOf<Ctx>* curve);
template <class Ctx>
void ApplyToneCurve(Ctx& ctx, const SampleOf<Ctx>* curve, SampleOf<Ctx>* image, int32_t w,
                    int32_t rows);
// Returns what the hook returns (0 without a hook); the runs ignore it.
template <class Ctx>
int32_t CallFrameHook(Ctx& ctx, const SampleOf<Ctx>* image, int32_t w, int32_t h, uint8_t grey);
template <class Ctx>
void ApplyUsm(Ctx& ctx, SampleOf<Ctx>* image, int32_t w, int32_t h);
// The sharpening's own blur and its kernel of n taps (n odd, at most 21).
void GaussianKernel(double* weights, int32_t n);
template <class T>
void UsmBlur(const T* source, T* target, T* intermediate, uint32_t spp, uint32_t channels,
             int32_t w, int32_t h, size_t strideSamples, int32_t n);
// The AE rectangle in pixels of a w x h image cut to roi and binned by
// binning, clamped to the image (top-down rows, right and bottom exclusive).
PlRect AeOverlayArea(const PlContextBase& ctx, int32_t w, int32_t h, const PlRect* roi,
                     uint32_t binning);
template <class Ctx>
void DrawAeRect(Ctx& ctx, SampleOf<Ctx>* image, int32_t w, int32_t h, const PlRect* roi,
                uint32_t binning);
inline bool HasVignetTables(const PlContextBase& ctx) {
  return ctx.vignetDistance && ctx.vignetGain;
}
// Entries of the radial gain table for a frame of w x h pixels.
size_t VignetGainCount(int32_t w, int32_t h);
void PL_CalcVignetTable(PlContextBase& ctx, int32_t w, int32_t h, int32_t* distance, double* gain);

// Output stages.
// The resize in 8-bit samples, and in 16-bit samples for outputs that keep them.
template <class T>
void ResizeFrame(const PlContextBase& ctx, int32_t outW, int32_t outH, int32_t w, int32_t h,
                 T* output, const T* frame);
template <class T>
void ResizeColumns(int32_t outW, int32_t w, int32_t h, T* output, const T* frame, uint32_t spp);
template <class T>
void ResizeRows(int32_t outH, int32_t w, int32_t h, T* image, uint32_t spp);
void ShiftTo8Bit(const PlContextBase& ctx, const uint16_t* image, uint8_t* target, int32_t w,
                 int32_t h);
void FinalizeFrame(PlContext& ctx, uint8_t* image8, uint16_t* image16, int32_t w, int32_t h);
void FinalizeFrame(PlContext16& ctx, uint8_t* first, uint16_t* second, int32_t w, int32_t h);

// Stages of frames that reach the pipeline as RGB (8-bit only).
void CaptureFfcRgb(PlContext& ctx, const uint8_t* rgb, int32_t w, int32_t h);
void CalcFfcGainsRgb(PlContext& ctx, int32_t w, int32_t h);
void ApplyFfcRgb(PlContext& ctx, uint8_t* rgb, int32_t w, int32_t h);
void CaptureDfcRgb(PlContext& ctx, const uint8_t* rgb, int32_t w, int32_t h);
// The dark planes from the sum of count RGB frames.
void AverageDfcRgb(PlContext& ctx, int32_t w, int32_t h, uint8_t count);
void ApplyDfcRgb(PlContext& ctx, uint8_t* rgb, int32_t w, int32_t h);
void FixHotPixelsRgb(PlContext& ctx, uint8_t* rgb, int32_t w, int32_t h);
void BlackBalanceInitBmp(PlContext& ctx, const PlRect* roi, uint8_t binning,
                         const uint8_t* cameraFrame);
void WhiteBalanceInitBmp(PlContext& ctx, const uint8_t* rgb, const PlRect* roi, uint8_t binning,
                         const uint8_t* cameraFrame);
