/*
 * Draws a colour chart once per frame format into a canvas larger than the frame, then cuts every
 * chart frame out of it as a window that moves with the frame number. SimSceneFrames::Set stores
 * the scene and marks the canvas stale; Fill calls Render when the format differs from the
 * canvas's, then copies row by row. Render asks SimChartLayout for the colour at each point and
 * turns it into a raw sample. Bytes beyond the image, and scenes of kind Pattern, come from
 * SimPatternFill.
 */
#include "sim/SimScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline/BayerSite.h"
#include "sim/SimBulk.h"

namespace {

constexpr double BACKGROUND = 0.15;
constexpr double LINE_DARK = 0.02;
constexpr double LINE_LIGHT = 0.9;

// Right and bottom edges are exclusive, so rectangles that share an edge never both claim a pixel.
bool Inside(const SimRect& r, int32_t x, int32_t y) {
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Part of a length in thousandths, rounded down.
int32_t Share(uint32_t length, int32_t thousandths) {
  // The product is formed in 64 bits, so a large length can't wrap before the division.
  // Thousandths must not be negative.
  return static_cast<int32_t>(uint64_t(length) * uint32_t(thousandths) / 1000);
}

// 0, 1, .., half, .., 1, 0, ..: a triangle wave of period 2 x half.
int32_t Triangle(uint32_t n, uint32_t half) {
  // half must not be 0. With half = 8, n = 10 gives t = 10 and the result 6.
  const uint32_t t = n % (2 * half);
  return static_cast<int32_t>(t <= half ? t : 2 * half - t);
}

}  // namespace

const SimChartPatch kSimChartPatches[SimChartLayout::PATCHES] = {
    {"red", {0.75, 0.06, 0.05}},      {"green", {0.08, 0.60, 0.10}},
    {"blue", {0.06, 0.10, 0.70}},     {"cyan", {0.08, 0.55, 0.65}},
    {"magenta", {0.65, 0.08, 0.55}},  {"yellow", {0.75, 0.65, 0.06}},
    {"orange", {0.80, 0.30, 0.04}},   {"purple", {0.30, 0.08, 0.55}},
    {"skin", {0.60, 0.38, 0.28}},     {"sky", {0.20, 0.35, 0.70}},
    {"white", {0.90, 0.90, 0.90}},    {"black", {0.02, 0.02, 0.02}},
};

// Step 0 gives 0.02 and step 9 gives 0.90, the levels of the black and white patches.
double SimChartGreyLevel(int step) {
  return 0.02 + 0.88 * step / (SimChartLayout::GREY_STEPS - 1);
}

// Frame 10 gives dx = 20 and dy = 12: the vertical wave has already turned at 8, the horizontal
// one turns at 16.
void SimChartShift(uint32_t n, int32_t* dx, int32_t* dy) {
  *dx = 2 * Triangle(n, SimChartLayout::MAX_SHIFT_X / 2);
  *dy = 2 * Triangle(n, SimChartLayout::MAX_SHIFT_Y / 2);
}

SimScene SimChartScene(int32_t bayerIndex, const int32_t wbGain[3], uint32_t bits) {
  SimScene s;
  s.kind = SimScene::Chart;
  s.bayerIndex = bayerIndex;
  s.bits = bits;
  const int32_t weakest = std::max(1, std::min({wbGain[0], wbGain[1], wbGain[2]}));
  // Gains {512, 256, 384} give responses 0.5, 1 and 0.67. Raising gains to at least 1 keeps a zero
  // from dividing.
  for (int c = 0; c < 3; ++c) s.response[c] = double(weakest) / std::max(1, wbGain[c]);
  return s;
}

SimRect SimChartLayout::Patch(int index) const {
  const int32_t row = index / COLUMNS, column = index % COLUMNS;
  // Patches start 160 thousandths apart but are 140 wide, which leaves background between them.
  // Index 7 is row 1, column 1, at 190 and 310 thousandths.
  return {Share(width_, 30 + 160 * column), Share(height_, 40 + 270 * row), Share(width_, 140),
          Share(height_, 230)};
}

SimRect SimChartLayout::GreyStep(int step) const {
  const int32_t x = Share(width_, 30 + 94 * step);
  // The width is the difference of two rounded edges, so neighbouring steps meet without a gap or
  // overlap at any frame width.
  return {x, Share(height_, 590), Share(width_, 30 + 94 * (step + 1)) - x, Share(height_, 140)};
}

SimRect SimChartLayout::LineGroup(int group) const {
  return {Share(width_, 30 + 120 * group), Share(height_, 780), Share(width_, 100),
          Share(height_, 180)};
}

void SimChartLayout::Colour(int32_t x, int32_t y, double rgb[3]) const {
  const auto grey = [rgb](double v) { rgb[0] = rgb[1] = rgb[2] = v; };
  for (int i = 0; i < PATCHES; ++i) {
    if (!Inside(Patch(i), x, y)) continue;
    std::copy_n(kSimChartPatches[i].rgb, 3, rgb);
    return;
  }
  for (int k = 0; k < GREY_STEPS; ++k) {
    if (Inside(GreyStep(k), x, y)) return grey(SimChartGreyLevel(k));
  }
  for (int g = 0; g < LINE_GROUPS; ++g) {
    const SimRect r = LineGroup(g);
    if (!Inside(r, x, y)) continue;
    // Lines as wide as the gaps between them: 1 to 4 pixels.
    const int32_t width = g % 4 + 1;
    const int32_t across = g < 4 ? x - r.x : y - r.y;
    return grey(across / width % 2 ? LINE_DARK : LINE_LIGHT);
  }
  grey(BACKGROUND);
}

void SimSceneFrames::Set(const SimScene& scene) {
  scene_ = scene;
  // A zero size matches no real format, so the next chart Fill renders again.
  width_ = height_ = bytesPerPixel_ = 0;
  canvas_.clear();
  canvas_.shrink_to_fit();
}

void SimSceneFrames::Render(const SimFrameFormat& f) {
  width_ = f.width;
  height_ = f.height;
  bytesPerPixel_ = f.bytesPerPixel;
  canvasWidth_ = f.width + SimChartLayout::MAX_SHIFT_X;
  const uint32_t canvasHeight = f.height + SimChartLayout::MAX_SHIFT_Y;
  canvas_.assign(size_t(canvasWidth_) * canvasHeight * f.bytesPerPixel, 0);
  // The clamp keeps the shift below in range and the samples within two bytes.
  const uint32_t bits = f.bytesPerPixel == 1 ? 8 : std::clamp<uint32_t>(scene_.bits, 8, 16);
  const double full = double((1u << bits) - 1);
  const bool mono = !IsBayerPattern(scene_.bayerIndex);
  const SimChartLayout layout(f.width, f.height);
  uint8_t* out = canvas_.data();
  // Canvas rows run from the chart's bottom up (the chart upside down).
  for (uint32_t y = 0; y < canvasHeight; ++y) {
    for (uint32_t x = 0; x < canvasWidth_; ++x) {
      double rgb[3];
      layout.Colour(int32_t(x), int32_t(canvasHeight - 1 - y), rgb);
      double level;
      if (mono) {
        level = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
      } else {
        // The colour follows the canvas's parity, not the frame's. Both agree only because the
        // shifts and MAX_SHIFT_Y are even; an odd one would swap the colours.
        const uint8_t c = kBayerSiteColour[scene_.bayerIndex][y & 1][x & 1];
        level = rgb[c] * scene_.response[c];
      }
      const auto v = static_cast<uint32_t>(std::lround(std::clamp(level, 0.0, 1.0) * full));
      *out++ = static_cast<uint8_t>(v);
      // Two-byte samples go out low byte first.
      if (f.bytesPerPixel == 2) *out++ = static_cast<uint8_t>(v >> 8);
    }
  }
}

void SimSceneFrames::Fill(const SimFrameFormat& f, uint32_t n, uint32_t offset, uint8_t* out,
                          uint32_t length) {
  const uint32_t image = f.ImageBytes();
  if (scene_.kind == SimScene::Pattern || (f.bytesPerPixel != 1 && f.bytesPerPixel != 2) ||
      offset >= image) {
    SimPatternFill(f, n, offset, out, length);
    return;
  }
  if (f.width != width_ || f.height != height_ || f.bytesPerPixel != bytesPerPixel_) Render(f);
  int32_t dx, dy;
  SimChartShift(n, &dx, &dy);
  const uint32_t rowBytes = f.width * f.bytesPerPixel;
  uint32_t o = offset;
  const uint32_t end = offset + length;
  while (o < end && o < image) {
    const uint32_t row = o / rowBytes;
    // Each copy ends at a row's end, because the next frame row isn't adjacent in the wider
    // canvas. The first may start mid-row.
    const uint32_t stop = std::min(end, (row + 1) * rowBytes);
    // A larger dy starts the window nearer canvas row 0, which holds the chart's lowest row.
    const uint32_t y = SimImageRow(f, row) + SimChartLayout::MAX_SHIFT_Y - dy;
    const size_t at = (size_t(y) * canvasWidth_ + dx) * f.bytesPerPixel;
    memcpy(out, canvas_.data() + at + o % rowBytes, stop - o);
    out += stop - o;
    o = stop;
  }
  if (o < end) SimPatternFill(f, n, o, out, end - o);
}
