/*
 * Builds the model the preset table tests run on: a descriptor with chosen capability flags and a
 * helper with fixed ranges. Descriptor, settings and size tables reach the base through Constants,
 * and the constructor body then sets the gain, exposure and speed values over it. Tests search the
 * helper's journal for whole entries.
 */
#include "tests/camera/RecordingHelper.h"

#include <algorithm>

namespace cameratest {

// The third entry has no size: the pipeline makes no context for it.
const ResolutionEntry kHelperResolutions[3] = {{640, 480, 1, 1}, {320, 240, 2, 1}, {0, 0, 1, 1}};
const ResolutionEntry kHelperRawSizes[3] = {{648, 484, 1, 1}, {324, 242, 2, 1}, {0, 0, 1, 1}};

ModelDescriptor HelperDescriptor(ModelFlags flags) {
  ModelDescriptor d = {};
  d.name = L"Nebryx Helper Model";
  d.flags = flags;
  d.maxSpeed = 4;
  d.previewCount = 2;
  d.fanMaxSpeed = 3;
  return d;
}

namespace {
PLHlperConstants Constants(const ModelDescriptor* descriptor, Implcfg* settings,
                           const ResolutionEntry* rawSizes, const ResolutionEntry* resolutions) {
  // Resolutions go before rawSizes here, the reverse of the parameter order; both have one type,
  // so a swap would compile unnoticed.
  return {descriptor, settings, resolutions, rawSizes,      1,
          648,        484,      3,           648 * 484 * 2, {0.5, 0.25, 0.125}};
}
}  // namespace

RecordingHelper::RecordingHelper(const ModelDescriptor* descriptor, Implcfg* settings,
                                 const ResolutionEntry* rawSizes,
                                 const ResolutionEntry* resolutions)
    : PLHlperBase(Constants(descriptor, settings, rawSizes, resolutions)) {
  // The values a model sets after the base.
  gainMin = 100;
  // The factory settings test counts on 400, which its gain limit of 500 is held to.
  gainMax = 400;
  gainDefault = 100;
  expoMin = 100;
  expoMax = 1000000;
  expoDefault = 20000;
  videoTime = expoDefault;
  triggerTime = expoDefault;
  aeMaxTime = 350000;
  aeMinTime = 10000;
  aeMaxGain = 400;
  aeMinGain = 100;
  speed = 2;
}

bool RecordingHelper::Saw(const std::string& entry) const {
  return std::find(journal.begin(), journal.end(), entry) != journal.end();
}

}  // namespace cameratest
