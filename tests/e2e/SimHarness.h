// The simulated cameras behind the relay driver, for tests of the shipped
// module as a user's host loads it: the simulator host started with a
// configuration (it installs and starts the relay driver in the test
// prefix), and the module loaded from beside the test program.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <string>

namespace e2e {

class SimHarness {
 public:
  SimHarness() = default;
  ~SimHarness();
  SimHarness(const SimHarness&) = delete;
  SimHarness& operator=(const SimHarness&) = delete;

  // Starts the host with the configuration text and waits until its
  // cameras are in; false with the reason otherwise.
  bool Start(const std::string& config, std::string* error);
  // Tells the host to stop; false when it did not end within 20 s (it is
  // then ended by force).
  bool Stop();

 private:
  HANDLE process_ = nullptr;
  std::wstring configPath_;
};

// The shipped module and its exports.
class Module {
 public:
  Module();
  ~Module();
  bool Loaded() const { return module_ && enumCamera_ && openCamera_; }
  uint32_t DshowEnumCamera() const { return enumCamera_(); }
  IUnknown* DshowOpenCamera(uint32_t index) const { return openCamera_(index); }

 private:
  using EnumFn = uint32_t(WINAPI*)();
  using OpenFn = IUnknown*(WINAPI*)(uint32_t);
  HMODULE module_;
  EnumFn enumCamera_ = nullptr;
  OpenFn openCamera_ = nullptr;
};

}  // namespace e2e
