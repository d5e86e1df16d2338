// Extra camera models for test programs only: they claim registry slots
// after the shipped ones, so capability branches no shipped model reaches
// can be driven. Call from test code, not from static initialisers (the
// shipped registrations must be done first).
#pragma once
#include <cstdint>

#include "core/ModelRegistry.h"

namespace testsupport {

struct TestModel {
  int slot = NO_MODEL;
  uint16_t pid = 0;  // of its own, from TEST_MODEL_FIRST_PID up
  const ModelDescriptor* descriptor = nullptr;
};

constexpr uint16_t TEST_MODEL_FIRST_PID = 0xF000;

// A model with these literal flags (the registration rules apply): named
// "VARDENT_CAMERA", 2 previews and 2 stills (1920x1080, 960x540), 2.4 um,
// maxSpeed 2. The same arguments give the same model again.
TestModel RegisterTestModel(ModelFlags flags, ModelFactory factory = nullptr, bool usb2 = false);

// A model from a whole literal; its product ids are replaced by one pid of
// its own. Every call registers a new model.
TestModel RegisterTestModel(const ModelRegistration& literal);

// Number of slots the test models hold.
uint32_t TestModelCount();

}  // namespace testsupport
