/*
 * Registers camera models for tests and gives each a product id counted up from
 * TEST_MODEL_FIRST_PID. Both overloads lock the one table and register through RegisterLocked; the
 * one taking flags first looks for an earlier model with the same arguments.
 */
#include "tests/support/TestModels.h"

#include <mutex>
#include <vector>

#include "platform/ThreadAnnotations.h"

namespace testsupport {

namespace {

struct Table {
  // Guards the whole table; registrations run under it, nothing else is
  // taken while it is held.
  std::mutex mutex;
  uint32_t count NEBRYX_GUARDED_BY(mutex) = 0;
  struct Simple {
    ModelFlags flags;
    ModelFactory factory;
    bool usb2;
    TestModel model;
  };
  std::vector<Simple> simple NEBRYX_GUARDED_BY(mutex);
};

Table& TheTable() {
  static Table t;
  return t;
}

// The caller holds t.mutex. r is a copy, so replacing its ids leaves the caller's literal alone.
TestModel RegisterLocked(Table& t, ModelRegistration r) {
  // With two models registered, the next id is 0xF000 + 2 = 0xF002.
  const uint16_t pid = static_cast<uint16_t>(TEST_MODEL_FIRST_PID + t.count);
  r.pids[0] = pid;
  r.pids[1] = 0;
  r.pids[2] = 0;
  TestModel m;
  m.slot = RegisterModel(r);
  // A refused registration returns pid 0 and no descriptor, and leaves the count alone, so the
  // next attempt uses the same id.
  if (m.slot == NO_MODEL) return m;
  ++t.count;
  m.pid = pid;
  m.descriptor = ModelSlot(static_cast<uint32_t>(m.slot)).descriptor;
  return m;
}

}  // namespace

TestModel RegisterTestModel(ModelFlags flags, ModelFactory factory, bool usb2) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (const Table::Simple& s : t.simple)
    if (s.flags == flags && s.factory == factory && s.usb2 == usb2) return s.model;
  ModelRegistration r = {};
  r.name = usb2 ? L"VARDENT_CAMERA(USB2.0)" : L"VARDENT_CAMERA";
  r.flags = flags;
  r.maxSpeed = 2;
  r.previewCount = 2;
  r.stillCount = 2;
  r.pixelSize = 2.4f;
  r.resolutions[0] = {1920, 1080};
  r.resolutions[1] = {960, 540};
  r.factory = factory;
  r.usb2 = usb2;
  const TestModel m = RegisterLocked(t, r);
  // Failures are not remembered, so the same arguments are tried again on the next call.
  if (m.slot != NO_MODEL) t.simple.push_back({flags, factory, usb2, m});
  return m;
}

TestModel RegisterTestModel(const ModelRegistration& literal) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  return RegisterLocked(t, literal);
}

uint32_t TestModelCount() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.count;
}

}  // namespace testsupport
