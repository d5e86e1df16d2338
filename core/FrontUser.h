// Counts the calling pin thread into a camera's in-flight count for the
// life of one pull or still read; stop_step waits for the count to drop to
// zero before it frees the front buffers.
#pragma once
#include <atomic>
#include <cstdint>

class FrontUser {
 public:
  explicit FrontUser(std::atomic<int32_t>& count) : count_(count) { ++count_; }
  ~FrontUser() { --count_; }
  FrontUser(const FrontUser&) = delete;
  FrontUser& operator=(const FrontUser&) = delete;

 private:
  std::atomic<int32_t>& count_;
};
