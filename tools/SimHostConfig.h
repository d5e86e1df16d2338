// The simulator host's configuration: the cameras it plugs in behind the
// relay driver, their frame pacing and their faults. One line a setting;
// '#' starts a comment:
//
//   camera <model> [unplug=<frames>]   a camera of that model; with unplug,
//                                      it goes away once it has started
//                                      sending that many frames
//   interval <ms>                      time between two frames (default 33)
//   scene pattern|chart                what the cameras show: the test
//                                      pattern (default) or the colour chart
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimScene.h"

enum class SimHostFamily { Sony, Cmos };

// A model the host can simulate, by the name the configuration uses.
struct SimHostModel {
  const char* name;
  SimHostFamily family;
  int personality;  // SimSonyModel or SimCmosModel
  uint16_t pid;
  // The chart as the model's sensor sees it.
  SimScene (*chart)();
};

const SimHostModel* FindSimHostModel(const std::string& name);

struct SimHostCamera {
  const SimHostModel* model = nullptr;
  uint32_t unplugAfterFrames = 0;  // 0: never
};

struct SimHostConfig {
  std::vector<SimHostCamera> cameras;
  uint32_t frameIntervalMs = 33;
  SimScene::Kind scene = SimScene::Pattern;
};

// Reads text into out; on a bad line returns false with its number and
// what is wrong in error.
bool ParseSimHostConfig(const std::string& text, SimHostConfig* out, std::string* error);
