// Helpers shared by the test programs: paths beside the test program,
// scratch folders, child processes and registry values that are put back.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace testsupport {

// The folder holding the test programs, the host programs and the module.
std::wstring BinDir();

// A fresh folder under the temp folder, removed with its contents on
// destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

bool CopyFileTo(const std::wstring& from, const std::wstring& to);
bool WriteTextFile(const std::wstring& path, const std::string& text);
std::optional<std::string> ReadTextFile(const std::wstring& path);
bool FileExists(const std::wstring& path);

struct ChildResult {
  DWORD exitCode = ~0u;
  std::string output;  // standard output and error
};

// Starts a program with a command line and waits up to timeoutMs.
std::optional<ChildResult> RunChild(const std::wstring& program, const std::wstring& arguments,
                                    DWORD timeoutMs = 60000);

// Sets or deletes a REG_DWORD (or raw) value and restores the previous
// state on destruction.
class RegValueGuard {
 public:
  RegValueGuard(HKEY root, const std::wstring& subKey, const std::wstring& name);
  ~RegValueGuard();
  RegValueGuard(const RegValueGuard&) = delete;
  RegValueGuard& operator=(const RegValueGuard&) = delete;
  bool SetDword(uint32_t value);
  bool SetRaw(DWORD type, const void* data, DWORD size);
  bool Delete();

 private:
  HKEY root_;
  std::wstring subKey_, name_;
  bool existed_ = false;
  DWORD type_ = 0;
  std::string saved_;
};

std::string Narrow(const std::wstring& w);

}  // namespace testsupport
