// Hand-over of the requested ROI from the camera object to the frame path,
// its alignment and its write to the sensor, with the ISP's level-range
// table rewritten around it.
//
// The camera object writes requestedRoi and roiPending under the mutex
// from its API threads; everything here copies under the mutex and sends
// its requests after releasing it.
#include <algorithm>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "device/FpgaRegisters.h"

namespace {

constexpr uint32_t EVENT_ROI_WRITTEN = 11;

bool IsEmpty(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// Round down or up to an even value; written on unsigned values so no
// coordinate overflows.
LONG EvenDown(LONG v) { return static_cast<LONG>(static_cast<uint32_t>(v) & ~1u); }
LONG EvenUp(LONG v) { return static_cast<LONG>((static_cast<uint32_t>(v) + 1) & ~1u); }

// The multiple of g at or above v, and at or below v (g > 1).
int64_t MultipleUp(int64_t v, int64_t g) {
  const int64_t r = ((v % g) + g) % g;
  return r ? v - r + g : v;
}
int64_t MultipleDown(int64_t v, int64_t g) { return v - ((v % g) + g) % g; }

// 0 .. 0xFFFF: a window that alignment emptied has no size.
uint16_t Extent(int64_t from, int64_t to) {
  return static_cast<uint16_t>(std::clamp<int64_t>(to - from, 0, 0xFFFF));
}

}  // namespace

void CUsb::GetRoi(RECT* out) {
  if (!out) return;
  std::lock_guard<std::mutex> lock(mutex);
  *out = requestedRoi;
}

bool CUsb::TakeRoi(RECT* taken, RECT* aligned, bool force) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!force && !roiPending) {
    if (taken) *taken = takenRoi;
    if (aligned) *aligned = alignedRoi;
    return false;
  }
  takenRoi = requestedRoi;
  roiPending = 0;
  if (taken) *taken = takenRoi;
  return true;
}

// Without hardware ROI the sensor always reads the full frame.
void CUsb::AlignRoi(RECT* out, const RECT& in) {
  if (!out) return;
  if (!HasCaps(CAP_ROI_HW)) {
    *out = {};
    return;
  }
  *out = {EvenDown(in.left), EvenDown(in.top), EvenUp(in.right), EvenUp(in.bottom)};
}

// In block mode a ROI of the size the bridge already streams is not
// written again.
void CUsb::ApplyRoi(uint32_t width, uint32_t height) {
  RECT taken;
  {
    std::lock_guard<std::mutex> lock(mutex);
    takenRoi = requestedRoi;
    roiPending = 0;
    taken = takenRoi;
  }
  RECT aligned;
  AlignRoi(&aligned, taken);
  {
    std::lock_guard<std::mutex> lock(mutex);
    alignedRoi = aligned;
  }
  if (blockMode && uint32_t(aligned.right - aligned.left) == width &&
      uint32_t(aligned.bottom - aligned.top) == height) {
    return;
  }
  bWriteRoi(aligned);
}

// The camera object hears of every write; its answer is the result.
HRESULT CUsb::bWriteRoi(const RECT& roi) {
  if (LogInfoOn()) {
    LogMessage("%s: %d, %d, %d, %d", "bWriteRoi", int(roi.left), int(roi.top), int(roi.right),
               int(roi.bottom));
  }
  const bool levelRange = HasCaps(CAP_LEVELRANGE_ISP);
  if (levelRange) {
    if (LogInfoOn()) LogMessage("%s: %d", "bEnableLevelRange", 0);
    const RegPair off = {REG_LEVEL_RANGE_ON, 0};
    bWriteRegBulk(sizeof off, &off);
  }
  SetSensorRoi(roi);
  if (levelRange) {
    bWriteLevelRange();
    if (LogInfoOn()) LogMessage("%s: %d", "bEnableLevelRange", 1);
    const RegPair on = {REG_LEVEL_RANGE_ON, 1};
    bWriteRegBulk(sizeof on, &on);
  }
  if (!eventCallback) return S_OK;
  if (LogInfoOn()) LogMessage("%s: 0x%x", "EvtCallback", EVENT_ROI_WRITTEN);
  return eventCallback(EVENT_ROI_WRITTEN, eventContext);
}

void CUsb::GetDefLevelRange(uint16_t addresses[LEVEL_RANGE_PAIRS]) {
  if (!addresses) return;
  for (uint32_t i = 0; i < LEVEL_RANGE_PAIRS; ++i) {
    addresses[i] = HasCaps(CAP_MONO) ? LEVEL_RANGE_MONO_ADDRESSES[i] : 0;
  }
}

// A model that gives the table no addresses gets nothing sent: the pairs
// would all land on register 0.
HRESULT CUsb::bWriteLevelRange() {
  uint16_t addresses[LEVEL_RANGE_PAIRS] = {};
  GetDefLevelRange(addresses);
  if (std::all_of(addresses, addresses + LEVEL_RANGE_PAIRS, [](uint16_t a) { return a == 0; })) {
    if (LogInfoOn()) LogMessage("%s: no table", "bWriteLevelRange");
    return S_FALSE;
  }
  RECT roi;
  GetRoi(&roi);
  if (IsEmpty(roi) && descriptor && resolutionIndex && *resolutionIndex < 16) {
    const ModelResolution& r = descriptor->resolutions[*resolutionIndex];
    roi = {0, 0, static_cast<LONG>(r.width), static_cast<LONG>(r.height)};
  }
  int64_t left = roi.left, right = roi.right;
  const int64_t g = GetLevelRangeAlign();
  if (g > 1) {
    left = MultipleUp(left, g);
    right = MultipleDown(right, g);
  }
  const RECT aligned = {static_cast<LONG>(left), roi.top, static_cast<LONG>(right), roi.bottom};
  uint32_t words[2] = {0, 0};
  AdjustLevelRangeRoi(aligned, words);

  // Entry 0 all ones, 1 to 8 zero, then the window and the two words.
  uint16_t values[LEVEL_RANGE_PAIRS] = {0xFFFF};
  values[9] = static_cast<uint16_t>(left);
  values[10] = static_cast<uint16_t>(roi.top);
  values[11] = Extent(left, right);
  values[12] = Extent(roi.top, roi.bottom);
  values[13] = static_cast<uint16_t>(words[0] >> 16);
  values[14] = static_cast<uint16_t>(words[0]);
  values[15] = static_cast<uint16_t>(words[1] >> 16);
  values[16] = static_cast<uint16_t>(words[1]);
  RegPair table[LEVEL_RANGE_PAIRS];
  for (uint32_t i = 0; i < LEVEL_RANGE_PAIRS; ++i) {
    table[i] = {addresses[i], values[i]};
    if (LogFrameOn() && LogInfoOn()) {
      LogMessage("%s: arr[%u] = %04x, %hu", "bWriteLevelRange", i, addresses[i], values[i]);
    }
  }
  return bWriteRegBulk(sizeof table, table);
}
