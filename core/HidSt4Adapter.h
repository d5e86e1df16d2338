// The USB HID guide adapter: an ST4 port of its own, found among the
// camera class's device interfaces, driven by HID reports.
//
// Threads: one caller at a time (the exports hold it under their lock).
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

constexpr uint16_t HID_ST4_VID = 0x10C4;
constexpr uint16_t HID_ST4_PID = 0x82CD;
constexpr uint8_t HID_ST4_GUIDE_REPORT = 0x03;
constexpr uint8_t HID_ST4_STATE_REPORT = 0x05;

// Output report of a guide pulse.
struct St4GuideReport {
  uint8_t id;    // HID_ST4_GUIDE_REPORT
  uint8_t code;  // 0x82 + direction
  uint8_t msLow;
  uint8_t msHigh;
};
static_assert(sizeof(St4GuideReport) == 4);

// Input report of the pulse state.
struct St4StateReport {
  uint8_t id;       // HID_ST4_STATE_REPORT, set before the call
  uint8_t running;  // non-zero while a pulse runs
};
static_assert(sizeof(St4StateReport) == 2);

class HidSt4Adapter {
 public:
  // The first adapter present, opened; null when none is found or it does
  // not open.
  static std::unique_ptr<HidSt4Adapter> Open();
  ~HidSt4Adapter();
  HidSt4Adapter(const HidSt4Adapter&) = delete;
  HidSt4Adapter& operator=(const HidSt4Adapter&) = delete;

  // A pulse of direction 0..3; other directions send nothing. Times beyond
  // the report's 16 bits are held at 65535 ms. False when nothing was sent.
  bool Guide(int direction, unsigned ms);
  // True while a pulse runs; a failed report counts as none.
  bool Running();

  const std::wstring& Path() const { return path_; }

 private:
  HidSt4Adapter(std::wstring path, HANDLE file);
  std::wstring path_;
  HANDLE file_;
};
