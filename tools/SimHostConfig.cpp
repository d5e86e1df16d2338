/*
 * Turns the text of a host configuration into a SimHostConfig, one setting a line, and holds the
 * fixed table of models that a camera line can name. The parser looks each model up in that table
 * and stores a pointer to its entry, from which the host later takes the product id, the simulator
 * to build and the chart scene. Parsing stops at the first bad line. The order of the camera lines
 * matters, since a camera's index becomes its relay slot.
 */
#include "tools/SimHostConfig.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "device/models/CArvo02300Rezpix.h"
#include "device/models/CArvo06300Rezpix.h"
#include "device/models/CArvo12000Rezpix.h"
#include "device/models/CCinder05100Rezpix.h"
#include "device/models/CCinder16000Rezpix.h"
#include "device/models/CDorne18000Rezpix.h"
#include "device/models/CElsin03100Rezpix.h"
#include "device/models/CElsin05100Rezpix.h"
#include "device/models/CGavelan.h"
#include "device/models/CGavelanV5.h"
#include "sim/SimCmos.h"
#include "sim/SimSony.h"
#include "sim/kdriver/RelayProtocol.h"

namespace {

// The chart through a model's sensor, whose deepest format has bits.
template <class Model, uint32_t bits>
SimScene Chart() {
  // Each instantiation is a plain function, so its address fits SimHostModel::chart and the scene
  // is made only when the host calls it.
  return SimChartSceneOf<Model>(bits);
}

// The family tells which enum personality came from; the host casts it back by that, so the two
// must agree in each row.
constexpr SimHostModel kModels[] = {
    {"arvo02300", SimHostFamily::Sony, int(SimSonyModel::Arvo02300), 0x3723,
     Chart<CArvo02300Rezpix, 12>},
    {"arvo06300", SimHostFamily::Sony, int(SimSonyModel::Arvo06300), 0x4000,
     Chart<CArvo06300Rezpix, 14>},
    {"arvo12000", SimHostFamily::Sony, int(SimSonyModel::Arvo12000), 0x4002,
     Chart<CArvo12000Rezpix, 12>},
    {"cinder16000", SimHostFamily::Sony, int(SimSonyModel::Cinder16000), 0x3016,
     Chart<CCinder16000Rezpix, 12>},
    {"cinder05100", SimHostFamily::Cmos, int(SimCmosModel::Cinder05100), 0x3510,
     Chart<CCinder05100Rezpix, 8>},
    {"gavelan", SimHostFamily::Cmos, int(SimCmosModel::Gavelan), 0x1187, Chart<CGavelan, 8>},
    {"elsin05100", SimHostFamily::Cmos, int(SimCmosModel::Elsin05100), 0x6510,
     Chart<CElsin05100Rezpix, 8>},
    {"elsin03100", SimHostFamily::Cmos, int(SimCmosModel::Elsin03100), 0x6310,
     Chart<CElsin03100Rezpix, 8>},
    {"gavelanv5", SimHostFamily::Cmos, int(SimCmosModel::GavelanV5), 0x1380,
     Chart<CGavelanV5, 8>},
    {"dorne18000", SimHostFamily::Cmos, int(SimCmosModel::Dorne18000), 0x1142,
     Chart<CDorne18000Rezpix, 12>},
};

// A decimal number of 1 to 9 digits.
bool Number(const std::string& text, uint32_t* out) {
  // Nine digits give at most 999999999, which fits 32 bits, so strtoul cannot overflow. The digit
  // check also refuses the signs and leading spaces strtoul would accept.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
    return false;
  }
  *out = static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 10));
  return true;
}

}  // namespace

const SimHostModel* FindSimHostModel(const std::string& name) {
  for (const SimHostModel& m : kModels) {
    if (name == m.name) return &m;
  }
  return nullptr;
}

// Fills a local config and copies it at the end, so a failure leaves out untouched. A repeated
// interval or scene overrides the earlier one.
bool ParseSimHostConfig(const std::string& text, SimHostConfig* out, std::string* error) {
  SimHostConfig config;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const auto fail = [&](const std::string& what) {
      *error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    if (key == "camera") {
      if (args.empty()) return fail("camera needs a model");
      SimHostCamera c;
      c.model = FindSimHostModel(args[0]);
      if (!c.model) return fail("unknown model " + args[0]);
      for (size_t i = 1; i < args.size(); ++i) {
        // For "unplug=120", rfind at position 0 matches the prefix and substr(7) leaves "120".
        // Zero is refused because it stands for never.
        if (args[i].rfind("unplug=", 0) != 0 || !Number(args[i].substr(7), &c.unplugAfterFrames) ||
            !c.unplugAfterFrames) {
          return fail("bad camera setting " + args[i]);
        }
      }
      if (config.cameras.size() >= RELAY_MAX_CAMERAS) return fail("too many cameras");
      config.cameras.push_back(c);
    } else if (key == "interval") {
      if (args.size() != 1 || !Number(args[0], &config.frameIntervalMs)) {
        return fail("interval needs a number of milliseconds");
      }
    } else if (key == "scene") {
      if (args.size() != 1 || (args[0] != "pattern" && args[0] != "chart")) {
        return fail("scene is pattern or chart");
      }
      config.scene = args[0] == "chart" ? SimScene::Chart : SimScene::Pattern;
    } else {
      return fail("unknown setting " + key);
    }
  }
  *out = config;
  return true;
}
