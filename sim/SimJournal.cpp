/*
 * Keeps a mutex-guarded list of timed text lines and hands it out as copies, so a reader can walk
 * a result while other threads add. Times are performance-counter ticks turned into milliseconds.
 * Clear empties the list and sets the time origin, and the constructor calls it to set the first
 * one.
 */
#include "sim/SimJournal.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

SimJournal::SimJournal() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  ticksPerMs_ = static_cast<double>(f.QuadPart) / 1000.0;
  Clear();
}

double SimJournal::Now() const {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart - start_) / ticksPerMs_;
}

void SimJournal::Add(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The time is taken under the lock, so entries are stored in time order and Clear cannot move
  // start_ in between.
  entries_.push_back({Now(), std::move(text)});
}

void SimJournal::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  start_ = t.QuadPart;
}

std::vector<SimEntry> SimJournal::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

std::vector<SimEntry> SimJournal::Find(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SimEntry> out;
  for (const SimEntry& e : entries_) {
    if (e.text.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  }
  return out;
}

std::vector<std::string> SimJournal::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  // Find takes the lock; holding it here as well would deadlock, because the mutex is not
  // recursive.
  for (const SimEntry& e : Find(prefix)) out.push_back(e.text);
  return out;
}

std::string SimFormat(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return {};
  // vsnprintf returns the length the full text needs, so a 1500-character result is cut to the
  // 1023 that fit.
  return std::string(text, static_cast<size_t>(n) < sizeof text ? n : sizeof text - 1);
}

std::string SimNarrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 128 ? static_cast<char>(c) : '?';
  return s;
}
