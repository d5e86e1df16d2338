/*
 * Runs the sensor behind the bridge, where the sensor's window and the bridge's timing have to
 * describe the same line. SetSensorWindow is the centre: it turns an output window into sensor
 * registers, stores the resulting line total in lineLength, sends the bridge the matching timing
 * and then sets the frame rate. The speed level picks a clock multiplier, which SetSensorClock
 * writes and SetShutter uses to count exposure rows. A row count therefore holds just for the
 * window and speed it was computed with.
 */
#include "device/models/CGavelanV2.h"

#include "device/QuillonImpl.h"

namespace {

constexpr RegPair kBridgeHead[] = {{0x2705, 0x00}, {0x2706, 0x03}, {0x2705, 0x00},
                                   {0x2780, 0x00}, {0x2781, 0x30}, {0x2782, 0x04}};
constexpr RegPair kBridgeTail[] = {
    {0x276C, 1}, {0x276C, 0}, {0x376C, 1}, {0x376C, 0}, {REGPAIR_SLEEP, 10}};
// Reset pulse, the start clock, then the last start registers.
constexpr RegPair kSensorTable[] = {
    {CMOS_RESET, 1},         {REGPAIR_SLEEP, 10},     {CMOS_RESET, 0},
    {REGPAIR_SLEEP, 50},     {0x0A, 0x8000},          {CMOS_CLOCK_CONTROL, CMOS_CLOCK_HOLD},
    {CMOS_CLOCK_MULTIPLIER, 0x4001}, {CMOS_CLOCK_DIVIDER, 7}, {REGPAIR_SLEEP, 30},
    {CMOS_CLOCK_CONTROL, CMOS_CLOCK_RUN}, {REGPAIR_SLEEP, 10}, {0x49, 0x0000},
    {0x20, 0x4040}};
constexpr uint16_t kMultipliers[7] = {20, 22, 24, 26, 28, 30, 32};
constexpr uint16_t kTiming14 = 0x0010, kTiming16 = 0x0003, kTiming22 = 0x4000, kTiming24 = 0x4010;

}  // namespace

const RegTable<43> CGavelanV2::kBridgeTable = PaddedTable<43>(kBridgeHead, kBridgeTail);

CGavelanV2::CGavelanV2(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d)
    : BridgeModel(deviceId, settings, d) {}

HRESULT CGavelanV2::SensorTables() {
  return bWriteCmosTable(kSensorTable, TableWords(kSensorTable));
}

uint16_t CGavelanV2::ClockMultiplier(uint16_t speed) const {
  // Speeds above 6 take the last multiplier. The two smaller resolutions run at twice the value:
  // speed 0 gives 20 at index 0 and 40 at index 1 or 2.
  const uint16_t m = kMultipliers[speed < 6 ? speed : 6];
  return Index() == 0 ? m : static_cast<uint16_t>(2 * m);
}

HRESULT CGavelanV2::SetSensorClock(uint16_t speed) {
  return WriteCmosClock(*this, {ClockMultiplier(speed), 8, 0});
}

// Rows of 1.5 M clocks a microsecond over the line total, rounded; the
// high bits go to 0x08, at most 20 bits in all.
HRESULT CGavelanV2::SetShutter(uint32_t t, uint16_t speed) {
  // The multipliers are even, so 3 / 2 loses nothing: 20 gives 30 clocks a microsecond, 64 gives
  // 96.
  const uint32_t clock = ClockMultiplier(speed) * 3u / 2u;
  const uint32_t rows = std::min<uint32_t>(CmosShutterRows(t, clock, lineLength), 0xFFFFF);
  bWriteCmosReg(CMOS_SHUTTER_HIGH, static_cast<uint16_t>(rows >> 16));
  return bWriteCmosReg(CMOS_SHUTTER, static_cast<uint16_t>(rows & 0xFFFF));
}

std::array<RegPair, 27> CGavelanV2::BridgeTimingPairs(uint16_t w, uint16_t x, uint16_t h,
                                                      uint16_t y, uint16_t line, uint16_t t10,
                                                      uint16_t t12, uint16_t t18, uint16_t t20) {
  auto hi = [](uint16_t v, uint16_t mask) { return static_cast<uint16_t>((v >> 8) & mask); };
  const std::array<RegPair, 9> window = BridgeWindowPairs(w, x, h, y);
  std::array<RegPair, 27> p = {{{0x2741, Low(line)},
                                {0x2742, hi(line, 0x0F)},
                                {0x2743, Low(t10)},
                                {0x2744, hi(t10, 0x03)},
                                {0x2745, Low(t12)},
                                {0x2746, hi(t12, 0x0F)},
                                {0x2747, Low(kTiming14)},
                                {0x2748, hi(kTiming14, 0x03)},
                                {0x2749, Low(kTiming16)},
                                {0x274A, hi(kTiming16, 0x0F)},
                                window[0],
                                {0x2711, Low(t18)},
                                {0x2712, hi(t18, 0x0F)},
                                {0x2713, Low(t20)},
                                {0x2714, hi(t20, 0x0F)},
                                {0x2715, Low(kTiming22)},
                                {0x2716, High(kTiming22)},
                                {0x2717, Low(kTiming24)},
                                {0x2718, High(kTiming24)}}};
  // The list above fills 19 places, with window[0] at place 10; the other eight window pairs go to
  // places 19 to 26, which completes the 27.
  std::copy(window.begin() + 1, window.end(), p.begin() + 19);
  return p;
}

void CGavelanV2::SetSensorWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
  const uint8_t index = std::min<uint8_t>(Index(), 2);
  const bool skipping = skip != 0;
  struct Rule {
    uint16_t k, rowMargin, columnMargin, rowsMargin, columnsMargin, hBlank, mode, bx, by,
        lineMargin, t10, t12Margin, t18, t20;
  };
  // Output pixels times k, plus a margin, give sensor units: a 1280 wide window at index 1 writes
  // 2 * 1280 + 31 = 2591 to the columns register. With skip on, index 2 gets a shorter blanking,
  // and its line margin and t10 both fall by 2000 with it, so change the three together.
  const Rule rules[3] = {
      {1, 50, 10, 7, 15, 450, 0, 6, 4, 916, 900, 24, 0x0140, 0x0150},
      {2, 54, 16, 23, 31, 1000, uint16_t(skipping ? 1 : 0x11), 8, 6, 2016, 2000, 28, 0x0300,
       0x0310},
      {4, 54, 16, 23, 31, uint16_t(skipping ? 600 : 1600), uint16_t(skipping ? 3 : 0x33), 4, 2,
       uint16_t(skipping ? 1208 : 3208), uint16_t(skipping ? 1200 : 3200), 22, 0x0140, 0x0150}};
  const Rule& r = rules[index];
  // The full width gives 2592 + 916 = 3508, or 0x0DB4, which BridgeTimingPairs splits into 0xB4
  // for 0x2741 and 0x0D for 0x2742.
  const uint16_t line = static_cast<uint16_t>(w + r.lineMargin);
  {
    std::lock_guard<std::mutex> lock(expoMutex);
    WriteAll({{CMOS_ROW_START, static_cast<uint16_t>(r.k * y + r.rowMargin)},
              {CMOS_COLUMN_START, static_cast<uint16_t>(r.k * x + r.columnMargin)},
              {CMOS_ROWS, static_cast<uint16_t>(r.k * h + r.rowsMargin)},
              {CMOS_COLUMNS, static_cast<uint16_t>(r.k * w + r.columnsMargin)},
              {CMOS_HBLANK, r.hBlank},
              {CMOS_VBLANK, 16},
              {CMOS_ROW_MODE, r.mode},
              {CMOS_COLUMN_MODE, r.mode}});
    // Stored under expoMutex together with the registers it belongs to, because SetShutter reads
    // it with that mutex held.
    lineLength = line;
  }
  WriteBridgePairs(BridgeTimingPairs(w, r.bx, h, r.by, line, r.t10,
                                     static_cast<uint16_t>(h + r.t12Margin), r.t18, r.t20));
  PLHlperSetFrameRate(speed, true);
}

BaseImpl* CreateGavelanV2(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d) {
  return CreateModel<CGavelanV2>(deviceId, settings, d);
}
