/*
 * Drives a CCD whose timing and exposure are set through CCD and FPGA registers. LoadCcdTiming
 * plays the table for full or binned readout and fills FPGA 0 to 7; the first two are the line
 * count that WriteShutter changes, so the exposure has to be written after a timing load.
 * PLHlperGrabFrame prepares a CcdFieldState, and OnGrabPacket uses it to put the blocks in place,
 * weaving the three fields of a full frame together.
 */
#include "device/models/CFyord05100RezpixV2.h"

#include <cmath>
#include <cstring>

#include "device/QuillonImpl.h"
#include "pipeline/Pipeline.h"

namespace {

constexpr uint8_t VENREQ_CCD_FPGA = VENREQ_CCD_TIMING;
constexpr uint16_t FPGA_LINES_LOW = 0, FPGA_LINES_HIGH = 1, FPGA_MODE = 8, FPGA_LATCH = 9;
constexpr uint16_t MODE_LOADING = 0, MODE_FULL = 3, MODE_BINNED = 1;
constexpr uint32_t CCD_STOP = 0, CCD_GAIN = 5, CCD_REMAINDER = 0x64;
// Rows with these two registers get their value from the speed in LoadCcdTiming, not from the
// table.
constexpr uint32_t CCD_SPEED_ROW = 0x30, CCD_SPEED_ROW_FULL = 0x37;
constexpr uint32_t CCD_SLEEP = 0xFFFF;
constexpr uint32_t STILL_MAX_TIME = 60000000;
constexpr uint32_t FIELDS = 3;

// The timing tables (449 and 185 rows); the rows between the known first
// and last ones are this CCD's readout patterns and are not known here.
template <size_t N, size_t H, size_t T>
constexpr std::array<CcdTimingRow, N> PaddedTiming(const CcdTimingRow (&head)[H],
                                                   const CcdTimingRow (&tail)[T]) {
  std::array<CcdTimingRow, N> t{};
  for (size_t i = 0; i < N; ++i) t[i] = {CCD_SLEEP, 0};
  for (size_t i = 0; i < H; ++i) t[i] = head[i];
  for (size_t i = 0; i < T; ++i) t[N - T + i] = tail[i];
  return t;
}
constexpr CcdTimingRow kFullHead[] = {{0x10, 1}, {CCD_SLEEP, 16}, {0x90, 6}, {0x91, 6},
                                      {CCD_SPEED_ROW, 0}, {CCD_SPEED_ROW_FULL, 0}};
constexpr CcdTimingRow kBinnedHead[] = {
    {0x10, 1}, {CCD_SLEEP, 16}, {0x90, 2}, {0x91, 2}, {CCD_SPEED_ROW, 0}};
constexpr CcdTimingRow kTail[] = {{0x16, 1}, {CCD_SLEEP, 30}, {0x15, 1},
                                  {CCD_SLEEP, 48}, {0x20, 0}, {0x11, 1}};
constexpr auto kFullTiming = PaddedTiming<449>(kFullHead, kTail);
constexpr auto kBinnedTiming = PaddedTiming<185>(kBinnedHead, kTail);

// FPGA 0 to 7 of each table.
constexpr uint16_t kFullGeometry[8] = {729, 0, 480, 3072, 81, 729, 480, 3072};
constexpr uint16_t kBinnedGeometry[8] = {219, 0, 1080, 3672, 9, 219, 1080, 3320};

struct Readout {
  uint32_t lineClocks, minLines;
};
// minLines repeats entry 0 of the geometry tables, 729 and 219.
constexpr Readout kReadouts[2] = {{3072, 729}, {3672, 219}};

double PixelClockMhz(uint16_t speed) { return speed == 0 ? 14.3182 : 28.6364; }

}  // namespace

const ModelHelperValues CFyord05100RezpixV2::kHelperValues = {
    1,
    0,
    {397, 256, 371},
    {1.493814, -0.469627, -0.066095, -0.185461, 1.452483, -0.345314, 0.060192, -0.581342,
     1.465509},
    100,
    500,
    100,
    212,
    60000000,
    50000};

// Rows are the time divided by the line period; lines, the frame length, stay above them. At index
// 0 and speed 1, 50000 us give 50000 * 28.6364 / 3072 = 466 rows in the minimum of 729 lines, and
// 100000 us give 932 rows in 933 lines. The cap of 0xFFFFFFFE leaves room for n + 1.
CcdShutter CcdShutterFor(uint32_t t, uint8_t index, uint16_t speed) {
  const Readout& r = kReadouts[index == 0 ? 0 : 1];
  const double exact = double(t) * PixelClockMhz(speed) / r.lineClocks;
  const uint32_t n = exact >= 4294967294.0 ? 0xFFFFFFFEu : static_cast<uint32_t>(exact);
  return {n, n < r.minLines ? r.minLines : n + 1};
}

// b is the gain times 4.95, rounded, and the code counts steps of 0.0351 dB. A gain of 100 gives b
// = 495 and code 224, 500 gives 2475 and 623; gains outside 100 to 500 get 225.
uint16_t CcdGainCode(uint16_t g) {
  const uint32_t b = (uint32_t(g) * 495 + 50) / 100;
  if (b < 495 || b > 2475) return 225;
  return static_cast<uint16_t>((20 * std::log10(b / 100.0) - 6) / 0.0351);
}

// Trades gain for time, so a still runs at gain 100 as far as the time limit allows. 1 s at 300
// becomes 3 s at 100; 30 s at 400 would need 120 s and becomes 60 s at 200. The product needs 64
// bits.
CcdStillExposure CcdStillExposureFor(uint32_t time, uint16_t gain) {
  const uint64_t p = uint64_t(time) * gain;
  if (p > uint64_t(STILL_MAX_TIME) * 100)
    return {STILL_MAX_TIME, static_cast<uint16_t>(p / STILL_MAX_TIME)};
  return {static_cast<uint32_t>(p / 100), 100};
}

CFyord05100RezpixV2::CFyord05100RezpixV2(const wchar_t* deviceId, Implcfg* settings,
                                         const ModelDescriptor* d)
    : CmosModel(deviceId, settings, d) {}

HRESULT CFyord05100RezpixV2::FpgaWrite(uint16_t reg, uint16_t value) {
  return VenRegWrite(VENREQ_CCD_FPGA, reg, value);
}

HRESULT CFyord05100RezpixV2::PLHlperSysInit() {
  if (hrUsb != E_UNEXPECTED) return hrUsb;
  hrUsb = bOpenUSB(true, false);
  return hrUsb;
}

HRESULT CFyord05100RezpixV2::LoadCcdTiming(bool binned) {
  // The FPGA stays in loading mode while the registers are filled and gets its running mode with
  // the last write; a failed CCD row returns early and leaves it loading.
  HRESULT hr = FpgaWrite(FPGA_MODE, MODE_LOADING);
  const bool fast = speed == 1;
  const CcdTimingRow* table = binned ? kBinnedTiming.data() : kFullTiming.data();
  const size_t rows = binned ? kBinnedTiming.size() : kFullTiming.size();
  for (size_t i = 0; i < rows; ++i) {
    const CcdTimingRow& row = table[i];
    if (row.reg == CCD_SLEEP) {
      Sleep(row.value);
      continue;
    }
    uint32_t value = row.value;
    if (row.reg == CCD_SPEED_ROW) value = fast ? 0 : 1;
    if (row.reg == CCD_SPEED_ROW_FULL) value = fast ? 0x24 : 0x20;
    hr = bWriteCcdReg(static_cast<uint16_t>(row.reg), value);
    if (FAILED(hr)) return hr;
  }
  const uint16_t* geometry = binned ? kBinnedGeometry : kFullGeometry;
  for (uint16_t reg = 0; reg < 8; ++reg) FpgaWrite(reg, geometry[reg]);
  FpgaWrite(FPGA_LATCH, 1);
  Sleep(10);
  FpgaWrite(FPGA_LATCH, 0);
  return FpgaWrite(FPGA_MODE, binned ? MODE_BINNED : MODE_FULL);
}

void CFyord05100RezpixV2::WriteShutter(uint32_t t, uint8_t index, uint16_t level) {
  const CcdShutter s = CcdShutterFor(t, index, level);
  // For 466 rows in 729 lines this writes 263 << 12 = 0x107000. The latch is pulsed after both
  // halves of the line count are written.
  bWriteCcdReg(CCD_REMAINDER, (s.lines - s.rows) << 12);
  FpgaWrite(FPGA_LINES_LOW, static_cast<uint16_t>(s.lines & 0xFFFF));
  FpgaWrite(FPGA_LINES_HIGH, static_cast<uint16_t>(s.lines >> 16));
  FpgaWrite(FPGA_LATCH, 1);
  Sleep(10);
  FpgaWrite(FPGA_LATCH, 0);
}

HRESULT CFyord05100RezpixV2::SetShutter(uint32_t t, uint16_t level) {
  WriteShutter(t, Index(), level);
  return S_OK;
}

HRESULT CFyord05100RezpixV2::WriteGain(uint16_t g) {
  bWriteCcdReg(CCD_GAIN, CcdGainCode(g));
  return S_OK;
}

int CFyord05100RezpixV2::PLHlperGrabFrame(FrontBufferNode* frame, int32_t width, int32_t height,
                                          const RECT*, HANDLE cancel, int) {
  if (!frame || !frame->data || width <= 0 || height <= 0) return GRAB_FAILED;
  const bool full = width == int32_t(kResolutions[0].width);
  // A full readout starts with field 2; a binned one is 2240 x 210 bytes whatever height is
  // passed.
  CcdFieldState state = full ? CcdFieldState{0, 2, 0, 2592, static_cast<uint32_t>(height)}
                             : CcdFieldState{1, 0, 0, 2240, 210};
  const uint32_t block = full ? kFullBlock : kBinnedBlock;
  const uint64_t total = uint64_t(state.width) * state.lines;
  if (total == 0 || total > stillBufferSize || (full && state.lines % FIELDS)) return GRAB_FAILED;
  const uint32_t blocks = static_cast<uint32_t>(total / block + 1);
  return UsbGrabFrame(frame->data, cancel, block, static_cast<uint32_t>(total), GrabTimeout(),
                      blocks, &state);
}

// Blocks in stream order: binned ones one after the other; full-frame ones
// cut into lines, line k of field f going to row 3k + f, the fields coming
// as 2, 0, 1. A block of the wrong length restarts the fields.
bool CFyord05100RezpixV2::OnGrabPacket(GrabContext* ctx, uint32_t buffer, void* extra) {
  auto* s = static_cast<CcdFieldState*>(extra);
  if (!s) return CUsb::OnGrabPacket(ctx, buffer, extra);
  const uint32_t done = static_cast<uint32_t>(ctx->done);
  const uint32_t expected = done + 1 == ctx->count ? ctx->remainder : ctx->blockSize;
  const uint32_t returned = ctx->transferred[buffer];
  const uint8_t* data = buffers[buffer].get();
  // Checked before the copy, so a block that would run past ctx->total is not written.
  if (returned != expected || uint64_t(done) * ctx->blockSize + returned > ctx->total) {
    if (LogErrorOn()) {
      LogMessage("%s: bad, nReaded = %u, nLength = %u, nReturned = %u", "OnGrabPacket", done + 1,
                 expected, returned);
    }
    s->field = s->binned ? 0 : 2;
    s->line = 0;
    return false;
  }
  if (s->binned) {
    memcpy(ctx->frame + uint64_t(done) * ctx->blockSize, data, returned);
  } else {
    const uint32_t fieldLines = s->lines / FIELDS;
    // With 1944 lines a field has 648: the first line goes to row 2, the next to row 5, and after
    // the 648th field 0 begins at row 0. Line and field carry over from one block to the next.
    for (uint32_t o = 0; o + s->width <= returned; o += s->width) {
      const uint32_t row = FIELDS * s->line + s->field;
      memcpy(ctx->frame + uint64_t(row) * s->width, data + o, s->width);
      if (++s->line == fieldLines) {
        s->line = 0;
        s->field = (s->field + 1) % FIELDS;
      }
    }
  }
  // Raised after the copy, because done gives the block's offset in the frame.
  InterlockedIncrement(&ctx->done);
  return true;
}

int32_t CFyord05100RezpixV2::StartSensor(uint8_t index) {
  const HRESULT hr = LoadCcdTiming(index != 0);
  if (FAILED(hr)) return hr;
  Sleep(50);
  return bSysInit(3);
}

void CFyord05100RezpixV2::StopSensor() { bWriteCcdReg(CCD_STOP, 3); }

void CFyord05100RezpixV2::SwitchStill(uint8_t index, bool still) {
  PLHlperBase& h = Helper();
  h.resolutionIndex = index;
  const PlContextBase* ctx = h.Context();
  if (still) {
    const uint32_t t = ctx ? PL_RoundExpoTime(ctx, ctx->params.expoTime) : h.expoMin;
    const uint16_t g = ctx ? ctx->params.expoGain : h.gainDefault;
    const CcdStillExposure e = CcdStillExposureFor(t, g);
    LoadCcdTiming(index != 0);
    {
      std::lock_guard<std::mutex> lock(h.expoMutex);
      WriteShutter(e.time, index, h.speed);
    }
    WriteGain(e.gain);
  } else {
    // The timing load resets the line count and the still may have changed the gain, so both are
    // written again.
    LoadCcdTiming(index != 0);
    h.ExpoProcTime(true);
    if (ctx) h.ExpoProcGain(ctx->params.expoGain, true);
  }
  Sleep(50);
  bSysInit(3);
}

BaseImpl* CreateFyord05100RezpixV2(const wchar_t* deviceId, Implcfg* settings,
                                   const ModelDescriptor* d) {
  return CreateModel<CFyord05100RezpixV2>(deviceId, settings, d);
}
