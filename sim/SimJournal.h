// Every seam call and every decoded request of the simulated cameras, in
// order, with the time since the journal was last cleared.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/ThreadAnnotations.h"

struct SimEntry {
  double ms;
  std::string text;
};

class SimJournal {
 public:
  SimJournal();
  void Add(std::string text);
  void Clear();
  std::vector<SimEntry> Entries() const;
  // The texts that begin with prefix, in order.
  std::vector<std::string> Lines(const std::string& prefix = "") const;
  // The entries that begin with prefix, with their times.
  std::vector<SimEntry> Find(const std::string& prefix) const;

 private:
  double Now() const;
  // Guards entries_. The innermost lock: taken under the bus lock or the
  // bulk engine's, and nothing is taken while it is held.
  mutable std::mutex mutex_;
  std::vector<SimEntry> entries_ NEBRYX_GUARDED_BY(mutex_);
  long long start_ = 0;
  double ticksPerMs_ = 1;
};

// printf into a std::string.
std::string SimFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string SimNarrow(const std::wstring& w);
