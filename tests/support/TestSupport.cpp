/*
 * Gives test programs their Windows groundwork: scratch directories, whole-file reads and writes,
 * child processes with captured output, and registry values that are put back. ScratchDir and
 * RegValueGuard undo their work in their destructors, so a test that leaves early still cleans up.
 * The other helpers hold no state between calls and report failure through their result.
 */
#include "tests/support/TestSupport.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace testsupport {

std::wstring BinDir() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path);
  // Cuts the file name and the separator before it, so callers add their own backslash.
  return p.substr(0, p.find_last_of(L"\\/"));
}

namespace {

// Works depth first, because RemoveDirectoryW removes only an empty directory.
void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = fd.cFileName;
      // Following these two entries would lead back into the same directory or up into its parent.
      if (name == L"." || name == L"..") continue;
      const std::wstring full = dir + L"\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(full);
      else
        DeleteFileW(full.c_str());
    } while (FindNextFileW(h, &fd));
    // Closed before the directory is removed, since an open search handle can keep it in place.
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

}  // namespace

ScratchDir::ScratchDir() {
  wchar_t tmp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, tmp);
  // Shared by all ScratchDir objects of the process; the interlocked increment gives threads
  // different numbers.
  static LONG counter = 0;
  for (;;) {
    const LONG n = InterlockedIncrement(&counter);
    path_ = std::wstring(tmp) + L"nebryx-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(n);
    // Creation fails on a name that already exists, so success means the directory is new and
    // belongs to this object; otherwise the next number is tried.
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
  }
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

bool CopyFileTo(const std::wstring& from, const std::wstring& to) {
  // FALSE lets the copy replace an existing target.
  return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

bool WriteTextFile(const std::wstring& path, const std::string& text) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == text.size();
}

std::optional<std::string> ReadTextFile(const std::wstring& path) {
  // Sharing write access allows reading a file that is still open for writing elsewhere, as
  // CapturedLog::Text does with its log.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(h);
  return out;
}

// True for a directory as well as a file.
bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<ChildResult> RunChild(const std::wstring& program, const std::wstring& arguments,
                                    DWORD timeoutMs) {
  // Makes both pipe ends inheritable, which the child needs for the write end; the read end is
  // taken out again below.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return std::nullopt;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring cmd = L"\"" + program + L"\" " + arguments;
  // CreateProcessW may write into the command line, so it gets a modifiable, zero-terminated copy.
  std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
  cmdBuf.push_back(0);
  PROCESS_INFORMATION pi = {};
  const BOOL started = CreateProcessW(program.c_str(), cmdBuf.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &si, &pi);
  // The child has its own copy of the write end, so the parent's is closed whether or not the
  // start succeeded.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return std::nullopt;
  }
  // Programs the child starts (Wine's desktop process among them) may hold
  // the pipe open, so read only while the child itself runs.
  ChildResult result;
  const DWORD start = GetTickCount();
  for (bool exited = false; !exited;) {
    // The wait also paces the loop at about 10 ms. The pipe is drained after it even when the
    // child has just ended, so its last output is kept.
    exited = WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0;
    DWORD avail = 0;
    // ReadFile on an empty pipe blocks while someone holds the write end, so it is called only
    // when bytes are waiting. Draining on each pass also keeps a talkative child from stalling on
    // a full pipe.
    while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
      char buf[4096];
      DWORD n = 0;
      if (!ReadFile(readEnd, buf, sizeof buf, &n, nullptr) || n == 0) break;
      result.output.append(buf, n);
    }
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (!exited && GetTickCount() - start > timeoutMs) {
      // A child that runs too long still yields a result, with exit code 99 and the output read so
      // far.
      TerminateProcess(pi.hProcess, 99);
      WaitForSingleObject(pi.hProcess, INFINITE);
      exited = true;
    }
  }
  CloseHandle(readEnd);
  GetExitCodeProcess(pi.hProcess, &result.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return result;
}

RegValueGuard::RegValueGuard(HKEY root, const std::wstring& subKey, const std::wstring& name)
    : root_(root), subKey_(subKey), name_(name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root_, subKey_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD size = 0;
  // The first query gets the type and size, the second the bytes. If the key or value is missing,
  // existed_ is not set here and the destructor deletes the value instead of restoring it.
  if (RegQueryValueExW(key, name_.c_str(), nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
    saved_.resize(size);
    RegQueryValueExW(key, name_.c_str(), nullptr, &type_,
                     reinterpret_cast<BYTE*>(saved_.data()), &size);
    existed_ = true;
  }
  RegCloseKey(key);
}

RegValueGuard::~RegValueGuard() {
  if (existed_)
    SetRaw(type_, saved_.data(), static_cast<DWORD>(saved_.size()));
  else
    Delete();
}

bool RegValueGuard::SetDword(uint32_t value) { return SetRaw(REG_DWORD, &value, sizeof value); }

bool RegValueGuard::SetRaw(DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  // Opens the key or creates it, so a value can be set where the key did not exist.
  if (RegCreateKeyExW(root_, subKey_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const LONG rc = RegSetValueExW(key, name_.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool RegValueGuard::Delete() {
  HKEY key = nullptr;
  // Does not create the key, so a missing key or value gives false.
  if (RegOpenKeyExW(root_, subKey_.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS) return false;
  const LONG rc = RegDeleteValueW(key, name_.c_str());
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

std::string Narrow(const std::wstring& w) {
  // WideCharToMultiByte treats a length of 0 as an error, so the empty string is answered here.
  if (w.empty()) return {};
  // The first call only measures. With the length passed in, no terminator is counted, and n is
  // exactly the size of the result.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

}  // namespace testsupport
