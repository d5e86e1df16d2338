// An owned Win32 event; closed on destruction.
#pragma once
#include <windows.h>

#include <utility>

// Keeps a single owner for the handle: copying is disabled and a move leaves the source null. Both
// create() and move assignment close the event held before, so a failed create() leaves the object
// empty. Callers of get() only borrow the handle and must not close it.
class EventHandle {
 public:
  EventHandle() = default;
  ~EventHandle() { reset(); }
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;
  EventHandle(EventHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  EventHandle& operator=(EventHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  // Unnamed, not signalled; false when the event could not be made.
  bool create(bool manualReset) {
    reset();
    handle_ = CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    return handle_ != nullptr;
  }
  void reset() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};
