// What a simulated camera's frames show: the test pattern (the default,
// which tests compare pixel by pixel), or a colour chart as its sensor
// would see it: patches of known colour, a grey ramp and fine lines,
// sampled through the sensor's colour filter at its depth and moved a
// little each frame.
//
// The chart is laid out over the frame's size (SimChartLayout) in linear
// light, 1 = full scale. A colour sensor samples channel c of a pixel as
// the driver's Bayer index names it, times the channel's response; a mono
// sensor samples the luminance. The lens throws the chart upside down:
// sensor row y of frame n shows chart row height - 1 - y + dy at column
// x + dx (SimChartShift), so the driver's default top-down rows, shown as
// a bottom-up DIB, show it upright.
#pragma once
#include <cstdint>
#include <vector>

struct SimFrameFormat;

struct SimScene {
  enum Kind { Pattern, Chart };
  Kind kind = Pattern;
  // The colour filter's phase as the driver numbers its Bayer index
  // (0..3), or MONO.
  static constexpr int32_t MONO = -1;
  int32_t bayerIndex = 0;
  // Significant bits of a 2-byte sample (9..16); 1-byte frames carry 8.
  uint32_t bits = 16;
  // Raw level of each channel for white, 1 = full scale.
  double response[3] = {1, 1, 1};
};

// A chart seen by a sensor of that Bayer index and depth, whose channels
// respond as the inverse of the white-balance gains (256 = 1) that make
// its white neutral again, the strongest channel at full scale.
SimScene SimChartScene(int32_t bayerIndex, const int32_t wbGain[3], uint32_t bits);

// The same for a model class of the driver: its Bayer index and default
// white-balance gains.
template <class Model>
SimScene SimChartSceneOf(uint32_t bits) {
  return SimChartScene(static_cast<int32_t>(Model::kBayerIndex), Model::kHelperValues.wbGain, bits);
}

struct SimRect {
  int32_t x, y, w, h;
};

// Where the chart's parts lie in a frame of width x height, upright, as
// frame 0 shows them; frame n shows the chart moved left and up by
// SimChartShift.
struct SimChartLayout {
  static constexpr int COLUMNS = 6;
  static constexpr int PATCHES = 12;  // two rows
  static constexpr int GREY_STEPS = 10;
  static constexpr int LINE_GROUPS = 8;  // vertical lines 1 to 4 pixels wide, then horizontal
  // The largest shift, in pixels.
  static constexpr int32_t MAX_SHIFT_X = 32;
  static constexpr int32_t MAX_SHIFT_Y = 16;

  SimChartLayout(uint32_t width, uint32_t height) : width_(width), height_(height) {}
  SimRect Patch(int index) const;
  SimRect GreyStep(int step) const;
  SimRect LineGroup(int group) const;
  // Linear colour at (x, y) of frame 0, which may lie up to the largest
  // shift beyond the frame's right and bottom edges.
  void Colour(int32_t x, int32_t y, double rgb[3]) const;

 private:
  uint32_t width_, height_;
};

// The patches' linear colours, row by row, and their names.
struct SimChartPatch {
  const char* name;
  double rgb[3];
};
extern const SimChartPatch kSimChartPatches[SimChartLayout::PATCHES];
// Linear level of grey step k, rising from black.
double SimChartGreyLevel(int step);
// The chart's offset in frame n (even, so the mosaic's phase holds): it
// drifts right and back over 32 frames, down and back over 16.
void SimChartShift(uint32_t n, int32_t* dx, int32_t* dy);

// Frames of a scene: the chart is sampled once per format into a canvas
// as large as the frame plus the largest shift; each frame copies its
// window out of it. Not thread-safe: its owner serialises the calls.
class SimSceneFrames {
 public:
  void Set(const SimScene& scene);
  // length bytes of frame n of format f from offset on, the trailer and
  // anything past it as the test pattern has them.
  void Fill(const SimFrameFormat& f, uint32_t n, uint32_t offset, uint8_t* out, uint32_t length);

 private:
  void Render(const SimFrameFormat& f);

  SimScene scene_;
  // The format the canvas was sampled for; 0 x 0 when it is stale.
  uint32_t width_ = 0, height_ = 0, bytesPerPixel_ = 0;
  uint32_t canvasWidth_ = 0;
  std::vector<uint8_t> canvas_;
};
