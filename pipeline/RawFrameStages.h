// The stages over the frame as it arrives, before demosaic or unpacking:
// flat-field, dark-field and hot pixels, then the one-push balances and the
// black and white-balance levels, then the user LUT, in this fixed order.
// One template over the plane kind serves every video run.
#pragma once

#include <cstdint>

#include "pipeline/FrameGeometry.h"
#include "pipeline/PlContext.h"

// The kinds of plane a video run hands over: camera samples of a colour
// (Bayer) or a monochrome sensor, both context kinds, or an 8-bit RGB DIB.
struct BayerPlane;
struct MonoPlane;
struct RgbPlane;

// What the measuring steps read beside the plane.
struct RawFrameInput {
  const PlRect* roi;           // null: the whole frame
  uint8_t binning;
  const uint8_t* cameraFrame;  // the frame as delivered (RGB runs only)
};

// Calibration, balances and user LUT over the plane.
template <class Plane, class Ctx>
void RawFrameStages(Ctx& ctx, typename Ctx::Sample* plane, const RawFrameInput& in,
                    const FrameGeometry& g);

// Adds a raw frame to the flat-field sum, computes the gains at the last
// frame and reports the frame through OnFfcDone (after every frame).
template <class Ctx>
void CaptureFfcFrame(Ctx& ctx, const typename Ctx::Sample* frame, int32_t w, int32_t h);

// The user LUT over the raw frame, when set and allowed by processFlags.
template <class Ctx>
void UserLutStage(Ctx& ctx, typename Ctx::Sample* frame, const FrameGeometry& g);

// Hands the black offsets of a one-push black balance to OnBlackBalance.
void ReportBlackBalance(PlContextBase& ctx);
