// Steps the frame runs share.
#pragma once

#include <cstdint>

#include "pipeline/FrameGeometry.h"
#include "pipeline/PlContext.h"

// Adds a raw frame to the flat-field sum, computes the gains at the last
// frame and reports the frame through OnFfcDone (after every frame).
template <class Ctx>
void CaptureFfcFrame(Ctx& ctx, const typename Ctx::Sample* frame, int32_t w, int32_t h);

// Flat-field and dark-field capture and correction, then the hot pixels.
template <class Ctx>
void CalibrationStages(Ctx& ctx, typename Ctx::Sample* frame, const FrameGeometry& g);

// The user LUT over the raw frame, when set and allowed by processFlags.
template <class Ctx>
void UserLutStage(Ctx& ctx, typename Ctx::Sample* frame, const FrameGeometry& g);

// Hands the black offsets of a one-push black balance to OnBlackBalance.
void ReportBlackBalance(PlContextBase& ctx);

// Sums the counts of the calling thread and the workers into the four
// normalised histograms (a grey frame copies the first into the others).
void MergeHistograms(PlContextBase& ctx, int32_t w, int32_t h, uint8_t grey);
void ClearHistogramCounts(PlContextBase& ctx);

// Hands the histograms to OnHistogram (no mutex held).
void DeliverHistogram(PlContextBase& ctx);

// The work image of a colour or monochrome video run; null when it would be
// the output and the output cannot hold it.
template <class Ctx>
typename Ctx::Sample* VideoWorkImage(Ctx& ctx, uint8_t* output, uint16_t* result16,
                                     const FrameGeometry& g);

// Geometry fits the context's buffers: nothing is processed otherwise.
bool GeometryUsable(const PlContextBase& ctx, const FrameGeometry& g);

// The work image into the output at the output's size. keep16 tells that a
// high-depth output keeps the 16-bit samples (resized in them); otherwise a
// high-depth image is shifted to 8 bits first.
void ResizeIntoOutput(PlContext& ctx, uint8_t* work, uint8_t* output, const FrameGeometry& g,
                      bool keep16);
void ResizeIntoOutput(PlContext16& ctx, uint16_t* work, uint8_t* output, const FrameGeometry& g,
                      bool keep16);

// Resize or shift to 8 bits, then finalise (the last steps of a video run).
template <class Ctx>
void FinishVideo(Ctx& ctx, typename Ctx::Sample* work, uint8_t* output, uint16_t* result16,
                 const FrameGeometry& g, bool keep16);
