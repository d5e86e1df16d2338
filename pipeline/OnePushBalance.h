// The completions of the one-push white and black balance, shared by the
// measurements of every frame kind.
#pragma once

#include <cstdint>

#include "pipeline/BalanceArea.h"
#include "pipeline/PlContext.h"

// Gains that make the measured means equal after the base gains; a colour
// without samples leaves the gains as they are.
void CalcWhiteBalanceGains(PlContext& ctx, const ColourSums& sums);
void CalcWhiteBalanceGains(PlContext16& ctx, const ColourSums& sums);

// Stores measured gains (fitted to temperature and tint, or scaled to a
// largest gain of 128), rebuilds the LUTs and writes the settings keys.
void ApplyOnePushWhiteBalance(PlContext& ctx, int32_t (&gains)[3]);
void ApplyOnePushWhiteBalance(PlContext16& ctx, int32_t (&gains)[3]);

// Each colour's mean (0 without samples) as its black offset; handed to an
// ISP that does black balance.
void CalcBlackBalance(PlContextBase& ctx, const ColourSums& sums);
