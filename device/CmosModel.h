// What every CMOS model over CCmos shares: the object's construction, the
// traced exposure and gain setters, the speed rule (clock, then the forced
// exposure), the window frame read, the factory preset, the nominal frame
// rates and the still switch's exposure.
//
// Model derives from CmosModel<Model> and gives, as public members:
//   constants kResolutions, kHelperValues, kFrameBufferSize,
//   kInitialPreviewIndex, kReadBufferBytes, kEndpoint, kBayerIndex,
//   kDefectListCount, kFrameRates[3], kReadsRoi and UserLut8() (null for
//   none);
//   HRESULT SetShutter(uint32_t microseconds, uint16_t speed),
//   HRESULT WriteGain(uint16_t percent), void WriteSpeed(uint16_t speed)
//   (the registers of a speed level), uint32_t ExtraBytes(), uint32_t GrabBlockSize(int32_t width);
//   and the camera hooks StartSensor,
//   StopSensor and SwitchStill.
//
// Threads: setters on the caller's thread, auto exposure and the frame read
// on the grab thread. The exposure and gain writes run under the helper's
// expoMutex (ExpoProcTime and ExpoProcGain hold it when they call the
// setters); the clock, mode and window sequences take it themselves and
// release it before ExpoProcTime, a frame read or a callback.
#pragma once
#include <windows.h>

#include <algorithm>
#include <mutex>

#include "core/LogFlags.h"
#include "core/ResolutionEntry.h"
#include "core/TraceLog.h"
#include "device/CCmos.h"
#include "device/FactoryPreset.h"
#include "device/PLHlper.h"
#include "device/RegTable.h"
#include "pipeline/control/Implcfg.h"

// The clock registers of the CMOS sensors: 0x10 holds the clock while the
// multiplier (0x11) and divider (0x12) change.
constexpr uint16_t CMOS_CLOCK_CONTROL = 0x10;
constexpr uint16_t CMOS_CLOCK_MULTIPLIER = 0x11;
constexpr uint16_t CMOS_CLOCK_DIVIDER = 0x12;
constexpr uint16_t CMOS_CLOCK_HOLD = 0x51;
constexpr uint16_t CMOS_CLOCK_RUN = 0x53;
constexpr uint16_t CMOS_RESET = 0x0D;
constexpr uint16_t CMOS_RESTART = 0x0B;  // 1 ends a still switch
constexpr uint16_t CMOS_SHUTTER_HIGH = 0x08;
constexpr uint16_t CMOS_SHUTTER = 0x09;
constexpr uint16_t CMOS_ROW_START = 0x01;
constexpr uint16_t CMOS_COLUMN_START = 0x02;
constexpr uint16_t CMOS_ROWS = 0x03;
constexpr uint16_t CMOS_COLUMNS = 0x04;
constexpr uint16_t CMOS_HBLANK = 0x05;
constexpr uint16_t CMOS_VBLANK = 0x06;
constexpr uint16_t CMOS_ROW_MODE = 0x22;
constexpr uint16_t CMOS_COLUMN_MODE = 0x23;
constexpr uint16_t CMOS_GAIN_GREEN1 = 0x2B;  // then blue, red, green 2

// Rows of a shutter: (t x clock + L/2) / L, 0 without a line length, and
// at most 0xFFFFFFFF instead of wrapping.
constexpr uint32_t CmosShutterRows(uint64_t t, uint64_t clockMhz, uint64_t line) {
  if (line == 0) return 0;
  const uint64_t rows = (t * clockMhz + line / 2) / line;
  return rows > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(rows);
}

// The grid line at or below v and at or above v (negative values: 0).
inline LONG GridDown(LONG v, LONG g) { return v < 0 ? 0 : v - v % g; }
inline LONG GridUp(LONG v, LONG g) { return v < 0 ? 0 : v + (g - v % g) % g; }

// The ROI a window-writing sensor takes: rows to even, columns to the grid
// (left down, right up); an edge past the frame is rounded inward instead,
// so the window stays inside width x height. All zero stays all zero (the
// whole frame).
inline void AlignCmosRoi(RECT* out, const RECT& in, LONG grid, LONG width, LONG height) {
  if (!out) return;
  if (!in.left && !in.top && !in.right && !in.bottom) {
    *out = {};
    return;
  }
  RECT r = {GridDown(in.left, grid), GridDown(in.top, 2), GridUp(in.right, grid),
            GridUp(in.bottom, 2)};
  if (r.right > width) r.right = GridDown(width, grid);
  if (r.bottom > height) r.bottom = GridDown(height, 2);
  if (r.left >= r.right) r.left = r.right >= grid ? r.right - grid : 0;
  if (r.top >= r.bottom) r.top = r.bottom >= 2 ? r.bottom - 2 : 0;
  *out = r;
}

// One side of a ROI with a least size: both edges on the grid inside
// 0..limit; a span below least grows to it towards the side with more
// room, staying inside.
inline void GrowSpan(LONG& lo, LONG& hi, LONG grid, LONG limit, LONG least) {
  const LONG last = GridDown(limit, grid);  // the last grid line inside
  lo = std::min(GridDown(lo, grid), last);
  hi = std::min(GridUp(hi, grid), last);
  if (hi - lo >= least) return;
  const LONG size = std::min(GridUp(least, grid), last);
  if (lo < limit - hi) hi = std::min(lo + size, last);
  lo = std::max<LONG>(0, hi - size);
  hi = lo + size;
}

// A ROI with a least size on a grid inside width x height; all zero is the
// whole frame.
inline void AlignGrownRoi(RECT* out, const RECT& in, LONG columnGrid, LONG rowGrid, LONG width,
                          LONG height, LONG minWidth, LONG minHeight) {
  if (!out) return;
  if (!in.left && !in.top && !in.right && !in.bottom) {
    *out = {0, 0, width, height};
    return;
  }
  RECT r = in;
  GrowSpan(r.left, r.right, columnGrid, width, minWidth);
  GrowSpan(r.top, r.bottom, rowGrid, height, minHeight);
  *out = r;
}

// Lines of an exposure past 16 bits: halved while the line length doubles,
// as far as the 16-bit line length register reaches; at most 0xFFFF.
inline void LengthenLine(uint32_t& rows, uint32_t& line) {
  while (rows > 0xFFFF && line * 2 <= 0xFFFF) {
    rows /= 2;
    line *= 2;
  }
  rows = std::min<uint32_t>(rows, 0xFFFF);
}

// Transport is CCmos, or a transport of its own that gives kReads and
// kBlockMode (the bridge's, the CCD's).
template <class Model, class Transport = CCmos>
class CmosModel : public Transport, public PLHlper<Model> {
 public:
  CmosModel(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d)
      : Transport(nullptr, Model::kReadBufferBytes, Model::kEndpoint, d, settings, deviceId,
                  Transport::kReads, Transport::kBlockMode),
        PLHlper<Model>(ModelHelperConstants<Model>(d, settings), Model::kHelperValues) {
    // One resolution byte for the transport and the helper.
    CUsb::resolutionIndex = &Helper().resolutionIndex;
    Helper().resolutionIndex = static_cast<uint8_t>(Model::kInitialPreviewIndex);
    Helper().userLut8 = Model::UserLut8();
  }
  // The helper part ends first; the transport closes while the family's
  // overrides are still in place.
  ~CmosModel() override {
    Helper().ReleaseHelper();
    this->CloseUSB();
  }

  PLHlperBase& Helper() { return *this; }
  const PLHlperBase& Helper() const { return *this; }
  uint8_t Index() const { return Helper().resolutionIndex; }
  bool Usb3() const { return (CUsb::descriptor->flags & CAP_USB3) != 0; }
  uint32_t ExtraBytes() const { return 0; }
  uint32_t GrabBlockSize(int32_t width) const { return static_cast<uint32_t>(width) * 128; }

  int32_t GetResFrameRate(uint32_t resolution) override {
    return Model::kFrameRates[resolution < 2 ? resolution : 2];
  }

  void PLHlperSetHighDepth(bool) override {}

  HRESULT PLHlperSetFrameRate(uint16_t level, bool force) override {
    return this->ApplySpeed(level, force, [&](uint16_t l) { Self().WriteSpeed(l); });
  }

  HRESULT PLHlperSetExpoTime(uint32_t t) override {
    return this->TracedExpoTime(t, [&] { return Self().SetShutter(t, Helper().speed); });
  }
  HRESULT PLHlperSetExpoGain(uint16_t g) override {
    return this->TracedExpoGain(g, [&] { return Self().WriteGain(g); });
  }

  void PLHlperDefaultPreset(PresetRecord* r) override {
    FillFactoryPreset(r, CUsb::descriptor->flags, Helper().expoDefault,
                      Model::kHelperValues.speed);
  }

  // One read in the model's blocks: the ROI's area when one is given, else
  // the whole frame, never more than the frame buffer.
  int PLHlperGrabFrame(FrontBufferNode* frame, int32_t width, int32_t height, const RECT* roi,
                       HANDLE cancel, int) override {
    if (!frame || !frame->data || width <= 0 || height <= 0) return GRAB_FAILED;
    uint64_t total = uint64_t(width) * uint64_t(height);
    if (roi && Model::kReadsRoi) {
      if (roi->right < roi->left || roi->bottom < roi->top) return GRAB_FAILED;
      total = uint64_t(roi->right - roi->left) * uint64_t(roi->bottom - roi->top);
    }
    total += Self().ExtraBytes();
    if (total == 0 || total > Helper().stillBufferSize) return GRAB_FAILED;
    return this->UsbGrabFrame(frame->data, cancel, Self().GrabBlockSize(width),
                        static_cast<uint32_t>(total), GrabTimeout(), 0, nullptr);
  }

  DWORD GrabTimeout() { return this->PLHlperIsTriggerMode() ? INFINITE : Helper().expoMax / 1000 + 3000; }

  // A still switch's exposure at speed 0: the running context's time.
  void StillShutter() {
    PLHlperBase& h = Helper();
    const PlContextBase* ctx = h.Context();
    if (!ctx) return;
    std::lock_guard<std::mutex> lock(h.expoMutex);
    Self().SetShutter(ctx->params.expoTime, 0);
  }

  // Skip read out through the ROI path: stored, and at an index other
  // than 0 on an open camera the next video frame takes the ROI again,
  // which rewrites the window with the new readout.
  HRESULT SkipThroughRoi(bool on) {
    PLHlperBase& h = Helper();
    if ((h.skip != 0) == on) return S_OK;
    h.skip = on;
    if (!this->IsOpen() || Index() == 0) return S_OK;
    h.SelectDefectList();
    std::lock_guard<std::mutex> lock(CUsb::mutex);
    this->roiPending = 1;
    return S_OK;
  }

  // Register writes of a sequence whose results are passed over.
  void WriteAll(std::initializer_list<RegPair> writes) {
    for (const RegPair& w : writes) this->bWriteCmosReg(w.address, w.value);
  }

 protected:
  Model& Self() { return static_cast<Model&>(*this); }
};
