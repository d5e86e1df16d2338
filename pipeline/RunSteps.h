// Steps the frame runs share.
#pragma once

#include <cstdint>

#include "pipeline/FrameGeometry.h"
#include "pipeline/PlContext.h"

// Sums the counts of the calling thread and the workers into the four
// normalised histograms (a grey frame copies the first into the others).
void MergeHistograms(PlContextBase& ctx, int32_t w, int32_t h, uint8_t grey);
void ClearHistogramCounts(PlContextBase& ctx);
// Writes counts / pixels into the four histograms under histogramMutex (a
// grey frame copies the first into the others).
void NormaliseHistogram(PlContextBase& ctx, const PlHistogramCounts& counts, int64_t pixels,
                        uint8_t grey);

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
