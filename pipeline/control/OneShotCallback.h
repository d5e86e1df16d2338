// A callback pair that fires at most once per request. Arming and taking
// exchange the pair under a small mutex, so a host thread arming a new
// request while a frame thread reports the last one never tears it.
#pragma once
#include <mutex>
#include <utility>

#include "platform/ThreadAnnotations.h"

template <class Fn>
class OneShotCallback {
 public:
  struct Pair {
    Fn fn = nullptr;
    void* context = nullptr;
  };

  void Arm(Fn fn, void* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    pair_ = {fn, context};
  }
  // The armed pair, leaving none armed.
  Pair Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(pair_, Pair{});
  }
  bool Armed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pair_.fn != nullptr;
  }

 private:
  // Guards pair_ only; held to exchange it, never while the callback runs.
  mutable std::mutex mutex_;
  Pair pair_ NEBRYX_GUARDED_BY(mutex_);
};
